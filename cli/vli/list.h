// vli -l: one row per .vlz file, as xz -l lays it out (sizes in B, KiB,
// MiB...), a separator line and the totals when there are several files;
// with -v each file's block lines below its row and its blocks by type.
//
// Fact 1 (block lines below their row, in bounded memory). A row needs the
// whole file read, the block lines come while it is read. A regular file is
// read twice (the row, then its blocks); only a file that cannot be read
// again (a pipe) keeps its block lines until its row is printed. Limit: a
// regular file changed between the two reads lists what it holds then; the
// second read reports any fault it meets like the first.
#pragma once

#include <cstddef>
#include <string>

#include "message.h"
#include "vli/frame.h"

namespace vli_program {

class Listing {
 public:
  Listing(bool verbose, Progress& progress) : verbose_(verbose), progress_(progress) {}

  // The row of one file (the column header first, above the first row) and,
  // with -v, its blocks by type.
  void File(const vli::FrameSummary& summary, const std::string& name);
  // "  stream S block B at byte O: TYPE, RAW -> PAYLOAD bytes".
  static std::string BlockLine(const vli::BlockInfo& block);
  // Text on standard output as it is (block lines).
  void Print(const std::string& text);
  // The separator and the totals, when more than one file was listed.
  void Totals();
  // False once standard output failed (reported once).
  bool ok() const { return !failed_; }

 private:
  bool verbose_;
  Progress& progress_;
  bool failed_ = false;
  std::size_t files_ = 0;
  vli::FrameSummary totals_;
};

}  // namespace vli_program
