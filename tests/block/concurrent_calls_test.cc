// Calls share no state: Compress and Decompress (or a Decoder fed in pieces)
// on several threads at once, each thread with its own inputs and (or
// without) its own observers, give the bytes and the callbacks they give on
// one thread. Built under
// ThreadSanitizer (the tsan preset), these runs also show any memory two
// calls touch at once, the C library's included.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vli/trace.h"
#include "vli/vli.h"

namespace {

using vli_test::Bytes;

std::string Hex(mpz_srcptr value) {
  std::string text(mpz_sizeinbase(value, 16) + 2, '\0');
  mpz_get_str(text.data(), 16, value);
  text.resize(text.find('\0'));
  return text;
}

// Every callback of a Compress call and of a Decompress call, as text.
class Recorder : public vli::CompressObserver, public vli::DecompressObserver {
 public:
  std::string log;

  void OnHighByte(std::uint64_t position, std::uint8_t byte) override {
    Line("high", position, byte);
  }
  void OnFrequencies(const vli::FrequencyTable& sorted, std::uint64_t total) override {
    Line("frequencies", total);
    for (const vli::FrequencyEntry entry : sorted) Append(std::to_string(entry), ",");
  }
  void OnSymbol(std::uint8_t symbol, std::uint64_t count) override {
    Line("symbol", symbol, count);
  }
  void OnTerm(std::uint64_t free_index, std::uint64_t occurrence) override {
    Line("term", free_index, occurrence);
  }
  void OnSymbolCoded(mpz_srcptr sum, mpz_srcptr combiner) override {
    Append("\ncoded ", Hex(sum), " ", Hex(combiner));
  }
  void OnEncoded(mpz_srcptr encoded) override { Append("\nencoded ", Hex(encoded)); }
  void OnStatistics(const vli::CompressionStatistics& s) override {
    Line("statistics", s.current_bit_length, s.max_bit_length);
    Append(" ", std::to_string(s.shannon_limit), " ", std::to_string(s.relative_size));
  }
  void OnLayout(std::uint64_t table_bytes, std::uint64_t encoded_bytes) override {
    Line("layout", table_bytes, encoded_bytes);
  }

  void OnTable(const vli::Header& header) override {
    Line("table", header.table_bytes, header.total_symbols, header.unique_symbols);
  }
  void OnEncodedData(std::uint64_t size) override { Line("data", size); }
  void OnImported(mpz_srcptr integer) override { Append("\nimported ", Hex(integer)); }
  void OnSymbol(std::uint8_t symbol, std::uint64_t locations, mpz_srcptr uncombiner,
                mpz_srcptr sum) override {
    Line("unsymbol", symbol, locations);
    Append(" ", Hex(uncombiner), " ", Hex(sum));
  }
  void OnPlacement(const vli::Placement& p) override {
    Line("placement", p.estimated, p.count, p.adjusted_down, p.adjusted_up, p.location_offset,
         p.position);
  }
  void OnSmallRemainder(std::uint64_t count) override { Line("remainder", count); }
  void OnPlaced(std::uint64_t position) override { Line("placed", position); }
  void OnRefused(const vli::Refusal& refusal) override {
    Line("refused", static_cast<int>(refusal.code));
  }

 private:
  // Piece by piece: g++ 12 warns (-Wrestrict, a false alarm) on the
  // temporaries of "literal" + std::string inlined here.
  template <class... Parts>
  void Append(const Parts&... parts) {
    ((log += parts), ...);
  }
  template <class... Values>
  void Line(const char* name, Values... values) {
    Append("\n", name);
    ((Append(" ", std::to_string(values))), ...);
  }
};

// What one input gives through both calls.
struct Outcome {
  Bytes compressed, restored;
  std::string trace;  // empty without observers

  bool operator==(const Outcome&) const = default;
};

// How the calls are made: without observers, with them, and with the file
// decoded by a Decoder fed pieces of 1000 bytes (and observers).
enum class Mode { kPlain, kObserved, kInPieces };

const char* NameOf(Mode mode) {
  return mode == Mode::kPlain      ? "WithoutObservers"
         : mode == Mode::kObserved ? "WithObservers"
                                   : "DecoderInPieces";
}
void PrintTo(Mode mode, std::ostream* os) { *os << NameOf(mode); }

Outcome RunBoth(const Bytes& input, Mode mode) {
  Recorder recorder;
  Outcome outcome;
  const vli::Result<Bytes> compressed =
      mode == Mode::kPlain ? vli::Compress(input) : vli::Compress(input, &recorder);
  if (!compressed) return outcome;
  outcome.compressed = *compressed;
  std::span<const uint8_t> file(outcome.compressed);
  vli::Result<Bytes> restored = Bytes{};
  if (mode == Mode::kPlain) {
    restored = vli::Decompress(file);
  } else if (mode == Mode::kObserved) {
    restored = vli::Decompress(file, &recorder);
  } else {
    vli::Decoder decoder(&recorder);
    for (size_t at = 0; at < file.size(); at += 1000) {
      decoder.Feed(file.subspan(at, std::min<size_t>(1000, file.size() - at)));
    }
    restored = decoder.Finish();
  }
  if (restored) outcome.restored = *restored;
  outcome.trace = std::move(recorder.log);
  return outcome;
}

// Four different inputs: text-like bytes with high ones, a few dense symbols
// (long sums, so the speculative runs of the unranking), a byte of each value
// but one, and a sparse symbol among a common one.
std::vector<Bytes> Inputs() {
  std::mt19937_64 random(2026);
  std::vector<Bytes> inputs(4);
  inputs[0].resize(3000);
  for (uint8_t& byte : inputs[0])
    byte = static_cast<uint8_t>(97 + random() % 26 + 100 * (random() % 9 == 0));
  inputs[1].resize(12000);
  for (uint8_t& byte : inputs[1]) byte = "ACGT"[random() % 4];
  for (unsigned value = 0; value < 255; ++value) inputs[2].push_back(static_cast<uint8_t>(value));
  std::shuffle(inputs[2].begin(), inputs[2].end(), random);
  inputs[3].assign(5000, 'x');
  for (int i = 0; i < 12; ++i) inputs[3][random() % inputs[3].size()] = 'y';
  return inputs;
}

class ConcurrentCalls : public ::testing::TestWithParam<Mode> {};

TEST_P(ConcurrentCalls, GiveWhatEachGivesAlone) {
  const Mode mode = GetParam();
  const std::vector<Bytes> inputs = Inputs();
  std::vector<Outcome> alone;
  for (const Bytes& input : inputs) {
    alone.push_back(RunBoth(input, mode));
    ASSERT_EQ(alone.back().restored, input);
  }
  // Each thread runs its own input, then the next thread's, so that every
  // input is coded on two threads at once at some point.
  constexpr int kRounds = 2;
  std::vector<std::vector<Outcome>> outcomes(inputs.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < inputs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        outcomes[t].push_back(RunBoth(inputs[(t + round) % inputs.size()], mode));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < inputs.size(); ++t) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(testing::Message() << "thread " << t << " round " << round);
      EXPECT_TRUE(outcomes[t][round] == alone[(t + round) % inputs.size()]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ConcurrentCalls,
                         ::testing::Values(Mode::kPlain, Mode::kObserved, Mode::kInPieces),
                         [](const testing::TestParamInfo<Mode>& info) {
                           return std::string(NameOf(info.param));
                         });

}  // namespace
