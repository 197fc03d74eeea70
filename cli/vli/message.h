// vli's messages on standard error: the "vli: NAME: reason" lines and the
// progress line, as xz -v shows it.
//
// Fact 1 (a line never lands inside the progress line). Every message
// first clears a drawn progress line (\r and erase to the end of the line).
// Proof: the progress line is the only text written without a newline, and
// Report clears it before writing.
//
// The progress line is drawn only when standard error is a terminal, and
// then with -v from the start, otherwise once a file has taken more than a
// second; never while the content goes to that terminal too (-dc without a
// redirection), where it would be drawn over the data. -v also prints a
// summary line for each file, wherever standard error goes.
//
// The ratio is compressed size / uncompressed size in either direction, and
// the speed counts uncompressed bytes, as xz reports them; the percentage
// and the time left are shown when the input's size is known (a regular
// file).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vli_program {

class Progress {
 public:
  // `verbosity` as in Options: 0 and below never show a progress line.
  Progress(int verbosity, bool stderr_is_terminal)
      : verbosity_(verbosity), terminal_(stderr_is_terminal) {}

  // `size`: the input's size when known; `compressing`: which side is the
  // uncompressed one; `drawable`: false while the content goes to the same
  // terminal.
  void Start(const std::string& name, std::optional<std::uint64_t> size, bool compressing,
             bool drawable);
  // At most a few times a second it redraws the line.
  void Update(std::uint64_t in, std::uint64_t out);
  // Clears the line if one was drawn.
  void Clear();
  // Clears the line; with -v prints "vli: NAME: IN -> OUT (ratio R), S/s".
  void Done(std::uint64_t in, std::uint64_t out);
  // False with -qq: errors are not printed either (the status still says).
  bool errors_shown() const { return verbosity_ >= 0; }

 private:
  using Clock = std::chrono::steady_clock;
  std::string Line(std::uint64_t in, std::uint64_t out, bool final) const;

  int verbosity_;
  bool terminal_;
  bool drawable_ = true;
  bool compressing_ = true;
  std::optional<std::uint64_t> size_;
  std::string name_;
  Clock::time_point start_{}, last_{};
  bool drawn_ = false;
};

// Writes "vli: NAME: reason" (Fact 1), unless -qq; always false, for
// `return Report(...)`.
bool Report(Progress& progress, const std::string& name, const std::string& reason);

// "12.3 MiB", "512 B": sizes for people, as xz -l shows them.
std::string HumanSize(std::uint64_t bytes);

// compressed / uncompressed with three decimals, "---" when nothing was
// uncompressed.
std::string Ratio(std::uint64_t compressed, std::uint64_t uncompressed);

}  // namespace vli_program
