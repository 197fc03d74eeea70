// The packed-table reader on arbitrary bytes. Whatever it reads must not crash
// it; a table it accepts that the writer accepts too (entry 255 used, entry 0
// absent) must survive a rewrite: packed again and read back it is the same
// table, of the same length, and never longer than what was read.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "block/packed_table.h"
#include "block/pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vli::TableRead read = vli::ReadTable(std::span(data, size));
  if (!read.complete || read.refusal) return 0;
  const vli::Header& header = read.table.header;
  if (header.table_bytes > size || header.table_bytes > vli::kMaxPackedTableBytes) std::abort();
  const vli::FrequencyTable& table = header.table;
  if (vli::CountOf(table[255]) == 0 || vli::CountOf(table[0]) != 0) return 0;
  // The writer takes a table whose counts never rise from entry 0 to 255. A
  // damaged table may break that (a count may exceed the one before it
  // while fitting its width); equal counts may list their symbols in either
  // order, which no compressor writes but which packs back all the same.
  for (unsigned entry = 0; entry < 255; ++entry) {
    if (vli::CountOf(table[entry]) > vli::CountOf(table[entry + 1])) return 0;
  }

  vli::Bytes packed;
  vli::WritePackedTable(table, packed);
  if (packed.size() > header.table_bytes) std::abort();
  const vli::TableRead again = vli::ReadTable(packed);
  if (!again.complete || again.refusal || again.table.header.table_bytes != packed.size() ||
      again.table.header.table != table) {
    std::abort();
  }
  return 0;
}
