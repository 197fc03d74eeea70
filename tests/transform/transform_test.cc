// The block transform layer: the Burrows-Wheeler transform and its inverse,
// move-to-front with zero runs, the exact cost of a piece, the partition by
// dynamic programming, and a transformed block's payload.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "forms/block_coding.h"
#include "block/frequency_table.h"
#include "arithmetic/mpz.h"
#include "block/packed_table.h"
#include "test_support.h"
#include "transform/bwt.h"
#include "transform/context_probe.h"
#include "transform/move_to_front.h"
#include "transform/partition.h"
#include "transform/piece_cost.h"
#include "forms/transformed_block.h"

namespace {

using vli::Symbol;
using vli_test::Bytes;

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every string of `length` bytes over the values 0 .. alphabet - 1.
std::vector<Bytes> AllStrings(unsigned alphabet, unsigned length) {
  std::vector<Bytes> all{Bytes{}};
  for (unsigned i = 0; i < length; ++i) {
    std::vector<Bytes> longer;
    for (const Bytes& s : all) {
      for (unsigned v = 0; v < alphabet; ++v) {
        longer.push_back(s);
        longer.back().push_back(static_cast<std::uint8_t>(v));
      }
    }
    all = std::move(longer);
  }
  return all;
}

// The transform by its definition: sort the suffixes of T$ ($ below every
// byte), take the byte before each, leave out the sentinel's row.
std::vector<std::size_t> SortedSuffixes(const Bytes& t) {
  const std::size_t n = t.size();
  std::vector<std::size_t> suffixes(n + 1);
  std::iota(suffixes.begin(), suffixes.end(), std::size_t{0});
  std::sort(suffixes.begin(), suffixes.end(), [&](std::size_t a, std::size_t b) {
    // A suffix that ends first (reaches $) is the smaller.
    while (a < n && b < n && t[a] == t[b]) ++a, ++b;
    if (a == n || b == n) return a == n && b != n;
    return t[a] < t[b];
  });
  return suffixes;
}

std::pair<Bytes, std::uint32_t> BwtByDefinition(const Bytes& t) {
  const std::size_t n = t.size();
  const std::vector<std::size_t> suffixes = SortedSuffixes(t);
  Bytes last;
  std::uint32_t primary = 0;
  for (std::size_t row = 0; row <= n; ++row) {
    if (suffixes[row] == 0) {
      primary = static_cast<std::uint32_t>(row);
    } else {
      last.push_back(t[suffixes[row] - 1]);
    }
  }
  return {last, primary};
}

// --- The transform -----------------------------------------------------------

TEST(Bwt, MatchesItsDefinition) {
  std::vector<Bytes> cases = {Of("a"),       Of("banana"),      Of("abracadabra"),
                              Of("aaaaaaa"), Of("mississippi"), Bytes{0, 0, 255, 0, 255}};
  Bytes every_value(256);
  std::iota(every_value.begin(), every_value.end(), std::uint8_t{0});
  cases.push_back(every_value);
  std::reverse(every_value.begin(), every_value.end());
  cases.push_back(every_value);
  cases.push_back(vli_test::TextLike(3000, 7));
  cases.push_back(vli_test::RandomBytes(3000, 8));
  for (const Bytes& t : cases) {
    const vli::Bwt bwt = vli::ForwardBwt(t, 100);
    const auto [expected_last, expected_primary] = BwtByDefinition(t);
    EXPECT_EQ(bwt.last, expected_last) << t.size();
    EXPECT_EQ(bwt.primary, expected_primary) << t.size();
    // The segment rows are those of the suffixes at 100, 200, ...
    ASSERT_EQ(bwt.rows.size(), vli::SegmentRows(t.size(), 100));
    for (std::size_t j = 0; j < bwt.rows.size(); ++j) {
      EXPECT_EQ(SortedSuffixes(t)[bwt.rows[j]], 100 * (j + 1));
    }
  }
  const vli::Bwt banana = vli::ForwardBwt(Of("banana"), 1 << 18);
  EXPECT_EQ(banana.primary, 4u);
  EXPECT_EQ(banana.last, Of("annbaa"));
  EXPECT_TRUE(banana.rows.empty());
}

// Facts 1, 3 and 5: over every (L, p) of up to 5 bytes of 3 values, and
// every segment row when segments are 2 bytes long, the inverse accepts
// exactly the transforms of strings, and restores them.
TEST(Bwt, InverseAcceptsExactlyTheTransforms) {
  for (std::uint32_t segment : {2u, 3u, 1u << 18}) {
    for (unsigned n = 1; n <= 5; ++n) {
      const std::size_t rows = vli::SegmentRows(n, segment);
      if (rows > 2) continue;
      // Keyed by the last column's bytes, the primary index and the rows.
      const auto key = [](const Bytes& last, std::uint32_t primary,
                          const std::vector<std::uint32_t>& rows) {
        std::string k(last.begin(), last.end());
        for (std::uint32_t x : rows) {
          k += '/';
          k += std::to_string(x);
        }
        k += '/';
        k += std::to_string(primary);
        return k;
      };
      std::map<std::string, Bytes> transforms;
      for (const Bytes& t : AllStrings(3, n)) {
        const vli::Bwt bwt = vli::ForwardBwt(t, segment);
        ASSERT_TRUE(transforms.emplace(key(bwt.last, bwt.primary, bwt.rows), t).second)
            << "not injective";
      }
      // Every choice of rows in 0 .. n + 1.
      std::vector<std::vector<std::uint32_t>> row_choices{{}};
      for (std::size_t r = 0; r < rows; ++r) {
        std::vector<std::vector<std::uint32_t>> longer;
        for (const auto& choice : row_choices) {
          for (std::uint32_t x = 0; x <= n + 1; ++x) {
            longer.push_back(choice);
            longer.back().push_back(x);
          }
        }
        row_choices = std::move(longer);
      }
      std::size_t accepted = 0;
      for (const Bytes& last : AllStrings(3, n)) {
        for (std::uint32_t primary = 0; primary <= n + 1; ++primary) {
          for (const auto& choice : row_choices) {
            for (unsigned threads : {1u, 2u}) {
              Bytes out;
              const auto error = vli::InverseBwt(last, primary, choice, segment, threads, out);
              const auto found = transforms.find(key(last, primary, choice));
              if (found == transforms.end()) {
                EXPECT_TRUE(error.has_value()) << n << " " << primary;
              } else {
                EXPECT_FALSE(error.has_value()) << *error;
                EXPECT_EQ(out, found->second);
                accepted += threads == 1;
              }
            }
          }
        }
      }
      EXPECT_EQ(accepted, transforms.size());
    }
  }
}

TEST(Bwt, InverseNamesWhatIsWrong) {
  struct Case {
    Bytes last;
    std::uint32_t primary;
    std::vector<std::uint32_t> rows;
    std::uint32_t segment;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Of("annbaa"), 0, {}, 8, "primary index 0 is outside 1 to 6"},
      {Of("annbaa"), 7, {}, 8, "primary index 7 is outside 1 to 6"},
      // "aa" is the transform of "aa" with p = 2; with p = 1 the walk from
      // the row of "$" meets row 1 after one step.
      {Of("aa"),
       1,
       {},
       8,
       "the transformed bytes do not form one cycle with primary index 1 "
       "(segment 1 of 1)"},
      {Of("annbaa"), 4, {0, 1}, 2, "segment row 0 is outside 1 to 6 or the primary index"},
      {Of("annbaa"), 4, {7, 1}, 2, "segment row 7 is outside 1 to 6 or the primary index"},
      {Of("annbaa"), 4, {4, 1}, 2, "segment row 4 is outside 1 to 6 or the primary index"},
      // banana's suffixes "nana" (row 6) and "na" (row 5) are the rows;
      // swapped, segment 1 starts on the wrong row and misses p.
      {Of("annbaa"),
       4,
       {5, 6},
       2,
       "the transformed bytes do not form one cycle with primary "
       "index 4 (segment 1 of 3)"},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u, 3u}) {
      Bytes out;
      EXPECT_EQ(
          vli::InverseBwt(c.last, c.primary, c.rows, c.segment, threads, out).value_or("accepted"),
          c.message);
    }
  }
  Bytes out;
  ASSERT_FALSE(vli::InverseBwt(Of("annbaa"), 4, std::vector<std::uint32_t>{6, 5}, 2, 1, out));
  EXPECT_EQ(out, Of("banana"));
}

