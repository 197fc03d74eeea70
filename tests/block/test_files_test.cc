// The .vli files of tests/files do what their names say (its README), through
// the library alone: each good- file decodes, each bad- one is refused. What
// each restores or which error it gives is checked where it was made:
// programs/hostile_input_test.cc and programs/decompressor_failure_test.cc.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "vli/vli.h"

namespace {

using vli_test::ReadFileBytes;
using vli_test::TestFile;
using vli_test::TestFileNames;

TEST(VliTestFiles, GoodFilesDecodeAndBadOnesAreRefused) {
  const std::vector<std::string> good = TestFileNames("good-", ".vli");
  const std::vector<std::string> bad = TestFileNames("bad-", ".vli");
  EXPECT_FALSE(good.empty());
  EXPECT_FALSE(bad.empty());
  for (const std::string& name : good) {
    const vli::Result<vli::Bytes> restored = vli::Decompress(ReadFileBytes(TestFile(name)));
    EXPECT_TRUE(restored) << name << ": " << restored.error().message;
  }
  for (const std::string& name : bad) {
    EXPECT_FALSE(vli::Decompress(ReadFileBytes(TestFile(name)))) << name;
  }
}

}  // namespace
