/*
 * Gathers output in one buffer, or in a caller's string, and passes it on in the order it was
 * given. The formatting methods append to Target(), and MaybeFlush calls HandOver once 65536 bytes
 * have gathered. HandOver writes to the descriptor itself until Big has started a printer thread;
 * from then on it passes the text there, and failure() asks the printer.
 */
#include "console.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/file_io.h"
#include "printer.h"

Writer::Writer(int fd, bool printer_thread) : fd_(fd) {
  // On a negative descriptor printer_allowed_ stays false, so no thread starts for output that is
  // dropped.
  if (fd_ < 0) return;
  buffer_.reserve(kFlushThreshold + kLineRoom);
  printer_allowed_ = printer_thread;
}

Writer::Writer(std::string& capture) : capture_(&capture) {}

Writer::~Writer() {
  Flush();
  printer_.reset();
}

int Writer::failure() const { return printer_ ? printer_->failure() : failure_; }

std::size_t Writer::converted_while_draining() const {
  return printer_ ? printer_->converted_while_draining() : 0;
}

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
  const std::size_t limbs = mpz_size(value);
  if (printer_allowed_ && !printer_ && limbs >= kPrinterLimbs) {
    // Integers under 64 limbs don't count. Sixty-four of exactly that size reach 4096 and start
    // the thread, as does a single one of 5000. The integer that crosses the limit already goes to
    // the printer, through the test below.
    long_limbs_ += limbs;
    // The buffered text goes to the printer first (HandOver), so the order
    // holds across the start.
    if (long_limbs_ >= kPrinterStartLimbs) printer_ = std::make_unique<Printer>(fd_, failure_);
  }
  if (printer_ && limbs >= kPrinterLimbs) {
    // The text before it, then the integer itself, in that order.
    HandOver();
    printer_->PushBig(value);
    return *this;
  }
  AppendDecimal(Target(), value);
  MaybeFlush();
  return *this;
}

void Writer::HandOver() {
  if (capture_ != nullptr) return;
  if (printer_) {
    if (!buffer_.empty()) {
      std::string text;
      text.reserve(kFlushThreshold + kLineRoom);
      // The swap moves the filled storage out without a copy and leaves buffer_ empty with its
      // room reserved.
      text.swap(buffer_);
      printer_->PushText(std::move(text));
    }
    return;
  }
  if (fd_ >= 0) WriteAll(fd_, buffer_, failure_);
  // Cleared even when nothing was written, or a Writer that discards or has failed would keep
  // growing.
  buffer_.clear();
}

void Writer::Flush() {
  HandOver();
  if (printer_) printer_->Drain();
}

void Writer::WriteAll(int fd, std::string_view bytes, int& failure) {
  // After a failure the rest of the output is dropped: a closed or full
  // console stays so.
  if (failure == 0) failure = ::WriteAll(fd, bytes);
}

int Console::Finish(int status) {
  out.Flush();
  if (out.failure() == 0) return status;
  Error(std::string("Error writing standard output: ") + std::strerror(out.failure()));
  return status == 0 ? 1 : status;
}
