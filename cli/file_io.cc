#include "cli/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Gives the open file `fd` the permission bits `wanted` and then empties it;
// 0, or the errno that makes it a failure of creating. Only a regular file is
// emptied: a device or a FIFO cannot be truncated.
int TakePermissionsAndTruncate(int fd, mode_t wanted, bool& regular) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  regular = S_ISREG(status.st_mode);
  if (!regular) return 0;
  if (const int error = SetPermissions(fd, wanted); error != 0) return error;
  return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

}  // namespace

void FileDescriptor::Reset(int fd) {
  if (fd_ > STDERR_FILENO) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::Close() {
  const int fd = release();
  if (fd <= STDERR_FILENO) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

int OpenAboveStandard(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

int SetPermissions(int fd, mode_t wanted) {
  wanted &= 0777;
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return 0;
  const mode_t current = status.st_mode & 0777;
  if (current == wanted || ::fchmod(fd, wanted) == 0) return 0;
  // Bits that cannot be set are a failure only when they let more people
  // read than `wanted` does.
  const int error = errno;
  return (current & ~wanted & 0444) != 0 ? error : 0;
}

void EnsureStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, since the ones below are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::optional<std::uint64_t> LoadWholeFile(const std::string& path,
                                           std::vector<std::uint8_t>& bytes,
                                           std::uint64_t max_bytes, unsigned* permissions) {
  InputFile file;
  const std::optional<std::uint64_t> size = file.Open(path);
  if (size && permissions != nullptr) *permissions = file.permissions();
  if (!size || *size > max_bytes) return size;

  std::vector<std::uint8_t> contents(*size);
  std::size_t done = 0;
  while (done < contents.size()) {
    const std::optional<std::size_t> got = file.Read(std::span(contents).subspan(done));
    if (!got || *got == 0) return std::nullopt;  // a read error, or the file shrank
    done += *got;
  }
  bytes = std::move(contents);
  return size;
}

std::optional<WriteFailure> WriteWholeFile(const std::string& path,
                                           std::span<const std::uint8_t> bytes,
                                           unsigned permissions) {
  // No O_TRUNC: an existing file is emptied only once its bits are right.
  const mode_t wanted = permissions & 0777;
  FileDescriptor file(OpenAboveStandard(path.c_str(), O_WRONLY | O_CREAT, wanted));
  if (file.get() < 0) return WriteFailure{true, errno};
  bool regular = false;
  if (const int error = TakePermissionsAndTruncate(file.get(), wanted, regular); error != 0) {
    return WriteFailure{true, error};
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  int error = WriteAll(file.get(), text);
  if (error == 0) error = file.Close();
  if (error == 0) return std::nullopt;
  // Emptied and then written in part: the file holds neither its old bytes
  // nor the new ones, and goes.
  if (regular) ::unlink(path.c_str());
  return WriteFailure{false, error};
}

int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

std::string ErrorText(int error) { return error == 0 ? "" : std::strerror(error); }

std::optional<std::uint64_t> InputFile::Open(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it has no
  // effect on the reads of a regular file.
  FileDescriptor file(OpenAboveStandard(path.c_str(), O_RDONLY | O_NONBLOCK));
  struct stat status;
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  file_ = std::move(file);
  permissions_ = status.st_mode & 0777;
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::size_t> InputFile::Read(std::span<std::uint8_t> into) {
  while (true) {
    const ssize_t got = ::read(file_.get(), into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}
