// The .vlz frame through the library: the streaming calls against the whole
// buffer ones, the choice of block types, every cut of a stream, forged
// payloads that only the decoder's own checks catch, and memory that does not
// grow with the data.
#include "vli/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "forms/order0_tree.h"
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
using vli_test::BlocksOf;
using vli_test::FrameOf;
using vli_test::RandomBytes;
using vli_test::Sentences;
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
    // Without the long-range stage, which would hold a run as a copy.
    const Bytes frame = *vli::CompressFrame(c.content, {.long_window_log = 0});
    const std::vector<vli::BlockInfo> blocks = BlocksOf(frame);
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
  struct Case {
    std::uint32_t block_size, transform_block_size;
    vli::Method method;
    const char* message;
    vli::X86Filter x86 = vli::X86Filter::kAuto;
  };
  const Case cases[] = {
      {1000, 999, vli::Method::kAuto,
       "transform block size 999 is out of range (the block size, 1000, to 16777216)"},
      {1000, vli::kMaxTransformBlockBytes + 1, vli::Method::kAuto,
       "transform block size 16777217 is out of range (the block size, 1000, to 16777216)"},
      {1000, 1000, static_cast<vli::Method>(3), "method 3 is none of auto, order-0 and transform"},
      {1000, 1000, vli::Method::kAuto, "x86 filter setting 3 is none of auto, off and on",
       static_cast<vli::X86Filter>(3)},
  };
  for (const Case& c : cases) {
    vli::FrameOptions options;
    options.block_size = c.block_size;
    options.transform_block_size = c.transform_block_size;
    options.method = c.method;
    options.x86 = c.x86;
    const vli::Result<Bytes> r = vli::CompressFrame(Bytes{1, 2}, options);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, ErrorCode::kFrameOptions);
    EXPECT_EQ(r.error().message, c.message);
  }
}

// --- Transformed blocks -------------------------------------------------------

Bytes Compress(std::span<const std::uint8_t> content, vli::Method method, unsigned threads,
               std::uint32_t block_size = 1000, std::uint32_t transform_block_size = 8000,
               vli::X86Filter x86 = vli::X86Filter::kAuto, bool model = false) {
  // Without the modelled block unless asked, nor the long-range stage: these
  // tests are about types 5 and 6.
  vli::FrameOptions options;
  options.long_window_log = 0;
  options.model = model;
  options.threads = threads;
  options.block_size = block_size;
  options.transform_block_size = transform_block_size;
  options.method = method;
  options.x86 = x86;
  vli::Result<Bytes> r = vli::CompressFrame(content, options);
  EXPECT_TRUE(r);
  return r ? *std::move(r) : Bytes{};
}

std::vector<BlockType> TypesOf(const Bytes& frame) {
  std::vector<BlockType> types;
  for (const vli::BlockInfo& b : BlocksOf(frame)) types.push_back(b.type);
  return types;
}

