/*
 * Turns a byte source into a head, from which a caller can parse the table, and a running record
 * of the encoded data behind it. ReadHead has to run first, since ReadEncodedData starts in head_
 * just past the table. Both the rest of the head and later chunks go through Take, which
 * accumulates into size_ and significant_.
 */
#include "compressed_input.h"

#include <algorithm>

namespace {
constexpr std::size_t kChunkBytes = 1 << 16;
}

bool CompressedInput::ReadHead() {
  head_.resize(vli::kMaxPackedTableBytes);
  std::size_t got = 0;
  while (got < head_.size()) {
    const std::optional<std::size_t> read = file_.Read(std::span(head_).subspan(got));
    if (!read) {
      head_failed_ = true;
      break;
    }
    if (*read == 0) break;
    got += *read;
  }
  head_.resize(got);
  return !head_failed_;
}

// Counts `bytes` into the section and keeps their significant part, up to
// `keep` bytes in all.
void CompressedInput::Take(std::span<const std::uint8_t> bytes, std::uint64_t keep) {
  size_ += bytes.size();
  // Zeros are dropped only until the first significant byte is kept; later ones are digits of the
  // integer.
  if (significant_.empty()) bytes = vli::SkipLeadingZeros(bytes).significant;
  // Cannot wrap while `keep` stays the same between calls, because `taken` never exceeds `room`.
  const std::size_t room = static_cast<std::size_t>(keep - significant_.size());
  const std::size_t taken = std::min(room, bytes.size());
  significant_.insert(significant_.end(), bytes.begin(), bytes.begin() + taken);
}

std::optional<vli::EncodedData> CompressedInput::ReadEncodedData(const vli::Header& header) {
  const std::uint64_t keep = header.MaxEncodedBytes() + 1;
  Take(std::span(head_).subspan(header.table_bytes), keep);
  if (head_failed_) return std::nullopt;
  // A shorter head means ReadHead already met the end of the file.
  if (head_.size() == vli::kMaxPackedTableBytes) {
    vli::Bytes chunk(kChunkBytes);
    while (true) {
      const std::optional<std::size_t> read = file_.Read(chunk);
      if (!read) return std::nullopt;
      if (*read == 0) break;
      Take(std::span(chunk).first(*read), keep);
    }
  }
  return vli::EncodedData{size_, significant_};
}
