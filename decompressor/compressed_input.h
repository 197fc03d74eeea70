// Reading a compressed file as a stream, in bounded memory.
//
// The packed table is read first (it is never longer than
// vli::kMaxPackedTableBytes); the encoded data after it are then streamed:
// every byte is counted, leading zero bytes are dropped (they change
// nothing), and of the significant bytes only as many are kept as the table
// can need, plus one to tell that an integer is too large. A file of any
// length therefore costs memory bounded by its table, and time in proportion
// to its length.
#pragma once

#include <cstdint>
#include <optional>

#include "file_io.h"
#include "vli/vli.h"

class CompressedInput {
 public:
  explicit CompressedInput(ByteSource& file) : file_(file) {}

  // The head of the file, up to the longest table; false on a read error
  // (what was read before it is kept, and may hold the whole table).
  bool ReadHead();
  const vli::Bytes& head() const { return head_; }

  // The encoded data after a table of `header`: the rest of the head and the
  // rest of the file. Nothing on a read error.
  std::optional<vli::EncodedData> ReadEncodedData(const vli::Header& header);

 private:
  void Take(std::span<const std::uint8_t> bytes, std::uint64_t keep);

  ByteSource& file_;
  bool head_failed_ = false;
  vli::Bytes head_;
  std::uint64_t size_ = 0;
  vli::Bytes significant_;
};