// Memoryless data gain nothing from the transform: every stretch keeps its
// order-0 blocks, and the stream is byte for byte the order-0 stream (what
// vli wrote before type 5), at every thread count and with stretches of a
// size that is no multiple of the block size.
TEST(FrameTransform, MemorylessDataKeepTheOrder0StreamByteForByte) {
  struct Family {
    const char* name;
    Bytes content;
  };
  const Family families[] = {
      {"text-like", TextLike(30000, 51)},
      {"random", RandomBytes(20000, 52)},
  };
  for (const Family& f : families) {
    for (std::uint32_t transform_block_size : {8000u, 8999u}) {
      const Bytes order0 = Compress(f.content, vli::Method::kOrder0, 1, 1000, transform_block_size);
      for (unsigned threads : {1u, 2u, 3u}) {
        EXPECT_TRUE(Compress(f.content, vli::Method::kAuto, threads, 1000, transform_block_size) ==
                    order0)
            << f.name << " at " << threads << " threads, stretches of " << transform_block_size;
      }
    }
  }
  // At the defaults, over one stretch of 4 MiB and a part of the next: the
  // whole stretch, memoryless, takes one order-0 parts block (smaller than
  // its 65 order-0 blocks); the part, too short for the probe, keeps the
  // order-0 stream's bytes.
  const Bytes large = TextLike(4300000, 54);
  vli::FrameOptions order0;
  order0.threads = 2;
  order0.method = vli::Method::kOrder0;
  order0.long_window_log = 0;
  const Bytes automatic = *vli::CompressFrame(large, {.threads = 2, .long_window_log = 0});
  const Bytes plain = *vli::CompressFrame(large, order0);
  const std::vector<vli::BlockInfo> blocks = BlocksOf(automatic), plain_blocks = BlocksOf(plain);
  ASSERT_EQ(blocks.size(), 4u);
  ASSERT_EQ(plain_blocks.size(), 68u);
  EXPECT_EQ(blocks[0].type, BlockType::kOrder0Parts);
  EXPECT_EQ(blocks[0].raw_size, 65u * 64000);
  EXPECT_TRUE(
      Bytes(automatic.begin() + static_cast<std::ptrdiff_t>(blocks[1].offset), automatic.end()) ==
      Bytes(plain.begin() + static_cast<std::ptrdiff_t>(plain_blocks[65].offset), plain.end()));
  EXPECT_LT(automatic.size(), plain.size());
  EXPECT_TRUE(*vli::DecompressFrame(automatic, {.threads = 2}) == large);
}

// Context chooses the transform, noise keeps its stored blocks, in one
// stream; the bytes are the same at every thread count and decode back.
TEST(FrameTransform, EachStretchTakesTheSmallerHoldingAtEveryThreadCount) {
  Bytes content = Sentences(16000, 61);
  const Bytes noise = RandomBytes(8000, 62);
  content.insert(content.end(), noise.begin(), noise.end());
  const Bytes more = Sentences(1500, 63);
  content.insert(content.end(), more.begin(), more.end());
  // Stretches of 8000 bytes: two of sentences, one of noise, one of 1500
  // bytes of sentences.
  const Bytes frame = Compress(content, vli::Method::kAuto, 1);
  using enum vli::BlockType;
  const std::vector<BlockType> expected = {kTransformed, kTransformed, kStored,     kStored,
                                           kStored,      kStored,      kStored,     kStored,
                                           kStored,      kStored,      kTransformed};
  EXPECT_EQ(TypesOf(frame), expected);
  for (unsigned threads : {2u, 3u}) {
    EXPECT_EQ(Compress(content, vli::Method::kAuto, threads), frame) << threads;
  }
  for (unsigned threads : {1u, 2u, 3u}) {
    vli::FrameOptions options;
    options.threads = threads;
    const vli::Result<Bytes> back = vli::DecompressFrame(frame, options);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, content);
  }
  // Smaller than order-0 on the sentences, as the choice promises.
  EXPECT_LT(frame.size(), Compress(content, vli::Method::kOrder0, 1).size());
}

// Forced, the transform takes every stretch whose payload can be smaller
// than its raw bytes; the others keep their order-0 blocks.
TEST(FrameTransform, ForcedTransformKeepsOrder0WhereTheFormatForbidsIt) {
  struct Case {
    const char* name;
    Bytes content;
    std::vector<BlockType> types;
  };
  using enum vli::BlockType;
  const Case cases[] = {
      {"sentences", Sentences(9000, 71), {kTransformed, kTransformed}},
      {"noise", RandomBytes(1500, 72), {kStored, kStored}},
      {"16 bytes", Sentences(16, 73), {kStored}},
      {"one byte", Bytes{'a'}, {kRun}},
  };
  for (const Case& c : cases) {
    const Bytes frame = Compress(c.content, vli::Method::kTransform, 2);
    EXPECT_EQ(TypesOf(frame), c.types) << c.name;
    const vli::Result<Bytes> back = vli::DecompressFrame(frame);
    ASSERT_TRUE(back) << c.name << ": " << back.error().message;
    EXPECT_EQ(*back, c.content) << c.name;
  }
}