TEST(Bwt, RoundTripsLargeBlocks) {
  for (const Bytes& t :
       {vli_test::TextLike(1 << 20, 3), vli_test::RandomBytes(300000, 4), Bytes(200000, 'z')}) {
    for (std::uint32_t segment : {1000u, 1u << 18, 1u << 24}) {
      const vli::Bwt bwt = vli::ForwardBwt(t, segment);
      for (unsigned threads : {1u, 2u, 3u}) {
        Bytes out;
        ASSERT_FALSE(vli::InverseBwt(bwt.last, bwt.primary, bwt.rows, segment, threads, out));
        EXPECT_EQ(out, t);
      }
    }
  }
}

// --- Move-to-front and zero runs -----------------------------------------------

TEST(MoveToFront, CodesAsBzip2Does) {
  struct Case {
    Bytes bytes;
    std::vector<Symbol> symbols;
  };
  const std::vector<Case> cases = {
      {Bytes{0}, {vli::kRunA}},                             // run of 1
      {Bytes{0, 0}, {vli::kRunB}},                          // 2
      {Bytes{0, 0, 0}, {vli::kRunA, vli::kRunA}},           // 3 = 1 + 2
      {Bytes{0, 0, 0, 0}, {vli::kRunB, vli::kRunA}},        // 4 = 2 + 2
      {Bytes(6, 0), {vli::kRunB, vli::kRunB}},              // 6 = 2 + 4
      {Bytes(7, 0), {vli::kRunA, vli::kRunA, vli::kRunA}},  // 7 = 1 + 2 + 4
      {Bytes{1}, {2}},                                      // value 1 is symbol 2
      {Bytes{255}, {256}},                                  // value 255 is symbol 256
      {Bytes{255, 255, 0}, {256, vli::kRunA, 2}},           // 255 to the front, 0 is next
      {Of("baab"), {'b' + 1, 'a' + 2, vli::kRunA, 2}},      // a is behind b
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vli::MoveToFrontRuns(c.bytes), c.symbols);
    Bytes out;
    ASSERT_FALSE(
        vli::UndoMoveToFrontRuns(c.symbols, static_cast<std::uint32_t>(c.bytes.size()), out));
    EXPECT_EQ(out, c.bytes);
  }
}

