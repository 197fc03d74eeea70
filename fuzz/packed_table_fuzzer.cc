// The packed-table reader on arbitrary bytes. Whatever it reads must not crash
// it; a table it reads that the writer accepts (entry 255 used, entry 0
// absent, counts never increasing towards entry 0) must survive a rewrite:
// written back and read again it is the same table, and the byte count the
// writer reports is the number of bytes read back.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "frequency_table.h"
#include "packed_table.h"

namespace {

bool WriterAccepts(const FrequencyTable& table) {
  if (CountOf(table[255]) == 0 || CountOf(table[0]) != 0) return false;
  for (unsigned entry = 0; entry < 255; ++entry) {
    if (CountOf(table[entry]) > CountOf(table[entry + 1])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  FrequencyTable table{};
  const uint64_t read = ReadPackedTable(table, in);
  if (read > size) std::abort();
  if (!in || !WriterAccepts(table)) return 0;

  std::ostringstream out;
  const uint64_t written = WritePackedTable(table, out);
  if (written != out.str().size() || written > read) std::abort();

  std::istringstream again(out.str());
  FrequencyTable reread{};
  const uint64_t reread_bytes = ReadPackedTable(reread, again);
  if (!again || reread_bytes != written || reread != table) std::abort();
  // Nothing may follow the table the writer wrote.
  if (again.peek() != std::char_traits<char>::eof()) std::abort();
  return 0;
}
