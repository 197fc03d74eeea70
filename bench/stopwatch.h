// Wall and CPU time of a piece of work, and medians over repetitions.
//
// The benchmark tools are single-threaded, so the process's CPU time is the
// work's own: it leaves out the time other processes held the core, which the
// wall time does not, and so moves less when the machine is shared.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of this process's CPU time, user + system
};

inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Body>
Sample Measure(Body&& body) {
  const double cpu_start = ProcessCpuSeconds();
  const auto wall_start = std::chrono::steady_clock::now();
  body();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
  return {wall.count(), ProcessCpuSeconds() - cpu_start};
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

// Samples of one measurement; medians taken separately for wall and CPU.
struct Samples {
  std::vector<double> wall, cpu;
  void Add(Sample sample) {
    wall.push_back(sample.wall);
    cpu.push_back(sample.cpu);
  }
  double TotalWall() const {
    double total = 0;
    for (double w : wall) total += w;
    return total;
  }
  Sample MedianSample() const { return {Median(wall), Median(cpu)}; }
};

// How often to repeat: at least `runs` times and until `min_seconds` of wall
// time have been spent, but never more than `max_runs` times.
struct Repetition {
  int runs = 5;
  double min_seconds = 0;
  int max_runs = 200;
  bool Done(int done, double spent) const {
    return done >= max_runs || (done >= runs && spent >= min_seconds);
  }
};
