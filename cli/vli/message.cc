/*
 * Formats sizes and ratios and writes messages and the progress line to standard error. Start
 * resets the state for one file, Update redraws the line at limited intervals, and Done replaces
 * it with a summary. The drawn_ flag ties them together: Update sets it, and Clear erases only
 * when it is set, so Report can clear at any time.
 */
#include "message.h"

#include <unistd.h>

#include <cstdio>

#include "cli/file_io.h"

namespace vli_program {

std::string HumanSize(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The bound on unit keeps the index inside kUnits, so sizes past TiB stay in TiB. 1536 becomes
  // 1.5 KiB.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

std::string Ratio(std::uint64_t compressed, std::uint64_t uncompressed) {
  if (uncompressed == 0) return "---";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(compressed) / uncompressed);
  return text;
}

bool Report(Progress& progress, const std::string& name, const std::string& reason) {
  progress.Clear();
  // The line is cleared even when the error itself is not shown.
  if (progress.errors_shown()) WriteAll(STDERR_FILENO, "vli: " + name + ": " + reason + "\n");
  return false;
}

std::string Progress::Line(std::uint64_t in, std::uint64_t out, bool final) const {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const std::uint64_t compressed = compressing_ ? out : in;
  const std::uint64_t uncompressed = compressing_ ? in : out;
  // Appended piece by piece: g++ 12 warns (-Wrestrict, wrongly) on
  // "literal" + string here.
  std::string line = "vli: ";
  line += name_;
  line += ": ";
  char text[64];
  // The final line leaves out the percentage and the time left; a size of zero would divide by
  // zero.
  const bool sized = !final && size_ && *size_ > 0;
  if (sized) {
    std::snprintf(text, sizeof text, "%.1f %%, ", 100.0 * static_cast<double>(in) / *size_);
    line += text;
  }
  line +=
      HumanSize(in) + " -> " + HumanSize(out) + " (ratio " + Ratio(compressed, uncompressed) + ")";
  if (seconds > 0) line += ", " + HumanSize(uncompressed / seconds) + "/s";
  // in above zero permits the division, and in up to the size keeps the unsigned subtraction from
  // wrapping, as when a file grows while it is read.
  if (sized && in > 0 && in <= *size_) {
    // Assumes the average speed so far: 25 of 100 bytes in 10 seconds leaves 10 * 75 / 25 = 30,
    // shown as 0:30. The 0.5 rounds to the nearest second.
    const auto left = static_cast<unsigned long long>(seconds * (*size_ - in) / in + 0.5);
    std::snprintf(text, sizeof text, ", %llu:%02llu left", left / 60, left % 60);
    line += text;
  }
  return line;
}

void Progress::Start(const std::string& name, std::optional<std::uint64_t> size, bool compressing,
                     bool drawable) {
  name_ = name;
  size_ = size;
  compressing_ = compressing;
  drawable_ = drawable;
  start_ = last_ = Clock::now();
  drawn_ = false;
}

void Progress::Update(std::uint64_t in, std::uint64_t out) {
  if (verbosity_ <= 0 || !terminal_ || !drawable_) return;
  const Clock::time_point now = Clock::now();
  // Start sets last_ too, so even the first drawing waits 250 ms.
  if (now - last_ < std::chrono::milliseconds(250)) return;
  if (verbosity_ < 2 && now - start_ < std::chrono::seconds(1)) return;
  last_ = now;
  // \r and "erase to the end of the line": the line is redrawn in place.
  std::string line = "\r";  // (built by appending: GCC 12 warns wrongly on "\r" + string)
  line += Line(in, out, false);
  line += "\x1b[K";
  WriteAll(STDERR_FILENO, line);
  drawn_ = true;
}

void Progress::Clear() {
  if (!drawn_) return;
  WriteAll(STDERR_FILENO, "\r\x1b[K");
  drawn_ = false;
}

void Progress::Done(std::uint64_t in, std::uint64_t out) {
  Clear();
  if (verbosity_ >= 2) WriteAll(STDERR_FILENO, Line(in, out, true) + "\n");
}

}  // namespace vli_program
