/*
 * Opens, creates, finishes and removes the files of a run, and writes output with holes for zeros.
 * An output passes from OutputFile::Create through the writes to OutputFile::Finish; until that
 * succeeds, the destructor or the signal handler removes it. RemoveInput belongs after a durable
 * Finish and relies on the identity OpenInput stored. Failures come back as an errno or as a
 * message, with 0 or nullopt for success.
 */
#include "vlz_file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "signals.h"

namespace vli_program {

namespace {

// fsync(2) of the directory holding `name`. A file system that cannot sync
// a directory (EINVAL) has nothing more to make durable.
int SyncDirectoryOf(const std::string& name) {
  // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : name.substr(0, slash);
  FileDescriptor file(OpenAboveStandard(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY));
  if (file.get() < 0) return errno;
  if (::fsync(file.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace

StandardStreams InspectStandardStreams() {
  StandardStreams s;
  // Asked before EnsureStandardDescriptors fills the closed numbers, after which they would look
  // open.
  s.in_closed = ::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF;
  s.out_closed = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
  EnsureStandardDescriptors();
  s.in_terminal = !s.in_closed && ::isatty(STDIN_FILENO) == 1;
  s.out_terminal = !s.out_closed && ::isatty(STDOUT_FILENO) == 1;
  s.err_terminal = ::isatty(STDERR_FILENO) == 1;
  return s;
}

std::optional<std::string> OpenInput(const std::string& name, bool refuse_links, bool regular_only,
                                     Input& input) {
  if (name.empty()) return "Empty filename, skipping";
  struct stat link_status {};
  // A failed lstat is not reported here: the open below fails for the same name and gives the
  // reason.
  const bool named = ::lstat(name.c_str(), &link_status) == 0;
  if (refuse_links && named && S_ISLNK(link_status.st_mode)) {
    return "Is a symbolic link, skipping";
  }
  // O_NONBLOCK: opening a FIFO does not wait for a writer (cleared below).
  // O_NOFOLLOW: a link put in the name's place since lstat is not opened.
  input.file.Reset(OpenAboveStandard(
      name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | (refuse_links ? O_NOFOLLOW : 0)));
  if (input.file.get() < 0) return ErrorText(errno);
  if (::fstat(input.file.get(), &input.status) != 0) return ErrorText(errno);
  if (S_ISDIR(input.status.st_mode)) return ErrorText(EISDIR) + ", skipping";
  if (regular_only && !input.regular()) return "not a regular file, skipping";
  // The count of the file opened, not of whatever the name held before.
  if (refuse_links && input.status.st_nlink > 1) {
    return "Input file has more than one hard link, skipping";
  }
  // The name's identity for RemoveInput: the link's own when it was one
  // (-f removes the link, never its target), the open file's otherwise.
  const bool link = named && S_ISLNK(link_status.st_mode);
  input.name_device = link ? link_status.st_dev : input.status.st_dev;
  input.name_inode = link ? link_status.st_ino : input.status.st_ino;
  // Left non-blocking, a FIFO with no data ready would fail with EAGAIN, which ReadSome returns as
  // an error.
  const int flags = ::fcntl(input.file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(input.file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return std::nullopt;
}

Input StandardInput() {
  Input input;
  input.file.Reset(STDIN_FILENO);
  ::fstat(STDIN_FILENO, &input.status);
  return input;
}

// On success `got` is 0 only at the end of the input, given a non-empty buffer; on an error it is
// left as it was.
int ReadSome(int fd, std::span<std::uint8_t> into, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int Rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno; }

std::optional<std::string> OutputFile::Create(const std::string& name, bool replace) {
  struct stat existing {};
  if (::lstat(name.c_str(), &existing) == 0) {
    if (!replace) return "already exists; -f overwrites it";
    if (S_ISDIR(existing.st_mode)) return ErrorText(EISDIR);
    if (::unlink(name.c_str()) != 0) return ErrorText(errno);
  }
  // Blocked from before the open until the path is watched: a signal between the two would leave a
  // file the handler does not know of.
  const SignalsBlocked blocked;
  file_.Reset(
      OpenAboveStandard(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, S_IRUSR | S_IWUSR));
  if (file_.get() < 0) return ErrorText(errno);
  name_ = name;
  created_ = true;
  WatchOutput(name);
  return std::nullopt;
}

std::optional<std::string> OutputFile::Finish(const struct stat& from, bool durable) {
  const int fd = file_.get();
  // Set-user-ID, set-group-ID and sticky bits are not carried over.
  mode_t mode = from.st_mode & 0777;
  // Fact 1: owner and group first. Only root can give the file away; a
  // failure there is expected and harmless (the file stays the user's).
  if (::fchown(fd, from.st_uid, from.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
    // For example, 0640 becomes 0600.
    mode &= S_IRWXU;
  }
  if (const int error = SetPermissions(fd, mode); error != 0) return ErrorText(error);
  // The times follow the last write, which would otherwise move the modification time on.
  const timespec times[2] = {from.st_atim, from.st_mtim};
  if (::futimens(fd, times) != 0) return ErrorText(errno);
  if (durable && ::fsync(fd) != 0) return ErrorText(errno);
  if (const int error = file_.Close(); error != 0) return ErrorText(error);
  if (durable) {
    if (const int error = SyncDirectoryOf(name_); error != 0) return ErrorText(error);
  }
  // Each return above leaves created_ true, so the destructor removes the file. From here it is
  // kept, and flag and watched path change together under the block.
  const SignalsBlocked blocked;
  created_ = false;
  ForgetOutput();
  return std::nullopt;
}

OutputFile::~OutputFile() {
  if (!created_) return;
  file_.Reset();
  // Blocked across both steps, so that the handler cannot unlink the name again once it is free
  // for another file.
  const SignalsBlocked blocked;
  ::unlink(name_.c_str());
  ForgetOutput();
}

// Pieces are aligned to at_, counted from this writer's first byte, not to the file's own offset.
// The descriptor stands pending_ bytes behind at_ until the next data or Finish. With at_ at 100
// and 10000 zeros, 3996 are written to reach 4096, 4096 are skipped, and the last 1908, less than
// a piece, are written after the seek.
int SparseWriter::Write(std::string_view bytes) {
  if (!sparse_) {
    at_ += bytes.size();
    return WriteAll(fd_, bytes);
  }
  constexpr std::uint64_t kPiece = 4096;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The data up to the next piece of zeros is written in one call.
    std::size_t begin = i, end = i;
    for (;;) {
      const std::size_t n =
          std::min<std::size_t>(bytes.size() - end, kPiece - (at_ + (end - begin)) % kPiece);
      if (n == 0) break;
      const char* p = bytes.data() + end;
      // With the first byte zero and each byte equal to the next, all are zero.
      const bool zeros = n == kPiece && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
      if (zeros) break;
      end += n;
    }
    if (end > begin) {
      // The seek waits for data to follow, so a run of skipped pieces, even over several calls,
      // costs one lseek.
      if (pending_ != 0) {
        if (::lseek(fd_, static_cast<off_t>(pending_), SEEK_CUR) < 0) return errno;
        pending_ = 0;
      }
      if (const int error = WriteAll(fd_, bytes.substr(begin, end - begin)); error != 0) {
        return error;
      }
      at_ += end - begin;
    }
    i = end;
    // A whole aligned piece of zeros: skipped.
    while (bytes.size() - i >= kPiece && at_ % kPiece == 0) {
      const char* p = bytes.data() + i;
      if (p[0] != 0 || std::memcmp(p, p + 1, kPiece - 1) != 0) break;
      pending_ += kPiece;
      at_ += kPiece;
      i += kPiece;
    }
  }
  return 0;
}

int SparseWriter::Finish() {
  if (pending_ == 0) return 0;
  // lseek returns the offset in the file, so the size is right even when writing began at its old
  // end: 8192 zeros after 500 bytes give 8692.
  const off_t end = ::lseek(fd_, static_cast<off_t>(pending_), SEEK_CUR);
  if (end < 0) return errno;
  pending_ = 0;
  while (::ftruncate(fd_, end) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool SparseCapableOutput(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  // In append mode each write goes to the file's end whatever the seek, so the holes would be
  // lost.
  if (flags < 0 || (flags & O_APPEND) != 0) return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at >= 0 && at == status.st_size;
}

std::optional<std::string> RemoveInput(const std::string& name, const Input& input) {
  struct stat now {};
  if (::lstat(name.c_str(), &now) != 0 || now.st_dev != input.name_device ||
      now.st_ino != input.name_inode) {
    return "File seems to have been moved, not removing";
  }
  if (::unlink(name.c_str()) != 0) return "Cannot remove: " + ErrorText(errno);
  return std::nullopt;
}

}  // namespace vli_program