// Facts 1 and 2 over every string of up to 7 bytes of 4 values, and runs
// of every length to 3000.
TEST(MoveToFront, RoundTripsWithinTheBytesCount) {
  std::vector<Bytes> cases;
  for (unsigned n = 1; n <= 7; ++n) {
    for (Bytes& t : AllStrings(4, n)) cases.push_back(std::move(t));
  }
  for (std::size_t length = 1; length <= 3000; ++length) {
    Bytes run(length + 2, 0);
    run.front() = 9;
    run.back() = 9;
    cases.push_back(run);
  }
  cases.push_back(vli_test::RandomBytes(100000, 5));
  for (const Bytes& t : cases) {
    const std::vector<Symbol> symbols = vli::MoveToFrontRuns(t);
    EXPECT_LE(symbols.size(), t.size());
    Bytes out;
    ASSERT_FALSE(vli::UndoMoveToFrontRuns(symbols, static_cast<std::uint32_t>(t.size()), out));
    EXPECT_EQ(out, t);
  }
}

TEST(MoveToFront, RefusesStreamsThatDoNotGiveTheDeclaredSize) {
  struct Case {
    std::vector<Symbol> symbols;
    std::uint32_t size;
    std::string message;
  };
  const std::string more = "the move-to-front stream restores more than the ";
  const std::vector<Case> cases = {
      // 64 RUNB digits: the run would be 2^65 - 2; refused at the first excess.
      {std::vector<Symbol>(64, vli::kRunB), 100, more + "100 bytes declared"},
      {std::vector<Symbol>(40, vli::kRunA), 1u << 24, more + "16777216 bytes declared"},
      {{vli::kRunB, 5}, 2, more + "2 bytes declared"},
      {{5, 5, 5}, 2, more + "2 bytes declared"},
      {{vli::kRunB}, 3, "the move-to-front stream restores 2 bytes, not the 3 declared"},
      {{}, 1, "the move-to-front stream restores 0 bytes, not the 1 declared"},
      {{2, 257}, 5, "symbol 257 is outside the coded alphabet"},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(vli::UndoMoveToFrontRuns(c.symbols, c.size, out).value_or("accepted"), c.message);
  }
}

// --- The cost of a piece ----------------------------------------------------------

// The bytes a piece is held as: its highest unused symbol dropped.
Bytes PieceBytes(std::span<const Symbol> piece) {
  const vli::SymbolCounts counts = vli::CountSymbols(piece);
  unsigned dropped = vli::kSymbolCount - 1;
  while (counts[dropped] != 0) --dropped;
  Bytes bytes;
  for (Symbol s : piece) bytes.push_back(static_cast<std::uint8_t>(s < dropped ? s : s - 1));
  return bytes;
}

