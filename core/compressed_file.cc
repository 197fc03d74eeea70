/*
 * Derives the names on both sides of a compression, writes the packed table and then the integer's
 * bytes through one stream, and reads those bytes back. Reading starts where the stream stands, so
 * the table must already have been consumed.
 */
#include "compressed_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "packed_table.h"

namespace {
constexpr std::string_view kExtension = ".vli";
}

std::string CompressedFileName(std::string_view input_path) {
  return std::string(input_path) + std::string(kExtension);
}

std::optional<DecompressorNames> DeriveDecompressorNames(std::string_view argument) {
  if (!argument.ends_with(kExtension)) return std::nullopt;
  const std::string base(argument.substr(0, argument.size() - kExtension.size()));
  return DecompressorNames{base + ".freq", base + ".decom"};
}

std::vector<uint8_t> ExportEncodedData(mpz_srcptr value) {
  std::vector<uint8_t> bytes(mpz_sizeinbase(value, 256), 0);
  // mpz_export writes nothing for 0; the buffer already holds its one 00 byte.
  if (mpz_sgn(value) != 0) {
    // Most significant byte first: 258 becomes 01 02.
    mpz_export(bytes.data(), nullptr, 1, 1, -1, 0, value);
  }
  return bytes;
}

void ImportEncodedData(std::span<const uint8_t> bytes, mpz_ptr value) {
  if (bytes.empty()) {
    mpz_set_ui(value, 0);
    return;
  }
  mpz_import(value, bytes.size(), 1, 1, -1, 0, bytes.data());
}

bool WriteCompressedFile(const std::string& path, const FrequencyTable& table, mpz_srcptr encoded,
                         Console& console) {
  Writer& out = console.out;
  out.Text("Writing compressed data to: ").Text(path).EndLine();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // Saved at once, since later calls may change errno. A failed open does not return here; the
  // size lines are still printed before the error.
  const int open_errno = file ? 0 : errno;

  out.Text("Frequency table size (bytes): ");
  out.Unsigned(WritePackedTable(table, file)).EndLine();
  const std::vector<uint8_t> data = ExportEncodedData(encoded);
  out.Text("Encoded data (bytes): ").Unsigned(data.size()).EndLine();
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffered bytes, so a late write failure shows only in the test after it.
  file.close();
  if (file) return true;

  const int reason = open_errno != 0 ? open_errno : errno;
  std::string message =
      (open_errno != 0 ? "Error creating compressed file " : "Error writing compressed file ") +
      path;
  if (reason != 0) message += std::string(": ") + std::strerror(reason);
  console.Error(message);
  return false;
}

bool ReadEncodedData(std::istream& in, EncodedData& data) {
  char chunk[1 << 16];
  bool leading = true;
  while (true) {
    in.read(chunk, sizeof chunk);
    // The last read usually comes up short and sets the fail state, yet its bytes count, so the
    // stream is tested only after they are stored.
    const size_t got = static_cast<size_t>(in.gcount());
    data.size += got;
    size_t first = 0;
    if (leading) {
      while (first < got && chunk[first] == 0) ++first;
      // Stays false across chunks, so later zeros are kept: 00 00 05 00 gives size 4 and
      // significant bytes 05 00.
      if (first < got) leading = false;
    }
    data.significant.insert(data.significant.end(), reinterpret_cast<const uint8_t*>(chunk) + first,
                            reinterpret_cast<const uint8_t*>(chunk) + got);
    if (!in) break;
  }
  return in.eof() && !in.bad();
}
