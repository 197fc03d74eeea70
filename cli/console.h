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
// job and reports the failure once, at the end (Console::Finish).
//
// Printing a long big integer in decimal costs more than computing it (a
// trace of a 64000-byte file can hold 15 million digits), so a Writer on a
// descriptor may hand its output to a printer thread of its own: the run
// goes on computing while the printer converts and writes, in order. What
// reaches the descriptor is the same bytes in the same order; Flush waits
// until the printer has written everything handed over so far, and converts
// integers still waiting while it waits, so that at the end of a run both
// threads convert. The thread starts only once the long integers given so
// far add up to enough digits to pay for it; until then, and for short
// traces throughout, the Writer converts and writes on the spot. Everything
// before the start has been buffered in order and is handed over first, so
// the bytes are the same. The printer itself is in printer.h.
#pragma once

#include <gmp.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class Writer {
 public:
  // With `printer_thread`, conversion and writing may move to a thread of
  // the Writer's own (see above).
  explicit Writer(int fd, bool printer_thread = false);
  explicit Writer(std::string& capture);
  ~Writer();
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

  // Everything given so far is written (or dropped after a failure).
  void Flush();
  // The errno of the first write that failed, 0 while none has; only what has
  // been flushed counts.
  int failure() const;
  // Whether the printer thread has started.
  bool printing_on_thread() const { return printer_ != nullptr; }
  // How many integers Flush converted while it waited for the printer.
  std::size_t converted_while_draining() const;

 private:
  class Printer;

  std::string& Target() { return capture_ != nullptr ? *capture_ : buffer_; }
  void MaybeFlush() {
    if (capture_ == nullptr && buffer_.size() >= kFlushThreshold) HandOver();
  }
  // Writes the buffer, or hands it to the printer thread, and empties it.
  void HandOver();
  // Writes `bytes` to the descriptor unless a write has failed before.
  static void WriteAll(int fd, std::string_view bytes, int& failure);

  // A small buffer, reserved once: growing a large one costs more in page
  // faults and copies than the extra write calls of a small one.
  static constexpr std::size_t kFlushThreshold = 1 << 16;
  static constexpr std::size_t kLineRoom = 1 << 12;
  // Integers shorter than this are converted on the spot: handing them over
  // costs more than converting them.
  static constexpr std::size_t kPrinterLimbs = 64;
  // The thread starts once integers of that size add up to this many limbs
  // (about 79000 digits, a millisecond or two of conversion; starting a
  // thread costs about half a millisecond). Measured on both programs at
  // 64000 bytes: at this size the decompressor of uniform bytes, whose
  // imported integer has about 7600 limbs, takes 0.89x the wall time, and
  // the compressors of dna-4 and geometric-16, whose traces now start the
  // thread too, take the same time as with twice this size.
  static constexpr std::size_t kPrinterStartLimbs = 1 << 12;
  int fd_ = -1;
  bool printer_allowed_ = false;
  std::size_t long_limbs_ = 0;
  std::string* capture_ = nullptr;
  std::string buffer_;
  int failure_ = 0;
  std::unique_ptr<Printer> printer_;
};

// A few short lines gathered on the stack, for a trace event printed tens of
// thousands of times: handed to a Writer in one piece, they cost one append
// instead of one per field. Capacity is the caller's bound on their length.
template <std::size_t Capacity>
class TextBlock {
 public:
  TextBlock& Text(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  TextBlock& Unsigned(std::uint64_t value) {
    end_ = std::to_chars(end_, end_ + 20, value).ptr;
    return *this;
  }
  std::string_view view() const { return {text_, static_cast<std::size_t>(end_ - text_)}; }

 private:
  char text_[Capacity];
  char* end_ = text_;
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
