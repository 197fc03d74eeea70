// A compressed file far longer than its table allows costs the decompressor
// bounded memory: the encoded data are streamed, and only the significant
// bytes the table can need are kept. Peak memory is the child's own
// accounting (its maximum resident set, from wait4, as RunProgram reports).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.h"

namespace {

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ReadFileBytes;
using vli_test::TempDir;

const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;
constexpr long kMemoryBoundKiB = 64 * 1024;
// abracadabra's table and integer.
constexpr char kTable[] = "43 65 01 61 72 62 64 63";

// The decompressor on `name` in `dir`; peak_kib is its own accounting.
vli_test::ProgramRun Decompress(const TempDir& dir, const std::string& name) {
  return vli_test::RunProgram(kDecompressor, {"decompressor", name}, dir.path());
}

// A table, then `fill` bytes of `value` (written out, or left as a hole when
// the value is 0), then `tail`.
void WriteLongFile(const std::filesystem::path& path, uint64_t fill, uint8_t value,
                   const Bytes& tail) {
  const Bytes table = FromHex(kTable);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(table.data()),
             static_cast<std::streamsize>(table.size()));
  if (value == 0) {
    file.seekp(static_cast<std::streamoff>(table.size() + fill));
  } else {
    const std::string chunk(1 << 20, static_cast<char>(value));
    for (uint64_t left = fill; left > 0;) {
      const uint64_t piece = std::min<uint64_t>(left, chunk.size());
      file.write(chunk.data(), static_cast<std::streamsize>(piece));
      left -= piece;
    }
  }
  file.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  ASSERT_TRUE(file.good());
}

// 96 MiB of 0xFF after the table: refused as an integer too large, after the
// normal lines, in bounded memory. Reading it whole would take 96 MiB.
TEST(BoundedMemory, ALongIntegerIsRefusedInBoundedMemory) {
  TempDir dir;
  const uint64_t fill = uint64_t{96} << 20;
  WriteLongFile(dir / "long.vli", fill, 0xFF, {});
  const vli_test::ProgramRun run = Decompress(dir, "long.vli");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.ends_with("Encoding size (bytes): " + std::to_string(fill) + "\n"))
      << run.out;
  EXPECT_EQ(run.err,
            "Error decoding: the encoded integer is too large for its frequency table; the "
            "compressed file is damaged.\n");
  EXPECT_LT(run.peak_kib, kMemoryBoundKiB);
  EXPECT_FALSE(std::filesystem::exists(dir / "long.decom"));
}

// 256 MiB of zero bytes (a hole) before abracadabra's integer: leading zeros
// change nothing, so it decodes, and the size line counts every byte.
TEST(BoundedMemory, LeadingZerosOfAnyLengthDecode) {
  TempDir dir;
  const uint64_t fill = uint64_t{256} << 20;
  WriteLongFile(dir / "zeros.vli", fill, 0, FromHex("B1 43"));
  const vli_test::ProgramRun run = Decompress(dir, "zeros.vli");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Encoding size (bytes): " + std::to_string(fill + 2) +
                         "\nImported Integer: 45379\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "zeros.decom"), FromText("abracadabra"));
  EXPECT_LT(run.peak_kib, kMemoryBoundKiB);
}

}  // namespace
