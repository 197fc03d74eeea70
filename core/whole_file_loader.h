// Reads one whole regular file into memory, unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Returns the file's size in bytes, or nothing when the path cannot be opened,
// is not a regular file (a directory, a FIFO, a terminal: nothing with a size
// to take), or cannot be read in full. The bytes are read into `bytes` only
// when the size is at most `max_bytes`; a larger file is sized, not read, so a
// huge input costs no memory. On failure `bytes` is left as it was.
std::optional<uint64_t> LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                                      uint64_t max_bytes);
