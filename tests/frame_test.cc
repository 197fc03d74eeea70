// The .vlz frame through the library: the streaming calls against the whole
// buffer ones, the choice of block types, every cut of a stream, forged
// payloads that only the decoder's own checks catch, and memory that does not
// grow with the data.
#include "vli/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLI_TEST_CLANG_ASAN 1
#endif
#endif
#ifndef VLI_TEST_CLANG_ASAN
#define VLI_TEST_CLANG_ASAN 0
#endif

namespace {

using vli::BlockType;
using vli::Bytes;
using vli::ErrorCode;
using vli_test::FrameOf;
using vli_test::RandomBytes;
using vli_test::TextLike;

// Skewed bytes over all 256 values, value 0x7F occurring once per block: an
// executable's statistics in miniature.
Bytes AllValuesOneRare(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::geometric_distribution<int> skewed(0.02);
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    do {
      b = static_cast<uint8_t>(std::min(skewed(random), 255));
    } while (b == 0x7F);
  }
  for (std::size_t block = 0; block < size; block += vli::kMaxBlockBytes) {
    for (unsigned v = 0; v < 256; ++v) {
      if (v != 0x7F) bytes[std::min(size - 1, block + 1 + v * 13)] = static_cast<uint8_t>(v);
    }
    bytes[std::min(size - 1, block + 5000)] = 0x7F;
  }
  return bytes;
}

std::vector<vli::BlockInfo> Blocks(const Bytes& frame) {
  std::vector<vli::BlockInfo> blocks;
  vli::FrameDecoder decoder({}, /*structure_only=*/true);
  decoder.OnBlock([&](const vli::BlockInfo& b) { blocks.push_back(b); });
  Bytes out;
  EXPECT_FALSE(decoder.Write(frame, out));
  EXPECT_FALSE(decoder.Finish(out));
  EXPECT_TRUE(out.empty());
  return blocks;
}

TEST(Frame, PiecesOfAnySizeGiveTheSameBytesAsOneCall) {
  std::mt19937_64 random(1);
  Bytes content = TextLike(150000, 2);
  const Bytes rare = AllValuesOneRare(70000, 3);
  content.insert(content.end(), rare.begin(), rare.end());
  content.insert(content.end(), 5000, 'r');
  for (unsigned threads : {1u, 2u}) {
    vli::FrameOptions options;
    options.threads = threads;
    options.block_size = 30000;
    const Bytes whole = *vli::CompressFrame(content, options);

    vli::FrameEncoder encoder(options);
    Bytes pieces;
    for (std::size_t at = 0; at < content.size();) {
      const std::size_t n = std::min<std::size_t>(content.size() - at, random() % 40000);
      encoder.Write(std::span(content).subspan(at, n), pieces);
      at += n;
    }
    encoder.Finish(pieces);
    EXPECT_EQ(pieces, whole) << threads;

    vli::FrameDecoder decoder(options);
    Bytes restored;
    for (std::size_t at = 0; at < whole.size();) {
      const std::size_t n = std::min<std::size_t>(whole.size() - at, 1 + random() % 9000);
      ASSERT_FALSE(decoder.Write(std::span(whole).subspan(at, n), restored));
      at += n;
    }
    ASSERT_FALSE(decoder.Finish(restored));
    EXPECT_EQ(restored, content);
    EXPECT_EQ(decoder.summary().raw_bytes, content.size());
    EXPECT_EQ(decoder.summary().compressed_bytes, whole.size());
  }
}

TEST(Frame, EachBlockTakesTheSmallestForm) {
  struct Case {
    const char* name;
    Bytes content;
    BlockType type;
  };
  const Case cases[] = {
      {"one value", Bytes(64000, 9), BlockType::kRun},
      {"one byte", Bytes(1, 9), BlockType::kRun},
      {"text", TextLike(64000, 5), BlockType::kCoded},
      {"noise", RandomBytes(64000, 4), BlockType::kStored},
      {"every value, one rare", AllValuesOneRare(64000, 6), BlockType::kEscaped},
      // 255 values once each: coding would take more than the bytes.
      {"distinct values",
       [] {
         Bytes b(255);
         for (unsigned i = 0; i < 255; ++i) b[i] = static_cast<uint8_t>(i);
         return b;
       }(),
       BlockType::kStored},
  };
  for (const Case& c : cases) {
    const Bytes frame = FrameOf(c.content);
    const std::vector<vli::BlockInfo> blocks = Blocks(frame);
    ASSERT_EQ(blocks.size(), 1u) << c.name;
    EXPECT_EQ(blocks[0].type, c.type) << c.name;
    EXPECT_LE(blocks[0].payload_size, c.content.size()) << c.name;
    EXPECT_EQ(*vli::DecompressFrame(frame), c.content) << c.name;
  }
}

TEST(Frame, EveryCutIsRefusedAsTruncated) {
  const Bytes frame = FrameOf(TextLike(900, 7), 300);
  for (std::size_t cut = 0; cut < frame.size(); ++cut) {
    const vli::Result<Bytes> r = vli::DecompressFrame(std::span(frame).first(cut));
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error().code, cut == 0 ? ErrorCode::kNotFrame : ErrorCode::kFrameTruncated)
        << cut << ": " << r.error().message;
  }
}

TEST(Frame, OptionsOutOfRangeAreRefused) {
  for (std::uint32_t size : {0u, vli::kMaxBlockBytes + 1}) {
    vli::FrameOptions options;
    options.block_size = size;
    const vli::Result<Bytes> r = vli::CompressFrame(Bytes{1, 2}, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::kFrameOptions);
  }
}

