// The .vlz decoder's promises under damage and expansion: the same outcome
// (content, code, message) at every thread count, piece size and output
// limit; the content before a fault handed out, and only that; bounded steps
// on streams that expand without limit; and every encoding the encoder never
// writes refused with its block named.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "vli/frame.h"

namespace {

using vli::Bytes;
using vli::ErrorCode;
using vli_test::AppendBlock;
using vli_test::AppendEnd;
using vli_test::FrameOf;
using vli_test::Le;
using vli_test::RandomBytes;
using vli_test::Sentences;
using vli_test::StreamHeader;
using vli_test::TextLike;

// --- Decoding one way -------------------------------------------------------

struct Outcome {
  Bytes content;
  std::optional<ErrorCode> code;
  std::string message;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.content == b.content && a.code == b.code && a.message == b.message;
}

// Decodes `input` on `threads`, fed in pieces of 1 to `max_piece` bytes
// drawn from `seed` (0: in one piece), each step handing out at most
// `max_output` bytes, as a program does. Fails the test if a step hands out
// more than `max_output`, or stops with content pending short of it.
Outcome DecodeOneWay(std::span<const std::uint8_t> input, unsigned threads, unsigned seed,
                     std::size_t max_piece, std::size_t max_output) {
  vli::FrameOptions options;
  options.threads = threads;
  vli::FrameDecoder decoder(options);
  std::mt19937_64 random(seed);
  Outcome outcome;
  const auto fail = [&](const vli::Error& error) {
    outcome.code = error.code;
    outcome.message = error.message;
    return outcome;
  };
  Bytes out;
  const auto take_out = [&] {
    EXPECT_LE(out.size(), max_output);
    outcome.content.insert(outcome.content.end(), out.begin(), out.end());
    out.clear();
  };
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t n = seed == 0
                              ? input.size()
                              : std::min<std::size_t>(input.size() - at, 1 + random() % max_piece);
    std::span<const std::uint8_t> piece = input.subspan(at, n);
    at += n;
    while (!piece.empty() || decoder.output_pending()) {
      const vli::FrameDecoder::Step step = decoder.Decode(piece, out, max_output);
      // A step stops early only at its limit or at an error.
      if (decoder.output_pending()) {
        EXPECT_EQ(out.size(), max_output);
      }
      piece = piece.subspan(step.taken);
      take_out();
      if (step.error) return fail(*step.error);
    }
  }
  do {
    const std::optional<vli::Error> error = decoder.Finish(out, max_output);
    take_out();
    if (error) return fail(*error);
  } while (decoder.output_pending());
  return outcome;
}

// A few ways of feeding a decoder, thread counts first.
struct Way {
  unsigned threads;
  unsigned seed;
  std::size_t max_piece;
  std::size_t max_output;
};
constexpr Way kWays[] = {
    {1, 0, 0, vli::kNoOutputLimit},
    {2, 0, 0, vli::kNoOutputLimit},
    {3, 0, 0, 1000},
    {1, 7, 9000, 777},
    {2, 8, 300, 65536},
    {3, 9, 5, vli::kNoOutputLimit},
};

// A stream of coded, stored and run blocks of 1000 bytes, then a second
// stream: 14 blocks in all.
Bytes TwoStreams(Bytes& content) {
  Bytes first = TextLike(5000, 21);
  const Bytes noise = RandomBytes(3000, 22);
  first.insert(first.end(), noise.begin(), noise.end());
  first.insert(first.end(), 2000, 'z');
  const Bytes second = TextLike(4000, 23);
  content = first;
  content.insert(content.end(), second.begin(), second.end());
  Bytes stream = FrameOf(first, 1000);
  const Bytes more = FrameOf(second, 1000);
  stream.insert(stream.end(), more.begin(), more.end());
  return stream;
}

// A stream of transformed blocks of 3000 bytes among order-0 blocks of 1000
// (sentences, noise, sentences), then a second stream of two transformed
// blocks: 9 blocks in all; of type 6 with the x86 filter forced on.
Bytes TransformedStreams(Bytes& content, vli::X86Filter x86, bool model = false) {
  vli::FrameOptions options;
  options.model = model;
  options.block_size = 1000;
  options.transform_block_size = 3000;
  options.x86 = x86;
  Bytes first = Sentences(6000, 24);
  const Bytes noise = RandomBytes(3000, 25);
  first.insert(first.end(), noise.begin(), noise.end());
  const Bytes tail = Sentences(2500, 26);
  first.insert(first.end(), tail.begin(), tail.end());
  const Bytes second = Sentences(5000, 27);
  content = first;
  content.insert(content.end(), second.begin(), second.end());
  Bytes stream = *vli::CompressFrame(first, options);
  const Bytes more = *vli::CompressFrame(second, options);
  stream.insert(stream.end(), more.begin(), more.end());
  return stream;
}

