// vli::Decompress on arbitrary bytes, with the decompressor's trace attached
// (to a string) so that every value the observer sees is computed too. Any
// input must end in restored bytes or an error, without a sanitizer report;
// restored bytes are exactly as many as the table claims; and a vli::Decoder
// fed the same bytes in two pieces, cut at a place the input chooses, must
// give the same outcome.
//
// Tables claiming more than kFuzzSymbolCap symbols but no more than the
// library accepts are skipped, not decoded: they decode in seconds, which is
// too slow to explore. Tables above the library's cap still run, to their
// refusal.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "console.h"
#include "decompress_trace.h"
#include "block/pipeline.h"
#include "vli/trace.h"

namespace {
constexpr std::uint64_t kFuzzSymbolCap = std::uint64_t{1} << 17;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const vli::TableRead read = vli::ReadTable(file);
  const bool accepted = read.complete && !read.refusal;
  const vli::Header& header = read.table.header;
  if (accepted && header.total_symbols > kFuzzSymbolCap) return 0;

  std::string trace_text;
  Writer out(trace_text);
  DecompressTrace trace(out);
  const vli::Result<vli::Bytes> restored = vli::Decompress(file, &trace);
  if (restored) {
    if (!accepted || restored->size() != header.total_symbols) std::abort();
    // Without an observer the same bytes come back.
    const vli::Result<vli::Bytes> quiet = vli::Decompress(file);
    if (!quiet || *quiet != *restored) std::abort();
  } else if (restored.error().message.empty()) {
    std::abort();  // every failure says why
  }

  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  vli::Decoder decoder;
  if (decoder.Feed(file.first(cut))) decoder.Feed(file.subspan(cut));
  const vli::Result<vli::Bytes> pieces = decoder.Finish();
  if (static_cast<bool>(pieces) != static_cast<bool>(restored)) std::abort();
  if (pieces ? *pieces != *restored : pieces.error().code != restored.error().code) std::abort();
  return 0;
}
