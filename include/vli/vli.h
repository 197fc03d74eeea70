// vli: enumerative coding of small files, a whole file as one big integer.
//
// What a caller must know
//
//  1. A .vli holds two sections and nothing else: the packed frequency table
//     (how often each byte value occurs, bit-packed, then the used byte
//     values from the most frequent down) and the encoded integer as
//     unsigned big-endian bytes (0 is the single byte 00). The integer ranks
//     the arrangement of the bytes among all files with the same counts, so
//     it is below n! / (c1! c2! ...): its size is the static-frequency
//     Shannon limit. There is no signature, length or checksum: damage inside
//     the integer decodes to other bytes without any error.
//
//  2. Limits. Compress takes at most kMaxInputBytes (64000) bytes that use at
//     least two byte values and leave at least one byte value unused.
//     Decompress accepts tables of at most kMaxDecodedSymbols symbols, which
//     bounds both its memory and its time on hostile files; the compressor
//     never writes more than kMaxInputBytes.
//
//  3. Errors are values: every call returns a Result, which holds either the
//     bytes or an Error: a code (ErrorName gives each a short stable name)
//     and a one-line message for people, which may change between versions.
//     No expected failure throws; std::bad_alloc may propagate, and
//     Result::value() throws BadResultAccess when the Result holds an error.
//
//  4. Memory. The big integers are GMP's, and GMP ends the process (abort)
//     when it cannot allocate; no error value or exception reports that.
//     The limits above bound what one call asks for: a few times the size of
//     its input or output, and the integer of a file in between.
//
//  5. Calls share no state. Independent calls may run on different threads at
//     once.
//
//  6. Threads. A call codes on the calling thread alone unless its Options
//     ask for more (threads = 0 is every CPU of the process's affinity mask,
//     AffinityCpus(): one system call, no file; a caller that honours a
//     control group's CPU quota reads it and passes the count). It then
//     starts at most threads - 1 more and joins them all before it returns,
//     an error or an exception included. The result is the same bytes (or
//     the same Error) at every thread count, and an observer (trace.h) is
//     called on the calling thread only, with the same events in the same
//     order.
//
//  7. Version() is the version of the library linked at run time;
//     VLI_VERSION_STRING (vli/version.h) is that of the header compiled
//     against. Both follow one major version for one ABI.
//
// This header needs only the C++ standard library. The observers that see a
// run as the compressor and decompressor programs print it are in
// <vli/trace.h>, which uses GMP. The library prints nothing and opens no
// file.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vli/version.h"

namespace vli {

// Inputs larger than this are refused by Compress.
inline constexpr std::uint64_t kMaxInputBytes = 64000;

// The most symbols (the restored file's length) a compressed file may claim.
// The compressor writes at most kMaxInputBytes; a damaged or hostile table
// claiming more is refused before anything of its size is allocated.
inline constexpr std::uint64_t kMaxDecodedSymbols = std::uint64_t{1} << 18;

// --- Errors ----------------------------------------------------------------

// The values are stable: they never change meaning between versions.
enum class ErrorCode {
  // Compress
  kInputTooLarge = 1,  // more than kMaxInputBytes
  kTooFewSymbols,      // fewer than two distinct byte values
  kNoUnusedByteValue,  // all 256 byte values occur
  // Decompress
  kTableTruncated,         // the data end inside the packed table, or a count is out of range
  kSymbolListedTwice,      // the table lists one byte value twice
  kTooManySymbols,         // the table claims more than kMaxDecodedSymbols
  kNoSymbols,              // the table lists no symbol at all
  kIntegerTooLarge,        // the integer is not below the table's number of arrangements
  kPositionOutsideOutput,  // placement left the output (unreachable from a checked integer)
  // Frames (vli/frame.h)
  kFrameOptions,      // a block size outside 1..kMaxBlockBytes
  kNotFrame,          // empty, or not starting with the .vlz magic
  kFrameVersion,      // a format version or header flags this reader does not know
  kFrameTruncated,    // the input ends inside a stream
  kUnknownBlockType,  // a block type this reader does not know
  kBlockLimit,        // a block declares sizes beyond its limits
  kFrameDamaged,      // a payload or an end mark that does not match what was declared
  kChecksumMismatch,  // a block's or the content's XXH64 differs
  kTrailingGarbage,   // bytes after a stream's end mark that are not another stream
  kMemoryLimit,       // coding needs more than FrameOptions::memory_limit
};

// A short stable name of each code ("input-too-large", "table-truncated",
// ...), for logs and tools; "unknown" for a value that is no code.
std::string_view ErrorName(ErrorCode code) noexcept;

struct Error {
  ErrorCode code;
  std::string message;  // one line for people, in the library's words
};

// What Result::value() throws when the Result holds an error.
class BadResultAccess : public std::exception {
 public:
  explicit BadResultAccess(Error error) : error_(std::move(error)) {}
  const char* what() const noexcept override { return error_.message.c_str(); }
  const Error& error() const noexcept { return error_; }

