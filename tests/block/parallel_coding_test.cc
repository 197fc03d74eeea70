// The coding on several threads: the same bytes, the same trace (the
// observer's events in the same order) and the same errors as on one, on the
// fast and on the reference arithmetic, for the shapes the sharing of work
// must handle: one coded symbol (cut into slices), one symbol far heavier
// than the others, more threads than symbols, many symbols; the fallback of
// the unranking's rejected runs; a failure in one task, after which no
// thread is left running.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"
#include "arithmetic/reference_arithmetic.h"
#include "block/packed_table.h"
#include "block/pipeline.h"
#include "test_support.h"
#include "vli/trace.h"
#include "vli/vli.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::Compressed;
using vli_test::CompressInMemory;
using vli_test::Decompressed;
using vli_test::DecompressInMemory;

// `size` bytes drawn from `weights` (byte value 'a' + i with weight i).
Bytes Drawn(size_t size, std::vector<double> weights, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  Bytes input(size);
  for (uint8_t& byte : input) byte = static_cast<uint8_t>('a' + pick(random));
  return input;
}

struct ParallelCase {
  const char* name;
  Bytes input;
};
void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.name; }

std::vector<ParallelCase> ParallelCases() {
  std::vector<double> heavy{55, 43};  // one coded symbol of about 1000 beside five of 2 or 3
  for (int i = 0; i < 5; ++i) heavy.push_back(0.1);
  return {
      // One coded symbol of about 1250 occurrences: ranked in slices.
      {"OneCodedSymbol", Drawn(2500, {1, 1}, 1)},
      {"OneFarHeavierSymbol", Drawn(2400, heavy, 2)},
      // Two coded symbols for three threads.
      {"MoreThreadsThanSymbols", Drawn(700, {1, 1, 2}, 3)},
      {"ManySymbols", Drawn(1500, std::vector<double>(40, 1), 4)},
      {"TwoBytes", vli_test::FromText("ab")},
      {"Abracadabra", vli_test::FromText("abracadabra")},
  };
}

class ParallelCoding : public ::testing::TestWithParam<ParallelCase> {};

