// Loading a whole file: bytes unchanged, sizes above the limit taken without
// reading, and failures that leave the caller's buffer alone.
#include "cli/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

// Non-empty on purpose: a buffer that was cleared or overwritten then differs from one the call
// never touched.
const Bytes kSentinel = {0xDE, 0xAD};

TEST(LoadWholeFile, EmptyFileGivesAnEmptyBuffer) {
  TempDir dir;
  WriteFileBytes(dir / "empty", {});
  Bytes bytes = kSentinel;
  EXPECT_EQ(LoadWholeFile((dir / "empty").string(), bytes, 64000), 0u);
  EXPECT_TRUE(bytes.empty());
}

TEST(LoadWholeFile, BytesArriveUnchanged) {
  TempDir dir;
  // Holds a CR LF pair, a zero byte and 0x1A, which a text-mode or C-string read could alter or
  // stop at.
  const Bytes content = FromHex("0D 0A 00 1A 0A 0D FF 80");
  WriteFileBytes(dir / "raw", content);
  Bytes bytes = kSentinel;
  EXPECT_EQ(LoadWholeFile((dir / "raw").string(), bytes, 64000), content.size());
  EXPECT_EQ(bytes, content);
}

TEST(LoadWholeFile, FileOfExactlyTheLimitIsRead) {
  TempDir dir;
  Bytes content(64000, 'q');
  // A last byte unlike the rest shows that the read reached the very end of the file.
  content.back() = 'z';
  WriteFileBytes(dir / "limit", content);
  Bytes bytes;
  EXPECT_EQ(LoadWholeFile((dir / "limit").string(), bytes, 64000), 64000u);
  EXPECT_EQ(bytes, content);
}

TEST(LoadWholeFile, FileAboveTheLimitIsSizedNotRead) {
  TempDir dir;
  WriteFileBytes(dir / "big", Bytes(64001, 'q'));
  Bytes bytes = kSentinel;
  // The result is the file's real size, one past the limit, so a caller must compare it with the
  // limit before using the buffer, which still holds its old bytes.
  EXPECT_EQ(LoadWholeFile((dir / "big").string(), bytes, 64000), 64001u);
  EXPECT_EQ(bytes, kSentinel);
}

TEST(LoadWholeFile, FailuresLeaveTheBufferAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // With no writer, an ordinary blocking open of this pipe would wait forever, so a regression
  // here hangs instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const char* name : {"absent", "folder", "pipe"}) {
    SCOPED_TRACE(name);
    Bytes bytes = kSentinel;
    EXPECT_FALSE(LoadWholeFile((dir / name).string(), bytes, 64000).has_value());
    EXPECT_EQ(bytes, kSentinel);
  }
}

}  // namespace
