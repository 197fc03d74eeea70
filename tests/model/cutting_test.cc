// The cutting program from cell counts: the coarse search against the exact
// one, and the tree growth's bytes at every thread count.
#include "model/cutting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using vli::context_model::CutTables;
using vli::context_model::Cutter;
using vli::context_model::Grid;
using vli::context_model::GridOf;
using vli::context_model::Segment;

std::vector<std::uint64_t> PrefixOnes(const std::vector<std::uint8_t>& bits, const Grid& grid) {
  std::vector<std::uint64_t> ones(grid.cells + 1, 0);
  for (std::uint64_t p = 0; p < bits.size(); ++p) ones[p / grid.cell + 1] += bits[p];
  for (std::uint64_t c = 1; c <= grid.cells; ++c) ones[c] += ones[c - 1];
  return ones;
}

// Whether `segments` tile the n bits on the grid with the right counts.
void ExpectTiling(const std::vector<Segment>& segments, const std::vector<std::uint8_t>& bits,
                  const Grid& grid) {
  std::uint64_t at = 0;
  for (const Segment& s : segments) {
    ASSERT_EQ(s.begin, at);
    ASSERT_EQ(s.begin % grid.cell, 0u);
    ASSERT_GT(s.length, 0u);
    ASSERT_LE((s.length + grid.cell - 1) / grid.cell, grid.window);
    std::uint64_t k = 0;
    for (std::uint64_t p = s.begin; p < s.begin + s.length; ++p) k += bits[p];
    ASSERT_EQ(s.ones, k);
    at += s.length;
  }
  ASSERT_EQ(at, bits.size());
}

TEST(Cutting, CoarseSearchIsAValidCuttingAtOrAboveTheExactCost) {
  struct Case {
    std::uint64_t n, longest;
    double density;  // of ones, changing halfway to 1 - density
  };
  const Case cases[] = {{1, 4096, 0.5},      {31, 4096, 0.1},      {5000, 4096, 0.02},
                        {40000, 4096, 0.3},  {40001, 8192, 0.01},  {200000, 4096, 0.05},
                        {70000, 8192, 0.45}, {9000, 16, 0.2},      {100000, 1024, 0.001}};
  for (const Case& c : cases) {
    std::mt19937 random(static_cast<unsigned>(c.n));
    std::vector<std::uint8_t> bits(c.n);
    for (std::uint64_t p = 0; p < c.n; ++p) {
      const double d = p < c.n / 2 ? c.density : 1 - c.density;
      bits[p] = std::uniform_real_distribution<double>(0, 1)(random) < d ? 1 : 0;
    }
    const Grid grid = GridOf(c.n, 2048, c.longest);
    const std::vector<std::uint64_t> ones = PrefixOnes(bits, grid);
    const CutTables tables(c.longest, grid.cells);
    Cutter cutter(tables);
    const std::uint64_t exact = cutter.Cost(ones, c.n, grid, false);
    const std::uint64_t coarse = cutter.Cost(ones, c.n, grid, true);
    EXPECT_LE(exact, coarse) << c.n;
    EXPECT_LE(static_cast<double>(coarse), 1.01 * static_cast<double>(exact) + 64) << c.n;
    ExpectTiling(cutter.Cut(ones, c.n, grid, false), bits, grid);
    ExpectTiling(cutter.Cut(ones, c.n, grid, true), bits, grid);
    // A table too short for the sequence gives the same cost, computed in
    // place.
    const CutTables short_tables(c.longest, 1);
    Cutter in_place(short_tables);
    EXPECT_EQ(in_place.Cost(ones, c.n, grid, false), exact) << c.n;
  }
}

}  // namespace
