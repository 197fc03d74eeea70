// The long-range stage: the references' integer over every small
// arrangement, the worked example of doc/format.md byte for byte, hostile
// groups refused naming their block, damage losing nothing before it, and
// the same bytes at every thread count and every way the input is fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frame/long_range_refs.h"
#include "test_support.h"
#include "vli/frame.h"

namespace {

using vli::Bytes;
using vli::Copy;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every list of one or two copies in a group of `bytes` bytes at content
// position `start` with window `window`: each integer is decoded back to its
// copies, and the integers are exactly 0 .. count - 1 for each n (Fact 3 of
// long_range_refs.h: a bijection once the copies are chosen).
TEST(LongRangeRefs, EveryArrangementIsOneIntegerAndBack) {
  for (const std::uint64_t bytes : {16u, 33u, 40u, 47u}) {
    for (const std::uint64_t start : {0u, 100u}) {
      const std::uint64_t window = 7;
      std::vector<std::vector<Copy>> lists;
      for (std::uint64_t s0 = 0; s0 + 16 <= bytes; ++s0) {
        for (std::uint64_t l0 = 16; s0 + l0 <= bytes; ++l0) {
          lists.push_back({{s0, l0, 0}});
          for (std::uint64_t s1 = s0 + l0; s1 + 16 <= bytes; ++s1) {
            for (std::uint64_t l1 = 16; s1 + l1 <= bytes; ++l1) {
              lists.push_back({{s0, l0, 0}, {s1, l1, 0}});
            }
          }
        }
      }
      std::set<std::uint64_t> seen;  // the integers, as numbers
      for (const std::vector<Copy>& shape : lists) {
        // Every distance of each copy (two at most: the ranges are small).
        const auto radix = [&](const Copy& c) { return std::min(window, start + c.start); };
        if (radix(shape[0]) == 0) continue;  // nothing before the stream's first byte
        const std::uint64_t r0 = radix(shape[0]), r1 = shape.size() > 1 ? radix(shape[1]) : 1;
        for (std::uint64_t d0 = 1; d0 <= r0; ++d0) {
          for (std::uint64_t d1 = 1; d1 <= r1; ++d1) {
            std::vector<Copy> copies = shape;
            copies[0].distance = d0;
            if (copies.size() > 1) copies[1].distance = d1;
            const Bytes payload = vli::EncodeCopies(copies, bytes, start, window);
            ASSERT_TRUE(payload.empty() || payload.back() != 0);
            ASSERT_LE(payload.size(), 8u);
            std::vector<Copy> back;
            ASSERT_EQ(vli::DecodeCopies(payload, bytes, start, window, back), std::nullopt);
            ASSERT_EQ(back.size(), copies.size());
            for (std::size_t i = 0; i < back.size(); ++i) {
              EXPECT_EQ(back[i].start, copies[i].start);
              EXPECT_EQ(back[i].length, copies[i].length);
              EXPECT_EQ(back[i].distance, copies[i].distance);
            }
            std::uint64_t v = 0;
            for (std::size_t i = payload.size(); i-- > 0;) v = v << 8 | payload[i];
            EXPECT_TRUE(seen.insert(v).second) << "two lists share one integer";
          }
        }
      }
      // One reading: of the integers up to past the largest, the reader
      // takes exactly those a list gives (with at most two copies a group
      // of 47 bytes or fewer holds).
      if (seen.empty()) continue;
      for (std::uint64_t v = 0; v <= *seen.rbegin() + 300; ++v) {
        Bytes payload;
        for (std::uint64_t x = v; x != 0; x >>= 8) payload.push_back(static_cast<std::uint8_t>(x));
        std::vector<Copy> back;
        EXPECT_EQ(!vli::DecodeCopies(payload, bytes, start, window, back), seen.count(v) == 1)
            << v << " in a group of " << bytes << " bytes at " << start;
      }
    }
  }
}

// doc/format.md, "Long-range groups", the worked example.
const Bytes kExample = [] {
  Bytes s = {0x89, 'V', 'L', 'Z', 0x01, 0x02, 0x0A};  // no checksums, window 2^10
  const auto block = [&](std::uint8_t type, std::uint32_t raw, const Bytes& payload) {
    s.push_back(type);
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(payload.size() >> (8 * i)));
    s.insert(s.end(), payload.begin(), payload.end());
  };
  block(1, 16, Text("ABCDEFGHIJKLMNOP"));
  block(11, 40, {0xC2, 0x27});
  block(1, 8, Text("abcdwxyz"));
  s.insert(s.end(), {0x00, 56, 0, 0, 0, 0, 0, 0, 0});
  return s;
}();

