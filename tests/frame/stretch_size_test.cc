// The stretch's size: the input's last stretch takes up to the whole
// stretch size (a file of that size is one stretch), whatever the threads
// and the pieces; and the memory limit of FrameOptions, which lowers the
// stretch when packing and refuses a stretch block before its content when
// unpacking.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_support.h"
#include "vli/frame.h"

namespace {

using vli_test::BlocksOf;
using vli_test::Bytes;

std::vector<std::uint32_t> RawSizes(const Bytes& frame) {
  std::vector<std::uint32_t> sizes;
  for (const vli::BlockInfo& b : BlocksOf(frame)) sizes.push_back(b.raw_size);
  return sizes;
}

// Blocks of 1000 bytes, stretches of 8500: 8000 bytes each, the last up to
// 8500.
vli::FrameOptions Options(unsigned threads) {
  vli::FrameOptions options;
  options.threads = threads;
  options.block_size = 1000;
  options.transform_block_size = 8500;
  options.long_window_log = 0;  // the long-range groups cut their own stretches
  options.method = vli::Method::kTransform;
  options.model = false;
  return options;
}

TEST(StretchSize, TheLastStretchTakesUpToTheStretchSize) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> blocks;
  };
  const Case cases[] = {
      {8500, {8500}},               // exactly the stretch size: one stretch
      {8499, {8499}},
      {8501, {8000, 501}},          // one byte more: a stretch and the rest
      {16000, {8000, 8000}},
      {16500, {8000, 8500}},
      {24500, {8000, 8000, 8500}},  // more than one batch at two threads
      {24501, {8000, 8000, 8000, 501}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes content = vli_test::Sentences(c.size, 7);
    const Bytes one = *vli::CompressFrame(content, Options(1));
    EXPECT_EQ(RawSizes(one), c.blocks);
    for (unsigned threads : {1u, 2u, 3u}) {
      EXPECT_EQ(*vli::CompressFrame(content, Options(threads)), one) << threads;
      // Fed in pieces, a batch is coded only once what follows it shows it
      // is not the last.
      for (std::size_t piece : {std::size_t{1}, std::size_t{501}, std::size_t{8000}}) {
        vli::FrameEncoder encoder(Options(threads));
        Bytes out;
        for (std::size_t at = 0; at < content.size(); at += piece) {
          encoder.Write(std::span(content).subspan(at, std::min(piece, content.size() - at)),
                        out);
        }
        encoder.Finish(out);
        EXPECT_EQ(out, one) << threads << " threads, pieces of " << piece;
      }
    }
    EXPECT_EQ(*vli::DecompressFrame(one), content);
  }
  // At the defaults a 4 MiB file is one stretch, not 4,160,000 + 34,304
  // bytes, and so is a 16 MiB file at level 9.
  const Bytes large = vli_test::Sentences(4 << 20, 8);
  vli::FrameOptions fast;
  vli::ApplyLevel(1, fast);
  fast.threads = 2;
  fast.long_window_log = 0;  // as above
  EXPECT_EQ(RawSizes(*vli::CompressFrame(large, fast)), std::vector<std::uint32_t>{4 << 20});
  vli::FrameOptions best;
  vli::ApplyLevel(9, best);
  EXPECT_EQ(best.transform_block_size, vli::kMaxTransformBlockBytes);
  EXPECT_EQ(best.transform_block_size, 16u << 20);
}

TEST(StretchSize, PackingWithinAMemoryLimitLowersTheStretchOrRefuses) {
  const Bytes content = vli_test::Sentences(3 << 20, 9);
  vli::FrameOptions options;
  options.threads = 2;
  ApplyLevel(1, options);  // the transformed block alone, fast
  const vli::Result<Bytes> free = vli::CompressFrame(content, options);
  ASSERT_TRUE(free);
  EXPECT_EQ(RawSizes(*free), std::vector<std::uint32_t>{3 << 20});
  // A limit that one thread at 1 MiB stretches fits.
  vli::FrameOptions at_one = options;
  at_one.threads = 1;
  at_one.transform_block_size = 1024000;
  options.memory_limit = vli::CompressMemoryUsage(at_one, content.size(), 1);
  const vli::Result<Bytes> limited = vli::CompressFrame(content, options);
  ASSERT_TRUE(limited) << limited.error().message;
  const std::vector<std::uint32_t> sizes = RawSizes(*limited);
  ASSERT_GT(sizes.size(), 1u);
  EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [](std::uint32_t s) { return s <= 1024000; }));
  EXPECT_EQ(*vli::DecompressFrame(*limited), content);
  // Below the smallest stretch at one thread: refused in xz's words.
  options.memory_limit = 1 << 20;
  const vli::Result<Bytes> refused = vli::CompressFrame(content, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, vli::ErrorCode::kMemoryLimit);
  EXPECT_TRUE(refused.error().message.starts_with("Memory usage limit reached: "))
      << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with(" MiB of memory is required, the limit is 1 MiB"))
      << refused.error().message;
}

TEST(StretchSize, UnpackingRefusesAStretchBlockAboveTheLimitAfterTheContentBeforeIt) {
  // Noise (order-0 blocks), then sentences (one transformed block).
  Bytes content = vli_test::RandomBytes(8000, 10);
  const Bytes sentences = vli_test::Sentences(8000, 11);
  content.insert(content.end(), sentences.begin(), sentences.end());
  vli::FrameOptions options = Options(1);
  options.method = vli::Method::kAuto;
  options.transform_block_size = 8000;
  const Bytes frame = *vli::CompressFrame(content, options);
  const std::vector<vli::BlockInfo> blocks = BlocksOf(frame);
  ASSERT_EQ(blocks.back().type, vli::BlockType::kTransformed);
  vli::StreamForms forms;
  forms.largest[static_cast<unsigned>(vli::BlockType::kTransformed)] = 8000;
  const std::uint64_t needed = vli::DecompressMemoryUsage(forms, 1);
  ASSERT_LT(vli::DecompressMemoryUsage({}, 1), needed - 1);
  for (unsigned threads : {1u, 2u}) {
    vli::FrameDecoder decoder({.threads = threads, .memory_limit = needed - 1});
    Bytes out;
    const std::optional<vli::Error> error = decoder.Write(frame, out);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, vli::ErrorCode::kMemoryLimit);
    EXPECT_EQ(error->message, "block " + std::to_string(blocks.back().number) + " (at byte " +
                                  std::to_string(blocks.back().offset) + "): " +
                                  vli::MemoryLimitText(needed, needed - 1));
    EXPECT_EQ(out, Bytes(content.begin(), content.begin() + 8000));
    // At the limit it is read.
    EXPECT_EQ(*vli::DecompressFrame(frame, {.threads = threads, .memory_limit = needed}), content);
  }
}

}  // namespace