// Transformed blocks a writer never makes, refused through DecompressFrame
// with the block named. The fixture: one transformed block of 4000 bytes
// of sentences, one of 2999 a's and a b (primary index 1, a stream of a few
// run digits).
void RefuseHostileTransformedBlocks(vli::X86Filter x86, BlockType type) {
  const Bytes sentences =
      Compress(Sentences(4000, 81), vli::Method::kTransform, 1, 1000, 4000, x86);
  Bytes runs(2999, 'a');
  runs.push_back('b');
  const Bytes zeros = Compress(runs, vli::Method::kTransform, 1, 1000, 4000, x86);
  ASSERT_EQ(TypesOf(sentences), std::vector<BlockType>{type});
  ASSERT_EQ(TypesOf(zeros), std::vector<BlockType>{type});
  // Offsets: type at 6, raw size 7..10, payload size 11..14; the payload
  // from 15: primary index 15..18, piece count 19..22, then 7-byte entries
  // (form 23, dropped symbol 24..25, symbols 26..27, payload size 28..29).
  const auto u32 = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{
        static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  const std::uint32_t zeros_payload = static_cast<std::uint32_t>(BlocksOf(zeros)[0].payload_size);
  // One byte more after the pieces' payloads, declared in the block's size.
  const std::uint32_t payload_size = BlocksOf(sentences)[0].payload_size;
  const std::uint32_t pieces = sentences[19];
  const std::uint32_t pieces_bytes = payload_size - 8 - 7 * pieces;
  Bytes longer = sentences;
  longer.insert(longer.begin() + 15 + payload_size, 0x55);
  const std::vector<std::uint8_t> longer_size = u32(payload_size + 1);
  std::copy(longer_size.begin(), longer_size.end(), longer.begin() + 11);
  struct Case {
    const char* name;
    const Bytes& frame;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    ErrorCode code;
    std::string message;
  };
  const std::string place = "block 1 (at byte 6): ";
  const Case cases[] = {
      {"primary index 0", sentences, 15, u32(0), ErrorCode::kFrameDamaged,
       place + "primary index 0 is outside 1 to 4000"},
      {"primary index past the end", sentences, 15, u32(4001), ErrorCode::kFrameDamaged,
       place + "primary index 4001 is outside 1 to 4000"},
      {"pieces that do not add up to the payload",
       longer,
       0,
       {},
       ErrorCode::kFrameDamaged,
       place + "its pieces' payloads add up to " + std::to_string(pieces_bytes) +
           " bytes, not the " + std::to_string(pieces_bytes + 1) + " that follow"},
      {"a piece over 64000 symbols",
       sentences,
       26,
       {0x01, 0xFA},
       ErrorCode::kFrameDamaged,
       place + "piece 1 of " + std::to_string(pieces) +
           ": holds 64001 symbols; a piece holds 1 to 64000"},
      {"a stream that restores more than the raw size", zeros, 7, u32(zeros_payload + 1),
       ErrorCode::kFrameDamaged,
       place + "the move-to-front stream restores more than the " +
           std::to_string(zeros_payload + 1) + " bytes declared"},
      {"a raw size over the limit", sentences, 7, u32(vli::kMaxTransformBlockBytes + 1),
       ErrorCode::kBlockLimit,
       place + "declares 16777217 bytes; a transformed block holds 1 to 16777216"},
      {"a payload as large as the raw size", sentences, 7, u32(BlocksOf(sentences)[0].payload_size),
       ErrorCode::kBlockLimit,
       place + "a transformed block of " + std::to_string(BlocksOf(sentences)[0].payload_size) +
           " bytes declares a payload of " + std::to_string(BlocksOf(sentences)[0].payload_size) +
           " bytes; it must be 16 to its raw size - 1"},
  };
  for (const Case& c : cases) {
    Bytes forged = c.frame;
    std::copy(c.bytes.begin(), c.bytes.end(), forged.begin() + static_cast<std::ptrdiff_t>(c.at));
    for (unsigned threads : {1u, 3u}) {
      const vli::Result<Bytes> r = vli::DecompressFrame(forged, {.threads = threads});
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
}

// Both types of transformed block: type 6 is refused as type 5 is.
TEST(FrameTransform, HostileTransformedBlocksAreRefusedWithTheirBlock) {
  for (const vli::X86Filter x86 : {vli::X86Filter::kOff, vli::X86Filter::kOn}) {
    SCOPED_TRACE(x86 == vli::X86Filter::kOn ? "type 6" : "type 5");
    const BlockType type =
        x86 == vli::X86Filter::kOn ? BlockType::kX86Transformed : BlockType::kTransformed;
    RefuseHostileTransformedBlocks(x86, type);
  }
}

// --- The x86 branch filter (type 6) ------------------------------------------

// 192000 bytes of machine code from one of the system's executables, or
// nothing if none of them is there.
Bytes MachineCode() {
  for (const char* name : {"/usr/bin/cmake", "/usr/bin/bash", "/usr/bin/gdb", "/usr/bin/ls"}) {
    if (!std::filesystem::is_regular_file(name)) continue;
    const Bytes bytes = vli_test::ReadFileBytes(name);
    // A quarter in: past the headers and symbol tables, inside the code.
    const std::size_t at = bytes.size() / 4;
    if (bytes.size() - at < 192000) continue;
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + 192000));
  }
  return {};
}

// A stretch of sentences then three of machine code: the sentences keep type
// 5, the code takes the filter because it is smaller, the bytes are the same
// at every thread count, and every way decodes back.
TEST(FrameX86, EachStretchTakesTheFilterWhereItIsSmaller) {
  const Bytes code = MachineCode();
  if (code.empty()) GTEST_SKIP() << "no executable of the list on this system";
  Bytes content = Sentences(64000, 91);
  content.insert(content.end(), code.begin(), code.end());
  const auto compress = [&](vli::X86Filter x86, unsigned threads) {
    return Compress(content, vli::Method::kAuto, threads, 16000, 64000, x86);
  };
  using enum vli::BlockType;
  const Bytes automatic = compress(vli::X86Filter::kAuto, 1);
  const Bytes off = compress(vli::X86Filter::kOff, 1);
  const Bytes on = compress(vli::X86Filter::kOn, 1);
  EXPECT_EQ(TypesOf(automatic), (std::vector<BlockType>{kTransformed, kX86Transformed,
                                                        kX86Transformed, kX86Transformed}));
  EXPECT_EQ(TypesOf(off),
            (std::vector<BlockType>{kTransformed, kTransformed, kTransformed, kTransformed}));
  EXPECT_EQ(TypesOf(on), (std::vector<BlockType>{kX86Transformed, kX86Transformed, kX86Transformed,
                                                 kX86Transformed}));
  EXPECT_LT(automatic.size(), off.size());
  EXPECT_LE(automatic.size(), on.size());
  for (unsigned threads : {2u, 3u}) {
    EXPECT_EQ(compress(vli::X86Filter::kAuto, threads), automatic) << threads;
  }
  for (const Bytes* frame : {&automatic, &off, &on}) {
    for (unsigned threads : {1u, 3u}) {
      const vli::Result<Bytes> back = vli::DecompressFrame(*frame, {.threads = threads});
      ASSERT_TRUE(back) << back.error().message;
      EXPECT_EQ(*back, content);
    }
  }
}

// Where the filter does not pay, the automatic choice writes the stream of
// X86Filter::kOff byte for byte (what vli wrote before type 6): text and
// memoryless data stay below the gate, and so do executables' stretches
// made too small to gain.
TEST(FrameX86, StreamsThatNeverChooseTheFilterKeepTheirBytes) {
  struct Family {
    const char* name;
    Bytes content;
  };
  const Family families[] = {
      {"sentences", Sentences(40000, 92)},
      {"text-like", TextLike(40000, 93)},
      {"random", RandomBytes(20000, 94)},
  };
  for (const Family& f : families) {
    const Bytes off = Compress(f.content, vli::Method::kAuto, 1, 4000, 16000, vli::X86Filter::kOff);
    for (unsigned threads : {1u, 2u}) {
      EXPECT_TRUE(Compress(f.content, vli::Method::kAuto, threads, 4000, 16000) == off) << f.name;
    }
  }
}

// --- Order-0 tree blocks ------------------------------------------------------

// Stretches of 1 MiB (the probe's least) in blocks of 4096 bytes, and a
// tail of 3000 bytes too short for the probe.
constexpr std::uint32_t kTreeStretch = std::uint32_t{1} << 20;

Bytes TreeFamily(std::span<const double> weights, unsigned seed) {
  return vli_test::Memoryless(kTreeStretch + 3000, weights, seed);
}

// A memoryless stretch takes one order-0 tree block, in parts (type 9), where it is smaller
// than its order-0 blocks; the bytes are the same at every thread count,
// decode back at every thread count, and the tail keeps its order-0 blocks.
TEST(FrameOrder0Tree, MemorylessStretchesTakeOneTreeAtEveryThreadCount) {
  const std::vector<double> two = {1, 1}, skewed = {9, 1}, acgt(4, 1.0);
  std::vector<double> geometric(16), uniform(200, 1.0);
  for (std::size_t i = 0; i < geometric.size(); ++i) geometric[i] = std::ldexp(1.0, -int(i));
  struct Family {
    const char* name;
    const std::vector<double>& weights;
  };
  const Family families[] = {{"2 values 50/50", two},
                             {"2 values 90/10", skewed},
                             {"ACGT", acgt},
                             {"geometric 16", geometric},
                             {"uniform 200", uniform}};
  unsigned seed = 40;
  for (const Family& f : families) {
    const Bytes content = TreeFamily(f.weights, ++seed);
    const Bytes frame = Compress(content, vli::Method::kAuto, 1, 4096, kTreeStretch);
    const std::vector<vli::BlockInfo> blocks = BlocksOf(frame);
    ASSERT_FALSE(blocks.empty()) << f.name;
    EXPECT_EQ(blocks[0].type, BlockType::kOrder0Parts) << f.name;
    EXPECT_EQ(blocks[0].raw_size, kTreeStretch) << f.name;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
      EXPECT_NE(blocks[i].type, BlockType::kOrder0Parts) << f.name << " block " << i + 1;
    }
    for (unsigned threads : {2u, 3u}) {
      EXPECT_TRUE(Compress(content, vli::Method::kAuto, threads, 4096, kTreeStretch) == frame)
          << f.name << " at " << threads;
    }
    for (unsigned threads : {1u, 3u}) {
      const vli::Result<Bytes> back = vli::DecompressFrame(frame, {.threads = threads});
      ASSERT_TRUE(back) << f.name << ": " << back.error().message;
      EXPECT_TRUE(*back == content) << f.name << " at " << threads;
    }
    EXPECT_LT(frame.size(), Compress(content, vli::Method::kOrder0, 2, 4096).size()) << f.name;
    // Forced order-0 and forced transform never take it (seen on one
    // family: the forced plan is a suffix sort of each stretch).
    if (&f != &families[0]) continue;
    for (vli::Method method : {vli::Method::kOrder0, vli::Method::kTransform}) {
      for (BlockType type : TypesOf(Compress(content, method, 2, 4096, kTreeStretch))) {
        EXPECT_NE(type, BlockType::kOrder0Tree) << f.name;
        EXPECT_NE(type, BlockType::kOrder0Parts) << f.name;
      }
    }
  }
}

