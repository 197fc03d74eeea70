// The block forms of a .vlz stream on their own, below the frame: which form
// EncodeBlock chooses (a run, a coded block, an escaped block, or the bytes
// stored: the smallest that applies) and that DecodeBlock restores it; the
// sizes each form may declare; and every payload the writer never produces
// refused with its reason. The same rules seen through whole streams are in
// frame/frame_test.cc and frame/frame_decoder_test.cc.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arithmetic/fast_arithmetic.h"
#include "forms/block_coding.h"
#include "test_support.h"

namespace {

using vli::BlockForm;
using vli::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::RandomBytes;
using vli_test::TextLike;

// Joins the parts in the order given, so a test can spell a payload as its pieces, such as a table
// and then an integer. An empty part adds nothing.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Text over 20 letters with each of the 256 byte values put in `times`
// times: every value occurs, and 0 is the lowest of the rarest.
Bytes EveryValue(std::size_t size, unsigned times) {
  // The text has to reach past the last write below, index 100 + 7 * 255 + 2000 * (times - 1),
  // which is 3885 for two rounds. Nothing here checks that; the callers pass the size of a whole
  // block.
  Bytes content = TextLike(size, 51);
  for (unsigned t = 0; t < times; ++t) {
    for (unsigned v = 0; v < 256; ++v) {
      // One round spans 7 * 255 = 1785 bytes and the next starts 2000 further on, so no round
      // overwrites another. Value 0 lands at 100 and, in a second round, at 2100. A value the text
      // itself lacks therefore occurs exactly `times` times.
      content[100 + 7 * v + 2000 * t] = static_cast<std::uint8_t>(v);
    }
  }
  return content;
}

// An escaped payload of `raw` that lists `value`'s positions: the value, its
// count k and its k positions (16 bits each, little-endian), then the .vli
// of the other bytes.
Bytes EscapedPayload(const Bytes& raw, std::uint8_t value) {
  // The two zeros hold the place of the count, which is known only after the loop; the positions
  // are appended behind them, from offset 3.
  Bytes side = {value, 0, 0};
  Bytes rest;
  std::uint32_t k = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == value) {
      // Scanning from the front lists the positions in ascending order, which DecodeBlock insists
      // on. Two bytes are enough because a block has at most 64000 bytes, so its last position is
      // 63999.
      vli_test::Le(side, i, 2);
      ++k;
    } else {
      rest.push_back(raw[i]);
    }
  }
  side[1] = static_cast<std::uint8_t>(k);
  side[2] = static_cast<std::uint8_t>(k >> 8);
  // The rest is compressed as a .vli with a frequency table of its own, which never lists `value`.
  // It holds raw.size() - k bytes. The result is dereferenced unchecked, so `rest` must be
  // something Compress accepts.
  return Concat({side, *vli::Compress(rest)});
}

// --- The choice ------------------------------------------------------------------

