// vli's memory limit and its sparse output: the thread count lowered to fit
// -M (and refused, with nothing written, when one thread does not fit), and
// runs of zeros of -d written as holes unless --no-sparse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "cli/vli/memory_plan.h"
#include "vli/frame.h"

namespace {

using vli_test::Bytes;
using vli_test::ProgramRun;
using vli_test::TempDir;
namespace fs = std::filesystem;

ProgramRun Shell(const fs::path& dir, const std::string& command) {
  return vli_test::RunProgram("/bin/sh", {"sh", "-c", "VLI='" VLI_PROGRAM_PATH "'; " + command},
                              dir, {}, {{"VLI_OPT", std::nullopt}, {"VLI_THREADS", std::nullopt}});
}

constexpr std::uint64_t kMiB = vli_program::kMiB;

TEST(MemoryPlan, LowersTheThreadsToFitAndRefusesWhatOneCannot) {
  // Unpacking order-0 blocks only: 8 MiB plus 4.5 a thread, easy to follow
  // by hand (memory_plan.h, Fact 2).
  const vli::StreamForms order0;
  const auto estimate = [&](unsigned t) { return vli::DecompressMemoryUsage(order0, t); };
  ASSERT_EQ(estimate(2), 17 * kMiB);
  struct Case {
    const char* name;
    unsigned requested;
    std::uint64_t limit;
    std::uint64_t automatic_bound;
    unsigned threads;
    bool fits;
  };
  const Case cases[] = {
      {"no limit, -T given: as asked", 8, 0, 16 * kMiB, 8, true},
      {"no limit, automatic: the bound", 0, 0, 26 * kMiB, 4, true},
      {"no limit, automatic, little memory: one thread, never refused", 0, 0, 2 * kMiB, 1, true},
      {"no limit, no bound", 0, 0, 0, 6, true},
      {"a limit lowers -T", 8, 30 * kMiB, 0, 4, true},
      {"a limit exactly met", 8, 26 * kMiB, 0, 4, true},
      {"a roomy limit changes nothing", 3, 1 << 30, 0, 3, true},
      {"a limit lowers the automatic count", 0, 18 * kMiB, 1 << 30, 2, true},
      {"one thread does not fit", 8, 12 * kMiB, 0, 1, false},
      {"more than the library starts", 5000, 0, 1 << 30, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vli::MemoryPlan plan =
        vli::PlanDecompressMemory(order0, c.requested, c.limit, 6, c.automatic_bound);
    EXPECT_EQ(plan.threads, c.threads);
    EXPECT_EQ(plan.fits, c.fits);
    EXPECT_EQ(plan.needed, estimate(plan.threads));
  }
}

TEST(MemoryPlan, PackingLowersTheThreadsThenTheStretch) {
  vli::FrameOptions options;
  options.threads = 4;
  const std::uint64_t size = 64 << 20;
  const auto needed = [&](unsigned threads, std::uint32_t stretch) {
    vli::FrameOptions o = options;
    o.threads = threads;
    o.transform_block_size = stretch;
    return vli::CompressMemoryUsage(o, size, 6);
  };
  // The threads first: two threads fit at the full stretch.
  vli::MemoryPlan plan = vli::PlanCompressMemory(options, size, needed(2, 4 << 20), 6);
  EXPECT_EQ(plan.threads, 2u);
  EXPECT_EQ(plan.stretch, 4u << 20);
  EXPECT_TRUE(plan.fits);
  // Then the stretch on one thread: the largest multiple of the block size
  // that fits.
  plan = vli::PlanCompressMemory(options, size, needed(1, 2 << 20), 6);
  EXPECT_EQ(plan.threads, 1u);
  EXPECT_EQ(plan.stretch, 2048000u);
  EXPECT_TRUE(plan.fits);
  EXPECT_EQ(plan.needed, needed(1, 2048000));
  // A small input needs a small plan: three bytes keep the stretch where
  // 4 MiB do not.
  plan = vli::PlanCompressMemory(options, 3, 40 * kMiB, 6);
  EXPECT_TRUE(plan.fits);
  EXPECT_EQ(plan.stretch, 4u << 20);
  // Refused only when the smallest stretch on one thread does not fit.
  plan = vli::PlanCompressMemory(options, size, needed(1, 64000) - 1, 6);
  EXPECT_FALSE(plan.fits);
  EXPECT_EQ(plan.stretch, 64000u);
  // Order-0 blocks keep no stretch: the threads alone.
  options.method = vli::Method::kOrder0;
  plan = vli::PlanCompressMemory(options, size, 12 * kMiB, 6);
  EXPECT_TRUE(plan.fits);
  EXPECT_EQ(plan.threads, 1u);
}

// A stream of transformed blocks: 5 MiB of sentences, as vli writes them.
void MakeTransformed(const TempDir& dir) {
  vli_test::WriteFileBytes(dir / "s", vli_test::Sentences(5 << 20, 7));
  ASSERT_EQ(Shell(dir.path(), "$VLI -k s && $VLI -l -v s.vlz | grep -q 'transformed [1-9]'").status,
            0);
}

TEST(MemoryLimit, DecompressingLowersTheThreadsOrRefusesBeforeWriting) {
  TempDir dir;
  MakeTransformed(dir);
  // Fits at three threads: the count is lowered and said with -v.
  const ProgramRun fit = Shell(dir.path(), "$VLI -M 64MiB -dc -T8 -v s.vlz | cmp - s");
  EXPECT_EQ(fit.status, 0) << fit.err;
  EXPECT_TRUE(
      fit.err.starts_with("vli: Reduced the number of threads from 8 to 3 to not exceed "
                          "the memory usage limit of 64 MiB\n"))
      << fit.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const ProgramRun measured =
      vli_test::RunProgram(VLI_PROGRAM_PATH, {"vli", "-M", "64MiB", "-dc", "-T8", "s.vlz"},
                           dir.path(), {.out = vli_test::Stream::kNull});
  EXPECT_EQ(measured.status, 0);
  EXPECT_LT(measured.peak_kib, 64 * 1024);
#endif
  // Does not fit: one message, status 1, no output file, the input kept;
  // the same from a pipe, where the largest block the format allows is
  // assumed.
  struct Case {
    const char* command;
    const char* err;
  };
  const Case cases[] = {
      {"$VLI -M 40MiB -T8 -d s.vlz",
       "vli: s.vlz: Memory usage limit reached: 50 MiB of memory is required, the limit is 40 "
       "MiB\n"},
      {"$VLI --memlimit-decompress=30MiB -t s.vlz",
       "vli: s.vlz: Memory usage limit reached: 50 MiB of memory is required, the limit is 30 "
       "MiB\n"},
      // A regular file's largest block is read from its headers first.
      {"$VLI -M 16MiB -d small.vlz",
       "vli: small.vlz: Memory usage limit reached: 23 MiB of memory is required, the limit is "
       "16 MiB\n"},
      // From a pipe every form at its largest is assumed (vli -l shows a
      // file's).
      {"cat small.vlz | $VLI -M 64MiB -dc > out",
       "vli: (stdin): Memory usage limit reached: 174 MiB of memory is required, the limit is 64 "
       "MiB\n"},
  };
  ASSERT_EQ(Shell(dir.path(), "$VLI -c -1 --bwt-block-size=1MiB s > small.vlz").status, 0);
  EXPECT_EQ(Shell(dir.path(), "$VLI -M 24MiB -dc small.vlz | cmp - s").status, 0);
  fs::remove(dir / "s");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramRun run = Shell(dir.path(), c.command);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "s"));
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::file_size(dir / "out") == 0);
    EXPECT_TRUE(fs::exists(dir / "s.vlz"));
  }
  // The compressing limit is not the decompressing one.
  EXPECT_EQ(Shell(dir.path(), "$VLI --memlimit-compress=1MiB -dc s.vlz >/dev/null").status, 0);
}