// The writer's stream with its first block (type 9) held as type 7 instead,
// as earlier writers made it.
Bytes AsTreeBlock(const Bytes& frame, const Bytes& content) {
  const vli::BlockInfo first = BlocksOf(frame)[0];
  const Bytes tree = vli::EncodeOrder0Tree(std::span(content).first(first.raw_size), 1);
  Bytes out(frame.begin(), frame.begin() + 11);
  out[6] = static_cast<std::uint8_t>(BlockType::kOrder0Tree);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tree.size() >> (8 * i)));
  out.insert(out.end(), tree.begin(), tree.end());
  out.insert(out.end(), frame.begin() + 15 + first.payload_size, frame.end());
  return out;
}

// Order-0 tree and parts blocks a writer never makes, refused through
// DecompressFrame with the block named, at every thread count. The
// fixture: the 2-value family's stream, its first block as type 7;
// offsets: type at 6, raw size 7..10, payload size 11..14, payload from 15
// (U - 1 at 15, the values at 16 and 17, the counts from 18, the root's
// rank from 24 to its end; type 9's part exponent at 24).
TEST(FrameOrder0Tree, HostileTreeBlocksAreRefusedWithTheirBlock) {
  const std::vector<double> two = {1, 1};
  const Bytes content = TreeFamily(two, 41);
  const Bytes parts = Compress(content, vli::Method::kAuto, 1, 4096, kTreeStretch);
  ASSERT_EQ(BlocksOf(parts)[0].type, BlockType::kOrder0Parts);
  const Bytes frame = AsTreeBlock(parts, content);
  ASSERT_TRUE(vli::DecompressFrame(frame));
  ASSERT_EQ(BlocksOf(frame)[0].type, BlockType::kOrder0Tree);
  const std::uint32_t payload = BlocksOf(frame)[0].payload_size;
  const std::size_t rank_end = 15 + payload;
  struct Case {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    ErrorCode code;
    std::string message;
  };
  const Case cases[] = {
      {"one value",
       15,
       {0},
       ErrorCode::kFrameDamaged,
       "its table lists one value (the writer holds such bytes as a run)"},
      {"values out of order",
       16,
       {1, 0},
       ErrorCode::kFrameDamaged,
       "its listed values are not strictly ascending (0 after 1)"},
      {"counts short of the raw size",
       18,
       {0, 0, 0},
       ErrorCode::kFrameDamaged,
       "value 0 is listed with a count of 0"},
      {"root rank above its binomial",
       rank_end - 4,
       {0xFF, 0xFF, 0xFF, 0xFF},
       ErrorCode::kFrameDamaged,
       "node 1 of 1: its rank is not below C(1048576, "},
      {"payload as large as the raw bytes",
       11,
       {0, 0, 0x10, 0},
       ErrorCode::kBlockLimit,
       "an order-0 tree block of 1048576 bytes declares a payload of 1048576 bytes; it must "
       "be 10 to its raw size - 1"},
      {"raw size above the limit",
       7,
       {1, 0, 0, 1},
       ErrorCode::kBlockLimit,
       "declares 16777217 bytes; an order-0 tree block holds 1 to 16777216"},
  };
  const std::uint32_t parts_payload = BlocksOf(parts)[0].payload_size;
  const Case parts_cases[] = {
      {"parts: exponent below the least",
       24,
       {2},
       ErrorCode::kFrameDamaged,
       "its part exponent 2 is not 3 to 22"},
      {"parts: the last part's top rank bits and padding all ones",
       15 + parts_payload - 4,
       {0xFF, 0xFF, 0xFF, 0xFF},
       ErrorCode::kFrameDamaged,
       "part 2 of 2: "},
      {"parts: payload below the least",
       11,
       {12, 0, 0, 0},
       ErrorCode::kBlockLimit,
       "an order-0 parts block of 1048576 bytes declares a payload of 12 bytes; it must be 13 "
       "to its raw size - 1"},
  };
  for (const auto& [from, table] :
       {std::pair<const Bytes&, std::span<const Case>>{frame, cases}, {parts, parts_cases}}) {
    for (const Case& c : table) {
      Bytes forged = from;
      std::copy(c.bytes.begin(), c.bytes.end(), forged.begin() + static_cast<std::ptrdiff_t>(c.at));
      for (unsigned threads : {1u, 2u, 3u}) {
        const vli::Result<Bytes> r = vli::DecompressFrame(forged, {.threads = threads});
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name;
        EXPECT_EQ(r.error().message.rfind("block 1 (at byte 6): " + c.message, 0), 0u)
            << c.name << ": " << r.error().message;
      }
    }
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
  ASSERT_EQ(BlocksOf(escaped)[0].type, BlockType::kEscaped);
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
    const std::vector<vli::BlockInfo> blocks = BlocksOf(frame);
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
// blocks: it holds one batch (at -T2 two stretches, here of 128 KiB so that
// 1 MiB holds several batches), never the data.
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
    const vli_test::ProgramRun run = vli_test::RunProgram(
        VLI_PROGRAM_PATH, {"vli", "-f", "-T", "2", "--bwt-block-size=128KiB", "--long=0", "in"}, dir.path());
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