TEST(BlockForms, EachBlockTakesTheSmallestFormThatApplies) {
  // One object serves every encode and decode of the loop, so whatever it may keep from one block
  // must not change the next.
  vli::FastArithmetic arithmetic;
  struct Case {
    const char* name;
    Bytes raw;
    BlockForm type;
  };
  // Using all 256 values rules out the coded form, which has 2 to 255, and leaves escaped or
  // stored. Listing a value costs two bytes for each one taken out. In 64000 random bytes a value
  // occurs about 250 times, so its list takes about 500 bytes to remove 250, while coding the
  // others over 255 values instead of 256 wins back only about 45. Such a block is stored; with
  // one or two occurrences the list is cheap enough to escape.
  const Case cases[] = {
      {"one byte", {'x'}, BlockForm::kRun},
      {"a whole block of one value", Bytes(vli::kMaxOrder0BlockBytes, 0), BlockForm::kRun},
      // The .vli of two or three bytes is longer than they are.
      {"two values in two bytes", FromText("ab"), BlockForm::kStored},
      {"two values in three bytes", FromText("aab"), BlockForm::kStored},
      {"text of a few letters", TextLike(1000, 1), BlockForm::kCoded},
      {"a whole block of text", TextLike(vli::kMaxOrder0BlockBytes, 2), BlockForm::kCoded},
      {"every value equally likely", RandomBytes(1000, 3), BlockForm::kStored},
      {"all 256 values, one of them rare", EveryValue(vli::kMaxOrder0BlockBytes, 1),
       BlockForm::kEscaped},
      {"all 256 values, the rarest twice", EveryValue(vli::kMaxOrder0BlockBytes, 2),
       BlockForm::kEscaped},
      {"all 256 values, none rare", RandomBytes(vli::kMaxOrder0BlockBytes, 4), BlockForm::kStored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vli::EncodedBlock block = vli::EncodeBlock(c.raw, arithmetic);
    // A wrong form does not end the case: the switch follows the form that came back, so its
    // payload is still checked and the round trip still runs.
    EXPECT_EQ(block.type, c.type);
    const std::uint64_t n = c.raw.size();
    switch (block.type) {
      case BlockForm::kRun:
        // A run keeps only the value; its length comes from the raw size, which is passed to
        // DecodeBlock separately.
        EXPECT_EQ(block.payload, Bytes{c.raw[0]});
        break;
      case BlockForm::kStored:
        EXPECT_EQ(block.payload, c.raw);
        break;
      case BlockForm::kCoded:
        // The .vli of the bytes, kept because it is smaller than they are.
        EXPECT_EQ(block.payload, *vli::Compress(c.raw));
        EXPECT_LT(block.payload.size(), n);
        break;
      case BlockForm::kEscaped:
        // The rarest value, the lowest of equal counts: 0.
        EXPECT_EQ(block.payload[0], 0);
        // The side list takes 3 + 2k bytes, 7 when the value occurs twice, and the coded rest has
        // to win that back, or storing the bytes would be smaller.
        EXPECT_LT(block.payload.size(), n);
        break;
      default:
        ADD_FAILURE() << "not a block form: " << static_cast<int>(block.type);
    }
    // Whatever EncodeBlock writes has to pass the size rules that are tested on their own further
    // down.
    EXPECT_EQ(vli::CheckBlockSizes(block.type, n, block.payload.size()), std::nullopt);
    // The output starts with a stray byte, so the comparison with the raw bytes fails if
    // DecodeBlock appends instead of replacing what was there.
    Bytes out = {'?'};
    EXPECT_EQ(
        vli::DecodeBlock(block.type, block.payload, static_cast<std::uint32_t>(n), arithmetic, out),
        std::nullopt);
    EXPECT_EQ(out, c.raw);
  }
}

// Compares EncodeBlock's escaped payload byte for byte with one that EscapedPayload builds from
// the layout. A round trip alone would not notice a layout that encoder and decoder changed
// together.
TEST(BlockForms, AnEscapedPayloadListsTheRarestValuesPositions) {
  vli::FastArithmetic arithmetic;
  const Bytes raw = EveryValue(vli::kMaxOrder0BlockBytes, 2);
  const vli::EncodedBlock block = vli::EncodeBlock(raw, arithmetic);
  ASSERT_EQ(block.type, BlockForm::kEscaped);
  // The first seven bytes read: value 00, count 02 00, position 64 00 = 100, position 34 08 =
  // 0x0834 = 2100. The coded rest starts at offset 7.
  const Bytes payload = EscapedPayload(raw, 0);
  // 0 is at 100 and at 2100.
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 7), FromHex("00 02 00 64 00 34 08"));
  EXPECT_EQ(block.payload, payload);
}

// --- The sizes -------------------------------------------------------------------

