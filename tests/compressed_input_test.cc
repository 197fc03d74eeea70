// The decompressor's reading of a compressed file: the table from the head,
// then the encoded data as a stream that keeps only what the table can need.
#include "compressed_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "test_support.h"

namespace {

using vli_test::Bytes;
using vli_test::FromHex;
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

// a:2 b:1: three arrangements, so no integer of this table needs more than
// a couple of bytes.
const Bytes kTable = FromHex("82 01 61 62");

// What the reader gave; the bytes are copied, since its span ends with it.
struct Read {
  bool head_ok = false;
  bool data_ok = false;
  uint64_t size = 0;
  Bytes significant;
};

Read ReadFile(MemorySource& source) {
  Read result;
  CompressedInput input(source);
  result.head_ok = input.ReadHead();
  const vli::Result<vli::Header> header = vli::ReadHeader(input.head());
  EXPECT_TRUE(header) << header.error().message;
  if (!header) return result;
  const std::optional<vli::EncodedData> data = input.ReadEncodedData(*header);
  if (data) {
    result.data_ok = true;
    result.size = data->size;
    result.significant.assign(data->significant.begin(), data->significant.end());
  }
  return result;
}

TEST(CompressedInput, CountsEveryByteAndKeepsTheSignificantOnes) {
  const vli::Result<vli::Header> header = vli::ReadHeader(kTable);
  ASSERT_TRUE(header);
  const size_t keep = header->MaxEncodedBytes() + 1;
  struct Case {
    const char* name;
    Bytes data;
    Bytes significant;
  };
  Bytes zeros_then_two(200000, 0);  // past the head and many reads
  zeros_then_two.push_back(1);
  zeros_then_two.push_back(2);
  Bytes long_data(150000, 0x42);
  for (const Case& c : {Case{"None", {}, {}}, Case{"LeadingZero", FromHex("00 02"), FromHex("02")},
                        Case{"ZerosInside", FromHex("00 05 00 0D"), FromHex("05 00 0D")},
                        Case{"LongZeros", zeros_then_two, FromHex("01 02")},
                        Case{"LongData", long_data, Bytes(keep, 0x42)}}) {
    SCOPED_TRACE(c.name);
    Bytes file = kTable;
    file.insert(file.end(), c.data.begin(), c.data.end());
    MemorySource source(file);
    const Read read = ReadFile(source);
    EXPECT_TRUE(read.head_ok);
    ASSERT_TRUE(read.data_ok);
    EXPECT_EQ(read.size, c.data.size());
    EXPECT_EQ(ToHex(read.significant), ToHex(c.significant));
    EXPECT_EQ(source.consumed(), file.size());
  }
}

TEST(CompressedInput, ReadErrorsAreReported) {
  {
    // Inside the encoded data: the table was read.
    Bytes file = kTable;
    file.push_back(0x01);
    MemorySource source(file, /*fail_at_end=*/true);
    const Read read = ReadFile(source);
    EXPECT_FALSE(read.head_ok);
    EXPECT_FALSE(read.data_ok);
  }
  {
    // After the head, in the streamed part.
    Bytes file = kTable;
    file.resize(vli::kMaxPackedTableBytes + 5000, 0);
    MemorySource source(file, /*fail_at_end=*/true);
    const Read read = ReadFile(source);
    EXPECT_TRUE(read.head_ok);
    EXPECT_FALSE(read.data_ok);
  }
}

// The decompressor keeps at most MaxEncodedBytes() + 1 significant bytes: an
// integer of that many bytes is refused by the library exactly as the whole
// integer would be, and one byte fewer is judged on its value.
TEST(CompressedInput, TheLargestIntegerLengthAndOneByteMore) {
  // a:6 b:5: C(11, 5) = 462 arrangements.
  const Bytes table = vli::PackTable(vli_test::SortedTableOf(vli_test::FromText("aaaaaabbbbb")));
  const vli::Result<vli::Header> header = vli::ReadHeader(table);
  ASSERT_TRUE(header) << header.error().message;
  const size_t most = header->MaxEncodedBytes();
  for (size_t length : {most, most + 1, most + 2, most + 100000}) {
    SCOPED_TRACE(length);
    Bytes file = table;
    file.push_back(0);  // a leading zero counts in the size only
    file.insert(file.end(), length, 0x01);
    MemorySource source(file);
    const Read read = ReadFile(source);
    ASSERT_TRUE(read.data_ok);
    EXPECT_EQ(read.size, length + 1);
    EXPECT_EQ(read.significant.size(), std::min(length, most + 1));
    const vli::Result<Bytes> restored =
        vli::DecodeData(*header, vli::EncodedData{read.size, read.significant});
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().code, vli::ErrorCode::kIntegerTooLarge);
    // The library on the whole file, with every byte in memory, agrees.
    const vli::Result<Bytes> whole = vli::Decompress(file);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().code, vli::ErrorCode::kIntegerTooLarge);
  }
  // At the largest length the bound lets through, the exact test decides:
  // 461 decodes, 462 is one past the table's last arrangement.
  for (const auto& [value, ok] : {std::pair{461, true}, std::pair{462, false}}) {
    Bytes file = table;
    file.insert(file.end(), most - 2, 0x00);
    file.push_back(static_cast<uint8_t>(value >> 8));
    file.push_back(static_cast<uint8_t>(value & 0xFF));
    const vli::Result<Bytes> restored = vli::Decompress(file);
    EXPECT_EQ(static_cast<bool>(restored), ok) << value;
  }
}

}  // namespace
