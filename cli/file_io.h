// The programs' file layer: every call to the operating system the two
// programs make, in one place.
//
// Descriptors 0, 1 and 2 belong to the standard streams. A program that was
// started with one of them closed would otherwise open its input or output
// file on that number and write its trace into it, so every run begins with
// EnsureStandardDescriptors, and every file opened here is kept above 2.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. A
// descriptor that cannot be opened stays closed: writes to it fail, which the
// console reports, and no file opened here can take its number.
void EnsureStandardDescriptors();

// Returns the file's size in bytes, or nothing when the path cannot be opened,
// is not a regular file (a directory, a FIFO, a terminal: nothing with a size
// to take), or cannot be read in full. The bytes are read into `bytes` only
// when the size is at most `max_bytes`; a larger file is sized, not read, so a
// huge input costs no memory. On failure `bytes` is left as it was. The
// file's permission bits (its mode & 0777) go to `permissions` when given.
std::optional<std::uint64_t> LoadWholeFile(const std::string& path,
                                           std::vector<std::uint8_t>& bytes,
                                           std::uint64_t max_bytes,
                                           unsigned* permissions = nullptr);

// Why a file could not be written: while creating it or while writing it,
// with the errno (0 when the system gave none).
struct WriteFailure {
  bool creating = false;
  int error = 0;
};

// Creates or replaces `path` and writes `bytes` to it in full. The file gets
// the permission bits `permissions` (& 0777), those of the file its bytes
// come from, as gzip and xz give theirs, before any byte reaches it: a new
// file is created with them (less the umask) and then given them exactly; an
// existing regular file is given them before it is truncated. When they
// cannot be set on a file that would then be readable by anyone
// `permissions` does not allow (someone else's file, say), the file is left
// as it was and the failure is one of creating. A file that is not regular
// (a device such as /dev/full) keeps its own bits.
std::optional<WriteFailure> WriteWholeFile(const std::string& path,
                                           std::span<const std::uint8_t> bytes,
                                           unsigned permissions);

// Writes all of `bytes` to the descriptor, going on after interrupted and
// partial writes; 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes);

// "reason" for an errno, "" for 0.
std::string ErrorText(int error);

// Bytes read in pieces.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to into.size() bytes; returns how many, 0 at the end and nothing
  // on a read error.
  virtual std::optional<std::size_t> Read(std::span<std::uint8_t> into) = 0;
};

// A regular file read from start to end in pieces.
class InputFile final : public ByteSource {
 public:
  // Opens `path` for reading and returns its size; nothing when it cannot be
  // opened or is not a regular file (only a regular file has an end to read
  // to: a FIFO waits for a writer and a device such as /dev/zero never ends).
  std::optional<std::uint64_t> Open(const std::string& path);
  // The open file's permission bits (its mode & 0777).
  unsigned permissions() const { return permissions_; }
  ~InputFile();
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::optional<std::size_t> Read(std::span<std::uint8_t> into) override;

 private:
  int fd_ = -1;
  unsigned permissions_ = 0;
};