TEST(LongRange, TheWorkedExampleByteForByte) {
  // The writer's integer for the example's one copy.
  const Copy copy{4, 32, 16};
  EXPECT_EQ(vli::EncodeCopies(std::span(&copy, 1), 40, 16, 1024), (Bytes{0xC2, 0x27}));
  const vli::Result<Bytes> content = vli::DecompressFrame(kExample);
  ASSERT_TRUE(content) << content.error().message;
  EXPECT_EQ(*content, Text("ABCDEFGHIJKLMNOP" "abcd" "EFGHIJKLMNOPabcd" "EFGHIJKLMNOPabcd" "wxyz"));
  // Listed as its blocks, the group's content counted once.
  vli::FrameDecoder lister({}, /*structure_only=*/true);
  std::vector<vli::BlockType> types;
  lister.OnBlock([&](const vli::BlockInfo& b) { types.push_back(b.type); });
  Bytes none;
  ASSERT_EQ(lister.Write(kExample, none), std::nullopt);
  ASSERT_EQ(lister.Finish(none), std::nullopt);
  EXPECT_EQ(types, (std::vector<vli::BlockType>{vli::BlockType::kStored, vli::BlockType::kLongRange,
                                                vli::BlockType::kStored}));
  EXPECT_EQ(lister.summary().raw_bytes, 56u);
  EXPECT_EQ(lister.summary().long_range_groups, 1u);
}

// The example changed at one place: refused, naming the block, with the
// content before it handed out.
TEST(LongRange, HostileGroupsAreRefusedNamingTheBlock) {
  const std::ptrdiff_t group = 7 + 9 + 16;  // the group block's offset
  const auto put = [](std::ptrdiff_t at, Bytes bytes) {
    return [=](Bytes& s) { std::copy(bytes.begin(), bytes.end(), s.begin() + at); };
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> forge;
    vli::ErrorCode code;
    std::string message;
    std::size_t content;  // bytes handed out before the error
  };
  const Case cases[] = {
      {"window below the least", put(6, {9}), vli::ErrorCode::kFrameVersion,
       "unsupported long-range window 2^9 (this vli reads 2^10 to 2^31)", 0},
      {"a group without a window",
       [](Bytes& s) {
         s[5] = 0;
         s.erase(s.begin() + 6);
       },
       vli::ErrorCode::kBlockLimit,
       "block 2 (at byte 31): a long-range group in a stream without a window", 16},
      {"a group of 15 bytes", put(group + 1, {15}), vli::ErrorCode::kBlockLimit,
       "block 2 (at byte 32): declares 15 bytes; a long-range group holds 16 to 16777216", 16},
      {"a payload above its bound", put(group + 5, {85}), vli::ErrorCode::kBlockLimit,
       "block 2 (at byte 32): a long-range group of 40 bytes declares a payload of 85 bytes; "
       "it must be at most 84",
       16},
      {"the integer above its range", put(group + 9, {0xC8, 0x32}), vli::ErrorCode::kFrameDamaged,
       "block 2 (at byte 32): its references' integer is out of range", 16},
      {"a zero top byte",
       [=](Bytes& s) {
         s[group + 5] = 3;
         s.insert(s.begin() + group + 11, 0x00);
       },
       vli::ErrorCode::kFrameDamaged, "block 2 (at byte 32): its references end in a zero byte",
       16},
      {"a group inside a group", put(group + 11, {11}), vli::ErrorCode::kBlockLimit,
       "block 3 (at byte 43): a long-range group inside the group of block 2", 16},
      {"literals beyond the group's", put(group + 12, {9}), vli::ErrorCode::kBlockLimit,
       "block 3 (at byte 43): declares 9 bytes; its long-range group (block 2) has 8 literal "
       "bytes left",
       16},
  };
  for (const Case& c : cases) {
    Bytes forged = kExample;
    c.forge(forged);
    for (unsigned threads : {1u, 3u}) {
      vli::FrameDecoder decoder({.threads = threads});
      Bytes out;
      std::optional<vli::Error> error = decoder.Write(forged, out);
      if (!error) error = decoder.Finish(out);
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->code, c.code) << c.name;
      EXPECT_EQ(error->message, c.message) << c.name;
      EXPECT_EQ(out.size(), c.content) << c.name;
    }
  }
  // An end mark where the group's literals should be.
  Bytes cut(kExample.begin(), kExample.begin() + group + 11);
  cut.insert(cut.end(), {0x00, 56, 0, 0, 0, 0, 0, 0, 0});
  const vli::Result<Bytes> r = vli::DecompressFrame(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "end mark (at byte 43): inside the long-range group of block 2 (at byte 32): 8 "
            "literal bytes are missing");
  // A window above the decoder's limit: refused before any content.
  const vli::Result<Bytes> limited = vli::DecompressFrame(kExample, {.window_memory_limit = 1});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().code, vli::ErrorCode::kMemoryLimit);
}

