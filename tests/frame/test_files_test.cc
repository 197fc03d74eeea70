// The .vlz files of tests/files do what their names say (its README), through
// the library alone: each good- stream decodes with its checksums, each bad-
// one is refused as damaged, and each unsupported- one as a version or a
// block type this reader does not know. The exact error of each is checked
// where it was made: frame/frame_decoder_test.cc and
// programs/vli_program_test.cc.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "vli/frame.h"

namespace {

using vli::ErrorCode;
using vli_test::ReadFileBytes;
using vli_test::TestFile;
using vli_test::TestFileNames;

bool Unsupported(ErrorCode code) {
  return code == ErrorCode::kFrameVersion || code == ErrorCode::kUnknownBlockType;
}

TEST(VlzTestFiles, GoodStreamsDecodeBadOnesAreDamagedUnsupportedOnesUnknown) {
  const std::vector<std::string> good = TestFileNames("good-", ".vlz");
  const std::vector<std::string> bad = TestFileNames("bad-", ".vlz");
  const std::vector<std::string> unsupported = TestFileNames("unsupported-", ".vlz");
  EXPECT_FALSE(good.empty());
  EXPECT_FALSE(bad.empty());
  EXPECT_FALSE(unsupported.empty());
  for (const std::string& name : good) {
    const vli::Result<vli::Bytes> content = vli::DecompressFrame(ReadFileBytes(TestFile(name)));
    EXPECT_TRUE(content) << name << ": " << content.error().message;
  }
  for (const std::string& name : bad) {
    const vli::Result<vli::Bytes> content = vli::DecompressFrame(ReadFileBytes(TestFile(name)));
    ASSERT_FALSE(content) << name;
    EXPECT_FALSE(Unsupported(content.error().code)) << name << ": " << content.error().message;
  }
  for (const std::string& name : unsupported) {
    const vli::Result<vli::Bytes> content = vli::DecompressFrame(ReadFileBytes(TestFile(name)));
    ASSERT_FALSE(content) << name;
    EXPECT_TRUE(Unsupported(content.error().code)) << name << ": " << content.error().message;
  }
}

}  // namespace