// Facts 1, 2 and 4 computed without floating point: the packed table
// written, and the bytes of the largest integer below A = n! / prod c!.
struct ExactCoded {
  std::uint64_t table = 0, integer = 0;
  vli_test::Bytes packed;
  std::uint64_t Bytes() const { return table + integer; }
};
ExactCoded ExactCodedBytes(const Bytes& bytes) {
  vli::FrequencyTable table{};
  vli::CountFrequencies(bytes, table, nullptr);
  vli::SortFrequencies(table);
  ExactCoded exact;
  exact.table = vli::WritePackedTable(table, exact.packed);
  vli::Mpz arrangements, factorial;
  mpz_fac_ui(arrangements.get(), bytes.size());
  for (vli::FrequencyEntry entry : table) {
    mpz_fac_ui(factorial.get(), vli::CountOf(entry));
    mpz_divexact(arrangements.get(), arrangements.get(), factorial.get());
  }
  mpz_sub_ui(arrangements.get(), arrangements.get(), 1);
  exact.integer = std::max<std::size_t>(1, (mpz_sizeinbase(arrangements.get(), 2) + 7) / 8);
  return exact;
}

// A piece of n symbols drawn from `used` distinct ones, skewed as a
// move-to-front stream is, each used at least once.
std::vector<Symbol> RandomPiece(std::uint32_t n, unsigned used, std::mt19937& random) {
  std::vector<Symbol> alphabet(vli::kSymbolCount);
  std::iota(alphabet.begin(), alphabet.end(), Symbol{0});
  std::shuffle(alphabet.begin(), alphabet.end(), random);
  alphabet.resize(used);
  std::vector<Symbol> piece(alphabet.begin(), alphabet.end());
  std::geometric_distribution<unsigned> skewed(0.15);
  while (piece.size() < n) piece.push_back(alphabet[skewed(random) % used]);
  std::shuffle(piece.begin(), piece.end(), random);
  return piece;
}

// What the layer writes for one piece: a plan holding it alone; its form and
// its payload.
struct WrittenPiece {
  vli::BlockType form;
  Bytes payload;
};
WrittenPiece WritePiece(const std::vector<Symbol>& piece) {
  vli::TransformPlan plan;
  plan.primary = 1;
  plan.symbols = piece;
  plan.partition.ends = {static_cast<std::uint32_t>(piece.size())};
  const Bytes payload = vli::EncodeTransformed(plan, {});
  const std::size_t start = vli::TransformedHeaderBytes(1) + vli::kPieceHeaderBytes;
  return {static_cast<vli::BlockType>(payload[vli::TransformedHeaderBytes(1)]),
          Bytes(payload.begin() + start, payload.end())};
}

// Fact 3 against the written size and against exact arithmetic, on pieces
// of every form: runs, coded pieces of 2 to 255 symbols, escaped ones (256),
// stored ones (nearly uniform and short), and 257 symbols (no cost).
TEST(PieceCost, IsTheWrittenSizeOrBoundsIt) {
  const vli::Log2Factorials log2_factorials;
  std::mt19937 random(11);
  struct Shape {
    std::uint32_t n;
    unsigned used;
  };
  const std::vector<Shape> shapes = {{1, 1},       {500, 1},     {64000, 1},  {2, 2},
                                     {300, 2},     {64000, 2},   {1000, 20},  {64000, 60},
                                     {20000, 255}, {64000, 255}, {3000, 256}, {64000, 256},
                                     {256, 256},   {300, 200},   {257, 257},  {5000, 257}};
  unsigned exact_pieces = 0, pieces = 0;
  for (const Shape& shape : shapes) {
    for (int trial = 0; trial < 6; ++trial) {
      const std::vector<Symbol> piece = RandomPiece(shape.n, shape.used, random);
      const std::uint64_t cost = vli::PieceCost(vli::CountSymbols(piece), log2_factorials);
      if (shape.used == vli::kSymbolCount) {
        EXPECT_EQ(cost, vli::kNoCost);
        continue;
      }
      // Exact arithmetic gives the same cost (Facts 1, 2 and 4); `side` is
      // what precedes the .vli in an escaped payload.
      const Bytes bytes = PieceBytes(piece);
      ExactCoded coded;
      std::uint64_t side = 0;
      if (shape.used >= 2 && shape.used <= 255) {
        coded = ExactCodedBytes(bytes);
      } else if (shape.used == 256) {
        std::array<std::uint32_t, 256> byte_counts{};
        for (std::uint8_t x : bytes) ++byte_counts[x];
        const auto rarest = std::min_element(byte_counts.begin(), byte_counts.end());
        Bytes rest;
        for (std::uint8_t x : bytes) {
          if (x != rarest - byte_counts.begin()) rest.push_back(x);
        }
        side = 3 + 2 * std::uint64_t{*rarest};
        coded = ExactCodedBytes(rest);
      }
      const std::uint64_t form =
          shape.used == 1 ? 1 : std::min<std::uint64_t>(bytes.size(), side + coded.Bytes());
      EXPECT_EQ(cost, vli::kPieceHeaderBytes + form) << shape.n << " " << shape.used;

      // The written size never exceeds it, and is shorter only by the
      // integer's leading zero bytes, which it does not write.
      const WrittenPiece written = WritePiece(piece);
      const std::uint64_t written_bytes = vli::kPieceHeaderBytes + written.payload.size();
      EXPECT_LE(written_bytes, cost) << shape.n << " " << shape.used;
      if (written_bytes < cost) {
        ASSERT_TRUE(written.form == vli::BlockType::kCoded ||
                    written.form == vli::BlockType::kEscaped);
        EXPECT_TRUE(std::equal(coded.packed.begin(), coded.packed.end(),
                               written.payload.begin() + static_cast<std::ptrdiff_t>(side)));
        const std::uint64_t integer = written.payload.size() - side - coded.table;
        EXPECT_LT(integer, coded.integer);
        EXPECT_NE(written.payload[side + coded.table], 0);  // no leading zero byte
      }
      exact_pieces += written_bytes == cost;
      ++pieces;
    }
  }
  // Fact 2: for log2 A spread over a byte, about 1/5 of coded integers are shorter.
  EXPECT_GE(exact_pieces * 2, pieces) << exact_pieces << " of " << pieces;
}