// Content that repeats far back: 3 MiB of text, then pieces of it again,
// with a small window and small stretches.
Bytes Repeating() {
  Bytes content = vli_test::Sentences(3 << 20, 21);
  const Bytes noise = vli_test::RandomBytes(1 << 20, 22);
  content.insert(content.end(), noise.begin(), noise.end());
  for (std::size_t at : {100000u, 2500000u, 700000u}) {
    content.insert(content.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                   content.begin() + static_cast<std::ptrdiff_t>(at + 300000));
  }
  return content;
}

vli::FrameOptions Small(unsigned threads) {
  return {.threads = threads, .transform_block_size = 1 << 20, .model = false,
          .long_window_log = 23};
}

TEST(LongRange, SameBytesAtEveryThreadCountAndEveryFeeding) {
  const Bytes content = Repeating();
  const Bytes one = *vli::CompressFrame(content, Small(1));
  vli::FrameDecoder counter({}, true);
  Bytes none;
  ASSERT_EQ(counter.Write(one, none), std::nullopt);
  EXPECT_GT(counter.summary().long_range_groups, 0u);
  EXPECT_GT(counter.summary().copied_bytes, 800000u);
  // Smaller than without the stage: the repeats are coded once.
  vli::FrameOptions off = Small(1);
  off.long_window_log = 0;
  EXPECT_LT(one.size() + 50000, vli::CompressFrame(content, off)->size());
  for (unsigned threads : {2u, 3u}) {
    EXPECT_TRUE(*vli::CompressFrame(content, Small(threads)) == one) << threads;
  }
  vli::FrameEncoder encoder(Small(2));
  Bytes fed;
  for (std::size_t at = 0, n = 1; at < content.size(); at += n, n = n * 3 + 7) {
    encoder.Write(std::span(content).subspan(at, std::min(n, content.size() - at)), fed);
  }
  encoder.Finish(fed);
  EXPECT_TRUE(fed == one);
  const vli::Result<Bytes> back = vli::DecompressFrame(one, {.threads = 3});
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == content);
}

// A damaged block of a group's literals: everything before its first
// literal is handed out, checked, and nothing after it.
TEST(LongRange, DamageLosesWhatDependsOnItAndNothingBefore) {
  // The repeats, then new text: the last group has copies and literals.
  Bytes content = Repeating();
  const Bytes tail = vli_test::Sentences(200000, 24);
  content.insert(content.end(), tail.begin(), tail.end());
  Bytes frame = *vli::CompressFrame(content, Small(1));
  std::vector<vli::BlockInfo> blocks;
  vli::FrameDecoder lister({}, true);
  lister.OnBlock([&](const vli::BlockInfo& b) { blocks.push_back(b); });
  Bytes none;
  ASSERT_EQ(lister.Write(frame, none), std::nullopt);
  // The first literal block of the last group that has literals.
  std::size_t hit = 0;
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    if (blocks[i].type == vli::BlockType::kLongRange &&
        blocks[i + 1].type != vli::BlockType::kLongRange) {
      hit = i + 1;
    }
  }
  ASSERT_GT(hit, 0u);
  frame[blocks[hit].offset + 9 + blocks[hit].payload_size / 2] ^= 0x20;
  vli::FrameDecoder decoder({.threads = 2});
  Bytes out;
  std::optional<vli::Error> error = decoder.Write(frame, out);
  if (!error) error = decoder.Finish(out);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message.rfind("block " + std::to_string(blocks[hit].number) + " ", 0), 0u)
      << error->message;
  EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin()));
  EXPECT_GT(out.size(), content.size() / 2);
}

}  // namespace

// Fact 4 of long_range_stage.h: a repeat less than a stretch back is left to
// the stretch's block sort unless it spans kNearCopyBytes; one further back
// is taken from the least match.
TEST(LongRange, ANearRepeatIsCopiedOnlyWhenLong) {
  const Bytes noise = vli_test::RandomBytes(3 << 20, 23);
  struct Case {
    std::size_t distance, length;
    bool copied;
  } const cases[] = {
      {100000, 4000, false},       // near and short: the block sort's
      {100000, 20000, true},       // near and long
      {2 << 20, 4000, true},       // past the 1 MiB stretch
  };
  for (const Case& c : cases) {
    Bytes content(noise.begin(), noise.begin() + (3 << 20) - 100000);
    const std::size_t from = content.size() - c.distance;
    content.insert(content.end(), content.begin() + static_cast<std::ptrdiff_t>(from),
                   content.begin() + static_cast<std::ptrdiff_t>(from + c.length));
    const Bytes packed = *vli::CompressFrame(content, Small(1));
    vli::FrameDecoder counter({}, true);
    Bytes none;
    ASSERT_EQ(counter.Write(packed, none), std::nullopt);
    EXPECT_EQ(counter.summary().copied_bytes >= c.length, c.copied)
        << c.distance << " " << c.length << ": " << counter.summary().copied_bytes;
  }
}
