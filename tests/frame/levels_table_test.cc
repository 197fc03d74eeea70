// The levels' table (vli::ApplyLevel): from -1 to -9 each knob moves one way
// only, no two levels are alike, -6 is the options' defaults, and the
// extreme variant keeps the level's memory.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "vli/frame.h"

namespace {

vli::FrameOptions Level(unsigned level, bool extreme = false) {
  vli::FrameOptions options;
  EXPECT_TRUE(vli::ApplyLevel(level, options, extreme)) << level;
  return options;
}

// The knobs, each ordered so that more effort is larger.
auto Knobs(const vli::FrameOptions& o) {
  return std::make_tuple(o.transform_block_size, o.model, o.prediction, o.model_grid_cells,
                         o.model_longest_segment, o.long_window_log);
}

TEST(LevelTable, EachKnobGrowsFromOneToNineAndNoTwoLevelsAreAlike) {
  for (unsigned level = 2; level <= vli::kMaxLevel; ++level) {
    const vli::FrameOptions before = Level(level - 1), here = Level(level);
    std::string name = "-";
    name += std::to_string(level);
    EXPECT_LE(before.transform_block_size, here.transform_block_size) << name;
    EXPECT_LE(before.model, here.model) << name;
    EXPECT_LE(before.prediction, here.prediction) << name;
    EXPECT_LE(before.model_grid_cells, here.model_grid_cells) << name;
    EXPECT_LE(before.model_longest_segment, here.model_longest_segment) << name;
    EXPECT_LE(before.long_window_log, here.long_window_log) << name;
    EXPECT_NE(Knobs(before), Knobs(here)) << name;
  }
  // -0 order-0 blocks only, without the long-range stage; -6 the defaults.
  EXPECT_EQ(Level(0).method, vli::Method::kOrder0);
  EXPECT_EQ(Level(0).long_window_log, 0u);
  EXPECT_EQ(Level(1).method, vli::Method::kAuto);
  EXPECT_EQ(Knobs(Level(vli::kDefaultLevel)), Knobs(vli::FrameOptions{}));
  EXPECT_EQ(Level(vli::kMaxLevel).transform_block_size, vli::kMaxTransformBlockBytes);
}

TEST(LevelTable, ALevelAboveNineLeavesTheOptions) {
  vli::FrameOptions options;
  options.block_size = 1000;
  for (const bool extreme : {false, true}) {
    EXPECT_FALSE(vli::ApplyLevel(vli::kMaxLevel + 1, options, extreme));
    EXPECT_EQ(Knobs(options), Knobs(vli::FrameOptions{}));
  }
}

TEST(LevelTable, ExtremeTriesHarderWithinTheLevelsMemory) {
  for (unsigned level = 0; level <= vli::kMaxLevel; ++level) {
    const vli::FrameOptions plain = Level(level), extreme = Level(level, true);
    std::string name = "-";
    name += std::to_string(level);
    name += 'e';
    EXPECT_EQ(extreme.transform_block_size, plain.transform_block_size) << name;
    EXPECT_EQ(extreme.long_window_log, plain.long_window_log) << name;
    EXPECT_EQ(extreme.method, plain.method) << name;
    EXPECT_NE(Knobs(extreme), Knobs(plain)) << name;
    for (const unsigned threads : {1u, 4u}) {
      vli::FrameOptions a = plain, b = extreme;
      a.threads = b.threads = threads;
      EXPECT_EQ(vli::CompressMemoryUsage(a, 20u << 20, threads),
                vli::CompressMemoryUsage(b, 20u << 20, threads))
          << name;
    }
    // ApplyExtreme on a level's options is the level's extreme variant.
    vli::FrameOptions applied = plain;
    vli::ApplyExtreme(applied);
    EXPECT_EQ(Knobs(applied), Knobs(extreme)) << name;
  }
}

}  // namespace
