// Memory is part of the contract: for each block form, vli packs and unpacks
// its worst inputs within the library's estimate (vli/frame.h's
// CompressMemoryUsage and DecompressMemoryUsage, summed from the forms' own
// figures), measured as the peak resident set of the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "vli/frame.h"

namespace {

using vli_test::Bytes;
using vli_test::ProgramRun;
using vli_test::TempDir;
namespace fs = std::filesystem;

constexpr std::size_t kSize = 2 << 20;

ProgramRun Shell(const fs::path& dir, const std::string& command) {
  return vli_test::RunProgram("/bin/sh", {"sh", "-c", "VLI='" VLI_PROGRAM_PATH "'; " + command},
                              dir, {}, {{"VLI_OPT", std::nullopt}, {"VLI_THREADS", std::nullopt}});
}

// Random bytes and text in turns of 4 KiB: the model's worst (its trees
// grow on both and find little).
Bytes HalfRandom() {
  const Bytes noise = vli_test::RandomBytes(kSize / 2, 3), text = vli_test::TextLike(kSize / 2, 4);
  Bytes out;
  for (std::size_t at = 0; at < kSize / 2; at += 4096) {
    out.insert(out.end(), noise.begin() + at, noise.begin() + at + 4096);
    out.insert(out.end(), text.begin() + at, text.begin() + at + 4096);
  }
  return out;
}

// This test's own executable, repeated to the size.
Bytes Executable() {
  const Bytes exe = vli_test::ReadFileBytes("/proc/self/exe");
  Bytes out;
  while (out.size() < kSize) out.insert(out.end(), exe.begin(), exe.end());
  out.resize(kSize);
  return out;
}

// One value at 89 %, 199 others evenly.
Bytes Skewed() {
  std::vector<double> weights(200, 0.11 / 199);
  weights[0] = 0.89;
  return vli_test::Memoryless(kSize, weights, 5);
}

Bytes SixteenValues() {
  const std::vector<double> weights(16, 1.0 / 16);
  return vli_test::Memoryless(kSize, weights, 6);
}

// A tar of text files, half of them gzipped: compressed members inside text.
bool MakeTarWithGz(const fs::path& dir) {
  const fs::path members = dir / "members";
  fs::create_directories(members);
  for (unsigned i = 0; i < 24; ++i) {
    // Appended, not "f" + ...: g++ 12 warns there (-Wrestrict, a false alarm).
    const fs::path file = members / std::string("f").append(std::to_string(i));
    vli_test::WriteFileBytes(file, vli_test::Sentences(kSize / 12, i));
  }
  return Shell(dir, "cd members && gzip -n f1? f?[13579] 2>/dev/null; cd .. && tar cf - members "
                    "| head -c " + std::to_string(kSize) + " > input")
             .status == 0 &&
         fs::exists(dir / "input") && fs::file_size(dir / "input") == kSize;
}

// A run of vli with `args` in `dir`, its output discarded, measured from a
// small process (peak_rss_main.cc): its status and its peak in bytes.
std::pair<int, std::uint64_t> Measured(const fs::path& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {"vli_peak_rss", (dir / "peak").string(), VLI_PROGRAM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramRun run =
      vli_test::RunProgram(VLI_PEAK_RSS_PATH, argv, dir, {.out = vli_test::Stream::kNull});
  EXPECT_EQ(run.err, "");
  const std::string peak = vli_test::AsText(vli_test::ReadFileBytes(dir / "peak"));
  return {run.status, std::stoull(peak) * 1024};
}

// The largest raw size of each block type in a .vlz file, and whether `type`
// is among them.
vli::StreamForms FormsOf(const Bytes& stream) {
  vli::FrameDecoder decoder({}, /*structure_only=*/true);
  vli::StreamForms forms;
  decoder.OnBlock([&](const vli::BlockInfo& b) {
    std::uint32_t& largest = forms.largest[static_cast<unsigned>(b.type)];
    largest = std::max(largest, b.raw_size);
  });
  Bytes none;
  EXPECT_FALSE(decoder.Write(stream, none));
  return forms;
}

TEST(FormMemory, EachFormsWorstInputsPeakUnderTheEstimate) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
#endif
  struct Case {
    const char* name;
    std::function<Bytes()> input;  // null: the tar
    unsigned level;
    const char* method;  // "" or --no-bwt
    vli::BlockType form;  // the form the case writes, seen in the stream
  };
  const Case cases[] = {
      {"stored: random bytes", [] { return vli_test::RandomBytes(kSize, 1); }, 6, "--no-bwt",
       vli::BlockType::kStored},
      {"order-0: text", [] { return vli_test::TextLike(kSize, 2); }, 6, "--no-bwt",
       vli::BlockType::kCoded},
      {"transformed: text", [] { return vli_test::Sentences(kSize, 2); }, 1, "",
       vli::BlockType::kTransformed},
      {"x86-transformed: executables", Executable, 1, "", vli::BlockType::kX86Transformed},
      {"order-0 parts: sixteen values", SixteenValues, 6, "", vli::BlockType::kOrder0Parts},
      {"modelled: half-random", HalfRandom, 6, "", vli::BlockType::kModelled},
      // The model is built and loses to the transformed block.
      {"modelled, tried: a tar with .gz members", nullptr, 6, "", vli::BlockType::kTransformed},
      {"modelled: executables", Executable, 6, "", vli::BlockType::kModelled},
      // The probe keeps it from the model, and the order-0 tree is written.
      {"skewed memoryless", Skewed, 6, "", vli::BlockType::kOrder0Parts},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.input) {
      vli_test::WriteFileBytes(dir / "input", c.input());
    } else if (!MakeTarWithGz(dir.path())) {
      GTEST_SKIP() << "no tar or gzip";
    }
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(threads);
      const std::string level = std::string("-").append(std::to_string(c.level));
      const std::string t = std::string("-T").append(std::to_string(threads));
      // Without the long-range stage, whose window the plan does not count yet.
      std::vector<std::string> argv = {level, t, "--long=0", "-kf", "input"};
      if (*c.method) argv.insert(argv.begin() + 1, c.method);  // after the level
      const auto [pack_status, pack_peak] = Measured(dir.path(), argv);
      ASSERT_EQ(pack_status, 0);
      vli::FrameOptions options;
      vli::ApplyLevel(c.level, options);
      options.long_window_log = 0;  // as the run above
      if (*c.method) options.method = vli::Method::kOrder0;
      options.threads = threads;
      const std::uint64_t packing = vli::CompressMemoryUsage(options, kSize, threads);
      EXPECT_LT(pack_peak, packing);
      const vli::StreamForms forms = FormsOf(vli_test::ReadFileBytes(dir / "input.vlz"));
      ASSERT_NE(forms.largest[static_cast<unsigned>(c.form)], 0u)
          << "the form is not tried: " << Shell(dir.path(), "$VLI -lv input.vlz").out;
      const auto [unpack_status, unpack_peak] = Measured(dir.path(), {"-dc", t, "input.vlz"});
      ASSERT_EQ(unpack_status, 0);
      const std::uint64_t unpacking = vli::DecompressMemoryUsage(forms, threads);
      EXPECT_LT(unpack_peak, unpacking);
      std::printf("%-36s -T%u packing %6.1f of %6.1f MiB, unpacking %5.1f of %5.1f MiB\n", c.name,
                  threads, pack_peak / 1048576.0, packing / 1048576.0, unpack_peak / 1048576.0,
                  unpacking / 1048576.0);
    }
  }
}

}  // namespace
