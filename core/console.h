// Buffered console output with the ordering guarantees of the trace.
//
// The trace is specified as if every line were flushed as it ends. A Writer
// buffers instead, which changes nothing a reader can see as long as
//   - standard output is flushed before anything reaches standard error
//     (Console::Error does this), and
//   - everything is flushed when the run ends (the destructor does this).
// A Writer either owns a file descriptor or appends to a string that a test
// or a fuzz target inspects; two Writers may share one string to see how
// both streams interleave.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>
#include <string_view>

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) { buffer_.reserve(kFlushThreshold + kLineRoom); }
  explicit Writer(std::string& capture) : capture_(&capture) {}
  ~Writer() { Flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& Text(std::string_view text);
  Writer& Char(char c);
  Writer& Byte(uint8_t byte) { return Char(static_cast<char>(byte)); }
  Writer& Unsigned(uint64_t value);
  Writer& Signed(int64_t value);
  // Decimal digits of a non-negative or negative big integer, as "%Zd" prints.
  Writer& Big(mpz_srcptr value);
  // The iostream default: "%g" with precision 6.
  Writer& Float(double value);
  Writer& Bytes(const uint8_t* data, size_t size);
  Writer& EndLine() { return Char('\n'); }

  void Flush();

 private:
  std::string& Target() { return capture_ != nullptr ? *capture_ : buffer_; }
  void MaybeFlush() {
    if (capture_ == nullptr && buffer_.size() >= kFlushThreshold) Flush();
  }

  // A small buffer, reserved once: growing a large one costs more in page
  // faults and copies than the extra write calls of a small one.
  static constexpr size_t kFlushThreshold = 1 << 16;
  static constexpr size_t kLineRoom = 1 << 12;
  int fd_ = -1;
  std::string* capture_ = nullptr;
  std::string buffer_;
};

// The two streams of a program run.
struct Console {
  Writer& out;
  Writer& err;

  // One line on standard error, after everything written so far on standard
  // output, so the two stay in program order when they share a pipe.
  void Error(std::string_view line) {
    out.Flush();
    err.Text(line).EndLine();
    err.Flush();
  }
};