// Fact 4's table: every entry within 2^-27 bit of log2 j!, which GMP gives
// to about 2^-40 (a double mantissa of the exact integer, and its exponent).
TEST(PieceCost, Log2FactorialsAreWithinTheirErrorBound) {
  const vli::Log2Factorials log2_factorials;
  vli::Mpz factorial;
  for (std::uint32_t j = 0; j <= vli::kMaxPieceSymbols; j += (j < 300 ? 1 : 997)) {
    mpz_fac_ui(factorial.get(), j);
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, factorial.get());
    const long double exact = static_cast<long double>(exponent) + std::log2l(mantissa);
    const long double table = static_cast<long double>(log2_factorials[j]) / 4294967296.0L;
    EXPECT_LT(std::fabs(table - exact), 1.0L / (1 << 27)) << j;
  }
}

// Counts added in any batches give the cost counted from scratch.
TEST(PieceCost, AddingInBatchesGivesTheSameCost) {
  const vli::Log2Factorials log2_factorials;
  std::mt19937 random(12);
  vli::PieceCostCounter counter(log2_factorials);
  for (unsigned used : {1u, 2u, 40u, 255u, 256u, 257u}) {
    const std::vector<Symbol> piece = RandomPiece(20000, used, random);
    counter.Clear();
    for (std::size_t start = 0; start < piece.size(); start += 700) {
      const vli::SymbolCounts cell = vli::CountSymbols(
          std::span(piece).subspan(start, std::min<std::size_t>(700, piece.size() - start)));
      for (unsigned s = 0; s < vli::kSymbolCount; ++s) {
        if (cell[s] != 0) counter.Add(static_cast<Symbol>(s), cell[s]);
      }
    }
    EXPECT_EQ(counter.symbols(), piece.size());
    EXPECT_EQ(counter.Cost(), vli::PieceCost(vli::CountSymbols(piece), log2_factorials)) << used;
  }
}

// --- The partition --------------------------------------------------------------

// The least cost over every partition with cuts on the grid, by enumeration.
std::uint64_t BruteForceCost(std::span<const Symbol> symbols, std::uint32_t grid,
                             std::uint32_t max_piece, const vli::Log2Factorials& log2_factorials) {
  std::vector<std::uint32_t> points;
  for (std::uint32_t t = grid; t < symbols.size(); t += grid) points.push_back(t);
  std::uint64_t best = vli::kNoCost;
  // Each subset of the inner grid points is a partition.
  for (std::uint64_t subset = 0; subset < (std::uint64_t{1} << points.size()); ++subset) {
    std::vector<std::uint32_t> cuts{0};
    for (std::size_t b = 0; b < points.size(); ++b) {
      if (subset >> b & 1) cuts.push_back(points[b]);
    }
    cuts.push_back(static_cast<std::uint32_t>(symbols.size()));
    std::uint64_t total = 0;
    for (std::size_t i = 1; i < cuts.size() && total != vli::kNoCost; ++i) {
      const std::uint64_t cost =
          cuts[i] - cuts[i - 1] > max_piece
              ? vli::kNoCost
              : vli::PieceCost(
                    vli::CountSymbols(symbols.subspan(cuts[i - 1], cuts[i] - cuts[i - 1])),
                    log2_factorials);
      total = cost == vli::kNoCost ? vli::kNoCost : total + cost;
    }
    best = std::min(best, total);
  }
  return best;
}