// Both arithmetics at 1, 2 and 3 threads against the reference on one
// thread: files, traces, restored bytes; and the trace-free calls.
TEST_P(ParallelCoding, SameBytesAndTraceAtEveryThreadCount) {
  const Bytes& input = GetParam().input;
  ReferenceArithmetic one_thread;
  Compressed expected;
  CompressInMemory(input, one_thread, expected);
  const Decompressed expected_back = DecompressInMemory(expected.file, one_thread);
  ASSERT_EQ(expected_back.restored, input);

  for (const unsigned threads : {1u, 2u, 3u}) {
    std::vector<std::unique_ptr<EnumerativeArithmetic>> arithmetics;
    arithmetics.push_back(std::make_unique<FastArithmetic>());
    arithmetics.push_back(std::make_unique<ReferenceArithmetic>());
    for (const auto& arithmetic : arithmetics) {
      SCOPED_TRACE(testing::Message()
                   << threads << " threads, "
                   << (dynamic_cast<FastArithmetic*>(arithmetic.get()) ? "fast" : "reference"));
      Compressed compressed;
      CompressInMemory(input, *arithmetic, compressed, threads);
      EXPECT_EQ(compressed.file, expected.file);
      EXPECT_EQ(compressed.trace, expected.trace);
      const Decompressed back = DecompressInMemory(expected.file, *arithmetic, threads);
      EXPECT_EQ(back.out, expected_back.out);
      EXPECT_EQ(back.restored, input);

      const Result<Bytes> quiet = CompressWith(input, nullptr, *arithmetic, threads);
      ASSERT_TRUE(quiet);
      EXPECT_EQ(*quiet, expected.file);
      const Result<Bytes> quiet_back = DecompressWith(expected.file, nullptr, *arithmetic, threads);
      ASSERT_TRUE(quiet_back);
      EXPECT_EQ(*quiet_back, input);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParallelCoding, ::testing::ValuesIn(ParallelCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The threads a process has now, from the kernel's list of its tasks. A
// sanitizer's runtime may start a thread of its own with the first thread
// the process starts; a thread started and joined first settles that.
size_t ThreadsRunning() {
  size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

// The count once the joined threads have left the kernel's list: a joined
// thread has stopped running but stays listed until it is reaped, a moment
// after the join returns. A thread still running stays listed, so a count
// above `expected` after five seconds is a thread left behind.
size_t ThreadsOnceSettled(size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t n = ThreadsRunning();
  while (n > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadsRunning();
  }
  return n;
}

// Speculative runs with wrong indices are rejected and the exact search takes
// over, in whichever task unranks the symbol: the same bytes, and the same
// records of what the unranking did, the forks' included.
TEST(ParallelCodingFallback, RejectedRunsGiveTheSameResultOnEveryThread) {
  // Three symbols whose sums reach the runs of a 256-bit window.
  const Bytes input = Drawn(6000, {1, 1, 1, 1}, 5);
  FastArithmetic plain;
  const Result<Bytes> file = CompressWith(input, nullptr, plain);
  ASSERT_TRUE(file);
  Compressed expected;
  CompressInMemory(input, plain, expected);
  const Decompressed expected_back = DecompressInMemory(*file, plain);
  ASSERT_EQ(expected_back.restored, input);

  FastArithmetic::Options options;
  options.speculation.window_bits = 256;
  options.speculation.start_bits = 2048;
  options.faults.wrong_guess_shift = 1;
  options.faults.wrong_guess_at = 2;
  FastArithmetic::Counters on_one_thread;
  for (const unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    FastArithmetic faulty(options);
    const Decompressed back = DecompressInMemory(*file, faulty, threads);
    EXPECT_EQ(back.out, expected_back.out);
    EXPECT_EQ(back.restored, input);
    const Result<Bytes> quiet = DecompressWith(*file, nullptr, faulty, threads);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, input);
    const FastArithmetic::Counters& counters = faulty.counters();
    EXPECT_GT(counters.runs_rejected, 0u);
    EXPECT_GT(counters.exact_searches, 0u);
    if (threads == 1) on_one_thread = counters;
    EXPECT_EQ(counters.runs_rejected, on_one_thread.runs_rejected);
    EXPECT_EQ(counters.runs_accepted, on_one_thread.runs_accepted);
    EXPECT_EQ(counters.exact_searches, on_one_thread.exact_searches);
  }
}

// A file whose integer is the table's number of arrangements, one too many:
// the last symbol's digit is its whole radix, which its task finds while the
// other symbols' tasks run. The call returns the error after the trace of
// every symbol before it, as on one thread, and leaves no thread behind.
TEST(ParallelCodingFailure, ADigitTooLargeStopsTheCallWithNoThreadLeft) {
  const Bytes input = Drawn(3000, {1, 2, 3, 4, 5, 6, 30}, 6);
  const FrequencyTable table = vli_test::SortedTableOf(input);
  Mpz arrangements(1), radix;
  uint64_t locations = input.size();
  for (unsigned entry = 0; entry < 255; ++entry) {
    if (CountOf(table[entry]) == 0) continue;
    mpz_bin_uiui(radix, locations, CountOf(table[entry]));
    mpz_mul(arrangements, arrangements, radix);
    locations -= CountOf(table[entry]);
  }
  Bytes damaged;
  WritePackedTable(table, damaged);
  Bytes integer((mpz_sizeinbase(arrangements, 2) + 7) / 8);
  mpz_export(integer.data(), nullptr, 1, 1, 1, 0, arrangements);
  damaged.insert(damaged.end(), integer.begin(), integer.end());

  FastArithmetic one_thread;
  const Decompressed expected = DecompressInMemory(damaged, one_thread);
  ASSERT_EQ(expected.error, ErrorCode::kIntegerTooLarge);
  std::thread([] {}).join();
  const size_t threads_before = ThreadsRunning();
  for (const unsigned threads : {2u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    FastArithmetic arithmetic;
    const Decompressed back = DecompressInMemory(damaged, arithmetic, threads);
    EXPECT_EQ(back.error, ErrorCode::kIntegerTooLarge);
    EXPECT_EQ(back.out, expected.out);
    EXPECT_EQ(back.err, expected.err);
    EXPECT_EQ(ThreadsOnceSettled(threads_before), threads_before);
    const Result<Bytes> quiet = DecompressWith(damaged, nullptr, arithmetic, threads);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().code, ErrorCode::kIntegerTooLarge);
    EXPECT_EQ(ThreadsOnceSettled(threads_before), threads_before);
  }
}

// The most threads the process had while `call` ran, sampled by a watcher
// thread of the test's own (counted too).
template <class Call>
size_t MostThreadsDuring(Call&& call) {
  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  std::thread watcher([&] {
    while (!done.load()) {
      most.store(std::max(most.load(), ThreadsRunning()));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  call();
  done.store(true);
  watcher.join();
  return most.load();
}

// The public calls hand their Options to the coding: with one thread (the
// default) a call starts none, with two it starts one more; the bytes are the
// same either way.
TEST(ParallelCodingOptions, ThePublicCallsStartTheThreadsAskedFor) {
  const Bytes input = Drawn(30000, std::vector<double>(50, 1), 7);
  const Result<Bytes> file = Compress(input);
  ASSERT_TRUE(file);
  // This thread and the watcher (after a thread started and joined: see
  // ThreadsRunning).
  std::thread([] {}).join();
  const size_t alone = ThreadsRunning() + 1;
  struct Call {
    const char* name;
    std::function<Bytes(const Options*)> run;
  };
  const Call calls[] = {
      {"Compress",
       [&](const Options* options) {
         return *(options != nullptr ? Compress(input, *options) : Compress(input));
       }},
      {"Decompress",
       [&](const Options* options) {
         return *(options != nullptr ? Decompress(*file, *options) : Decompress(*file));
       }},
      {"Decoder",
       [&](const Options* options) {
         Decoder decoder = options != nullptr ? Decoder(nullptr, *options) : Decoder();
         decoder.Feed(*file);
         return *decoder.Finish();
       }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    const Bytes expected = call.name == std::string("Compress") ? *file : input;
    const Options one{1}, two{2};
    Bytes result;
    EXPECT_EQ(MostThreadsDuring([&] { result = call.run(nullptr); }), alone);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(MostThreadsDuring([&] { result = call.run(&one); }), alone);
    EXPECT_EQ(result, expected);
    // The second thread lives as long as the coding's tasks; several calls
    // make sure the watcher sees it.
    size_t most = 0;
    for (int round = 0; round < 20 && most <= alone; ++round) {
      most = std::max(most, MostThreadsDuring([&] { result = call.run(&two); }));
      EXPECT_EQ(result, expected);
    }
    EXPECT_EQ(most, alone + 1);
  }
}

}  // namespace