// The fault that a thread count used to change: block 1 damaged, then a
// parse error in block 6 while block 1 still waited in its batch.
TEST(FrameDecoder, TheFirstFaultInStreamOrderIsReportedAtEveryThreadCount) {
  const Bytes raw = RandomBytes(8 * 1000, 31);
  Bytes stream = FrameOf(raw, 1000);
  const std::size_t block = 9 + 1000 + 8;  // type, sizes, payload, checksum
  stream[6 + 9 + 10] ^= 0x01;              // block 1's payload
  stream[6 + 5 * block] = 9;               // block 6's type
  for (const Way& way : kWays) {
    const Outcome o = DecodeOneWay(stream, way.threads, way.seed, way.max_piece, way.max_output);
    EXPECT_EQ(o.code, ErrorCode::kChecksumMismatch) << way.threads;
    EXPECT_EQ(o.message, "block 1 (at byte 6): checksum mismatch: the block is damaged");
    EXPECT_TRUE(o.content.empty());
  }
}

// Random damage of every kind a file meets: flipped bytes anywhere, a block
// type changed, a cut, garbage after the end. Every way of decoding gives
// the same outcome, and what comes before an error is the start of the true
// content (each block is checked before it is handed out).
TEST(FrameDecoder, DamagedStreamsGiveOneOutcomeEveryWay) {
  // Order-0 blocks, then transformed blocks of type 5, of type 6, and
  // modelled blocks (type 8).
  for (const int kind : {0, 1, 2, 3}) {
    Bytes content;
    const Bytes stream =
        kind == 0 ? TwoStreams(content)
                  : TransformedStreams(
                        content, kind == 2 ? vli::X86Filter::kOn : vli::X86Filter::kOff, kind == 3);
    vli::FrameDecoder counter({}, true);
    Bytes listed;
    ASSERT_FALSE(counter.Write(stream, listed));
    EXPECT_EQ(counter.summary().blocks_by_type[6] > 0, kind == 2);
    EXPECT_EQ(counter.summary().blocks_by_type[8] > 0, kind == 3);
    std::mt19937_64 random(41);
    int errors = 0;
    for (int trial = 0; trial < 150; ++trial) {
      Bytes damaged = stream;
      const int kind = trial % 4;
      if (kind == 0) {
        for (int i = 0; i < 2; ++i) damaged[random() % damaged.size()] ^= 1 + random() % 255;
      } else if (kind == 1) {
        // A type byte: 6 + the start of some block, found by listing.
        std::vector<std::uint64_t> offsets;
        vli::FrameDecoder lister({}, true);
        lister.OnBlock([&](const vli::BlockInfo& b) { offsets.push_back(b.offset); });
        Bytes none;
        ASSERT_FALSE(lister.Write(stream, none));
        damaged[offsets[random() % offsets.size()]] = static_cast<std::uint8_t>(random() % 8);
        damaged[random() % damaged.size()] ^= 0x10;
      } else if (kind == 2) {
        damaged.resize(random() % damaged.size());
      } else {
        const Bytes garbage = RandomBytes(1 + random() % 40, static_cast<unsigned>(trial));
        damaged.insert(damaged.end(), garbage.begin(), garbage.end());
      }
      const Way& reference_way = kWays[0];
      const Outcome reference =
          DecodeOneWay(damaged, reference_way.threads, 0, 0, reference_way.max_output);
      if (reference.code) ++errors;
      ASSERT_LE(reference.content.size(), content.size()) << trial;
      EXPECT_TRUE(std::equal(reference.content.begin(), reference.content.end(), content.begin()))
          << trial << ": " << reference.message;
      for (const Way& way : kWays) {
        const unsigned seed = way.seed == 0 ? 0 : way.seed + static_cast<unsigned>(trial);
        const Outcome o = DecodeOneWay(damaged, way.threads, seed, way.max_piece, way.max_output);
        EXPECT_TRUE(o == reference)
            << "trial " << trial << ", threads " << way.threads << ", pieces " << way.max_piece
            << ": " << o.message << " | " << reference.message;
      }
    }
    EXPECT_GT(errors, 100);
  }
}

