// The context model of the Burrows-Wheeler output: the payload's round
// trip, and the payloads it refuses.
#include "model/context_model.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arithmetic/mpz.h"
#include "model/bit_stream.h"
#include "model/segment_rank.h"

namespace {

using vli::Bytes;
using vli::Mpz;

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Round trip, with the same bytes and the same result at 1 and 3 threads.
void ExpectRoundTrip(const Bytes& last, vli::ModelOptions options = {}, bool threads = false) {
  options.threads = 1;
  const Bytes payload = vli::EncodeModel(last, options);
  Bytes back;
  const auto error = vli::DecodeModel(payload, static_cast<std::uint32_t>(last.size()), 1, back);
  ASSERT_FALSE(error) << *error;
  ASSERT_EQ(back, last);
  if (!threads) return;
  options.threads = 3;
  ASSERT_EQ(vli::EncodeModel(last, options), payload);
  ASSERT_FALSE(vli::DecodeModel(payload, static_cast<std::uint32_t>(last.size()), 3, back));
  ASSERT_EQ(back, last);
}

TEST(ContextModel, TableOfSmallInputsRoundTrips) {
  Bytes all_bytes(256);
  for (unsigned i = 0; i < 256; ++i) all_bytes[i] = static_cast<std::uint8_t>(255 - i);
  Bytes runs;
  for (unsigned i = 1; i < 40; ++i)
    runs.insert(runs.end(), i * i, static_cast<std::uint8_t>(i % 5));
  for (const Bytes& input : {Of("a"), Of("ab"), Of("aaaa"), Of("abab"), Of("annb$aa"),
                             Of("zzzzzzzzzzzzzzzzzzzzzzzza"), Bytes(1000, 0), all_bytes, runs})
    ExpectRoundTrip(input);
}

TEST(ContextModel, EveryArrangementOfSmallMultisetsRoundTrips) {
  // Every string of up to 8 bytes over 3 values, and of up to 5 over 6.
  for (const auto& [alphabet, longest] : {std::pair{3u, 8u}, std::pair{6u, 5u}}) {
    std::vector<Bytes> level{Bytes{}};
    for (unsigned length = 1; length <= longest; ++length) {
      std::vector<Bytes> next;
      for (const Bytes& s : level)
        for (unsigned c = 0; c < alphabet; ++c) {
          Bytes t = s;
          t.push_back(static_cast<std::uint8_t>('a' + c));
          ExpectRoundTrip(t);
          next.push_back(std::move(t));
        }
      level = std::move(next);
    }
  }
}

TEST(ContextModel, LargeInputsRoundTripAcrossManySegments) {
  std::mt19937 random(8);
  Bytes skewed(200000);
  std::geometric_distribution<int> geometric(0.3);
  for (auto& b : skewed) b = static_cast<std::uint8_t>(std::min(geometric(random), 255));
  // Runs of varying length, as a transform of text gives.
  Bytes clustered;
  while (clustered.size() < 100000) {
    const auto c = static_cast<std::uint8_t>(random() % 40);
    clustered.insert(clustered.end(), 1 + random() % 30, c);
  }
  for (const vli::ModelOptions options :
       {vli::ModelOptions{}, vli::ModelOptions{7, 100}, vli::ModelOptions{100000, 1}}) {
    ExpectRoundTrip(skewed, options, true);
    ExpectRoundTrip(clustered, options, true);
  }
}

// A payload written field by field, as doc/format.md describes it: every
// tree a single leaf with one segment, unless `prefix` gives a root's tree
// fields (value, width) to write before its leaf.
struct Crafted {
  using Fields = std::vector<std::pair<std::uint64_t, unsigned>>;
  Crafted(Bytes order_bytes, std::map<unsigned, std::uint64_t> root_lengths,
          std::map<unsigned, std::pair<std::uint64_t, std::uint64_t>> segments,
          unsigned padding_bit = 0, std::map<unsigned, Fields> tree_fields = {})
      : order(std::move(order_bytes)),
        lengths(std::move(root_lengths)),
        segment(std::move(segments)),
        padding(padding_bit),
        prefix(std::move(tree_fields)) {}

  Bytes order;
  std::map<unsigned, std::uint64_t> lengths;                            // root -> N
  std::map<unsigned, std::pair<std::uint64_t, std::uint64_t>> segment;  // count, rank
  unsigned padding = 0;
  std::map<unsigned, Fields> prefix;

