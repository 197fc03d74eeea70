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
  // 10 MiB a thread plus 5: easy to follow by hand.
  const auto estimate = [](unsigned t) { return 5 * kMiB + t * 10 * kMiB; };
  struct Case {
    const char* name;
    unsigned requested;
    std::uint64_t limit;
    std::uint64_t physical;
    unsigned threads;
    bool fits;
  };
  const Case cases[] = {
      {"no limit, -T given: as asked", 8, 0, 64 * kMiB, 8, true},
      {"no limit, automatic: a quarter of the memory", 0, 0, 200 * kMiB, 4, true},
      {"no limit, automatic, little memory: one thread, never refused", 0, 0, 8 * kMiB, 1, true},
      {"no limit, the system does not say", 0, 0, 0, 6, true},
      {"a limit lowers -T", 8, 48 * kMiB, 1 << 30, 4, true},
      {"a limit exactly met", 8, 45 * kMiB, 1 << 30, 4, true},
      {"a roomy limit changes nothing", 3, 1 << 30, 1 << 30, 3, true},
      {"a limit lowers the automatic count", 0, 30 * kMiB, 1 << 30, 2, true},
      {"one thread does not fit", 8, 14 * kMiB, 1 << 30, 1, false},
      {"more than the library starts", 5000, 0, 1 << 30, vli_program::kMaxPlannedThreads, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vli_program::ThreadPlan plan =
        vli_program::PlanThreads(c.requested, c.limit, c.physical, 6, estimate);
    EXPECT_EQ(plan.threads, c.threads);
    EXPECT_EQ(plan.fits, c.fits);
    EXPECT_EQ(plan.needed, estimate(plan.threads));
  }
}

// A stream of transformed blocks: 5 MiB of sentences, as vli writes them.
void MakeTransformed(const TempDir& dir) {
  vli_test::WriteFileBytes(dir / "s", vli_test::Sentences(5 << 20, 7));
  ASSERT_EQ(Shell(dir.path(), "$VLI -k --long=0 s && $VLI -l -v s.vlz | grep -q 'transformed [1-9]'").status,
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
      {"$VLI -M 48MiB -T8 -d s.vlz",
       "vli: s.vlz: Memory usage limit reached: 53 MiB of memory is required, the limit is 48 "
       "MiB\n"},
      {"$VLI --memlimit-decompress=30MiB -t s.vlz",
       "vli: s.vlz: Memory usage limit reached: 53 MiB of memory is required, the limit is 30 "
       "MiB\n"},
      // A regular file's largest block is read from its headers first.
      {"$VLI -M 16MiB -d small.vlz",
       "vli: small.vlz: Memory usage limit reached: 23 MiB of memory is required, the limit is "
       "16 MiB\n"},
      // From a pipe the largest block the format allows is assumed.
      {"cat small.vlz | $VLI -M 24MiB -dc > out",
       "vli: (stdin): Memory usage limit reached: 53 MiB of memory is required, the limit is 24 "
       "MiB\n"},
  };
  ASSERT_EQ(Shell(dir.path(), "$VLI -c --long=0 --bwt-block-size=1MiB s > small.vlz").status, 0);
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

TEST(MemoryLimit, CompressingRefusesBeforeWriting) {
  TempDir dir;
  vli_test::WriteFileBytes(dir / "s", vli_test::Sentences(1 << 20, 7));
  const ProgramRun refused = Shell(dir.path(), "$VLI -M 12MiB s");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vli: s: Memory usage limit reached: 19 MiB of memory is required, the limit is 12 "
            "MiB\n");
  EXPECT_FALSE(fs::exists(dir / "s.vlz"));
  // Order-0 blocks need less: the same limit holds them.
  EXPECT_EQ(Shell(dir.path(), "$VLI -M 12MiB --no-bwt -c s | $VLI -dc | cmp - s").status, 0);
  // A small stretch fits where the default one does not.
  EXPECT_EQ(
      Shell(dir.path(), "$VLI -M 12MiB --bwt-block-size=128KiB -c s | $VLI -dc | cmp - s").status,
      0);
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
