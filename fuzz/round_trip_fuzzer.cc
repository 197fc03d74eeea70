// Every input the compressor accepts (two or more distinct byte values, at
// least one value absent, at most kMaxInputBytes bytes) must come back exactly:
// encode, write the packed table and the encoded data into one string, and
// run the decompressor over it.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "compressed_file.h"
#include "compressor_run.h"
#include "console.h"
#include "decompressor_run.h"
#include "enumerative_encoder.h"
#include "fast_arithmetic.h"
#include "frequency_table.h"
#include "mpz.h"
#include "packed_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::vector<uint8_t> input(data, data + size);

  std::string trace;
  Writer out(trace), err(trace);
  FrequencyTable table{};
  CountFrequencies(input, table, out);
  SortFrequencies(table);
  if (UniqueSymbols(table) < 2 || CountOf(table[0]) != 0) return 0;

  FastArithmetic arithmetic;
  std::vector<uint8_t> scratch = input;
  Mpz encoded, combiner;
  EnumerativeEncode(scratch, table, arithmetic, out, encoded, combiner);

  std::ostringstream file;
  WritePackedTable(table, file);
  const std::vector<uint8_t> encoded_bytes = ExportEncodedData(encoded);
  file.write(reinterpret_cast<const char*>(encoded_bytes.data()),
             static_cast<std::streamsize>(encoded_bytes.size()));

  std::istringstream in(file.str());
  Console console{out, err};
  std::vector<uint8_t> restored;
  const int status = DecompressStream(in, "/dev/null", console, arithmetic, &restored);
  if (status != 0 || restored != input) std::abort();
  return 0;
}