// What precedes damage is recovered, as xz recovers it: a cut stream gives
// its whole blocks; garbage after a stream gives the stream.
TEST(FrameDecoder, ContentBeforeAFaultIsHandedOut) {
  Bytes content;
  const Bytes stream = TwoStreams(content);
  struct Case {
    const char* name;
    Bytes input;
    std::size_t content_bytes;
    ErrorCode code;
  };
  Bytes garbage = stream;
  garbage.insert(garbage.end(), {'g', 'a', 'r', 'b'});
  // Cut inside block 5 of the first stream: blocks 1 to 4 come out.
  std::vector<vli::BlockInfo> blocks;
  vli::FrameDecoder lister({}, true);
  lister.OnBlock([&](const vli::BlockInfo& b) { blocks.push_back(b); });
  Bytes none;
  ASSERT_FALSE(lister.Write(stream, none));
  const Case cases[] = {
      {"cut inside block 5", Bytes(stream.begin(), stream.begin() + blocks[4].offset + 20),
       4 * 1000, ErrorCode::kFrameTruncated},
      {"garbage after the end", garbage, content.size(), ErrorCode::kTrailingGarbage},
  };
  for (const Case& c : cases) {
    for (const Way& way : kWays) {
      const Outcome o = DecodeOneWay(c.input, way.threads, way.seed, way.max_piece, way.max_output);
      EXPECT_EQ(o.code, c.code) << c.name << ": " << o.message;
      EXPECT_EQ(o.content, Bytes(content.begin(), content.begin() + c.content_bytes)) << c.name;
    }
  }
}

// 2000 run blocks (52 KB) restore 128 MB: each step hands out at most what
// it is allowed, and the decoder takes no more input while content waits, so
// it never holds more than one batch whatever the expansion.
// A call stops at an end mark with the next stream not taken, so a caller
// can stop after one stream and keep what follows (as Python's
// VliDecompressor keeps unused_data), with or without an output limit.
TEST(FrameDecoder, ACallEndsAtEachEndMark) {
  const Bytes first_content = Sentences(150000, 1), second_content = TextLike(70000, 2);
  const Bytes first = FrameOf(first_content, 64000), second = FrameOf(second_content, 1000);
  Bytes input = first;
  input.insert(input.end(), second.begin(), second.end());
  input.push_back(0x89);  // the start of a third stream, never whole
  for (std::size_t max_output : {vli::kNoOutputLimit, std::size_t{5000}}) {
    SCOPED_TRACE(max_output);
    vli::FrameDecoder decoder;
    std::span<const std::uint8_t> left(input);
    Bytes out;
    for (const Bytes* stream : {&first, &second}) {
      std::size_t taken = 0;
      do {
        const vli::FrameDecoder::Step step = decoder.Decode(left, out, max_output);
        ASSERT_FALSE(step.error) << step.error->message;
        taken += step.taken;
        left = left.subspan(step.taken);
      } while (!decoder.at_stream_end() || decoder.output_pending());
      EXPECT_EQ(taken, stream->size());
    }
    EXPECT_EQ(left.size(), 1u);
    Bytes both = first_content;
    both.insert(both.end(), second_content.begin(), second_content.end());
    EXPECT_EQ(out, both);
  }
}

TEST(FrameDecoder, StepsStayBoundedOnStreamsThatExpandWithoutLimit) {
  const std::uint64_t blocks = 2000;
  const Bytes stream = vli_test::RunBlockStream(blocks, 'x');
  for (unsigned threads : {1u, 3u}) {
    vli::FrameOptions options;
    options.threads = threads;
    vli::FrameDecoder decoder(options);
    std::span<const std::uint8_t> left(stream);
    std::uint64_t restored = 0, steps = 0;
    std::size_t largest_take = 0;
    Bytes out;
    while (!left.empty() || decoder.output_pending()) {
      const vli::FrameDecoder::Step step = decoder.Decode(left, out, 65536);
      ASSERT_FALSE(step.error) << step.error->message;
      ASSERT_LE(out.size(), 65536u);
      ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 'x'; }));
      largest_take = std::max(largest_take, step.taken);
      left = left.subspan(step.taken);
      restored += out.size();
      out.clear();
      ++steps;
    }
    ASSERT_FALSE(decoder.Finish(out, 65536));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(restored, blocks * vli::kMaxBlockBytes);
    // No step took more than one batch of blocks (26 bytes each) and the
    // first header: the rest of the input waited.
    EXPECT_LE(largest_take, 6 + vli::kBlocksPerThread * threads * 26);
    EXPECT_GE(steps, restored / 65536);
    EXPECT_TRUE(decoder.at_stream_end());
  }
}

// --- One encoding -----------------------------------------------------------

