/*
 * Writes and reads the bit-packed frequency table. The writer walks the sorted table from entry
 * 255 down twice, first for the counts as bit fields, then for the symbols as whole bytes. The
 * reader repeats both walks and derives each width from the count before it, so the two functions
 * must change together.
 */
#include "block/packed_table.h"

#include <algorithm>
#include <bit>

namespace vli {
namespace {

constexpr unsigned kHeaderBits = 6;
// Counts of 2^56 or more do not fit beside the symbol byte of an entry.
constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 56;

unsigned BitLength(std::uint64_t value) { return static_cast<unsigned>(std::bit_width(value)); }

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out), start_(out.size()) {}

  // Bits of `value` above `width` are dropped, and a width of 0 writes nothing.
  void Put(std::uint64_t value, unsigned width) {
    for (unsigned bit = 0; bit < width; ++bit) {
      current_ |= static_cast<std::uint8_t>(((value >> bit) & 1) << filled_);
      if (++filled_ == 8) Emit();
    }
  }
  void PadToByte() {
    if (filled_ != 0) Emit();
  }
  void PutByte(std::uint8_t byte) { out_.push_back(byte); }
  std::uint64_t written() const { return out_.size() - start_; }

 private:
  void Emit() {
    PutByte(current_);
    current_ = 0;
    filled_ = 0;
  }

  Bytes& out_;
  std::size_t start_;
  std::uint8_t current_ = 0;
  unsigned filled_ = 0;
};

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

  // Reads `width` bits; false when the input ran out.
  bool Get(unsigned width, std::uint64_t& value) {
    value = 0;
    for (unsigned bit = 0; bit < width; ++bit) {
      if (left_ == 0 && !Refill()) return false;
      // The lowest unread bit is bit 8 - left_: bit 0 of a fresh byte, bit 7 when one is left.
      value |= static_cast<std::uint64_t>((current_ >> (8 - left_)) & 1) << bit;
      --left_;
    }
    return true;
  }
  // Skips the padding of a partly used byte.
  void DropPartialByte() { left_ = 0; }
  bool GetByte(std::uint8_t& byte) {
    if (read_ == in_.size()) return false;
    byte = in_[read_++];
    return true;
  }
  // Counts whole bytes taken, a partly used one included.
  std::uint64_t read() const { return read_; }

 private:
  bool Refill() {
    if (!GetByte(current_)) return false;
    left_ = 8;
    return true;
  }

  std::span<const std::uint8_t> in_;
  std::uint8_t current_ = 0;
  unsigned left_ = 0;
  std::size_t read_ = 0;
};

}  // namespace

std::uint64_t WritePackedTable(const FrequencyTable& table, Bytes& out) {
  BitWriter bits(out);
  // Counts 5, 2, 0 go out as header 3, then fields of 3, 3 and 2 bits: 14 bits, padded to 2 bytes,
  // and 2 symbol bytes follow.
  unsigned width = BitLength(CountOf(table[255]));
  bits.Put(width, kHeaderBits);
  for (int entry = 255; entry >= 0; --entry) {
    const std::uint64_t count = CountOf(table[entry]);
    bits.Put(count, width);
    // The zero is written before the loop stops, since it is what ends the reader's loop.
    if (count == 0) break;
    width = BitLength(count);
  }
  bits.PadToByte();
  for (int entry = 255; entry >= 0 && CountOf(table[entry]) != 0; --entry) {
    bits.PutByte(SymbolOf(table[entry]));
  }
  return bits.written();
}

std::optional<std::uint64_t> ReadPackedTable(std::span<const std::uint8_t> in,
                                             FrequencyTable& table) {
  BitReader bits(in);
  std::uint64_t width = 0;
  if (!bits.Get(kHeaderBits, width)) return std::nullopt;
  unsigned used = 0;
  for (int entry = 255; entry >= 0 && width != 0; --entry) {
    std::uint64_t count = 0;
    // The check comes before the shift below, which would push the high bits of a larger count out
    // of the entry; the first width can be up to 63.
    if (!bits.Get(static_cast<unsigned>(width), count) || count >= kCountLimit) {
      return std::nullopt;
    }
    table[entry] += count << 8;
    if (count == 0) break;
    ++used;
    width = BitLength(count);
  }
  // Symbols start on a byte boundary, so the rest of the last count byte is padding.
  bits.DropPartialByte();

  std::array<bool, 256> listed{};
  for (unsigned i = 0; i < used; ++i) {
    std::uint8_t symbol = 0;
    if (!bits.GetByte(symbol)) return std::nullopt;
    // Replaces the low byte only; the count read above stays.
    table[255 - i] = (table[255 - i] & ~FrequencyEntry{0xFF}) | symbol;
    listed[symbol] = true;
  }
  // The absent byte values take entries 0, 1, ... in ascending order. A damaged
  // list that repeats a symbol leaves more unlisted values than free entries;
  // the walk stops at the last free entry.
  unsigned next_entry = 0;
  for (unsigned value = 0; value < 256 && next_entry < 256 - used; ++value) {
    if (!listed[value]) table[next_entry++] |= value;
  }
  return bits.read();
}

}  // namespace vli