TEST(Partition, IsOptimalAmongGridPartitions) {
  const vli::Log2Factorials log2_factorials;
  std::mt19937 random(13);
  for (int trial = 0; trial < 300; ++trial) {
    const auto n = std::uniform_int_distribution<std::uint32_t>(1, 40)(random);
    const auto grid = std::uniform_int_distribution<std::uint32_t>(1, 4)(random);
    const auto max_piece = std::uniform_int_distribution<std::uint32_t>(grid, 24)(random);
    if ((n + grid - 1) / grid > 16) continue;  // 2^15 partitions at most
    // Streams that change character, so that cutting pays.
    std::vector<Symbol> symbols;
    const unsigned spread = std::uniform_int_distribution<unsigned>(1, 6)(random);
    while (symbols.size() < n) {
      const unsigned base = std::uniform_int_distribution<unsigned>(0, 250)(random);
      const unsigned length = std::uniform_int_distribution<unsigned>(1, 12)(random);
      for (unsigned i = 0; i < length && symbols.size() < n; ++i) {
        symbols.push_back(static_cast<Symbol>(base + random() % spread));
      }
    }
    const vli::Partition partition =
        vli::OptimalPartition(symbols, {grid, max_piece}, log2_factorials);
    ASSERT_EQ(partition.cost, BruteForceCost(symbols, grid, max_piece, log2_factorials))
        << "trial " << trial;
    // The cuts it returns are on the grid, within the limit, and cost what it says.
    std::uint64_t total = 0;
    std::uint32_t start = 0;
    for (std::uint32_t end : partition.ends) {
      EXPECT_TRUE(end % grid == 0 || end == n);
      EXPECT_LE(end - start, max_piece);
      total += vli::PieceCost(vli::CountSymbols(std::span(symbols).subspan(start, end - start)),
                              log2_factorials);
      start = end;
    }
    EXPECT_EQ(start, n);
    EXPECT_EQ(total, partition.cost);
  }
}

// Fact 2: a stream that uses all 257 symbols within a few cells is still cut
// into pieces of at most 256 distinct symbols.
TEST(Partition, CutsAroundPiecesOfEverySymbol) {
  const vli::Log2Factorials log2_factorials;
  std::vector<Symbol> symbols(3 * 257);
  for (std::size_t i = 0; i < symbols.size(); ++i) symbols[i] = static_cast<Symbol>(i % 257);
  const vli::Partition partition = vli::OptimalPartition(symbols, {}, log2_factorials);
  ASSERT_NE(partition.cost, vli::kNoCost);
  std::uint32_t start = 0;
  for (std::uint32_t end : partition.ends) {
    EXPECT_NE(vli::PieceCost(vli::CountSymbols(std::span(symbols).subspan(start, end - start)),
                             log2_factorials),
              vli::kNoCost);
    start = end;
  }
}

// --- A transformed block ------------------------------------------------------------

std::vector<Bytes> BlockContents() {
  Bytes every_value(5000);
  for (std::size_t i = 0; i < every_value.size(); ++i)
    every_value[i] = static_cast<std::uint8_t>(i * 7);
  Bytes repeated;
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "Dec 16 07:53:" + std::to_string(i % 60) + " host kernel: event " +
                             std::to_string(i * 37 % 1000) + "\n";
    repeated.insert(repeated.end(), line.begin(), line.end());
  }
  return {Bytes{42},
          Of("banana"),
          Bytes(100000, 0),
          vli_test::TextLike(300000, 21),
          vli_test::RandomBytes(70000, 22),
          every_value,
          repeated};
}