// Fields packed least significant bit first, as the packed table is; the
// padding of the last byte is `padding` (all ones or all zeros).
Bytes PackBits(const std::vector<std::pair<std::uint64_t, unsigned>>& fields, bool padding) {
  Bytes out;
  unsigned filled = 0;
  for (const auto& [value, width] : fields) {
    for (unsigned bit = 0; bit < width; ++bit) {
      if (filled % 8 == 0) out.push_back(0);
      out.back() |= static_cast<std::uint8_t>(((value >> bit) & 1) << (filled % 8));
      ++filled;
    }
  }
  if (padding) {
    for (; filled % 8 != 0; ++filled) out.back() |= static_cast<std::uint8_t>(1 << (filled % 8));
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The streams of these cases are in tests/files (its README), each checked
// against the bytes it was written from here before it is read.
const std::filesystem::path kFiles = VLI_TEST_FILES_DIR;

// One block of `type` in a stream without checksums (so only the payload's
// own checks can refuse it), and its total.
Bytes OneBlock(std::uint8_t type, std::uint32_t raw_size, const Bytes& payload) {
  Bytes stream = StreamHeader(false);
  AppendBlock(stream, type, raw_size, payload);
  AppendEnd(stream, raw_size, std::nullopt);
  return stream;
}

// A coded block of 30 a's and 10 b's, hand-written: W = 5, counts 30 and 10
// (5 bits each), the zero count in 4 bits, then "ab" and the integer 12345.
const Bytes kTable40 = Concat({PackBits({{5, 6}, {30, 5}, {10, 5}, {0, 4}}, false), {'a', 'b'}});
const Bytes kInteger = {0x30, 0x39};

TEST(FrameDecoder, TheHandWrittenCodedBlockIsTheWritersOwn) {
  const Bytes file = vli_test::ReadFileBytes(kFiles / "good-coded-hand-written.vlz");
  EXPECT_EQ(file, OneBlock(3, 40, Concat({kTable40, kInteger})));
  const vli::Result<Bytes> content = vli::DecompressFrame(file);
  ASSERT_TRUE(content) << content.error().message;
  EXPECT_EQ(std::count(content->begin(), content->end(), 'b'), 10);
  EXPECT_EQ(*vli::Compress(*content), Concat({kTable40, kInteger}));
}

TEST(FrameDecoder, EncodingsTheWriterNeverProducesAreRefused) {
  struct Case {
    const char* name;
    const char* file;  // in tests/files, OneBlock of the fields below
    std::uint8_t type;
    std::uint32_t raw_size;
    Bytes payload;
    ErrorCode code;
    std::string message;  // after "block 1 (at byte 6): "
  };
  const std::string kForm =
      "coded payload: its frequency table is not in the form vli writes (counts from the largest "
      "down, equal counts from the highest byte value, no spare bits)";
  const Case cases[] = {
      {"W wider than the first count needs", "bad-coded-table-wide-header.vlz", 3, 40,
       Concat({PackBits({{6, 6}, {30, 6}, {10, 5}, {0, 4}}, false), {'a', 'b'}, kInteger}),
       ErrorCode::kFrameDamaged, kForm},
      {"padding bits set", "bad-coded-table-padding-set.vlz", 3, 40,
       Concat({PackBits({{5, 6}, {30, 5}, {10, 5}, {0, 4}}, true), {'a', 'b'}, kInteger}),
       ErrorCode::kFrameDamaged, kForm},
      {"equal counts, the lower value first", "bad-coded-table-equal-counts-lower-first.vlz", 3, 40,
       Concat({PackBits({{5, 6}, {20, 5}, {20, 5}, {0, 5}}, false), {'a', 'b'}, kInteger}),
       ErrorCode::kFrameDamaged, kForm},
      {"counts that increase", "bad-coded-table-counts-increase.vlz", 3, 20,
       Concat({PackBits({{4, 6}, {8, 4}, {12, 4}, {0, 4}}, false), {'b', 'a'}, {0x01}}),
       ErrorCode::kFrameDamaged, kForm},
      {"a value listed twice", "bad-coded-table-value-twice.vlz", 3, 40,
       Concat({PackBits({{5, 6}, {30, 5}, {10, 5}, {0, 4}}, false), {'a', 'a'}, kInteger}),
       ErrorCode::kFrameDamaged, "coded payload: its frequency table lists a byte value twice"},
      {"one value", "bad-coded-table-one-value.vlz", 3, 40,
       Concat({PackBits({{6, 6}, {40, 6}, {0, 6}}, false), {'a'}, {0x00}}),
       ErrorCode::kFrameDamaged,
       "coded payload: its frequency table lists 1 byte values (a coded block has 2 to 255)"},
      {"a leading zero byte", "bad-coded-integer-leading-zero.vlz", 3, 40,
       Concat({kTable40, {0x00}, kInteger}), ErrorCode::kFrameDamaged,
       "coded payload: its encoded integer has a leading zero byte"},
      {"no integer", "bad-coded-integer-missing.vlz", 3, 40, kTable40, ErrorCode::kFrameDamaged,
       "coded payload: its encoded integer is missing"},
      {"the number of arrangements itself", "bad-coded-integer-arrangements.vlz", 3, 40,
       Concat({kTable40, {0x32, 0x86, 0x45, 0xF0}}), ErrorCode::kFrameDamaged,
       "coded payload: encoded integer too large for its frequency table"},
      {"an empty coded payload",
       "bad-coded-payload-empty.vlz",
       3,
       40,
       {},
       ErrorCode::kBlockLimit,
       "a coded block of 40 bytes declares a payload of 0 bytes; it must be at least 1"},
      {"an empty escaped payload",
       "bad-escaped-payload-empty.vlz",
       4,
       40,
       {},
       ErrorCode::kBlockLimit,
       "an escaped block of 40 bytes declares a payload of 0 bytes; it must be at least 1"},
      {"a stored run",
       "bad-stored-run.vlz",
       1,
       5,
       {'x', 'x', 'x', 'x', 'x'},
       ErrorCode::kFrameDamaged,
       "a stored block of one repeated byte value (vli writes it as a run)"},
  };
  for (const Case& c : cases) {
    const Bytes file = vli_test::ReadFileBytes(kFiles / c.file);
    EXPECT_EQ(file, OneBlock(c.type, c.raw_size, c.payload)) << c.file;
    const vli::Result<Bytes> r = vli::DecompressFrame(file);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, "block 1 (at byte 6): " + c.message) << c.name;
  }
}

// Text over 20 letters with each of the 256 byte values put in once: every
// value occurs, and 0 is the lowest of the rarest, the one vli escapes.
Bytes EveryValue(bool with_zero) {
  Bytes content = TextLike(64000, 51);
  for (unsigned v = with_zero ? 0 : 1; v < 256; ++v)
    content[100 + 7 * v] = static_cast<std::uint8_t>(v);
  return content;
}

// An escaped payload of `content` that lists `value`'s positions.
Bytes EscapedPayload(const Bytes& content, std::uint8_t value) {
  Bytes payload = {value, 0, 0};
  Bytes rest;
  std::uint32_t k = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == value) {
      Le(payload, i, 2);
      ++k;
    } else {
      rest.push_back(content[i]);
    }
  }
  payload[1] = static_cast<std::uint8_t>(k);
  payload[2] = static_cast<std::uint8_t>(k >> 8);
  const Bytes coded = *vli::Compress(rest);
  payload.insert(payload.end(), coded.begin(), coded.end());
  return payload;
}