TEST(BlockForms, EachFormDeclaresOnlyTheSizesItCanHave) {
  vli::FastArithmetic arithmetic;
  struct Case {
    BlockForm type;
    std::uint64_t raw_size, payload_size;
    const char* refusal;  // nullptr: accepted
  };
  // The rows of 0 and 64001 bytes satisfy their own form's payload rule (equal sizes when stored,
  // 1 for a run), so only the range of the raw size can refuse them. The others sit on the edges
  // of one form's rule: a coded block of 40 bytes may have a payload of 1 to 39.
  const Case cases[] = {
      {BlockForm::kStored, 1, 1, nullptr},
      {BlockForm::kStored, 64000, 64000, nullptr},
      {BlockForm::kStored, 0, 0, "declares 0 bytes; a block holds 1 to 64000"},
      {BlockForm::kStored, 64001, 64001, "declares 64001 bytes; a block holds 1 to 64000"},
      {BlockForm::kRun, 64001, 1, "declares 64001 bytes; a block holds 1 to 64000"},
      {BlockForm::kStored, 10, 9,
       "a stored block of 10 bytes declares a payload of 9 bytes; it must be its raw size"},
      {BlockForm::kStored, 10, 11,
       "a stored block of 10 bytes declares a payload of 11 bytes; it must be its raw size"},
      {BlockForm::kRun, 64000, 1, nullptr},
      {BlockForm::kRun, 5, 0, "a run block of 5 bytes declares a payload of 0 bytes; it must be 1"},
      {BlockForm::kRun, 5, 2, "a run block of 5 bytes declares a payload of 2 bytes; it must be 1"},
      {BlockForm::kCoded, 40, 1, nullptr},
      {BlockForm::kCoded, 40, 39, nullptr},
      {BlockForm::kCoded, 40, 40,
       "a coded block of 40 bytes declares a payload of 40 bytes; it must be smaller than its "
       "raw size"},
      {BlockForm::kCoded, 40, 0,
       "a coded block of 40 bytes declares a payload of 0 bytes; it must be at least 1"},
      // No payload is both smaller than one byte and at least one.
      {BlockForm::kCoded, 1, 0,
       "a coded block of 1 bytes declares a payload of 0 bytes; it must be at least 1"},
      {BlockForm::kEscaped, 64000, 63999, nullptr},
      {BlockForm::kEscaped, 40, 0,
       "an escaped block of 40 bytes declares a payload of 0 bytes; it must be at least 1"},
      {BlockForm::kEscaped, 40, 41,
       "an escaped block of 40 bytes declares a payload of 41 bytes; it must be smaller than "
       "its raw size"},
      {BlockForm::kEnd, 40, 1, "the end mark is not a block"},
      {BlockForm::kTransformed, 40, 1, "a transformed block is not one of the block forms"},
      {BlockForm::kX86Transformed, 40, 1, "a transformed block is not one of the block forms"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> refusal =
        vli::CheckBlockSizes(c.type, c.raw_size, c.payload_size);
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.raw_size) + " " +
                 std::to_string(c.payload_size));
    // The two outcomes need separate branches because a std::string cannot be made from the null
    // pointer that marks an accepted row.
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, std::nullopt);
    } else {
      EXPECT_EQ(refusal, std::string(c.refusal));
    }
  }
}

// --- Damaged payloads ------------------------------------------------------------

