/*
 * Formats byte counts into a status line and draws it on standard error. Start records the name
 * and the time from which Line measures speed, so it comes before Update and Done. Update redraws
 * at limited intervals, and drawn_ tells Clear whether there is a line to erase.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "file_io.h"

namespace vli_program {

std::string HumanSize(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at index 4, the last unit, so larger values stay in TiB; 1536 becomes 1.5 with unit 1,
  // giving "1.5 KiB".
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

std::string Progress::Line(std::uint64_t in, std::uint64_t out) const {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  char ratio[32] = "---";
  // With no input the ratio stays "---", avoiding a division by zero; 200 in and 50 out give
  // 25.00%.
  if (in > 0) std::snprintf(ratio, sizeof ratio, "%.2f%%", 100.0 * out / in);
  char speed[32] = "";
  if (seconds > 0) {
    std::snprintf(speed, sizeof speed, ", %s/s", HumanSize(in / seconds).c_str());
  }
  return "vli: " + name_ + ": " + HumanSize(in) + " -> " + HumanSize(out) + " (" + ratio + ")" +
         speed;
}

void Progress::Start(const std::string& name) {
  name_ = name;
  start_ = last_ = Clock::now();
  drawn_ = false;
}

void Progress::Update(std::uint64_t in, std::uint64_t out) {
  if (verbosity_ == 0 || !terminal_) return;
  const Clock::time_point now = Clock::now();
  if (now - last_ < std::chrono::milliseconds(250)) return;
  // Returns without touching last_, so the line appears on the first call after the full second.
  if (verbosity_ < 2 && now - start_ < std::chrono::seconds(1)) return;
  last_ = now;
  // \r and "erase to the end of the line": the line is redrawn in place.
  std::string line = "\r";
  line += Line(in, out);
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
  if (verbosity_ >= 2) WriteAll(STDERR_FILENO, Line(in, out) + "\n");
}

}  // namespace vli_program
