#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

Writer& Writer::Text(std::string_view text) {
  Target().append(text);
  MaybeFlush();
  return *this;
}

Writer& Writer::Char(char c) {
  Target().push_back(c);
  MaybeFlush();
  return *this;
}

Writer& Writer::Bytes(const std::uint8_t* data, std::size_t size) {
  Target().append(reinterpret_cast<const char*>(data), size);
  MaybeFlush();
  return *this;
}

Writer& Writer::Unsigned(std::uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return Text(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

Writer& Writer::Signed(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return Text(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

Writer& Writer::Float(double value) {
  char digits[64];
  int length = std::snprintf(digits, sizeof digits, "%g", value);
  return Text(std::string_view(digits, static_cast<size_t>(length)));
}

Writer& Writer::Big(mpz_srcptr value) {
  // mpz_sizeinbase may overstate the digit count by one; room for the sign
  // and the terminating NUL comes on top.
  std::string& target = Target();
  const std::size_t start = target.size();
  target.resize(start + mpz_sizeinbase(value, 10) + 2);
  mpz_get_str(target.data() + start, 10, value);
  target.resize(start + std::strlen(target.data() + start));
  MaybeFlush();
  return *this;
}

void Writer::Flush() {
  if (capture_ != nullptr) return;
  std::size_t done = fd_ < 0 || failure_ != 0 ? buffer_.size() : 0;
  while (done < buffer_.size()) {
    const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A closed or full console: the rest of the output is dropped.
      failure_ = errno;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  buffer_.clear();
}

int Console::Finish(int status) {
  out.Flush();
  if (out.failure() == 0) return status;
  Error(std::string("Error writing standard output: ") + std::strerror(out.failure()));
  return status == 0 ? 1 : status;
}