TEST(MemoryLimit, CompressingLowersTheThreadsThenTheStretchAndRefusesBeforeWriting) {
  TempDir dir;
  vli_test::WriteFileBytes(dir / "s", vli_test::Sentences(1 << 20, 7));
  // Not even the smallest stretch fits: refused, nothing written.
  const ProgramRun refused = Shell(dir.path(), "$VLI -M 10MiB s");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vli: s: Memory usage limit reached: 35 MiB of memory is required, the limit is 10 "
            "MiB\n");
  EXPECT_FALSE(fs::exists(dir / "s.vlz"));
  // Order-0 blocks need less: the same limit holds them.
  EXPECT_EQ(Shell(dir.path(), "$VLI -M 10MiB --no-bwt -c s | $VLI -dc | cmp - s").status, 0);
  // The stretch lowered (said with -vv, as xz says its dictionary), the
  // content the same; a small input keeps its stretch.
  const ProgramRun lowered = Shell(dir.path(), "$VLI -M 40MiB -T3 -vv -c s | $VLI -dc | cmp - s");
  EXPECT_EQ(lowered.status, 0);
  EXPECT_NE(lowered.err.find("vli: Reduced the number of threads from 3 to 1 to not exceed the "
                             "memory usage limit of 40 MiB\n"),
            std::string::npos)
      << lowered.err;
  EXPECT_NE(lowered.err.find("vli: Adjusted the stretch size from 4 MiB to 125 KiB to not exceed "
                             "the memory usage limit of 40 MiB\n"),
            std::string::npos)
      << lowered.err;
  EXPECT_EQ(Shell(dir.path(), "printf abc | $VLI -M 40MiB | $VLI -dc").out, "abc");
  EXPECT_EQ(Shell(dir.path(), "printf abc | $VLI -M 40MiB").out,
            Shell(dir.path(), "printf abc | $VLI").out);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const ProgramRun measured = vli_test::RunProgram(VLI_PROGRAM_PATH, {"vli", "-M", "40MiB", "-c", "s"},
                                                   dir.path(), {.out = vli_test::Stream::kNull});
  EXPECT_EQ(measured.status, 0);
  EXPECT_LT(measured.peak_kib, 40 * 1024);
