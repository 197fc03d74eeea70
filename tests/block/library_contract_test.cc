// The library's contract as a caller sees it through <vli/vli.h>: every
// refusal as its code and a line of its own naming the particulars, damaged input
// as an error and never a crash, and silence without an observer (calls on
// several threads at once: concurrent_calls_test.cc).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "vli/trace.h"
#include "vli/vli.h"

namespace {

using vli::ErrorCode;
using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;

struct Refusal {
  const char* name;
  bool decompress;  // which call
  Bytes input;
  ErrorCode code;
  std::string particular;  // what the message must name, if anything
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

Bytes EveryByteValue() {
  Bytes bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The packed table of the given counts.
Bytes TableOf(std::initializer_list<std::pair<char, uint64_t>> counts) {
  vli::FrequencyTable table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = i;
  for (const auto& [symbol, count] : counts) {
    table[static_cast<uint8_t>(symbol)] = (count << 8) | static_cast<uint8_t>(symbol);
  }
  std::sort(table.begin(), table.end());
  return vli_test::PackedTableOf(table);
}

std::vector<Refusal> Refusals() {
  return {
      {"InputTooLarge", false, Bytes(vli::kMaxInputBytes + 1, 'a'), ErrorCode::kInputTooLarge,
       "64000"},
      {"Empty", false, {}, ErrorCode::kTooFewSymbols, ""},
      {"OneByteValue", false, FromText("aaaa"), ErrorCode::kTooFewSymbols, ""},
      {"EveryByteValue", false, EveryByteValue(), ErrorCode::kNoUnusedByteValue, "256"},
      {"NoBytes", true, {}, ErrorCode::kTableTruncated, ""},
      {"TableCutShort", true, FromHex("43 65 01 61 72 62"), ErrorCode::kTableTruncated, ""},
      {"SymbolListedTwice", true, FromHex("82 01 61 61 02"), ErrorCode::kSymbolListedTwice, " 97 "},
      {"TooManySymbols", true, Concat(TableOf({{'a', uint64_t{1} << 19}, {'b', 1}}), {0}),
       ErrorCode::kTooManySymbols, " 524289 "},
      {"NoSymbols", true, FromHex("00 05"), ErrorCode::kNoSymbols, ""},
      {"IntegerOneTooLarge", true, FromHex("82 01 61 62 03"), ErrorCode::kIntegerTooLarge, ""},
      {"IntegerFarTooLarge", true, Concat(FromHex("43 65 01 61 72 62 64 63"), Bytes(100, 0xFF)),
       ErrorCode::kIntegerTooLarge, ""},
  };
}

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

// The code, and one line that names the particulars, in the library's own
// words: none of the programs' lines, which are theirs.
TEST_P(RefusalTest, ComesAsItsCodeAndALineOfItsOwn) {
  const Refusal& c = GetParam();
  const vli::Result<Bytes> result =
      c.decompress ? vli::Decompress(c.input) : vli::Compress(c.input);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, c.code);
  const std::string& message = result.error().message;
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_NE(message.find(c.particular), std::string::npos) << message;
  for (const char* program_word : {"Error ", "aborting", "comment out", "Unhandled"}) {
    EXPECT_EQ(message.find(program_word), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

// The observers' promises about refusals: an input too large is refused
// before any callback; a refused file's last callback is OnRefused, with the
// code the call returns and its particulars; an accepted file has none.
TEST(LibraryContract, ObserversSeeRefusalsAsPromised) {
  struct CountingCompress final : vli::CompressObserver {
    int calls = 0;
    void OnHighByte(std::uint64_t, std::uint8_t) override { ++calls; }
    void OnFrequencies(const vli::FrequencyTable&, std::uint64_t) override { ++calls; }
  } compress_trace;
  Bytes too_large(vli::kMaxInputBytes + 1, 'a');
  too_large[0] = 0xFF;
  EXPECT_FALSE(vli::Compress(too_large, &compress_trace));
  EXPECT_EQ(compress_trace.calls, 0);

  struct Recording final : vli::DecompressObserver {
    std::vector<std::string> calls;
    vli::Refusal refusal;
    void OnTable(const vli::Header&) override { calls.push_back("table"); }
    void OnEncodedData(std::uint64_t) override { calls.push_back("data"); }
    void OnImported(mpz_srcptr) override { calls.push_back("imported"); }
    void OnRefused(const vli::Refusal& r) override {
      calls.push_back("refused");
      refusal = r;
    }
  };
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::string> calls;
    ErrorCode code;
  } cases[] = {
      {"TableCutShort", FromHex("43 65 01"), {"refused"}, ErrorCode::kTableTruncated},
      {"SymbolListedTwice", FromHex("82 01 61 61 02"), {"refused"}, ErrorCode::kSymbolListedTwice},
      {"IntegerTooLarge",
       FromHex("82 01 61 62 03"),
       {"table", "data", "imported", "refused"},
       ErrorCode::kIntegerTooLarge},
      {"NoSymbols",
       FromHex("00 05"),
       {"table", "data", "imported", "refused"},
       ErrorCode::kNoSymbols},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording trace;
    const vli::Result<Bytes> result = vli::Decompress(c.file, &trace);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(trace.calls, c.calls);
    EXPECT_EQ(trace.refusal.code, c.code);
  }
  Recording trace;
  EXPECT_FALSE(vli::Decompress(FromHex("82 01 61 61 02"), &trace));
  EXPECT_EQ(trace.refusal.symbol, 'a');
  Recording accepted;
  ASSERT_TRUE(vli::Decompress(FromHex("82 01 61 62 02"), &accepted));
  EXPECT_EQ(accepted.calls, (std::vector<std::string>{"table", "data", "imported"}));
}

// Every prefix and every single-byte change of a genuine .vli ends in bytes
// or an error: never a crash, and a success restores as many bytes as the
// table claims.
TEST(LibraryContract, DamagedFilesAreErrorsOrOtherBytes) {
  const Bytes input = FromText("the quick brown fox jumps over the lazy dog, twice: the quick");
  const vli::Result<Bytes> compressed = vli::Compress(input);
  ASSERT_TRUE(compressed);
  std::mt19937_64 random(4);
  for (size_t length = 0; length <= compressed->size(); ++length) {
    const vli::Result<Bytes> result = vli::Decompress(std::span(*compressed).first(length));
    if (result) {
      EXPECT_EQ(result->size(), input.size()) << length;
    }
  }
  for (size_t at = 0; at < compressed->size(); ++at) {
    for (int round = 0; round < 8; ++round) {
      Bytes damaged = *compressed;
      damaged[at] ^= static_cast<uint8_t>(1 + random() % 255);
      const vli::Result<Bytes> result = vli::Decompress(damaged);
      if (!result) {
        EXPECT_FALSE(result.error().message.empty());
      }
    }
  }
}

// With no observer the library writes nothing on either standard stream.
TEST(LibraryContract, NoObserverPrintsNothing) {
  std::fflush(stdout);
  std::fflush(stderr);
  char path[] = "/tmp/vli-silence-XXXXXX";
  const int capture = ::mkstemp(path);
  ASSERT_GE(capture, 0);
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  ::dup2(capture, 1);
  ::dup2(capture, 2);
  Bytes input(5000);
  std::mt19937_64 random(12);
  for (uint8_t& byte : input) byte = static_cast<uint8_t>(128 + random() % 40);  // high bytes
  const vli::Result<Bytes> compressed = vli::Compress(input);
  const vli::Result<Bytes> restored = compressed ? vli::Decompress(*compressed) : compressed;
  const vli::Result<Bytes> refused = vli::Decompress(FromHex("82 01 61 62 03"));
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  const off_t written = ::lseek(capture, 0, SEEK_END);
  ::close(capture);
  ::unlink(path);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, input);
  EXPECT_FALSE(refused);
  EXPECT_EQ(written, 0);
}

}  // namespace