// Payloads whose sizes pass CheckBlockSizes but that the writer never
// produces: each is refused with its reason and nothing decoded.
TEST(BlockForms, PayloadsTheWriterNeverProducesAreRefused) {
  vli::FastArithmetic arithmetic;
  // 30 a's and 10 b's, hand-written: W = 5, counts 30 and 10 (5 bits each),
  // the zero count in 4 bits, then "ab"; 12345 is one of its integers.
  const Bytes table40 = FromHex("85 57 00 61 62");
  // The integer is big-endian: 0x3039 = 12345.
  const Bytes integer = FromHex("30 39");
  Bytes coded40;
  // The undamaged table and integer must decode together first. Otherwise the coded rows below,
  // which change one of them at a time, could be refused for some other reason.
  ASSERT_EQ(
      vli::DecodeBlock(BlockForm::kCoded, Concat({table40, integer}), 40, arithmetic, coded40),
      std::nullopt);

  // Values 0 and 1 both occur twice here, a tie that the "as rare, but higher" row relies on.
  const Bytes escaped_raw = EveryValue(vli::kMaxOrder0BlockBytes, 2);
  const Bytes escaped = vli::EncodeBlock(escaped_raw, arithmetic).payload;
  ASSERT_EQ(escaped[0], 0);
  // Value 1 becomes 'a' wherever it stood, while 0 stays at 100 and 2100. The payload built from
  // this is well formed and breaks only the rule that an escaped block uses all 256 values.
  Bytes lacking = escaped_raw;
  for (std::uint8_t& byte : lacking) {
    if (byte == 1) byte = 'a';
  }
  // Overwrites bytes of the good escaped payload in place, so its length stays the same. The
  // offsets are 1 for the count, 3 for the first position and 5 for the second, which holds only
  // while exactly two positions are listed.
  const auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes changed = escaped;
    std::copy(bytes.begin(), bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(at));
    return changed;
  };

  // Shared by two rows whose tables still say 30 and 10: one spends 6 bits on each count where 5
  // are enough, the other sets the four spare bits above the zero count.
  const std::string not_the_form =
      "coded payload: its frequency table is not in the form vli writes (counts from the largest "
      "down, equal counts from the highest byte value, no spare bits)";
  struct Case {
    const char* name;
    BlockForm type;
    Bytes payload;
    std::uint32_t raw_size;
    std::string refusal;
  };
  // The integer equal to the number of arrangements is C(40, 10) = 847660528 = 0x328645F0; valid
  // ones stop one below it. Bytes 00 FA are 0xFA00 = 64000, one past the last position as well as
  // a count equal to the block. The seven-byte payload holds its whole side list, yet counts as
  // cut short because nothing of the rest follows. With 64001 declared, two positions leave 63999
  // bytes for the rest, which holds 63998.
  const Case cases[] = {
      {"a stored run", BlockForm::kStored, Bytes(5, 'x'), 5,
       "a stored block of one repeated byte value (vli writes it as a run)"},
      {"a coded table cut short", BlockForm::kCoded, FromHex("85 57"), 40,
       "coded payload: its frequency table is cut short"},
      {"W wider than the first count needs", BlockForm::kCoded,
       Concat({FromHex("86 A7 00 61 62"), integer}), 40, not_the_form},
      {"padding bits set", BlockForm::kCoded, Concat({FromHex("85 57 F0 61 62"), integer}), 40,
       not_the_form},
      {"a value listed twice", BlockForm::kCoded, Concat({FromHex("85 57 00 61 61"), integer}), 40,
       "coded payload: its frequency table lists a byte value twice"},
      {"one value", BlockForm::kCoded, FromHex("06 0A 00 61 00"), 40,
       "coded payload: its frequency table lists 1 byte values (a coded block has 2 to 255)"},
      {"no integer", BlockForm::kCoded, table40, 40,
       "coded payload: its encoded integer is missing"},
      {"a leading zero byte", BlockForm::kCoded, Concat({table40, {0x00}, integer}), 40,
       "coded payload: its encoded integer has a leading zero byte"},
      {"the number of arrangements itself", BlockForm::kCoded,
       Concat({table40, FromHex("32 86 45 F0")}), 40,
       "coded payload: encoded integer too large for its frequency table"},
      {"a block declaring a byte more than its payload holds", BlockForm::kCoded,
       Concat({table40, integer}), 41,
       "coded payload holds 40 bytes, not the 41 its block declares"},
      {"an escaped side list cut short", BlockForm::kEscaped, FromHex("00 02"), 64000,
       "escaped payload: its side list is cut short"},
      {"no escaped position", BlockForm::kEscaped, with(1, {0x00, 0x00}), 64000,
       "escaped payload lists 0 positions in a block of 64000 bytes"},
      {"as many positions as bytes", BlockForm::kEscaped, with(1, {0x00, 0xFA}), 64000,
       "escaped payload lists 64000 positions in a block of 64000 bytes"},
      {"positions past the payload", BlockForm::kEscaped,
       Bytes(escaped.begin(), escaped.begin() + 7), 64000,
       "escaped payload: its side list is cut short"},
      {"positions out of order", BlockForm::kEscaped, with(3, {0x34, 0x08, 0x64, 0x00}), 64000,
       "escaped payload: position 100 is out of order or outside the block"},
      {"a position listed twice", BlockForm::kEscaped, with(5, {0x64, 0x00}), 64000,
       "escaped payload: position 100 is out of order or outside the block"},
      {"a position outside the block", BlockForm::kEscaped, with(5, {0x00, 0xFA}), 64000,
       "escaped payload: position 64000 is out of order or outside the block"},
      {"a value as rare, but higher", BlockForm::kEscaped, EscapedPayload(escaped_raw, 1), 64000,
       "escaped payload: byte value 1 is not the block's rarest (vli escapes the rarest, the "
       "lowest of equal counts)"},
      {"a frequent value", BlockForm::kEscaped, EscapedPayload(escaped_raw, 'a'), 64000,
       "escaped payload: byte value 97 is not the block's rarest (vli escapes the rarest, the "
       "lowest of equal counts)"},
      // The rest lacks value 1 (put nowhere), which the writer would have
      // coded rather than escaped.
      {"a block without every value", BlockForm::kEscaped, EscapedPayload(lacking, 0), 64000,
       "escaped payload: byte value 1 does not occur (vli escapes only blocks that use all 256 "
       "values)"},
      {"a rest one byte short of the block", BlockForm::kEscaped, escaped, 64001,
       "coded payload holds 63998 bytes, not the 63999 its block declares"},
      {"the end mark", BlockForm::kEnd, {0x00}, 1, "the end mark is not a block"},
      {"a transformed block",
       BlockForm::kTransformed,
       {0x00},
       1,
       "a transformed block is not one of the block forms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    // The whole message is compared, so a row refused by an earlier or different check than the
    // one it is named for fails.
    EXPECT_EQ(vli::DecodeBlock(c.type, c.payload, c.raw_size, arithmetic, out), c.refusal);
    // A refusal leaves no partial output, even where the fault shows only after the rest was
    // decoded, as with a wrong length.
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
