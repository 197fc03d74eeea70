// vli::Decoder, the decompression of a file handed over in pieces: the same
// outcome and callbacks as Decompress on the whole file, in memory bounded by
// the table; and the decompressor's reading of a file into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "decompress_trace.h"
#include "decompressor_refusals.h"
#include "decompressor_run.h"
#include "block/packed_table.h"
#include "block/pipeline.h"
#include "test_support.h"
#include "vli/trace.h"

namespace {

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ToHex;

// Serves `bytes` in pieces of at most `piece` bytes, then either ends or fails
// the way a device error does.
class MemorySource final : public ByteSource {
 public:
  MemorySource(Bytes bytes, bool fail_at_end = false, size_t piece = 1000)
      : bytes_(std::move(bytes)), fail_at_end_(fail_at_end), piece_(piece) {}
  std::optional<size_t> Read(std::span<uint8_t> into) override {
    const size_t n = std::min({into.size(), bytes_.size() - at_, piece_});
    if (n == 0 && fail_at_end_) return std::nullopt;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
    at_ += n;
    return n;
  }
  size_t consumed() const { return at_; }

 private:
  Bytes bytes_;
  bool fail_at_end_;
  size_t piece_;
  size_t at_ = 0;
};

Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// What a decoding shows: the decompressor's trace and refusal line, and the
// outcome.
struct Seen {
  std::string out, err;
  bool ok = false;
  Bytes restored;
  vli::ErrorCode code{};
  uint64_t kept = 0;
};

Seen FeedInPieces(const Bytes& file, size_t piece) {
  Seen seen;
  Writer out(seen.out), err(seen.err);
  Console console{out, err};
  DecompressTrace trace(out);
  vli::Decoder decoder(&trace);
  for (size_t at = 0; at < file.size(); at += piece) {
    if (!decoder.Feed(std::span(file).subspan(at, std::min(piece, file.size() - at)))) break;
  }
  seen.kept = vli::DecoderAccess::KeptBytes(decoder);
  vli::Result<Bytes> result = decoder.Finish();
  seen.ok = static_cast<bool>(result);
  if (result) {
    seen.restored = *std::move(result);
  } else {
    seen.code = result.error().code;
    ReportRefusal(trace.refusal(), console);
  }
  return seen;
}

Seen Whole(const Bytes& file) {
  Seen seen;
  Writer out(seen.out), err(seen.err);
  Console console{out, err};
  DecompressTrace trace(out);
  vli::Result<Bytes> result = vli::Decompress(file, &trace);
  seen.ok = static_cast<bool>(result);
  if (result) {
    seen.restored = *std::move(result);
  } else {
    seen.code = result.error().code;
    ReportRefusal(trace.refusal(), console);
  }
  return seen;
}

// Files of every outcome, cut into pieces of every interesting size (one byte,
// pieces that split the table, the whole file at once): the same trace, the
// same refusal and the same bytes as Decompress on the whole file.
TEST(Decoder, PiecesGiveWhatTheWholeFileGives) {
  const Bytes abracadabra = FromHex("43 65 01 61 72 62 64 63 B1 43");
  const Bytes table = FromHex("43 65 01 61 72 62 64 63");
  const Bytes long_input = [] {
    Bytes input(3000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>((i * i) % 37 + 'A');
    return input;
  }();
  const vli::Result<Bytes> long_file = vli::Compress(long_input);
  ASSERT_TRUE(long_file);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"Abracadabra", abracadabra},
      {"LeadingZeros", Concat(table, FromHex("00 00 00 B1 43"))},
      {"TableOnly", table},
      {"TableCutShort", FromHex("43 65 01 61 72")},
      {"Empty", {}},
      {"SymbolListedTwice", FromHex("82 01 61 61 02")},
      {"NoSymbols", FromHex("00 05")},
      {"IntegerTooLarge", Concat(table, Bytes(300, 0xFF))},
      {"Long", *long_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen whole = Whole(c.file);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{1000}, c.file.size() + 1}) {
      SCOPED_TRACE(piece);
      const Seen pieces = FeedInPieces(c.file, piece);
      EXPECT_EQ(pieces.out, whole.out);
      EXPECT_EQ(pieces.err, whole.err);
      EXPECT_EQ(pieces.ok, whole.ok);
      EXPECT_EQ(pieces.code, whole.code);
      EXPECT_EQ(ToHex(pieces.restored), ToHex(whole.restored));
    }
  }
}

