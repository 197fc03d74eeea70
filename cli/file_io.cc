#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A descriptor that is closed on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// open(2) whose result is never a standard descriptor: one that lands on 0,
// 1 or 2 (only possible when that number could not be given /dev/null) is
// moved above them.
int OpenAboveStandard(const char* path, int flags, mode_t mode = 0) {
  int fd = ::open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// Gives the open file `fd` the permission bits `wanted` and then empties it;
// 0, or the errno that makes it a failure of creating. Only a regular file is
// touched: a device or a FIFO keeps its bits and cannot be truncated.
int TakePermissionsAndTruncate(int fd, mode_t wanted) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return 0;
  const mode_t current = status.st_mode & 0777;
  if (current != wanted && ::fchmod(fd, wanted) != 0) {
    // Bits that cannot be set (a file of another owner, a file system
    // without them) are a failure only when they let more people read.
    const int error = errno;
    if ((current & ~wanted & 0444) != 0) return error;
  }
  return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

}  // namespace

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
  if (const int error = TakePermissionsAndTruncate(file.get(), wanted); error != 0) {
    return WriteFailure{true, error};
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const int error = WriteAll(file.get(), text); error != 0) return WriteFailure{false, error};
  if (::close(file.release()) != 0) return WriteFailure{false, errno};
  return std::nullopt;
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
  fd_ = file.release();
  permissions_ = status.st_mode & 0777;
  return static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> InputFile::Read(std::span<std::uint8_t> into) {
  while (true) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}
