#include "decompressor_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "compressed_file.h"
#include "frequency_table.h"
#include "mpz.h"
#include "packed_table.h"
#include "symbol_decoding.h"

namespace {

// Why a table that read without error still cannot be decoded; empty if it can.
std::string TableDefect(const FrequencyTable& table) {
  std::array<bool, 256> listed{};
  uint64_t total = 0;
  for (FrequencyEntry entry : table) {
    if (CountOf(entry) == 0) continue;
    const uint8_t symbol = SymbolOf(entry);
    if (listed[symbol]) {
      return "Error reading frequency table: symbol " + std::to_string(symbol) +
             " is listed more than once.";
    }
    listed[symbol] = true;
    total += CountOf(entry);  // 256 counts below 2^56 cannot overflow
  }
  if (total > kMaxDecodedSymbols) {
    return "Error reading frequency table: it claims " + std::to_string(total) +
           " symbols, more than the " + std::to_string(kMaxDecodedSymbols) +
           " this decompressor accepts.";
  }
  return {};
}

// An upper bound on the bit length of any integer the compressor writes for
// this table: the log2 of the number of arrangements, n! / (c1! c2! ...), with
// generous room for rounding. Only far larger integers are refused this early;
// the exact test comes with the last coded symbol.
uint64_t MaxEncodedBits(const FrequencyTable& table, uint64_t total_symbols) {
  long double log_arrangements = std::lgamma(static_cast<long double>(total_symbols) + 1);
  for (FrequencyEntry entry : table) {
    log_arrangements -= std::lgamma(static_cast<long double>(CountOf(entry)) + 1);
  }
  const long double bits = log_arrangements / std::numbers::ln2_v<long double>;
  return static_cast<uint64_t>(std::ceil(bits * (1 + 1e-9L))) + 8;
}

// Only a regular file has an end to read to. Opening a FIFO for reading
// waits for a writer, and a device such as /dev/zero never ends, so either
// would hold the decompressor forever; they are refused as files that cannot
// be opened. The check opens without blocking.
bool IsRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status;
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular;
}

uint64_t BitLength(const std::vector<uint8_t>& big_endian) {
  if (big_endian.empty()) return 0;
  return 8 * (big_endian.size() - 1) +
         static_cast<uint64_t>(std::bit_width(static_cast<unsigned>(big_endian[0])));
}

}  // namespace

int RunDecompressor(std::span<const char* const> args, Console& console,
                    EnumerativeArithmetic& arithmetic) {
  Writer& out = console.out;
  if (args.size() != 2) {
    const char* program = args.empty() || args[0] == nullptr ? "" : args[0];
    out.Text("Specify a compressed file ending in .vli, example: ").Text(program);
    out.Text(" <file>").EndLine();
    return 1;
  }
  const std::string compressed_path = args[1];
  const std::optional<DecompressorNames> names = DeriveDecompressorNames(compressed_path);
  if (!names) {
    out.Text("Invalid filename, must end with '.vli'").EndLine();
    return 1;
  }
  out.Text("Compressed file: ").Text(compressed_path).EndLine();
  out.Text("Frequencies file: ").Text(names->frequencies).EndLine();
  out.Text("Output file: ").Text(names->output).EndLine();

  if (!IsRegularFile(compressed_path)) {
    console.Error("Error opening file, most likely file does not exist.");
    return 1;
  }
  std::ifstream in(compressed_path, std::ios::binary);
  if (!in) {
    console.Error("Error opening file, most likely file does not exist.");
    return 1;
  }
  return DecompressStream(in, names->output, console, arithmetic);
}

int DecompressStream(std::istream& in, const std::string& output_path, Console& console,
                     EnumerativeArithmetic& arithmetic, std::vector<uint8_t>* restored_copy) {
  Writer& out = console.out;
  FrequencyTable table{};
  const uint64_t table_bytes = ReadPackedTable(table, in);
  if (!in) {
    console.Error("Error reading frequency table.");
    return 1;
  }
  if (const std::string defect = TableDefect(table); !defect.empty()) {
    console.Error(defect);
    return 1;
  }
  out.Text("Frequency table size (bytes):").Unsigned(table_bytes).EndLine();

  out.Text("Frequencies:").EndLine();
  out.Text("int : char : count").EndLine();
  unsigned unique = 0;
  uint64_t total = 0;
  for (FrequencyEntry entry : table) {
    const uint64_t count = CountOf(entry);
    if (count == 0) continue;
    out.Unsigned(SymbolOf(entry)).Text(" : ").Byte(SymbolOf(entry)).Text(" : ");
    out.Unsigned(count).EndLine();
    ++unique;
    total += count;
  }

  EncodedData data;
  if (!ReadEncodedData(in, data)) {
    console.Error("Error reading encoding.");
    return 1;
  }
  out.Text("Encoding size (bytes): ").Unsigned(data.size).EndLine();
  if (unique >= 2 && BitLength(data.significant) > MaxEncodedBits(table, total)) {
    console.Error(
        "Error decoding: the encoded integer is too large for its frequency table; "
        "the compressed file is damaged.");
    return 1;
  }

  Mpz integer;
  ImportEncodedData(data.significant, integer);
  out.Text("Imported Integer: ").Big(integer).EndLine();
  if (unique == 0) {
    out.Text("Not enough unique symbols, 2 required in current implementation, aborting.")
        .EndLine();
    return 1;
  }

  std::vector<uint8_t> restored(total, SymbolOf(table[255]));
  if (!DecodeSymbols(table, integer, restored, arithmetic, console)) return 1;
  out.Text("----------------------------------").EndLine();
  out.Bytes(restored.data(), restored.size()).EndLine();
  out.Text("Writing decompressed data to: ").Text(output_path).EndLine();

  std::ofstream file(output_path, std::ios::binary | std::ios::trunc);
  if (!file) {
    console.Error("Failed creating output file.");
    return 1;
  }
  file.write(reinterpret_cast<const char*>(restored.data()),
             static_cast<std::streamsize>(restored.size()));
  file.close();
  if (!file) {
    const int reason = errno;
    std::string message = "Error writing output file " + output_path;
    if (reason != 0) message += std::string(": ") + std::strerror(reason);
    console.Error(message);
    return 1;
  }
  if (restored_copy != nullptr) *restored_copy = std::move(restored);
  return 0;
}
