// The modelled block (type 8) in the frame: where the encoder takes it, the
// same bytes at every thread count, and the blocks a reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vli/frame.h"

namespace {

using vli::BlockType;
using vli_test::BlocksOf;
using vli_test::Bytes;

Bytes Compress(const Bytes& content, unsigned threads, bool model) {
  vli::FrameOptions options;
  options.threads = threads;
  options.block_size = 1000;
  options.transform_block_size = 8000;
  options.model = model;
  auto r = vli::CompressFrame(content, options);
  EXPECT_TRUE(r);
  return r ? *std::move(r) : Bytes{};
}

// Sentences, noise, sentences: the sentences' stretches take the model
// where it is smaller, the noise keeps its stored blocks.
Bytes Mixed() {
  Bytes content = vli_test::Sentences(16000, 61);
  const Bytes noise = vli_test::RandomBytes(8000, 62);
  content.insert(content.end(), noise.begin(), noise.end());
  const Bytes more = vli_test::Sentences(1500, 63);
  content.insert(content.end(), more.begin(), more.end());
  return content;
}

TEST(ModelledFrame, StretchesTakeTheModelWhereSmallerAtEveryThreadCount) {
  const Bytes content = Mixed();
  const Bytes frame = Compress(content, 1, true);
  const Bytes without = Compress(content, 1, false);
  std::vector<BlockType> types;
  for (const vli::BlockInfo& b : BlocksOf(frame)) types.push_back(b.type);
  ASSERT_EQ(types.size(), 11u);
  EXPECT_EQ(types[0], BlockType::kModelled);
  EXPECT_EQ(types[1], BlockType::kModelled);
  for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(types[i], BlockType::kStored) << i;
  EXPECT_LT(frame.size(), without.size());
  for (const vli::BlockInfo& b : BlocksOf(without)) EXPECT_NE(b.type, BlockType::kModelled);
  for (const unsigned threads : {2u, 3u}) {
    EXPECT_EQ(Compress(content, threads, true), frame) << threads;
    vli::FrameOptions options;
    options.threads = threads;
    auto back = vli::DecompressFrame(frame, options);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, content);
  }
}

TEST(ModelledFrame, HostileBlocksAreRefusedNamingTheBlock) {
  const Bytes content = vli_test::Sentences(8000, 5);
  const Bytes frame = Compress(content, 1, true);
  const std::vector<vli::BlockInfo> blocks = BlocksOf(frame);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].type, BlockType::kModelled);
  const std::size_t payload = blocks[0].offset + 9;
  ASSERT_EQ(frame[payload], 0) << "no filter: the fields below sit where the cases say";
  const std::string place = "block 1 (at byte 6): ";
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* expected;
  };
  const Case cases[] = {
      {"an unknown filter flag", payload, 0x04, "unknown filter"},
      {"a primary index past the block", payload + 4, 0xFF, "primary"},
      // Flags, primary index, D - 1, then the first-occurrence order.
      {"a byte order naming a byte twice", payload + 7, frame[payload + 6], "twice"},
      {"a payload size below the least", blocks[0].offset + 5, 7, "modelled block"},
      {"a type past the known ones", blocks[0].offset, 99,
       "unknown block type 99 (this vli knows types 1 to 9"},
  };
  for (const Case& c : cases) {
    Bytes damaged = frame;
    damaged[c.at] = c.value;
    if (c.at == blocks[0].offset + 5) {  // the payload size's low bytes
      damaged[c.at + 1] = damaged[c.at + 2] = damaged[c.at + 3] = 0;
    }
    auto r = vli::DecompressFrame(damaged);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message.rfind(place, 0), 0u) << c.name << ": " << r.error().message;
    EXPECT_NE(r.error().message.find(c.expected), std::string::npos)
        << c.name << ": " << r.error().message;
  }
  // Every byte of the payload flipped: refused naming the block, or (a
  // field the choice leaves free) decoded to the same content.
  for (std::size_t at = payload; at < payload + blocks[0].payload_size; at += 7) {
    Bytes damaged = frame;
    damaged[at] ^= 0x10;
    auto r = vli::DecompressFrame(damaged);
    if (r) {
      EXPECT_EQ(*r, content) << at;
    } else {
      EXPECT_EQ(r.error().message.rfind(place, 0), 0u) << at << ": " << r.error().message;
    }
  }
}

}  // namespace
