// Lempel-Ziv prediction: round trips with the escape byte anywhere, the
// size bound, and the streams the reader refuses.
#include "transform/lzp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vli::Bytes;
using vli::LzpParameters;

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Text with long repeats, so that matches are taken.
Bytes Repetitive(std::size_t size) {
  std::mt19937 random(40);
  const std::string words[] = {"the licence ", "of this program ",  "and the source ",
                               "code, ",       "without warranty ", "\n"};
  std::string text;
  while (text.size() < size) text += words[random() % 6];
  text.resize(size);
  return Of(text);
}

// Decodes and checks the round trip and the size bound (Fact 2).
void ExpectRoundTrip(const Bytes& raw, const LzpParameters& p) {
  const Bytes stream = vli::LzpEncode(raw, p);
  EXPECT_LE(stream.size(), raw.size() + std::count(raw.begin(), raw.end(), p.escape));
  Bytes back;
  const auto error = vli::LzpDecode(stream, static_cast<std::uint32_t>(raw.size()), p, back);
  ASSERT_FALSE(error) << *error;
  ASSERT_EQ(back, raw);
}

TEST(Lzp, RoundTripsAcrossParameters) {
  const Bytes repetitive = Repetitive(20000);
  Bytes runs(5000, 'x');
  for (const std::uint8_t order : {1, 2, 4, 5, 8})
    for (const std::uint32_t min_match : {3u, 8u, 40u, 300u})
      for (const Bytes& raw :
           {Bytes{}, Of("a"), Of("abcabcabcabcabcabcabcabc"), repetitive, runs}) {
        LzpParameters p{order, min_match, 12, vli::RarestByte(raw)};
        ExpectRoundTrip(raw, p);
        p.escape = 'a';  // a frequent escape
        ExpectRoundTrip(raw, p);
      }
  // Long matches take several length bytes.
  const LzpParameters p{4, 3, 16, 0};
  EXPECT_LT(vli::LzpEncode(runs, p).size(), 40u);
  EXPECT_LT(vli::LzpEncode(repetitive, p).size(), repetitive.size() / 2);
}

TEST(Lzp, TheEscapeByteRoundTripsInEveryPlace) {
  // E put at each position of an input whose matches cover most of it: in
  // a literal, inside a match's source, inside a match, at either end.
  const Bytes base = Repetitive(600);
  for (const std::uint32_t min_match : {3u, 12u})
    for (std::size_t i = 0; i < base.size(); ++i) {
      Bytes raw = base;
      raw[i] = 0xEE;
      ExpectRoundTrip(raw, LzpParameters{3, min_match, 10, 0xEE});
      raw[(i * 7) % raw.size()] = 0xEE;
      ExpectRoundTrip(raw, LzpParameters{3, min_match, 10, 0xEE});
    }
  // Nothing but escapes.
  for (std::size_t n : {1u, 2u, 3u, 50u}) ExpectRoundTrip(Bytes(n, 7), LzpParameters{2, 3, 8, 7});
}

