// The straightforward ranking of a whole multinomial tree, node after node
// on one thread (multinomial_tree.h, Fact 1): the reference the tests and
// the benchmarks check the order-0 tree block (forms/order0_tree.h) against.
// Part of the reference library (vli_reference), not of libvli.
#pragma once

#include <cstdint>
#include <span>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/mpz.h"
#include "arithmetic/multinomial_tree.h"

namespace vli {

// ranks[i] := node i's rank for `sequence` (ranks.size() = tree.nodes.size()).
// False when the sequence's counts are not the tree's.
bool RankMultinomial(const MultinomialTree& tree, std::span<const uint8_t> sequence,
                     std::span<Mpz> ranks, BinomialRanker& ranker);

// sequence := the arrangement of the ranks (sequence.size() = the counts'
// sum). False when a rank is not below its node's binomial.
bool UnrankMultinomial(const MultinomialTree& tree, std::span<const Mpz> ranks,
                       std::span<uint8_t> sequence, BinomialRanker& ranker);

}  // namespace vli
