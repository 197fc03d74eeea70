// A context-modelled block: filters, transform and model together, the
// choice of the prediction by size, and the payloads it refuses.
#include "forms/modelled_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vli::Bytes;

Bytes Repeated(std::size_t size) {
  std::mt19937 random(9);
  std::string text;
  const std::string words[] = {"Permission is hereby granted, free of charge, ", "to any person ",
                               "obtaining a copy of this software ", "\n"};
  while (text.size() < size) text += words[random() % 4];
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

Bytes Calls(std::size_t size) {
  // E8 calls with small operands, as an executable's code has.
  std::mt19937 random(86);
  Bytes code;
  while (code.size() < size) {
    code.push_back(0xE8);
    const std::uint32_t target =
        0x1000 + random() % 64 * 16 - static_cast<std::uint32_t>(code.size());
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(target >> (8 * i)));
    code.push_back(static_cast<std::uint8_t>(random() % 8));
  }
  code.resize(size);
  return code;
}

// Copies of one random stretch: the prediction takes the copies whole.
Bytes Copies(std::size_t stretch, unsigned copies) {
  std::mt19937 random(5);
  Bytes one(stretch);
  for (auto& b : one) b = static_cast<std::uint8_t>(random() % 200);
  Bytes all;
  for (unsigned i = 0; i < copies; ++i) all.insert(all.end(), one.begin(), one.end());
  return all;
}

TEST(ModelledBlock, RoundTripsWithAndWithoutFiltersAtEveryThreadCount) {
  const Bytes text = Repeated(300000);
  const Bytes code = Calls(100000);
  const Bytes copies = Copies(4000, 8);
  for (const Bytes& raw : {Bytes{'x'}, Bytes{'a', 'b'}, text, code, copies})
    for (const bool x86 : {false, true})
      for (const bool lzp : {false, true}) {
        vli::ModelledOptions options;
        options.try_lzp = lzp;
        const Bytes payload = vli::EncodeModelled(raw, x86, options);
        ASSERT_EQ(payload[0] & 1, x86 ? 1 : 0);
        if (!lzp) {
          ASSERT_EQ(payload[0] & 2, 0);
        }
        options.threads = 3;
        ASSERT_EQ(vli::EncodeModelled(raw, x86, options), payload);
        for (const unsigned threads : {1u, 3u}) {
          Bytes out;
          const auto error =
              vli::DecodeModelled(payload, static_cast<std::uint32_t>(raw.size()), threads, out);
          ASSERT_FALSE(error) << *error;
          ASSERT_EQ(out, raw);
        }
      }
  // The prediction pays on long repeats and is taken there.
  vli::ModelledOptions options;
  options.lzp.min_match = 20;
  EXPECT_EQ(vli::EncodeModelled(copies, false, options)[0], 2);
}

TEST(ModelledBlock, DamagedFieldsAreRefusedByName) {
  vli::ModelledOptions options;
  options.lzp.min_match = 20;
  const Bytes text = Copies(3000, 6);
  const Bytes payload = vli::EncodeModelled(text, false, options);
  ASSERT_EQ(payload[0], 2);
  const auto size = static_cast<std::uint32_t>(text.size());
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* expected;
  };
  const Case cases[] = {
      {"an unknown flag", 0, 6, "unknown filter"},
      {"an order out of range", 1, 9, "out of range"},
      {"a table out of range", 4, 30, "out of range"},
      {"a stream as long as the block", 7, 0xFF, "not shorter"},
  };
  for (const Case& c : cases) {
    Bytes damaged = payload;
    damaged[c.at] = c.value;
    Bytes out;
    const auto error = vli::DecodeModelled(damaged, size, 1, out);
    ASSERT_TRUE(error) << c.name;
    EXPECT_NE(error->find(c.expected), std::string::npos) << c.name << ": " << *error;
  }
  Bytes out;
  for (const std::size_t cut : {0, 3, 12})
    EXPECT_TRUE(vli::DecodeModelled(std::span(payload).first(cut), size, 1, out)) << cut;
  // A stream whose matches were cut apart is refused by the prediction.
  EXPECT_TRUE(vli::DecodeModelled(payload, size + 1, 1, out));
}

}  // namespace

namespace {

TEST(ModelledBlock, TheFormatsExampleHasItsBytes) {
  vli::ModelledOptions options;
  options.try_lzp = false;
  const Bytes banana{'b', 'a', 'n', 'a', 'n', 'a'};
  const Bytes payload = vli::EncodeModelled(banana, false, options);
  ASSERT_GE(payload.size(), 5u);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 5), (Bytes{0x00, 0x04, 0x00, 0x00, 0x00}));
  EXPECT_EQ(payload.size(), 5u + 23u);
}

}  // namespace

// The candidates chosen by their bounds (one model where the bounds tell)
// against both always built: a valid payload, never smaller than the
// smaller of the two, the same at every thread count.
TEST(ModelledBlock, OneModelByBoundsAgainstBothBuilt) {
  for (const Bytes& raw : {Repeated(300000), Calls(100000), Copies(4000, 8)}) {
    vli::ModelledOptions both;
    both.bound_margin = -1;
    vli::ModelledOptions one;
    const Bytes smaller = vli::EncodeModelled(raw, false, both);
    const Bytes chosen = vli::EncodeModelled(raw, false, one);
    EXPECT_LE(smaller.size(), chosen.size());
    one.threads = 3;
    ASSERT_EQ(vli::EncodeModelled(raw, false, one), chosen);
    Bytes out;
    const auto error =
        vli::DecodeModelled(chosen, static_cast<std::uint32_t>(raw.size()), 2, out);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(out, raw);
  }
}