  Bytes Write() const {
    Bytes out(1 + order.size());
    out[0] = static_cast<std::uint8_t>(order.size() - 1);
    std::copy(order.begin(), order.end(), out.begin() + 1);
    vli::BitWriter writer(out);
    writer.Gamma(2048);
    writer.Gamma(8192);
    for (unsigned s = 0; s < vli::kRoots; ++s) {
      const auto found = lengths.find(s);
      const std::uint64_t n = found == lengths.end() ? 0 : found->second;
      writer.Gamma(n + 1);
      if (n == 0) continue;
      if (const auto fields = prefix.find(s); fields != prefix.end())
        for (const auto& [value, width] : fields->second) writer.Field(value, width);
      writer.Bit(0);  // a leaf
      // One segment: n <= 32 bits is one cell, so no cut field.
      writer.Field(segment.at(s).first, vli::FieldBits(n + 1));
    }
    Mpz scratch, rank;
    for (const auto& [s, n] : lengths) {
      const auto [count, value] = segment.at(s);
      mpz_set_ui(rank, value);
      writer.Integer(rank, vli::RankBits(n, std::min(count, n), scratch));
    }
    writer.Field(padding, padding == 0 ? 0 : 1);
    return out;
  }
};

// "a": no length decisions (a run of a 1-byte block is 1 long), one rank
// decision: the first small step "v > 1", 0 for v = 1; v = 2 is that step's
// 1, then the gamma code of v - 1 = 1: its first unary bit, 0.
constexpr unsigned kFirstRank = vli::kDecisions + vli::kGammaDecisions;
constexpr unsigned kRankGamma = vli::kDecisions;
// The length decisions of "aa": unary bit 0, then mantissa bit 0 of
// exponent 1.
constexpr unsigned kFirstLength = 0;
constexpr unsigned kFirstMantissa = vli::kUnaryDecisions;

TEST(ContextModel, CraftedPayloadsDecodeOrAreRefusedByName) {
  struct Case {
    const char* name;
    Crafted payload;
    std::uint32_t size;
    const char* expected;  // nullptr: decodes to `decoded`
    const char* decoded;
  };
  // A split by the byte (feature 0, one value when D = 1).
  const std::vector<std::pair<std::uint64_t, unsigned>> by_byte{{1, 1}, {0, 2}};
  const Case cases[] = {
      {"one byte", {Of("a"), {{kFirstRank, 1}}, {{kFirstRank, {0, 0}}}}, 1, nullptr, "a"},
      {"a run of two",
       {Of("a"),
        {{kFirstLength, 1}, {kFirstMantissa, 1}, {kFirstRank, 1}},
        {{kFirstLength, {1, 0}}, {kFirstMantissa, {0, 0}}, {kFirstRank, {0, 0}}}},
       2,
       nullptr,
       "aa"},
      {"a leaf under a split",
       {Of("a"), {{kFirstRank, 1}}, {{kFirstRank, {0, 0}}}, 0, {{kFirstRank, by_byte}}},
       1,
       nullptr,
       "a"},
      {"count above its segment",
       {Of("a"), {{kFirstRank, 2}}, {{kFirstRank, {3, 0}}}},
       1,
       "count",
       nullptr},
      {"rank not below its binomial",
       {Of("a"), {{kFirstRank, 3}}, {{kFirstRank, {1, 3}}}},
       1,
       "binomial",
       nullptr},
      {"context without the bits", {Of("a"), {}, {}}, 1, "runs out", nullptr},
      {"context with bits left",
       {Of("a"), {{kFirstRank, 2}}, {{kFirstRank, {0, 0}}}},
       1,
       "bits left",
       nullptr},
      // Feature 1 of ranks has 6 values: the first child claims 2 of 1.
      {"a tree whose children outnumber it",
       {Of("a"),
        {{kFirstRank, 1}},
        {{kFirstRank, {0, 0}}},
        0,
        {{kFirstRank, {{1, 1}, {1, 2}, {0b101, 3}}}}},
       1,
       "children hold more",
       nullptr},
      {"a tree splitting twice by one feature",
       {Of("a"),
        {{kFirstRank, 1}},
        {{kFirstRank, {0, 0}}},
        0,
        {{kFirstRank, {{1, 1}, {0, 2}, {1, 1}, {0, 2}}}}},
       1,
       "feature its path has used",
       nullptr},
      {"a byte named twice",
       {Of("aa"), {{kFirstRank, 1}}, {{kFirstRank, {0, 0}}}},
       1,
       "twice",
       nullptr},
      // After "a", b's run has no room.
      {"a byte that never comes",
       {Of("ab"), {{kFirstRank, 1}}, {{kFirstRank, {0, 0}}}},
       1,
       "past the block",
       nullptr},
      // v = 2 for the only byte: it would come back with no byte between.
      {"a rank above the list",
       {Of("a"), {{kFirstRank, 1}, {kRankGamma, 1}}, {{kFirstRank, {1, 0}}, {kRankGamma, {0, 0}}}},
       1,
       "above the bytes",
       nullptr},
      {"a run past the block",
       {Of("a"),
        {{kFirstLength, 1}, {kFirstMantissa, 1}, {kFirstRank, 1}},
        {{kFirstLength, {1, 0}}, {kFirstMantissa, {1, 0}}, {kFirstRank, {0, 0}}}},
       2,
       "past the block",
       nullptr},
      {"padding that is not zero",
       {Of("a"), {{kFirstRank, 1}}, {{kFirstRank, {0, 0}}}, 1},
       1,
       "last rank",
       nullptr},
  };
  for (const Case& c : cases) {
    Bytes out;
    const auto error = vli::DecodeModel(c.payload.Write(), c.size, 1, out);
    if (c.expected == nullptr) {
      ASSERT_FALSE(error) << c.name << ": " << *error;
      EXPECT_EQ(out, Of(c.decoded)) << c.name;
    } else {
      ASSERT_TRUE(error) << c.name;
      EXPECT_NE(error->find(c.expected), std::string::npos) << c.name << ": " << *error;
    }
  }
}

// A cut field of FieldBits(min(W, cells left)) bits can name one cell more
// than W when W is not a power of two: with the longest segment 96 bits
// (cells of 32, W = 3), a span of 4 cells is refused as too long inside a
// sequence of 4 or 5 cells, and as running past it in one of 3.
TEST(ContextModel, ASpanPastTheWindowOrTheSequenceIsNamedAsSuch) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {5 * 32, "a segment is longer than the longest segment"},
      {4 * 32, "a segment is longer than the longest segment"},
      {3 * 32, "a segment runs past its sequence"},
  };
  for (const auto& [bits, expected] : cases) {
    Bytes payload{0x00, 'a'};
    vli::BitWriter writer(payload);
    writer.Gamma(2048);
    writer.Gamma(96);
    for (unsigned root = 0; root < kFirstRank; ++root) writer.Gamma(1);
    writer.Gamma(bits + 1);
    writer.Bit(0);        // a leaf
    writer.Field(3, 2);   // cells - 1 = 3 in FieldBits(min(3, cells left)) = 2 bits
    writer.Field(0, 16);  // what follows is never read
    Bytes out;
    const auto error = vli::DecodeModel(payload, 10, 1, out);  // room for 260 decisions
    ASSERT_TRUE(error) << bits;
    EXPECT_EQ(*error, expected) << bits;
  }
}

