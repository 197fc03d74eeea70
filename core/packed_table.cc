/*
 * Stores a sorted table as a 6-bit width, the counts from largest to smallest, padding to a byte
 * boundary, then one symbol byte per non-zero count. Each count is written in the bit length of
 * the one before it, which is enough because counts never rise on the way down from entry 255. The
 * reader derives each width from the count it has just decoded, so both directions must walk the
 * entries in the same order.
 */
#include "packed_table.h"

#include <algorithm>
#include <bit>

namespace {

constexpr unsigned kHeaderBits = 6;
// Counts of 2^56 or more do not fit beside the symbol byte of an entry.
constexpr uint64_t kCountLimit = uint64_t{1} << 56;

unsigned BitLength(uint64_t value) { return static_cast<unsigned>(std::bit_width(value)); }

class BitWriter {
 public:
  explicit BitWriter(std::ostream& out) : out_(out) {}

  void Put(uint64_t value, unsigned width) {
    for (unsigned bit = 0; bit < width; ++bit) {
      // Bits fill a byte from its least significant end: 5 in width 3, put first, leaves 0x05.
      current_ |= static_cast<uint8_t>(((value >> bit) & 1) << filled_);
      if (++filled_ == 8) Emit();
    }
  }
  void PadToByte() {
    if (filled_ != 0) Emit();
  }
  void PutByte(uint8_t byte) {
    out_.put(static_cast<char>(byte));
    ++written_;
  }
  uint64_t written() const { return written_; }

 private:
  void Emit() {
    PutByte(current_);
    current_ = 0;
    filled_ = 0;
  }

  std::ostream& out_;
  uint8_t current_ = 0;
  unsigned filled_ = 0;
  uint64_t written_ = 0;
};

class BitReader {
 public:
  explicit BitReader(std::istream& in) : in_(in) {}

  // Reads `width` bits; false when the stream ran out.
  bool Get(unsigned width, uint64_t& value) {
    value = 0;
    for (unsigned bit = 0; bit < width; ++bit) {
      if (left_ == 0 && !Refill()) return false;
      // With left_ bits unread, the next one has index 8 - left_, matching the order of Put.
      value |= static_cast<uint64_t>((current_ >> (8 - left_)) & 1) << bit;
      --left_;
    }
    return true;
  }
  // Skips the padding of a partly used byte.
  void DropPartialByte() { left_ = 0; }
  bool GetByte(uint8_t& byte) {
    int c = in_.get();
    if (c == std::char_traits<char>::eof()) return false;
    ++read_;
    byte = static_cast<uint8_t>(c);
    return true;
  }
  uint64_t read() const { return read_; }

 private:
  bool Refill() {
    if (!GetByte(current_)) return false;
    left_ = 8;
    return true;
  }

  std::istream& in_;
  uint8_t current_ = 0;
  unsigned left_ = 0;
  uint64_t read_ = 0;
};

}  // namespace

uint64_t WritePackedTable(const FrequencyTable& table, std::ostream& out) {
  BitWriter bits(out);
  unsigned width = BitLength(CountOf(table[255]));
  bits.Put(width, kHeaderBits);
  for (int entry = 255; entry >= 0; --entry) {
    const uint64_t count = CountOf(table[entry]);
    bits.Put(count, width);
    // The zero is written before stopping and ends the list; counts 5, 2, 0 take widths 3, 3, 2. A
    // table with all 256 symbols present has no terminator.
    if (count == 0) break;
    width = BitLength(count);
  }
  bits.PadToByte();
  for (int entry = 255; entry >= 0 && CountOf(table[entry]) != 0; --entry) {
    bits.PutByte(SymbolOf(table[entry]));
  }
  return bits.written();
}

// Failure shows only in the stream's failbit; the bytes consumed are returned either way.
uint64_t ReadPackedTable(FrequencyTable& table, std::istream& in) {
  BitReader bits(in);
  uint64_t width = 0;
  if (!bits.Get(kHeaderBits, width)) {
    in.setstate(std::ios::failbit);
    return bits.read();
  }
  unsigned used = 0;
  for (int entry = 255; entry >= 0 && width != 0; --entry) {
    uint64_t count = 0;
    if (!bits.Get(static_cast<unsigned>(width), count)) {
      in.setstate(std::ios::failbit);
      return bits.read();
    }
    if (count >= kCountLimit) {
      in.setstate(std::ios::failbit);
      return bits.read();
    }
    // Adds to the entry, so the caller must pass a zeroed table.
    table[entry] += count << 8;
    if (count == 0) break;
    ++used;
    width = BitLength(count);
  }
  bits.DropPartialByte();

  std::array<bool, 256> listed{};
  for (unsigned i = 0; i < used; ++i) {
    uint8_t symbol = 0;
    if (!bits.GetByte(symbol)) {
      in.setstate(std::ios::failbit);
      return bits.read();
    }
    // Symbols arrive in the order of the counts, largest first, so byte i belongs to entry 255 -
    // i.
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
