// Buffered console output with the ordering guarantees of the trace.
//
// The trace is specified as if every line were flushed as it ends. A Writer
// buffers instead, which changes nothing a reader can see as long as
//   - standard output is flushed before anything reaches standard error
//     (Console::Error does this), and
//   - everything is flushed when the run ends (the destructor does this).
// A Writer either writes to a file descriptor or appends to a string that a
// test inspects; two Writers may share one string to see how both streams
// interleave. A Writer on no descriptor (-1) discards what it is given.
//
// A write that fails (a full device, an I/O error, a closed descriptor) drops
// the rest of the output and is remembered: the program still does its whole
// job and reports the failure once, at the end (ReportOutputFailure).
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>
#include <string_view>

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {
    if (fd_ >= 0) buffer_.reserve(kFlushThreshold + kLineRoom);
  }
  explicit Writer(std::string& capture) : capture_(&capture) {}
  ~Writer() { Flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& Text(std::string_view text);
  Writer& Char(char c);
  Writer& Byte(std::uint8_t byte) { return Char(static_cast<char>(byte)); }
  Writer& Unsigned(std::uint64_t value);
  Writer& Signed(std::int64_t value);
  // Decimal digits of a big integer, as "%Zd" prints them.
  Writer& Big(mpz_srcptr value);
  // The iostream default: "%g" with precision 6.
  Writer& Float(double value);
  Writer& Bytes(const std::uint8_t* data, std::size_t size);
  Writer& EndLine() { return Char('\n'); }

  void Flush();
  // The errno of the first write that failed, 0 while none has.
  int failure() const { return failure_; }

 private:
  std::string& Target() { return capture_ != nullptr ? *capture_ : buffer_; }
  void MaybeFlush() {
    if (capture_ == nullptr && buffer_.size() >= kFlushThreshold) Flush();
  }

  // A small buffer, reserved once: growing a large one costs more in page
  // faults and copies than the extra write calls of a small one.
  static constexpr std::size_t kFlushThreshold = 1 << 16;
  static constexpr std::size_t kLineRoom = 1 << 12;
  int fd_ = -1;
  std::string* capture_ = nullptr;
  std::string buffer_;
  int failure_ = 0;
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

  // The end of a run that returns `status`: flushes standard output and, if
  // any of it could not be written, says so on standard error and turns a
  // status of 0 into 1.
  int Finish(int status);
};
