// The compressed file's names: the compressor's .vli name and the names the
// decompressor derives from its argument.
#include "file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(CompressedFileNames, CompressorAppendsTheExtension) {
  EXPECT_EQ(CompressedFileName("dir/report.txt"), "dir/report.txt.vli");
  // The extension is added even when already present, so that stripping one .vli gives back the
  // original name.
  EXPECT_EQ(CompressedFileName("a.vli"), "a.vli.vli");
}

TEST(CompressedFileNames, DecompressorNeedsTheExactExtension) {
  struct Case {
    const char* argument;
    const char* frequencies;  // nullptr: refused
    const char* output;
  };
  // Only the last four characters are replaced: a.vli.vli keeps its inner .vli, and a bare .vli
  // leaves an empty base, which is accepted. The arguments shorter than four characters check that
  // the suffix test copes with a length below the extension's.
  for (const Case& c :
       {Case{"dir/report.txt.vli", "dir/report.txt.freq", "dir/report.txt.decom"},
        Case{".vli", ".freq", ".decom"}, Case{"a.vli.vli", "a.vli.freq", "a.vli.decom"},
        Case{"file.VLI", nullptr, nullptr}, Case{"file.Vli", nullptr, nullptr},
        Case{"file.vli.bak", nullptr, nullptr}, Case{"vli", nullptr, nullptr},
        Case{"li", nullptr, nullptr}, Case{"", nullptr, nullptr},
        Case{"file.vl", nullptr, nullptr}}) {
    SCOPED_TRACE(c.argument);
    const auto names = DeriveDecompressorNames(c.argument);
    if (c.frequencies == nullptr) {
      EXPECT_FALSE(names.has_value());
    } else {
      // Must stop the test on failure, since the lines below dereference the result.
      ASSERT_TRUE(names.has_value());
      EXPECT_EQ(names->frequencies, c.frequencies);
      EXPECT_EQ(names->output, c.output);
    }
  }
}

}  // namespace
