// vli's file layer, as xz keeps its own: the standard streams, the input
// opened under the link policy, the output created, given the input's
// attributes and synced, and the input removed. Every call vli makes to the
// operating system is here, in cli/vli/signals.cc or in the layer it shares with
// compressor and decompressor (cli/file_io.h); the rest of vli reads and
// writes through these functions.
//
// Fact 1 (no wider access, at any instant). The output is created 0600 with
// O_EXCL, so that nobody else can open it while it is being written. Owner
// and group are copied before the mode (fchown may clear bits; a group not
// yet set would let the wrong group read): the owner where permitted (only
// root may give a file away), the group where the user belongs to it. When
// the group cannot be kept, the group's and others' bits are dropped: the
// file stays with the directory's or the user's group, which was never meant
// to read it. Limit: ACLs and extended attributes are not copied.
//
// Fact 2 (an input goes only when its output is durable and it is the file
// read). Before the input is removed, the output is synced, closed without
// error, and its directory synced, so that a crash afterwards finds the
// output's name and bytes on disk. The name to remove must still refer to
// the file that was opened: the device and inode of lstat(name) now are
// those the name had when it was opened (for a name that was not a link,
// those of the open descriptor too); otherwise something else was moved
// into its place, which stays ("File seems to have been moved, not
// removing", as xz says). Limit: a rename between that lstat and unlink(2)
// is not seen; no system call removes a name only if it holds a given inode.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/file_io.h"

namespace vli_program {

// What the standard descriptors were when vli started. A closed one is given
// /dev/null, so that no file opened later takes its number.
struct StandardStreams {
  bool in_closed = false, out_closed = false;
  bool in_terminal = false, out_terminal = false, err_terminal = false;
};
StandardStreams InspectStandardStreams();

// An input: the descriptor (standard input's is lent, not owned), what
// fstat(2) said of it, and the identity its name had when it was opened.
struct Input {
  FileDescriptor file;
  struct stat status {};
  dev_t name_device = 0;
  ino_t name_inode = 0;
  bool regular() const { return S_ISREG(status.st_mode); }
};

// Opens `name`. With `refuse_links`, a symbolic link or a file of several
// hard links is refused (its output would hold a target's data under the
// link's name, or the data would stay under the other names); with
// `regular_only` anything but a regular file is. The reason on failure
// ("Is a directory, skipping", "No such file or directory", ...).
std::optional<std::string> OpenInput(const std::string& name, bool refuse_links, bool regular_only,
                                     Input& input);
// Standard input, lent.
Input StandardInput();

// Reads up to into.size() bytes, going on after EINTR: 0, or the errno.
int ReadSome(int fd, std::span<std::uint8_t> into, std::size_t& got);
// Back to the start of a regular file: 0, or the errno.
int Rewind(int fd);

// The output file being written: removed on every path (this object's end,
// a cleanup signal) until Finish has kept it.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `name` 0600 with O_EXCL (Fact 1), watched from the same
  // instant. An existing name is refused, or removed first with `replace`
  // (-f). The reason on failure.
  std::optional<std::string> Create(const std::string& name, bool replace);
  int fd() const { return file_.get(); }

  // The input's owner, group, mode and times (Fact 1); with `durable` the
  // file and its directory synced (Fact 2); then closed and kept. The
  // reason on failure (the file is then removed).
  std::optional<std::string> Finish(const struct stat& from, bool durable);

 private:
  std::string name_;
  FileDescriptor file_;
  bool created_ = false;
};

// Fact 3 (sparse output reads back the same bytes). SparseWriter skips
// each aligned 4 KiB piece of zeros with lseek(2) instead of writing it, and
// at the end sets the size with ftruncate(2) when the output ends in such a
// hole. Proof: a hole reads as zeros (POSIX lseek), and every byte not
// skipped is written at its own offset; ftruncate to the final offset makes
// the hole at the end part of the file. It is used only where the bytes
// skipped are beyond the file's end when it starts, so no older byte shows
// through a hole: a file vli created (empty), or standard output when it is
// a regular file, not in append mode, positioned at its end
// (SparseCapableOutput), as xz decides. Limit: a file system without holes
// stores the zeros, as if written.
class SparseWriter {
 public:
  SparseWriter(int fd, bool sparse) : fd_(fd), sparse_(sparse) {}
  // 0, or the errno.
  int Write(std::string_view bytes);
  // The size set over a hole at the end: 0, or the errno.
  int Finish();

 private:
  int fd_;
  bool sparse_;
  std::uint64_t at_ = 0;       // bytes of output so far, skipped ones included
  std::uint64_t pending_ = 0;  // zeros skipped and not yet sought over
};
// Whether `fd` (standard output) is a regular file, not in append mode, and
// at its end (Fact 3).
bool SparseCapableOutput(int fd);

// Removes the input `name` once it is checked to be the file read (Fact
// 2). The reason on failure.
std::optional<std::string> RemoveInput(const std::string& name, const Input& input);

}  // namespace vli_program
