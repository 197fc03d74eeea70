// The programs' file layer: every call to the operating system that
// compressor and decompressor make, in one place, and what vli's own file
// layer (cli/vli/vlz_file_io.h, cli/vli/signals.h) shares with them: the owner of a
// descriptor, the opening above the standard descriptors, the permission
// policy, the writing and the error texts. Outside those three files no
// program calls the operating system (the console's writer, cli/printer.cc,
// writes through WriteAll).
//
// Descriptors 0, 1 and 2 belong to the standard streams. A program that was
// started with one of them closed would otherwise open its input or output
// file on that number and write its trace into it, so every run begins with
// EnsureStandardDescriptors, and every file opened here is kept above 2.
#pragma once

#include <sys/types.h>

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

// A descriptor closed on every path. Only numbers above 2 are closed: the
// standard descriptors are lent to it, never owned (every file opened here
// lands above them, see OpenAboveStandard).
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if owned) and takes `fd`.
  void Reset(int fd = -1);
  // Closes it and returns the errno of close(2), 0 when none: a file's last
  // write error can surface only there.
  int Close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC whose result is never a standard descriptor: one
// that lands on 0, 1 or 2 (only possible when that number could not be given
// /dev/null) is moved above them. -1 with errno set on failure.
int OpenAboveStandard(const char* path, int flags, mode_t mode = 0);

// The one permission policy of the three programs: gives the open file `fd`
// the permission bits `wanted` (& 0777). Bits that cannot be set (a file of
// another owner, a file system without them) are a failure only when the
// file's present bits let someone read whom `wanted` does not: 0, or that
// errno. A file that is not regular (a device) keeps its bits.
int SetPermissions(int fd, mode_t wanted);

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
// as it was and the failure is one of creating (SetPermissions). A file that
// is not regular (a device such as /dev/full) keeps its own bits. A regular
// file whose writing fails once it was emptied is removed: no output is ever
// left partial.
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
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::optional<std::size_t> Read(std::span<std::uint8_t> into) override;

 private:
  FileDescriptor file_;
  unsigned permissions_ = 0;
};
