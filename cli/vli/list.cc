#include "list.h"

#include <unistd.h>

#include <cstdio>

#include "cli/file_io.h"

namespace vli_program {

namespace {

std::string Row(const std::string& streams, const std::string& blocks,
                const std::string& compressed, const std::string& raw, const std::string& ratio,
                const std::string& check, const std::string& name) {
  char text[256];
  std::snprintf(text, sizeof text, "%7s %7s %13s %13s %6s  %-5s  ", streams.c_str(), blocks.c_str(),
                compressed.c_str(), raw.c_str(), ratio.c_str(), check.c_str());
  return text + name + "\n";
}

std::string RowOf(const vli::FrameSummary& s, const std::string& name) {
  return Row(std::to_string(s.streams), std::to_string(s.blocks), HumanSize(s.compressed_bytes),
             HumanSize(s.raw_bytes), Ratio(s.compressed_bytes, s.raw_bytes),
             s.checksums ? "XXH64" : "None", name);
}

const std::string kHeader =
    Row("Streams", "Blocks", "Compressed", "Uncompressed", "Ratio", "Check", "Filename");

}  // namespace

void Listing::Print(const std::string& text) {
  if (failed_) return;
  if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
    failed_ = true;
    Report(progress_, "(stdout)", ErrorText(error));
  }
}

void Listing::File(const vli::FrameSummary& s, const std::string& name) {
  // The header comes with the first row, so that a run that lists nothing
  // prints only its errors, as xz -l does.
  if (files_ == 0) Print(kHeader);
  Print(RowOf(s, name));
  if (verbose_) {
    std::string types = "  blocks by type:";
    // Types 1 to 6 always; the types added after them when present, so
    // listings of streams without them keep their lines. Names and count
    // are the library's table of forms (vli/frame.h).
    for (unsigned t = 1; t < vli::kBlockTypeCount; ++t) {
      if (t > 6 && s.blocks_by_type[t] == 0) continue;
      types += std::string(" ") + vli::BlockTypeName(static_cast<vli::BlockType>(t)) + " " +
               std::to_string(s.blocks_by_type[t]);
    }
    Print(types + "\n");
  }
  ++files_;
  totals_.streams += s.streams;
  totals_.blocks += s.blocks;
  totals_.compressed_bytes += s.compressed_bytes;
  totals_.raw_bytes += s.raw_bytes;
  totals_.checksums = totals_.checksums && s.checksums;
}

std::string Listing::BlockLine(const vli::BlockInfo& b) {
  return "  stream " + std::to_string(b.stream + 1) + " block " + std::to_string(b.number) +
         " at byte " + std::to_string(b.offset) + ": " + vli::BlockTypeName(b.type) + ", " +
         std::to_string(b.raw_size) + " -> " + std::to_string(b.payload_size) + " bytes\n";
}

void Listing::Totals() {
  if (files_ < 2) return;
  // The separator is as wide as the header, as xz -l draws it.
  Print(std::string(kHeader.size() - 1, '-') + "\n");
  Print(RowOf(totals_, std::to_string(files_) + " files"));
}

}  // namespace vli_program