#endif
}

TEST(MemoryLimit, SizesAreReadAsXzReadsThem) {
  struct Case {
    const char* option;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"-M 1GiB", 0, ""},
      {"-M 1048576k", 0, ""},
      {"--memlimit=2G", 0, ""},
      {"-M 50%", 0, ""},
      {"-M max", 0, ""},
      {"-M 0", 0, ""},
      {"-M 10x", 1,
       "vli: invalid memory usage limit '10x' (KiB, MiB, GiB, a percentage, or max)\n"},
      {"-M 0%", 1, "vli: invalid memory usage limit '0%' (KiB, MiB, GiB, a percentage, or max)\n"},
      {"-M 101%", 1,
       "vli: invalid memory usage limit '101%' (KiB, MiB, GiB, a percentage, or max)\n"},
      {"-M 99999999999999999999", 1,
       "vli: invalid memory usage limit '99999999999999999999' (KiB, MiB, GiB, a percentage, or "
       "max)\n"},
      {"-M 18014398509481984KiB", 1,
       "vli: invalid memory usage limit '18014398509481984KiB' (KiB, MiB, GiB, a percentage, or "
       "max)\n"},
      {"-M", 1, "vli: option needs an argument '-M'; try 'vli --help'\n"},
  };
  TempDir dir;
  vli_test::WriteFileBytes(dir / "a", vli_test::TextLike(5000, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const ProgramRun run = Shell(dir.path(), std::string("$VLI -c a ") + c.option + " >/dev/null");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
}

// 512-byte units, as st_blocks counts them.
std::uint64_t AllocatedBytes(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

bool AllZeros(const fs::path& path, std::uint64_t size) {
  const Bytes content = vli_test::ReadFileBytes(path);
  return content.size() == size &&
         std::all_of(content.begin(), content.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(SparseOutput, ZerosBecomeHolesUnlessNoSparse) {
  TempDir dir;
  constexpr std::uint64_t kSize = 256 << 20;
  // 256 MiB of zeros as run blocks, written by hand.
  vli_test::WriteFileBytes(
      dir / "z.vlz",
      vli_test::RunBlockStream((kSize + vli::kMaxBlockBytes - 1) / vli::kMaxBlockBytes, 0));
  const std::uint64_t size =
      (kSize + vli::kMaxBlockBytes - 1) / vli::kMaxBlockBytes * vli::kMaxBlockBytes;
  struct Case {
    const char* command;
    const char* output;
    bool sparse;
  };
  const Case cases[] = {
      {"$VLI -dk z.vlz", "z", true},
      {"$VLI -dc z.vlz > out", "out", true},  // standard output, a regular file at its end
      {"$VLI -dk --no-sparse z.vlz", "z", false},
      {"$VLI -dc z.vlz | cat > out", "out", false},  // a pipe cannot seek
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(dir / "z");
    fs::remove(dir / "out");
    const ProgramRun run = Shell(dir.path(), c.command);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(AllZeros(dir / c.output, size));
    if (c.sparse) {
      EXPECT_LT(AllocatedBytes(dir / c.output), std::uint64_t{1} << 20);
    } else {
      EXPECT_GE(AllocatedBytes(dir / c.output), size);
    }
  }
}

TEST(SparseOutput, DataAroundHolesReadsBackAndOlderBytesNeverShowThrough) {
  TempDir dir;
  // Zeros of every length around the 4 KiB pieces, between text, ending in
  // zeros (the size set at the end) and not.
  Bytes content;
  for (std::size_t zeros : {1u, 4095u, 4096u, 4097u, 12288u, 70000u, 200000u}) {
    const Bytes text = vli_test::TextLike(zeros % 5000 + 1, static_cast<unsigned>(zeros));
    content.insert(content.end(), text.begin(), text.end());
    content.insert(content.end(), zeros, 0);
  }
  for (bool zeros_at_end : {true, false}) {
    SCOPED_TRACE(zeros_at_end);
    Bytes c = content;
    if (!zeros_at_end) c.push_back('!');
    vli_test::WriteFileBytes(dir / "c", c);
    ASSERT_EQ(Shell(dir.path(), "$VLI -f -k c && rm c && $VLI -d c.vlz").status, 0);
    EXPECT_EQ(vli_test::ReadFileBytes(dir / "c"), c);
    // Standard output opened without truncation over older bytes: not at
    // its end, so written in full.
    vli_test::WriteFileBytes(dir / "over", Bytes(c.size() + 10, 'x'));
    ASSERT_EQ(Shell(dir.path(), "$VLI -dc c.vlz 1<>over").status, 0);
    Bytes expected = c;
    expected.insert(expected.end(), 10, 'x');
    EXPECT_EQ(vli_test::ReadFileBytes(dir / "over"), expected);
    // Appending, to an empty file too (where the offset is at the end but
    // every write goes to the end): written in full after what was there.
    for (const char* head : {"head", ""}) {
      vli_test::WriteFileText(dir / "appended", head);
      ASSERT_EQ(Shell(dir.path(), "$VLI -dc c.vlz >> appended").status, 0);
      Bytes appended = vli_test::FromText(head);
      appended.insert(appended.end(), c.begin(), c.end());
      EXPECT_EQ(vli_test::ReadFileBytes(dir / "appended"), appended) << head;
    }
    fs::remove(dir / "c.vlz");
  }
}

}  // namespace
