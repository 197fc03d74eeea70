// The decompressor's whole run after the open, on arbitrary bytes: table,
// validation, listing, encoded data, decoding, echo and output (to /dev/null).
// Any input must end in a status of 0 or 1 without a sanitizer report; a
// successful run must restore exactly as many bytes as the table claims.
//
// Tables claiming more than kFuzzSymbolCap symbols but no more than the
// program accepts (kMaxDecodedSymbols) are skipped, not decoded: they decode in
// seconds, which is too slow to explore. Skipping changes nothing the program
// does; tables above its cap still run, to their refusal.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "decompressor_run.h"
#include "fast_arithmetic.h"
#include "frequency_table.h"
#include "packed_table.h"

namespace {

constexpr uint64_t kFuzzSymbolCap = uint64_t{1} << 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream peek(bytes);
    FrequencyTable table{};
    ReadPackedTable(table, peek);
    const uint64_t total = TotalSymbols(table);
    if (peek && total > kFuzzSymbolCap && total <= kMaxDecodedSymbols) return 0;
  }

  std::istringstream in(bytes);
  std::string out_text, err_text;
  Writer out(out_text), err(err_text);
  Console console{out, err};
  FastArithmetic arithmetic;
  std::vector<uint8_t> restored;
  const int status = DecompressStream(in, "/dev/null", console, arithmetic, &restored);
  if (status != 0 && status != 1) std::abort();
  if (status == 1 && err_text.empty() && out_text.find("aborting") == std::string::npos) {
    std::abort();  // every failure says why
  }
  if (status == 0) {
    std::istringstream again(bytes);
    FrequencyTable table{};
    ReadPackedTable(table, again);
    if (restored.size() != TotalSymbols(table)) std::abort();
  }
  return 0;
}