TEST(TransformedBlock, RoundTripsWithTheSameBytesAtEveryThreadCount) {
  for (const Bytes& raw : BlockContents()) {
    const vli::TransformPlan plan = vli::PlanTransform(raw, {});
    const Bytes payload = vli::EncodeTransformed(plan, {});
    EXPECT_LE(payload.size(), plan.PayloadBound()) << raw.size();
    for (unsigned threads : {2u, 3u}) {
      vli::TransformOptions options;
      options.threads = threads;
      EXPECT_EQ(vli::EncodeTransformed(plan, options), payload);
      Bytes out;
      ASSERT_FALSE(
          vli::DecodeTransformed(payload, static_cast<std::uint32_t>(raw.size()), threads, out));
      EXPECT_EQ(out, raw);
    }
  }
}

// A payload written field by field.
struct Piece {
  std::uint8_t form;
  std::uint16_t dropped;
  std::uint16_t symbols;
  Bytes payload;
  std::int32_t payload_size = -1;  // the payload's own size unless set
};
Bytes Payload(std::uint32_t primary, std::uint32_t count, const std::vector<Piece>& pieces) {
  Bytes out;
  const auto append = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  append(primary, 4);
  append(count, 4);
  for (const Piece& p : pieces) {
    out.push_back(p.form);
    append(p.dropped, 2);
    append(p.symbols, 2);
    append(p.payload_size >= 0 ? static_cast<std::uint32_t>(p.payload_size) : p.payload.size(), 2);
  }
  for (const Piece& p : pieces) out.insert(out.end(), p.payload.begin(), p.payload.end());
  return out;
}

Bytes WithByte(Bytes bytes, std::uint8_t byte) {
  bytes.push_back(byte);
  return bytes;
}

TEST(TransformedBlock, RefusesWhatTheWriterNeverWrites) {
  // "banana": last column "annbaa", p = 4; its stream as stored pieces.
  // Symbols of annbaa: a -> 98, n -> 111, RUNA, b -> 100, a -> 3, RUNA.
  const Bytes stream_bytes = {98, 111, 0, 100, 3, 0};  // dropped 256: bytes are symbols
  ASSERT_EQ(vli::MoveToFrontRuns(Of("annbaa")), (std::vector<Symbol>{98, 111, 0, 100, 3, 0}));
  const Piece whole{1, 256, 6, stream_bytes};
  const Piece first{1, 256, 3, {98, 111, 0}};
  const Piece second{1, 256, 3, {100, 3, 0}};
  {
    Bytes out;
    ASSERT_FALSE(vli::DecodeTransformed(Payload(4, 1, {whole}), 6, 1, out));
    EXPECT_EQ(out, Of("banana"));
    ASSERT_FALSE(vli::DecodeTransformed(Payload(4, 2, {first, second}), 6, 1, out));
    EXPECT_EQ(out, Of("banana"));
  }
  struct Case {
    const char* what;
    Bytes payload;
    std::uint32_t raw_size;
    std::string message;
  };
  Piece long_run{2, 256, 20, {1}};  // RUNB x 20: 2^21 - 2 zeros
  Piece not_highest{1, 200, 6, stream_bytes};
  Piece form_zero = whole, form_five = whole, dropped_257 = whole, no_symbols = whole,
        stored_short = whole;
  form_zero.form = 0;
  form_five.form = 5;
  dropped_257.dropped = 257;
  no_symbols.symbols = 0;
  stored_short.payload_size = 5;
  std::vector<Case> cases = {
      {"raw size 0", Payload(4, 1, {whole}), 0,
       "declares 0 bytes; a transformed block holds 1 to 16777216"},
      {"raw size over the limit", Payload(4, 1, {whole}), 16777217,
       "declares 16777217 bytes; a transformed block holds 1 to 16777216"},
      {"header cut", Bytes{4, 0, 0, 0, 1, 0, 0}, 6, "its header is cut short"},
      {"primary 0", Payload(0, 1, {whole}), 6, "primary index 0 is outside 1 to 6"},
      {"primary past the end", Payload(7, 1, {whole}), 6, "primary index 7 is outside 1 to 6"},
      {"no piece", Payload(4, 0, {}), 6, "it has no piece"},
      {"entries past the payload", Payload(4, 3, {whole}), 6,
       "its 3 piece entries do not fit its payload"},
      {"form 0", Payload(4, 1, {form_zero}), 6, "piece 1 of 1: form 0 is none of 1 to 4"},
      {"form 5", Payload(4, 2, {first, form_five}), 6, "piece 2 of 2: form 5 is none of 1 to 4"},
      {"dropped 257", Payload(4, 1, {dropped_257}), 6,
       "piece 1 of 1: dropped symbol 257 is outside 0 to 256"},
      {"no symbols", Payload(4, 1, {no_symbols}), 6,
       "piece 1 of 1: holds 0 symbols; a piece holds 1 to 64000"},
      {"stored size", Payload(4, 1, {stored_short}), 6,
       "piece 1 of 1: a stored block of 6 bytes declares a payload of 5 bytes; it must be its "
       "raw size"},
      {"more symbols than bytes", Payload(4, 2, {whole, first}), 6,
       "its pieces hold more symbols than its 6 bytes can give"},
      {"payloads short", WithByte(Payload(4, 1, {whole}), 0), 6,
       "its pieces' payloads add up to 6 bytes, not the 7 that follow"},
      {"run expands", Payload(4, 1, {long_run}), 30,
       "the move-to-front stream restores more than the 30 bytes declared"},
      {"fewer bytes", Payload(4, 1, {first}), 6,
       "the move-to-front stream restores 3 bytes, not the 6 declared"},
      {"dropped not the highest", Payload(4, 1, {not_highest}), 6,
       "piece 1 of 1: dropped symbol 200 is not the highest one unused (201 is unused too)"},
      {"primary breaks the cycle", Payload(1, 1, {whole}), 6,
       "the transformed bytes do not form one cycle with primary index 1 (segment 1 of 1)"},
  };
  // Of several faulty pieces the first is named, at every thread count.
  Piece not_highest_first = first, not_highest_second = second;
  not_highest_first.dropped = not_highest_second.dropped = 200;
  std::vector<Piece> many(12, Piece{2, 256, 1, {3}});
  many[4] = not_highest_first;
  many[9] = not_highest_second;
  cases.push_back({"two faulty pieces", Payload(4, 12, many), 30,
                   "piece 5 of 12: dropped symbol 200 is not the highest one unused (201 is "
                   "unused too)"});
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u, 3u}) {
      Bytes out;
      EXPECT_EQ(vli::DecodeTransformed(c.payload, c.raw_size, threads, out).value_or("accepted"),
                c.message)
          << c.what;
    }
  }
}

}  // namespace