TEST(ContextModel, DamagedPayloadsAreRefusedOrGiveTheDeclaredSize) {
  Bytes input;
  for (unsigned i = 0; i < 300; ++i)
    input.push_back(static_cast<std::uint8_t>("abcab"[i % 5] + i % 7 / 3));
  const Bytes payload = vli::EncodeModel(input, {});
  Bytes out;
  for (std::size_t cut = 0; cut < payload.size(); ++cut)
    EXPECT_TRUE(vli::DecodeModel(std::span(payload).first(cut), 300, 1, out)) << cut;
  for (std::uint32_t size : {299u, 301u}) EXPECT_TRUE(vli::DecodeModel(payload, size, 1, out));
  for (std::size_t bit = 0; bit < 8 * payload.size(); ++bit) {
    Bytes damaged = payload;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    if (!vli::DecodeModel(damaged, 300, 2, out)) {
      EXPECT_EQ(out.size(), 300u) << bit;
    }
  }
}

}  // namespace

namespace {

// The example of doc/format.md, byte for byte.
TEST(ContextModel, TheFormatsExampleHasItsBytes) {
  const Bytes expected{0x02, 0x61, 0x6E, 0x62, 0xFF, 0xE0, 0x01, 0xFF, 0xE0, 0x00, 0xC9, 0x50,
                       0x05, 0x00, 0x00, 0x00, 0x8C, 0x00, 0x80, 0x00, 0x03, 0x22, 0x20};
  EXPECT_EQ(vli::EncodeModel(Of("annbaa"), {}), expected);
  Bytes out;
  ASSERT_FALSE(vli::DecodeModel(expected, 6, 1, out));
  EXPECT_EQ(out, Of("annbaa"));
}

}  // namespace
