// Bits written most significant first into bytes, and read back with every
// read checked against the end.
//
// Facts
//
//  1. A field of w bits holds 0 .. 2^w - 1; FieldBits(r) = ceil(log2 r) bits
//     hold every value below a range r >= 1 (none for r = 1), so a value
//     known to lie below r is written in FieldBits(r) bits and a value read
//     back at or above r is a damaged stream, refused by its reader.
//  2. Elias gamma: v >= 1 is floor(log2 v) ones, a zero, then the bits of v
//     below its leading one; each v has one code and the code is prefix-free.
//     The reader refuses exponents above 63 before shifting by them.
//  3. The writer pads the last byte with zeros; a reader checks the padding
//     with PaddingIsZero, so every stream has one byte form.
#pragma once

#include <gmp.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vli/vli.h"

namespace vli {

inline unsigned FieldBits(std::uint64_t range) {
  return range <= 1 ? 0 : static_cast<unsigned>(std::bit_width(range - 1));
}

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}

  void Bit(unsigned bit) {
    if (used_ == 0) out_.push_back(0);
    if (bit != 0) out_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) & 7;
  }
  void Field(std::uint64_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) Bit((value >> i) & 1);
  }
  void Gamma(std::uint64_t value) {  // value >= 1
    const unsigned e = static_cast<unsigned>(std::bit_width(value)) - 1;
    for (unsigned i = 0; i < e; ++i) Bit(1);
    Bit(0);
    Field(value, e);
  }
  // The `bits` low bits of `value`, most significant first.
  // value < 2^bits.
  void Integer(mpz_srcptr value, std::uint64_t bits) {
    if (bits == 0) return;
    const std::uint64_t bytes = (bits + 7) / 8;
    buffer_.assign(bytes, 0);
    std::size_t count = 0;
    const std::size_t size = (mpz_sizeinbase(value, 2) + 7) / 8;
    if (mpz_sgn(value) != 0) mpz_export(buffer_.data() + (bytes - size), &count, 1, 1, 1, 0, value);
    // The first byte's low bits one by one, then whole bytes shifted into
    // place: the same bits as one Bit call each.
    const unsigned head = static_cast<unsigned>(bits - 8 * (bytes - 1));
    Field(buffer_[0], head);
    for (std::uint64_t i = 1; i < bytes; ++i) {
      const std::uint8_t byte = buffer_[i];
      if (used_ == 0) {
        out_.push_back(byte);
      } else {
        out_.back() |= static_cast<std::uint8_t>(byte >> used_);
        out_.push_back(static_cast<std::uint8_t>(byte << (8 - used_)));
      }
    }
  }

 private:
  Bytes& out_;
  unsigned used_ = 0;  // bits of out_.back() written
  Bytes buffer_;
};

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

  std::uint64_t Left() const { return 8 * in_.size() - position_; }
  // Moves on by `bits` <= Left() bits.
  void Skip(std::uint64_t bits) { position_ += bits; }
  std::uint64_t Position() const { return position_; }
  bool Bit(unsigned& bit) {
    if (position_ >= 8 * in_.size()) return false;
    bit = (in_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
    ++position_;
    return true;
  }
  bool Field(unsigned bits, std::uint64_t& value) {
    if (bits > Left()) return false;
    value = 0;
    for (unsigned i = 0; i < bits; ++i) {
      unsigned b = 0;
      Bit(b);
      value = (value << 1) | b;
    }
    return true;
  }
  bool Gamma(std::uint64_t& value) {
    unsigned e = 0;
    for (;;) {
      unsigned b = 0;
      if (!Bit(b)) return false;
      if (b == 0) break;
      if (++e > 63) return false;
    }
    std::uint64_t low = 0;
    if (!Field(e, low)) return false;
    value = (std::uint64_t{1} << e) | low;
    return true;
  }
  // value := the next `bits` bits, most significant first.
  bool Integer(std::uint64_t bits, mpz_ptr value) {
    if (bits > Left()) return false;
    const std::uint64_t bytes = (bits + 7) / 8;
    buffer_.assign(bytes, 0);
    for (std::uint64_t p = 8 * bytes - bits; p < 8 * bytes; ++p) {
      unsigned b = 0;
      Bit(b);
      if (b != 0) buffer_[p >> 3] |= static_cast<std::uint8_t>(0x80u >> (p & 7));
    }
    mpz_import(value, bytes, 1, 1, 1, 0, buffer_.data());
    return true;
  }
  bool PaddingIsZero() const {
    if (Left() >= 8) return false;
    for (std::uint64_t p = position_; p < 8 * in_.size(); ++p)
      if ((in_[p >> 3] >> (7 - (p & 7))) & 1) return false;
    return true;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::uint64_t position_ = 0;
  Bytes buffer_;
};

}  // namespace vli