 private:
  Error error_;
};

// A value or an Error, used as std::expected is: `if (result)`,
// `result.has_value()`, `*result`, `result->size()`, `result.value()` (which
// throws BadResultAccess on an error), `result.error().code`,
// `result.error().message`. `*result`, `->` and error() require the
// alternative they read.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const noexcept { return state_.index() == 0; }
  bool has_value() const noexcept { return state_.index() == 0; }

  T& operator*() & { return *std::get_if<0>(&state_); }
  const T& operator*() const& { return *std::get_if<0>(&state_); }
  T&& operator*() && { return std::move(*std::get_if<0>(&state_)); }
  T* operator->() { return std::get_if<0>(&state_); }
  const T* operator->() const { return std::get_if<0>(&state_); }

  T& value() & {
    Check();
    return **this;
  }
  const T& value() const& {
    Check();
    return **this;
  }
  T&& value() && {
    Check();
    return std::move(**this);
  }

  const Error& error() const& { return *std::get_if<1>(&state_); }
  Error&& error() && { return std::move(*std::get_if<1>(&state_)); }

 private:
  void Check() const {
    if (state_.index() != 0) throw BadResultAccess(*std::get_if<1>(&state_));
  }

  std::variant<T, Error> state_;
};

using Bytes = std::vector<std::uint8_t>;

// --- The calls -----------------------------------------------------------

// How a call runs (note 6).
struct Options {
  // The most threads the coding uses, the calling thread included; 0 is
  // every CPU of the affinity mask (note 6), for an input large enough to
  // share (a small one is coded on the calling thread). 1, the default,
  // starts no thread.
  unsigned threads = 1;
};

// The CPUs of this process's affinity mask (sched_getaffinity: taskset,
// cpusets), at least 1: what threads = 0 means (note 6).
[[nodiscard]] unsigned AffinityCpus() noexcept;

// The .vli bytes of `input`, or kInputTooLarge, kTooFewSymbols or
// kNoUnusedByteValue.
[[nodiscard]] Result<Bytes> Compress(std::span<const std::uint8_t> input);
[[nodiscard]] Result<Bytes> Compress(std::span<const std::uint8_t> input, const Options& options);

// The restored bytes of a whole .vli, or the error that refuses it: any
// Decompress code of ErrorCode.
[[nodiscard]] Result<Bytes> Decompress(std::span<const std::uint8_t> compressed);
[[nodiscard]] Result<Bytes> Decompress(std::span<const std::uint8_t> compressed,
                                       const Options& options);

// --- The integer itself --------------------------------------------------

// What a .vli says, unpacked (note 1): how often each byte value occurs, and
// the encoded integer, the rank of the bytes' arrangement among all
// arrangements of those counts, as unsigned big-endian bytes without a
// leading zero byte (no bytes at all for 0).
struct Arrangement {
  std::array<std::uint64_t, 256> counts{};  // indexed by byte value
  Bytes integer;
};

// The counts and the integer of `input`, or Compress's refusal of it.
[[nodiscard]] Result<Arrangement> ArrangementOf(std::span<const std::uint8_t> input,
                                                const Options& options = {});

// The bytes whose counts and integer these are: FromArrangement(ArrangementOf
// (x)) is x. `integer` is unsigned big-endian (leading zero bytes and no
// bytes at all are allowed). Refused as Compress refuses the counts of an
// input (kTooFewSymbols, kNoUnusedByteValue) and as Decompress refuses a
// .vli: kTooManySymbols for counts above kMaxDecodedSymbols in all,
// kIntegerTooLarge for an integer not below the number of arrangements.
[[nodiscard]] Result<Bytes> FromArrangement(std::span<const std::uint64_t, 256> counts,
                                            std::span<const std::uint8_t> integer,
                                            const Options& options = {});

// The version of the library linked at run time, "major.minor.patch".
const char* Version() noexcept;

}  // namespace vli
