/*
 * Ranks and unranks binomial sums by passing the work to specialised units, and holds the state
 * that unranking keeps between calls. StartUnrank loads one symbol, then each NextOccurrence
 * serves a queued step, tries a run that queues several, or searches for a single occurrence.
 * After a run the state is ahead of the steps handed out until the queue is empty.
 */
#include "arithmetic/fast_arithmetic.h"

#include "arithmetic/mixed_radix.h"

namespace vli {

void FastArithmetic::Binomial(mpz_ptr result, uint64_t n, uint64_t k) {
  mpz_bin_uiui(result, n, k);
}

// Only the options are passed on, so a fork's counters start at zero and Merge adds no count
// twice.
std::unique_ptr<EnumerativeArithmetic> FastArithmetic::Fork() const {
  return std::make_unique<FastArithmetic>(options_);
}

void FastArithmetic::Merge(const EnumerativeArithmetic& fork) {
  const auto* fast = dynamic_cast<const FastArithmetic*>(&fork);
  if (fast == nullptr) return;
  const Counters& theirs = fast->counters_;
  counters_.exact_searches += theirs.exact_searches;
  counters_.exact_roots += theirs.exact_roots;
  counters_.runs_tried += theirs.runs_tried;
  counters_.runs_accepted += theirs.runs_accepted;
  counters_.runs_rejected += theirs.runs_rejected;
  counters_.speculated += theirs.speculated;
  counters_.run_blocks += theirs.run_blocks;
}

void FastArithmetic::RankFreeIndices(mpz_ptr sum, std::span<const uint64_t> free_indices,
                                     uint64_t first_occurrence) {
  rank_.Rank(sum, free_indices, first_occurrence);
}

void FastArithmetic::CombineDigits(std::span<const Mpz> digits, std::span<const Mpz> radixes,
                                   mpz_ptr integer, mpz_ptr product) {
  vli::CombineDigits(digits, radixes, integer, product);
}

void FastArithmetic::SplitDigits(mpz_srcptr integer, std::span<const Mpz> radixes,
                                 std::span<Mpz> digits) {
  vli::SplitDigits(integer, radixes, digits);
}

void FastArithmetic::StartUnrank(mpz_srcptr sum, uint64_t count, bool with_estimates) {
  mpz_set(state_.n, sum);
  state_.k = count;
  state_.with_estimates = with_estimates;
  state_.carried.Reset();
  // Steps left from an earlier symbol would otherwise be returned as this one's.
  pending_.clear();
  next_pending_ = 0;
}

bool FastArithmetic::NextOccurrence(SearchStep& step) {
  if (next_pending_ < pending_.size()) {
    step = pending_[next_pending_++];
    return true;
  }
  // Reached only with the queue empty, so state_.k is the true remaining count; a sum equal to it,
  // or zero, also ends the search.
  if (mpz_cmp_ui(state_.n, state_.k) <= 0) return false;  // the small remainder
  next_pending_ = 0;
  // Success must leave at least one step in pending_, as it is read at once.
  if (speculative_.Run(state_, options_.speculation, options_.faults, counters_, pending_)) {
    step = pending_[next_pending_++];
    return true;
  }
  const uint64_t estimate = estimator_.Estimate(state_.n, state_.k, state_.with_estimates,
                                                options_.faults.root, counters_.exact_roots);
  step = search_.Next(state_, estimate);
  ++counters_.exact_searches;
  return true;
}

}  // namespace vli
