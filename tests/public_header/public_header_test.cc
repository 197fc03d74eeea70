// Every promise of <vli/vli.h>, in a translation unit that sees only it (and
// <vli/frame.h>) and the standard library: GMP's header is shadowed by one
// that stops the build (poisoned/gmp.h), so this file compiles only while
// neither header needs GMP.
#include <gtest/gtest.h>
#include <vli/frame.h>
#include <vli/vli.h>

#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using vli::Bytes;
using vli::Error;
using vli::ErrorCode;
using vli::Result;

const Bytes kAbracadabra = {'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a'};
const Bytes kAbracadabraVli = {0x43, 0x65, 0x01, 0x61, 0x72, 0x62, 0x64, 0x63, 0xB1, 0x43};

TEST(PublicHeader, CompressAndDecompressAsDocumented) {
  const Result<Bytes> compressed = vli::Compress(kAbracadabra);
  ASSERT_TRUE(compressed);
  EXPECT_EQ(*compressed, kAbracadabraVli);
  const Result<Bytes> restored = vli::Decompress(*compressed);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored.value(), kAbracadabra);
}

// Result reads as std::expected does: the value through *, -> and value(),
// the error through error(); value() on an error throws BadResultAccess,
// which carries the error.
TEST(PublicHeader, ResultHoldsAValueOrAnError) {
  Result<Bytes> good = Bytes{1, 2, 3};
  EXPECT_TRUE(good);
  EXPECT_TRUE(good.has_value());
  EXPECT_EQ(good->size(), 3u);
  EXPECT_EQ((*good)[1], 2);
  good.value().push_back(4);
  EXPECT_EQ(std::as_const(good).value().size(), 4u);
  const Bytes moved = *std::move(good);
  EXPECT_EQ(moved.size(), 4u);

  Result<Bytes> bad = Error{ErrorCode::kNoSymbols, "none"};
  EXPECT_FALSE(bad);
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, ErrorCode::kNoSymbols);
  EXPECT_EQ(bad.error().message, "none");
  try {
    (void)bad.value();
    ADD_FAILURE() << "value() on an error did not throw";
  } catch (const vli::BadResultAccess& e) {
    EXPECT_EQ(e.error().code, ErrorCode::kNoSymbols);
    EXPECT_STREQ(e.what(), "none");
  }
  EXPECT_THROW((void)std::as_const(bad).value(), std::exception);
  EXPECT_THROW((void)std::move(bad).value(), vli::BadResultAccess);
  static_assert(std::is_base_of_v<std::exception, vli::BadResultAccess>);

  // A refusal by the library reads the same way.
  const Result<Bytes> refused = vli::Decompress({});
  EXPECT_THROW((void)refused.value(), vli::BadResultAccess);
}

TEST(PublicHeader, TheFrameRoundTrips) {
  const Result<Bytes> frame = vli::CompressFrame(kAbracadabra);
  ASSERT_TRUE(frame);
  const Result<Bytes> restored = vli::DecompressFrame(*frame);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, kAbracadabra);
}

// Each code keeps its number and has a short name of its own.
TEST(PublicHeader, EveryCodeHasItsNumberAndAName) {
  const std::pair<ErrorCode, const char*> codes[] = {
      {ErrorCode::kInputTooLarge, "input-too-large"},
      {ErrorCode::kTooFewSymbols, "too-few-symbols"},
      {ErrorCode::kNoUnusedByteValue, "no-unused-byte-value"},
      {ErrorCode::kTableTruncated, "table-truncated"},
      {ErrorCode::kSymbolListedTwice, "symbol-listed-twice"},
      {ErrorCode::kTooManySymbols, "too-many-symbols"},
      {ErrorCode::kNoSymbols, "no-symbols"},
      {ErrorCode::kIntegerTooLarge, "integer-too-large"},
      {ErrorCode::kPositionOutsideOutput, "position-outside-output"},
      {ErrorCode::kFrameOptions, "frame-options"},
      {ErrorCode::kNotFrame, "not-frame"},
      {ErrorCode::kFrameVersion, "frame-version"},
      {ErrorCode::kFrameTruncated, "frame-truncated"},
      {ErrorCode::kUnknownBlockType, "unknown-block-type"},
      {ErrorCode::kBlockLimit, "block-limit"},
      {ErrorCode::kFrameDamaged, "frame-damaged"},
      {ErrorCode::kChecksumMismatch, "checksum-mismatch"},
      {ErrorCode::kTrailingGarbage, "trailing-garbage"},
      {ErrorCode::kMemoryLimit, "memory-limit"},
  };
  int number = 1;
  std::set<std::string_view> names;
  for (const auto& [code, name] : codes) {
    EXPECT_EQ(static_cast<int>(code), number++) << name;
    EXPECT_EQ(vli::ErrorName(code), name);
    names.insert(vli::ErrorName(code));
  }
  EXPECT_EQ(names.size(), std::size(codes));
  EXPECT_EQ(vli::ErrorName(static_cast<ErrorCode>(0)), "unknown");
  EXPECT_EQ(vli::ErrorName(static_cast<ErrorCode>(std::size(codes) + 1)), "unknown");
}

TEST(PublicHeader, TheLimitsAreThoseOfTheCalls) {
  EXPECT_TRUE(vli::Compress(Bytes(vli::kMaxInputBytes, 'a')).error().code ==
              ErrorCode::kTooFewSymbols);
  const Result<Bytes> too_large = vli::Compress(Bytes(vli::kMaxInputBytes + 1, 'a'));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().code, ErrorCode::kInputTooLarge);
  EXPECT_EQ(vli::kMaxDecodedSymbols, 262144u);
}

// Version() is the library's, compiled into it; the macros are the header's.
// Built together they agree.
TEST(PublicHeader, VersionOfTheLinkedLibraryMatchesTheMacros) {
  EXPECT_STREQ(vli::Version(), VLI_VERSION_STRING);
  EXPECT_EQ(std::to_string(VLI_VERSION_MAJOR) + "." + std::to_string(VLI_VERSION_MINOR) + "." +
                std::to_string(VLI_VERSION_PATCH),
            VLI_VERSION_STRING);
  EXPECT_STREQ(vli::Version(), VLI_TEST_PROJECT_VERSION);
}

}  // namespace