// --- The probe before planning -------------------------------------------------

namespace {

// Memoryless bytes, value v drawn with weight weights[v].
Bytes Memoryless(std::size_t size, std::vector<double> weights, unsigned seed) {
  std::mt19937_64 random(seed);
  std::discrete_distribution<int> draw(weights.begin(), weights.end());
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(draw(random));
  return bytes;
}

}  // namespace

// Memoryless data of 2 to 256 values, high and low entropy, show neither
// context nor repeats (no repeat counted by chance: only bytes compared
// equal count); sentences, and noise copied twice, do; a stretch below
// the probe's size is always planned.
TEST(ContextProbe, PlansTheTransformOnlyWhereThereIsStructure) {
  const std::size_t n = vli::kMinProbeBytes + 4321;
  Bytes noise_twice = vli_test::RandomBytes(n / 2, 7);
  noise_twice.insert(noise_twice.end(), noise_twice.begin(), noise_twice.end());
  Bytes noise_tenth = vli_test::RandomBytes(n, 8);  // its last 3 % a copy of its start
  std::copy_n(noise_tenth.begin(), n * 3 / 100, noise_tenth.end() - n * 3 / 100);
  struct Case {
    const char* name;
    Bytes bytes;
    bool structure;
  };
  const Case cases[] = {
      {"two values, 0.9 and 0.1", Memoryless(n, {0.9, 0.1}, 1), false},
      {"two values, even", Memoryless(n, {1, 1}, 2), false},
      {"four values", Memoryless(n, std::vector<double>(4, 1), 3), false},
      {"200 values", Memoryless(n, std::vector<double>(200, 1), 4), false},
      {"256 values", vli_test::RandomBytes(n, 5), false},
      {"sentences", vli_test::Sentences(n, 6), true},
      {"noise copied twice", noise_twice, true},
      {"noise with 3 % copied", noise_tenth, true},
      {"noise, below the probe's size", vli_test::RandomBytes(vli::kMinProbeBytes - 1, 9), true},
  };
  for (const Case& c : cases) {
    const vli::ContextEvidence e = vli::ProbeContext(c.bytes);
    EXPECT_EQ(vli::MayHaveContext(c.bytes), c.structure)
        << c.name << ": order-1 gain " << e.order1_gain << " of " << e.h0 << " bits, "
        << e.repeated << " bytes repeated";
    if (!c.structure) {
      EXPECT_LT(e.repeated, c.bytes.size() / 1000) << c.name;
    }
  }
}
