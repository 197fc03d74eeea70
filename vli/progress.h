// The progress line on standard error, updated in place and cleared at the
// end, as zstd shows it: bytes in, bytes out, ratio, speed.
//
// It is shown only when standard error is a terminal, and then with -v from
// the start, otherwise once the file has taken more than a second. -v also
// prints a summary line for each file, wherever standard error goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vli_program {

class Progress {
 public:
  // `verbosity` as in Options: 0 never shows anything.
  Progress(int verbosity, bool stderr_is_terminal)
      : verbosity_(verbosity), terminal_(stderr_is_terminal) {}

  void Start(const std::string& name);
  // At most a few times a second it redraws the line.
  void Update(std::uint64_t in, std::uint64_t out);
  // Clears the line if one was drawn.
  void Clear();
  // Clears the line; with -v prints "vli: NAME: IN -> OUT bytes (R%), S MiB/s".
  void Done(std::uint64_t in, std::uint64_t out);

 private:
  using Clock = std::chrono::steady_clock;
  std::string Line(std::uint64_t in, std::uint64_t out) const;

  int verbosity_;
  bool terminal_;
  std::string name_;
  Clock::time_point start_{}, last_{};
  bool drawn_ = false;
};

// "12.3 MiB", "512 B": sizes for people.
std::string HumanSize(std::uint64_t bytes);

}  // namespace vli_program
