/*
 * Runs one compression from the command line to the compressed file, reporting each stage on the
 * console. The bytes are loaded and counted, and the sorted table then feeds the report, the
 * encoder, the statistics and the file written. Inputs the encoder cannot take are turned away
 * before it is called, so those runs write no compressed file.
 */
#include "compressor_run.h"

#include <string>
#include <vector>

#include "compressed_file.h"
#include "compression_statistics.h"
#include "enumerative_encoder.h"
#include "frequency_table.h"
#include "mpz.h"
#include "whole_file_loader.h"

namespace {

// "Sorted Frequencies:" with one line per used symbol; idx is the position in
// the sorted table. Returns the number of used symbols.
unsigned PrintFrequencyReport(const FrequencyTable& table, Writer& out) {
  out.Text("Sorted Frequencies:").EndLine();
  out.Text("idx : chr : int : count").EndLine();
  unsigned unique = 0;
  // Unused symbols are skipped but idx still counts them, so the first line need not show 0. A
  // line reads "255 : 'e' : 101 : 42".
  for (unsigned idx = 0; idx < 256; ++idx) {
    const uint64_t count = CountOf(table[idx]);
    if (count == 0) continue;
    const uint8_t symbol = SymbolOf(table[idx]);
    out.Unsigned(idx).Text(" : '").Byte(symbol).Text("' : ").Unsigned(symbol);
    out.Text(" : ").Unsigned(count).EndLine();
    ++unique;
  }
  return unique;
}

}  // namespace

int RunCompressor(std::span<const char* const> args, Console& console,
                  EnumerativeArithmetic& arithmetic) {
  Writer& out = console.out;
  if (args.size() != 2) {
    // The argument list may be empty, with not even a program name.
    const char* program = args.empty() || args[0] == nullptr ? "" : args[0];
    out.Text("Specify a single file, example: ").Text(program).Text(" <file>").EndLine();
    return 1;
  }
  const std::string input_path = args[1];
  const std::string compressed_path = CompressedFileName(input_path);

  std::vector<uint8_t> bytes;
  const std::optional<uint64_t> file_size = LoadWholeFile(input_path, bytes, kMaxInputBytes);
  if (!file_size) {
    out.Text("File read error, most likely it does not exist.").EndLine();
    return 1;
  }
  out.Text("File size: ").Unsigned(*file_size).Text(" bytes").EndLine();
  // Too large an input is declined with status 0, unlike a failed read, which gives 1.
  if (*file_size > kMaxInputBytes) {
    out.Text(
           "The filesize is greater than 64kb, this compressor implementation is not "
           "highly optimized, so compression times may be long once outside of L1 "
           "cache, you can comment out this if statement if you wish to proceed.")
        .EndLine();
    return 0;
  }

  FrequencyTable table{};
  CountFrequencies(bytes, table, out);
  SortFrequencies(table);
  const unsigned unique = PrintFrequencyReport(table, out);
  out.Text("==============================").EndLine();
  out.Text("Total symbols: ").Unsigned(bytes.size()).EndLine();
  out.Text("Unique symbols: ").Unsigned(unique).EndLine();
  out.Text("------------------------------").EndLine();
  // Catches the empty file (0 symbols) and a file repeating one byte (1).
  if (unique < 2) {
    out.Text("Less than 2 unique symbols, nothing to encode, aborting.").EndLine();
    return 1;
  }
  // The sort puts an unused symbol, if there is one, at entry 0; a count there means all 256 are
  // used.
  if (CountOf(table[0]) != 0) {
    out.Text(
           "Unhandled: This implementation requires at least one symbol in the input to "
           "be unused ('null' symbol).  This input has all byte values used (0-255).")
        .EndLine();
    return -1;
  }

  Mpz encoded, combiner;
  const uint64_t total_symbols = bytes.size();
  EnumerativeEncode(bytes, table, arithmetic, out, encoded, combiner);
  PrintCompressionStatistics(encoded, combiner, table, total_symbols, out);
  // Only the table and the encoded number are stored; the combiner serves the statistics alone.
  if (!WriteCompressedFile(compressed_path, table, encoded, console)) return 1;
  return 0;
}
