#include "whole_file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<uint64_t> LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                                      uint64_t max_bytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it has no
  // effect on the reads of a regular file.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat status;
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size > max_bytes) return size;

  std::vector<uint8_t> contents(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(file.get(), contents.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // a read error, or the file shrank
    done += static_cast<size_t>(got);
  }
  bytes = std::move(contents);
  return size;
}