// The decoder keeps at most MaxEncodedBytes() + 1 significant bytes whatever
// the length of the encoded data: an integer of that many bytes is refused
// exactly as the whole integer would be, and one byte fewer is judged on its
// value. Leading zeros are counted, not kept.
TEST(Decoder, KeepsOnlyWhatCanChangeTheOutcome) {
  // a:6 b:5: C(11, 5) = 462 arrangements.
  const Bytes table = FromHex("83 0B 61 62");
  const vli::TableRead read = vli::ReadTable(table);
  ASSERT_TRUE(read.complete && !read.refusal);
  ASSERT_EQ(read.table.header.total_symbols, 11u);
  const size_t most = read.table.MaxEncodedBytes();
  for (size_t length : {most, most + 1, most + 2, most + 100000}) {
    SCOPED_TRACE(length);
    Bytes file = table;
    file.insert(file.end(), 200000, 0);  // leading zeros count in the size only
    file.insert(file.end(), length, 0x01);
    const Seen seen = FeedInPieces(file, 4096);
    EXPECT_EQ(seen.kept, std::min(length, most + 1));
    EXPECT_NE(seen.out.find("Encoding size (bytes): " + std::to_string(200000 + length) + "\n"),
              std::string::npos);
    ASSERT_FALSE(seen.ok);
    EXPECT_EQ(seen.code, vli::ErrorCode::kIntegerTooLarge);
  }
  // At the largest length the bound lets through, the exact test decides:
  // 461 decodes, 462 is one past the table's last arrangement.
  for (const auto& [value, ok] : {std::pair{461, true}, std::pair{462, false}}) {
    Bytes file = table;
    file.insert(file.end(), most - 2, 0x00);
    file.push_back(static_cast<uint8_t>(value >> 8));
    file.push_back(static_cast<uint8_t>(value & 0xFF));
    EXPECT_EQ(FeedInPieces(file, 1).ok, ok) << value;
  }
}

// A refusal ends the feeding: later pieces are not looked at. A head of
// kMaxPackedTableBytes (2050) bytes without a whole table is refused there,
// without waiting for the end of the file.
TEST(Decoder, StopsTakingPiecesOnceTheFileIsRefused) {
  {
    vli::Decoder decoder;
    EXPECT_FALSE(decoder.Feed(FromHex("82 01 61 61 02")));
    EXPECT_FALSE(decoder.has_table());
    EXPECT_FALSE(decoder.Feed(FromHex("00")));
    const vli::Result<Bytes> result = decoder.Finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, vli::ErrorCode::kSymbolListedTwice);
  }
  {
    // A first count of 2^62 in a 63-bit field: too large for an entry.
    Bytes file = {0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    file.resize(vli::kMaxPackedTableBytes - 1, 0);
    vli::Decoder decoder;
    EXPECT_TRUE(decoder.Feed(file));
    EXPECT_FALSE(decoder.Feed(FromHex("00")));
    EXPECT_FALSE(decoder.has_table());
    const vli::Result<Bytes> result = decoder.Finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, vli::ErrorCode::kTableTruncated);
  }
}

// The decompressor's reading: every byte of the file reaches the decoder,
// and a read error is named by the section it meets.
TEST(FeedFile, ReadsToTheEndAndNamesTheSectionOfAReadError) {
  const Bytes abracadabra = FromHex("43 65 01 61 72 62 64 63 B1 43");
  const struct {
    const char* name;
    Bytes file;
    bool fail_at_end;
    size_t piece;
    std::string err;
  } cases[] = {
      {"WholeFile", abracadabra, false, 3, ""},
      {"ErrorInsideTheTable", FromHex("43 65 01 61"), true, 2, "Error reading frequency table.\n"},
      {"ErrorInsideTheTableOfOnePiece", FromHex("43 65 01 61"), true, 1000,
       "Error reading frequency table.\n"},
      {"ErrorAfterTheTable", FromHex("43 65 01 61 72 62 64 63 B1"), true, 3,
       "Error reading encoding.\n"},
      {"ErrorLongAfterTheTable", Concat(abracadabra, Bytes(200000, 0)), true, 1000,
       "Error reading encoding.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out_text, err_text;
    {
      Writer out(out_text), err(err_text);
      Console console{out, err};
      MemorySource source(c.file, c.fail_at_end, c.piece);
      vli::Decoder decoder;
      const bool read = FeedFile(source, decoder, console);
      EXPECT_EQ(read, c.err.empty());
      EXPECT_EQ(source.consumed(), c.file.size());
      if (read) {
        const vli::Result<Bytes> restored = decoder.Finish();
        ASSERT_TRUE(restored);
        EXPECT_EQ(vli_test::AsText(*restored), "abracadabra");
      }
    }
    EXPECT_EQ(err_text, c.err);
  }
}

}  // namespace
