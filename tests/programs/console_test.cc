// The console's Writer: on a descriptor, with or without its printer thread,
// it writes exactly the bytes it writes into a string, in the same order, and
// it remembers a failed write.
#include "console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "arithmetic/mpz.h"
#include "test_support.h"

namespace {

using vli_test::AsText;
using vli_test::ReadFileBytes;
using vli_test::TempDir;

// A trace-like mix: short lines, integers below and above the size the
// printer thread takes, raw bytes, and enough of it to pass the buffer's
// threshold many times.
void WriteMix(Writer& out) {
  std::mt19937_64 random(2024);
  vli::Mpz value(1);
  for (int i = 0; i < 400; ++i) {
    mpz_mul_ui(value, value, 1000003 + random() % 1000);
    if (i % 7 == 0) mpz_mul_2exp(value, value, 64 * (random() % 40));
    out.Text("Multiply combiner: ").Big(value).Text(" ").EndLine();
    out.Unsigned(random()).Char(':').Signed(-static_cast<int64_t>(i)).EndLine();
    const uint8_t raw[] = {0, 0x0A, 0xFF, 0x80};
    out.Bytes(raw, sizeof raw).Float(i / 7.0).EndLine();
  }
  vli::Mpz zero(0);
  out.Big(zero).EndLine();
}

TEST(Writer, DescriptorOutputEqualsTheStringOutput) {
  std::string expected;
  {
    Writer capture(expected);
    WriteMix(capture);
  }
  ASSERT_GT(expected.size(), size_t{1} << 20);
  for (bool printer_thread : {false, true}) {
    SCOPED_TRACE(printer_thread);
    TempDir dir;
    const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
      Writer out(fd, printer_thread);
      WriteMix(out);
      // The printer starts in the middle of the mix, when its integers
      // have added up to enough digits.
      EXPECT_EQ(out.printing_on_thread(), printer_thread);
      out.Flush();
      EXPECT_EQ(out.failure(), 0);
      // Flush means written: the file holds everything before the Writer ends.
      EXPECT_EQ(AsText(ReadFileBytes(dir / "out")), expected);
      out.Text("tail").EndLine();
    }
    ::close(fd);
    EXPECT_EQ(AsText(ReadFileBytes(dir / "out")), expected + "tail\n");
  }
}

TEST(Writer, RemembersTheFirstFailedWrite) {
  for (bool printer_thread : {false, true}) {
    SCOPED_TRACE(printer_thread);
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    Writer out(fd, printer_thread);
    WriteMix(out);
    out.Flush();
    EXPECT_EQ(out.failure(), ENOSPC);
    ::close(fd);
  }
}

// A short trace is written on the spot; the printer thread starts once the
// long integers add up to enough digits to pay for it.
TEST(Writer, PrinterThreadStartsOnlyForLongTraces) {
  const int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  Writer out(fd, /*printer_thread=*/true);
  vli::Mpz value;
  mpz_ui_pow_ui(value, 3, 64 * 100 * 41 / 65);  // about 100 limbs
  for (int i = 0; i < 30; ++i) out.Big(value).EndLine();
  EXPECT_FALSE(out.printing_on_thread());
  mpz_ui_pow_ui(value, 3, 64 * 7000 * 41 / 65);  // about 7000 limbs
  out.Big(value).EndLine();
  EXPECT_TRUE(out.printing_on_thread());
  out.Flush();
  EXPECT_EQ(out.failure(), 0);
  ::close(fd);
}

// At the end of a run Flush waits for the printer; meanwhile it converts the
// integers the printer has not reached, and the bytes keep their order.
TEST(Writer, FlushConvertsWhileTheRunWaits) {
  std::mt19937_64 random(77);
  std::vector<vli::Mpz> values(40);
  for (vli::Mpz& value : values) {
    mpz_set_ui(value, 1);
    for (int limb = 0; limb < 3000; ++limb) {
      mpz_mul_2exp(value, value, 64);
      mpz_add_ui(value, value, random());
    }
  }
  auto write = [&](Writer& out) {
    for (size_t i = 0; i < values.size(); ++i)
      out.Text("Multiply combiner: ").Big(values[i]).Text(" ").Unsigned(i).EndLine();
  };
  std::string expected;
  {
    Writer capture(expected);
    write(capture);
  }
  TempDir dir;
  const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    Writer out(fd, /*printer_thread=*/true);
    write(out);
    out.Flush();
    EXPECT_GT(out.converted_while_draining(), 0u);
    EXPECT_EQ(out.failure(), 0);
  }
  ::close(fd);
  EXPECT_EQ(AsText(ReadFileBytes(dir / "out")), expected);
}

TEST(Writer, NoDescriptorDiscards) {
  Writer out(-1);
  WriteMix(out);
  out.Flush();
  EXPECT_EQ(out.failure(), 0);
}

}  // namespace