TEST(FrameDecoder, AnEscapedBlockMustEscapeTheRarestValue) {
  const Bytes content = EveryValue(true);
  // The hand-made payload for value 0 is the writer's own.
  const Bytes writers = FrameOf(content);
  ASSERT_EQ(writers[6], 4);
  const Bytes ours = EscapedPayload(content, 0);
  ASSERT_EQ(
      Bytes(writers.begin() + 15, writers.begin() + 15 + static_cast<std::ptrdiff_t>(ours.size())),
      ours);
  EXPECT_EQ(*vli::DecompressFrame(OneBlock(4, 64000, ours)), content);

  struct Case {
    const char* name;
    Bytes content;
    std::uint8_t value;
    std::string message;
  };
  const Case cases[] = {
      {"a value as rare, but higher", content, 1,
       "escaped payload: byte value 1 is not the block's rarest (vli escapes the rarest, the "
       "lowest of equal counts)"},
      {"a frequent value", content, 'a',
       "escaped payload: byte value 97 is not the block's rarest (vli escapes the rarest, the "
       "lowest of equal counts)"},
      {"a block without every value", EveryValue(false), 1,
       "escaped payload: byte value 0 does not occur (vli escapes only blocks that use all 256 "
       "values)"},
  };
  for (const Case& c : cases) {
    const vli::Result<Bytes> r =
        vli::DecompressFrame(OneBlock(4, 64000, EscapedPayload(c.content, c.value)));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, ErrorCode::kFrameDamaged) << c.name;
    EXPECT_EQ(r.error().message, "block 1 (at byte 6): " + c.message) << c.name;
  }
}

}  // namespace
