// print_floor [--repeat R] [--min-seconds S] TRACE: the printing floor of a
// trace, the time it takes just to print its big integers in decimal.
//
// Reads a trace that `compressor` or `decompressor` wrote and takes the big
// integers off these lines:
//   compressor:   "Sum of Binomials: ", "Multiply combiner: " and the line
//                 after "----------Final Data----------"
//   decompressor: "Imported Integer: ", "Uncombiner: ", "Extracted Binomial Sum: "
// Then converts every one of them with mpz_get_str and writes the digits,
// buffered in 1 MiB blocks as the programs buffer their output, to /dev/null;
// at least R times (default 5) and until S seconds (default 0) have been
// spent, at most 200 times. Prints one tab-separated line after a header:
//   integers     how many big integers the trace prints
//   digits       their decimal digits in all
//   runs         how many passes were timed
//   floor_s      median wall time of one conversion-and-write pass
//   floor_cpu_s  median CPU time of the same
// No program can print that trace faster than this with GMP's conversion.
#include <fcntl.h>
#include <gmp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "arithmetic/mpz.h"
#include "stopwatch.h"

namespace {

using vli::Mpz;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "print_floor: %s\n", message.c_str());
  std::exit(1);
}

constexpr std::string_view kPrefixes[] = {
    "Sum of Binomials: ", "Multiply combiner: ",      "Imported Integer: ",
    "Uncombiner: ",       "Extracted Binomial Sum: ",
};
constexpr std::string_view kFinalData = "----------Final Data----------";

// The digits of a printed big integer: the rest of the line, up to the blank
// that some of the lines end with.
std::string_view Digits(std::string_view rest) {
  const size_t end = rest.find_first_not_of("0123456789");
  return rest.substr(0, end);
}

struct BigIntegers {
  std::deque<Mpz> values;  // a deque never moves what it holds
  uint64_t digits = 0;
  void Add(std::string_view text) {
    if (text.empty()) Fail("a big-integer line without digits");
    mpz_set_str(values.emplace_back(), std::string(text).c_str(), 10);
    digits += text.size();
  }
};

void ReadTrace(const std::string& path, BigIntegers& integers) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path);
  std::string line;
  bool after_final_data = false;
  while (std::getline(in, line)) {
    const std::string_view view = line;
    if (after_final_data) {
      integers.Add(Digits(view));
      after_final_data = false;
      continue;
    }
    if (view == kFinalData) {
      after_final_data = true;
      continue;
    }
    for (std::string_view prefix : kPrefixes) {
      if (view.starts_with(prefix)) {
        integers.Add(Digits(view.substr(prefix.size())));
        break;
      }
    }
  }
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) Fail("write to /dev/null failed");
    done += static_cast<size_t>(written);
  }
}

// One pass: every integer to decimal, written in blocks of about 1 MiB.
void PrintAll(const BigIntegers& integers, int fd, std::string& block, std::vector<char>& digits) {
  constexpr size_t kBlock = 1 << 20;
  block.clear();
  for (const Mpz& value : integers.values) {
    const size_t room = mpz_sizeinbase(value, 10) + 2;
    if (digits.size() < room) digits.resize(room);
    mpz_get_str(digits.data(), 10, value);
    block.append(digits.data()).push_back('\n');
    if (block.size() >= kBlock) {
      WriteAll(fd, block);
      block.clear();
    }
  }
  WriteAll(fd, block);
}

}  // namespace

int main(int argc, char** argv) {
  Repetition repetition;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repetition.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--min-seconds" && i + 1 < argc) {
      repetition.min_seconds = std::atof(argv[++i]);
    } else {
      path = arg;
    }
  }
  if (path.empty()) Fail("usage: print_floor [--repeat R] [--min-seconds S] TRACE");

  BigIntegers integers;
  ReadTrace(path, integers);
  if (integers.values.empty()) Fail(path + ": no big integers found; is it a trace?");

  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull < 0) Fail("cannot open /dev/null");
  std::string block;
  std::vector<char> digits;
  Samples samples;
  for (int runs = 0; !repetition.Done(runs, samples.TotalWall()); ++runs) {
    samples.Add(Measure([&] { PrintAll(integers, devnull, block, digits); }));
  }
  close(devnull);
  const Sample median = samples.MedianSample();
  std::printf("integers\tdigits\truns\tfloor_s\tfloor_cpu_s\n%zu\t%llu\t%zu\t%.6f\t%.6f\n",
              integers.values.size(), static_cast<unsigned long long>(integers.digits),
              samples.wall.size(), median.wall, median.cpu);
  return 0;
}