// Payloads changed so that they still pass the sizes' checks; the stream is
// written without checksums, so only the payload checks can see the damage.
TEST(Frame, ForgedPayloadsAreRefusedWithTheirBlock) {
  vli::FrameOptions options;
  options.threads = 1;
  options.checksum = false;
  const Bytes text = TextLike(200, 8);
  const Bytes coded = *vli::CompressFrame(text, options);
  const Bytes escaped = *vli::CompressFrame(AllValuesOneRare(64000, 9), options);
  ASSERT_EQ(Blocks(escaped)[0].type, BlockType::kEscaped);
  // Offsets: header 6 bytes; type at 6, raw size 7..10, payload size 11..14,
  // payload from 15. An escaped payload: value, count (2 bytes), positions.
  struct Case {
    const char* name;
    const Bytes& frame;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"coded payload's table claims other than the raw size",
       coded,
       7,
       {199, 0},
       "block 1 (at byte 6): coded payload holds 200 bytes, not the 199 its block declares"},
      {"escaped count 0",
       escaped,
       16,
       {0, 0},
       "block 1 (at byte 6): escaped payload lists 0 positions in a block of 64000 bytes"},
      {"escaped position outside the block",
       escaped,
       18,
       {0x00, 0xFA},
       "block 1 (at byte 6): escaped payload: position 64000 is out of order or outside the "
       "block"},
  };
  for (const Case& c : cases) {
    Bytes forged = c.frame;
    std::copy(c.bytes.begin(), c.bytes.end(), forged.begin() + static_cast<std::ptrdiff_t>(c.at));
    const vli::Result<Bytes> r = vli::DecompressFrame(forged);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, ErrorCode::kFrameDamaged) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(Frame, AnErrorNamesTheFirstDamagedBlockAtEveryThreadCount) {
  const Bytes content = TextLike(10 * 3000, 10);
  for (unsigned threads : {1u, 2u, 3u}) {
    Bytes frame = FrameOf(content, 3000, threads);
    const std::vector<vli::BlockInfo> blocks = Blocks(frame);
    // Damage blocks 4 and 7: block 4 is the one named.
    for (std::size_t b : {3u, 6u}) frame[blocks[b].offset + 9 + 10] ^= 0x55;
    vli::FrameOptions options;
    options.threads = threads;
    const vli::Result<Bytes> r = vli::DecompressFrame(frame, options);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("block 4 (at byte " +
                                              std::to_string(blocks[3].offset) + "): "))
        << r.error().message;
  }
}

// The program's peak memory on 1 and on 16 MiB is the same to within a few
// blocks: it holds one batch, never the data.
TEST(Frame, TheProgramsMemoryDoesNotGrowWithTheData) {
#if defined(__SANITIZE_ADDRESS__) || VLI_TEST_CLANG_ASAN
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the peak grows with the data";
#endif
  vli_test::TempDir dir;
  std::mt19937_64 random(11);
  long peak[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::size_t size = (i == 0 ? 1 : 16) << 20;
    {
      // Released before the runs: a child's peak counts this process's pages
      // until the program is executed.
      Bytes content(size);
      // Runs and stored noise: the cheapest blocks to make, so that the test
      // measures the holding, not the coding.
      for (std::size_t at = 0; at < size; at += 64000) {
        const bool noise = (at / 64000) % 2 == 1;
        for (std::size_t j = at; j < std::min(size, at + 64000); ++j) {
          content[j] = noise ? static_cast<uint8_t>(random()) : 0;
        }
      }
      vli_test::WriteFileBytes(dir / "in", content);
    }
    const vli_test::ProgramRun run =
        vli_test::RunProgram(VLI_PROGRAM_PATH, {"vli", "-f", "-T", "2", "in"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const vli_test::ProgramRun back =
        vli_test::RunProgram(VLI_PROGRAM_PATH, {"vli", "-t", "-T", "2", "in.vlz"}, dir.path());
    ASSERT_EQ(back.status, 0) << back.err;
    peak[i] = std::max(run.peak_kib, back.peak_kib);
  }
  EXPECT_LT(peak[1], peak[0] + 4096) << peak[0] << " KiB at 1 MiB, " << peak[1] << " at 16 MiB";
}

// Data that expand without limit: run blocks restore 64000 bytes from 26,
// in one stream and in many. vli -t and -d hold one batch and one step's
// content, never what a piece of input expands to: the peak stays far below
// 64 MiB for 256 MB of content (bench/expansion.sh runs 4 GiB and 40000
// blocks).
TEST(Frame, TheProgramsMemoryStaysBoundedWhateverTheDataExpandTo) {
#if defined(__SANITIZE_ADDRESS__) || VLI_TEST_CLANG_ASAN
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the peak grows with the data";
#endif
  vli_test::TempDir dir;
  Bytes many;
  for (int i = 0; i < 40; ++i) {
    const Bytes stream = vli_test::RunBlockStream(100, static_cast<uint8_t>(i));
    many.insert(many.end(), stream.begin(), stream.end());
  }
  vli_test::WriteFileBytes(dir / "one.vlz", vli_test::RunBlockStream(4000, 0));
  vli_test::WriteFileBytes(dir / "many.vlz", many);
  for (const char* file : {"one.vlz", "many.vlz"}) {
    for (const char* threads : {"1", "2"}) {
      for (const char* mode : {"-t", "-dc"}) {
        vli_test::Streams streams;
        streams.out = vli_test::Stream::kNull;
        const vli_test::ProgramRun run = vli_test::RunProgram(
            VLI_PROGRAM_PATH, {"vli", mode, "-T", threads, file}, dir.path(), streams);
        ASSERT_EQ(run.status, 0) << file << " " << mode << ": " << run.err;
        EXPECT_LT(run.peak_kib, 32 * 1024) << file << " " << mode << " -T" << threads;
      }
    }
  }
}

}  // namespace
