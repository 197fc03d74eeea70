// vli's packing levels: -0 writes order-0 blocks only, -1 no modelled block,
// the default and -9 the modelled block where it pays; the last level given
// counts, and every level's file decompresses to the input.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "vli/frame.h"

namespace {

std::vector<vli::BlockType> TypesOf(const vli_test::Bytes& frame) {
  std::vector<vli::BlockType> types;
  for (const vli::BlockInfo& b : vli_test::BlocksOf(frame)) types.push_back(b.type);
  return types;
}

// Words each followed by one of three: text with context, where the model
// pays over the transformed block.
vli_test::Bytes WordChain(std::size_t size) {
  const std::vector<std::string> words = {
      "block", "model", "rank", "run",  "the", "of", "segment", "count", "context", "tree",
      "byte",  "leaf",  "cut",  "bits", "and", "is", "a",       "to",    "in",      "every"};
  std::mt19937 random(12);
  std::vector<std::array<std::size_t, 3>> next(words.size());
  for (auto& n : next)
    for (auto& w : n) w = random() % words.size();
  vli_test::Bytes text;
  std::size_t w = 0;
  while (text.size() < size) {
    text.insert(text.end(), words[w].begin(), words[w].end());
    text.push_back(random() % 12 == 0 ? '\n' : ' ');
    w = next[w][random() % 3];
  }
  text.resize(size);
  return text;
}

TEST(VliLevels, EachLevelWritesItsFormsAndDecompresses) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vli-levels-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const vli_test::Bytes content = WordChain(300000);
  vli_test::WriteFileBytes(dir / "a", content);
  struct Case {
    std::vector<std::string> flags;
    bool modelled;  // a modelled block is written
    bool order0;    // order-0 blocks only
  };
  const Case cases[] = {
      {{"-0"}, false, true},       {{"-1"}, false, false},
      {{"--fast"}, false, false},  {{}, true, false},
      {{"-6"}, true, false},       {{"-2"}, true, false},
      {{"--best"}, true, false},   {{"-9", "-1"}, false, false},
      {{"-1", "-9"}, true, false}, {{"-6", "--no-model"}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{"vli", "-c"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.push_back("a");
    const vli_test::ProgramRun run = vli_test::RunProgram(VLI_PROGRAM_PATH, argv, dir);
    std::string name;
    for (const auto& f : c.flags) name += f + " ";
    ASSERT_EQ(run.status, 0) << name << run.err;
    const vli_test::Bytes frame(run.out.begin(), run.out.end());
    bool modelled = false, order0 = true;
    for (const vli::BlockType t : TypesOf(frame)) {
      modelled |= t == vli::BlockType::kModelled;
      order0 &= t != vli::BlockType::kModelled && t != vli::BlockType::kTransformed &&
                t != vli::BlockType::kX86Transformed;
    }
    EXPECT_EQ(modelled, c.modelled) << name;
    EXPECT_EQ(order0, c.order0) << name;
    auto back = vli::DecompressFrame(frame);
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(*back, content) << name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