TEST(Lzp, StreamsThatAreNotTheWritersEncodingAreRefused) {
  const LzpParameters p{2, 3, 8, '#'};
  struct Case {
    const char* name;
    Bytes stream;
    std::uint32_t size;
    const char* expected;
  };
  // "abab" + "abab": at 4 the candidate of "ab" is 2, matching 4 bytes, so
  // the writer's stream is "abab" then # and l = 4 - 3 + 1 = 2.
  const Bytes written = vli::LzpEncode(Of("abababab"), p);
  ASSERT_EQ(written, (Bytes{'a', 'b', 'a', 'b', '#', 2}));
  const Case cases[] = {
      {"the literal form of a match", Of("abababab"), 8, "not the writer's"},
      {"a shorter match than the longest",
       {'a', 'b', 'a', 'b', '#', 1, 'b'},
       8,
       "not the writer's"},
      {"a match with no earlier position", {'#', 1, 'a'}, 4, "no earlier position"},
      {"a match past the block", {'a', 'b', 'a', 'b', '#', 3}, 8, "past the block"},
      {"a long length past the block", {'a', 'b', 'a', 'b', '#', 255, 10}, 8, "past the block"},
      {"a stream ending after its escape", {'a', '#'}, 2, "after an escape"},
      {"a stream ending inside a length", {'a', 'b', 'a', 'b', '#', 255}, 300, "inside a length"},
      {"a stream going on past the block", {'a', 'b', 'c'}, 2, "past the block"},
      {"a stream ending before the block", {'a', 'b'}, 3, "before the block"},
      // Eight escapes: from 3 on the writer matches the 5 bytes from 2.
      {"literal escapes where the writer matches",
       {'#', 0, '#', 0, '#', 0, '#', 0, '#', 0, '#', 0, '#', 0, '#', 0},
       8,
       "not the writer's"},
  };
  for (const Case& c : cases) {
    Bytes out;
    const auto error = vli::LzpDecode(c.stream, c.size, p, out);
    ASSERT_TRUE(error) << c.name;
    EXPECT_NE(error->find(c.expected), std::string::npos) << c.name << ": " << *error;
  }
  Bytes out;
  const auto error = vli::LzpDecode(written, 8, LzpParameters{2, 2, 8, '#'}, out);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("out of range"), std::string::npos) << *error;
}

}  // namespace

namespace {

// The writer's walk as doc/format.md gives it, comparing a byte at a time.
Bytes StraightforwardEncode(const Bytes& raw, const LzpParameters& p) {
  std::vector<std::uint32_t> table(std::size_t{1} << p.table_bits, 0);
  Bytes out;
  for (std::size_t i = 0; i < raw.size();) {
    if (i >= p.order) {
      std::uint64_t x = 0;
      for (unsigned j = 1; j <= p.order; ++j) x = (x << 8) | raw[i - j];
      std::uint32_t& entry = table[(x * 0x9E3779B97F4A7C15ull) >> (64 - p.table_bits)];
      const std::uint32_t c = entry;
      entry = static_cast<std::uint32_t>(i + 1);
      std::size_t m = 0;
      if (c != 0)
        while (i + m < raw.size() && raw[c - 1 + m] == raw[i + m]) ++m;
      if (c != 0 && m >= p.min_match) {
        out.push_back(p.escape);
        std::uint64_t l = m - p.min_match + 1;
        if (l >= 255) {
          out.push_back(255);
          for (l -= 255; l >= 255; l -= 255) out.push_back(255);
        }
        out.push_back(static_cast<std::uint8_t>(l));
        i += m;
        continue;
      }
    }
    out.push_back(raw[i]);
    if (raw[i] == p.escape) out.push_back(0);
    ++i;
  }
  return out;
}

// Matches ending at every offset from a word boundary, and running to the
// end of the input: the same stream as the byte-at-a-time walk.
TEST(Lzp, MatchesHaveTheLengthsOfTheByteAtATimeWalk) {
  std::mt19937 random(41);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes raw(64 + random() % 64);
    for (auto& b : raw) b = static_cast<std::uint8_t>('a' + random() % 3);
    // Copies of earlier stretches with one changed byte at a random place.
    while (raw.size() < 3000) {
      const std::size_t from = random() % raw.size(), length = 1 + random() % 90;
      for (std::size_t k = 0; k < length && raw.size() < 3000; ++k)
        raw.push_back(std::uint8_t{raw[from + k < raw.size() ? from + k : from]});
      if (random() % 2) raw.back() = static_cast<std::uint8_t>('a' + random() % 4);
    }
    const LzpParameters p{static_cast<std::uint8_t>(1 + trial % 5),
                          static_cast<std::uint32_t>(3 + trial % 13), 10, 'd'};
    ASSERT_EQ(vli::LzpEncode(raw, p), StraightforwardEncode(raw, p)) << trial;
    ExpectRoundTrip(raw, p);
  }
}

}  // namespace
