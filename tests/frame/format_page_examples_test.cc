// The worked examples of doc/format.md, read from the page itself, are the
// writer's bytes: the stream of "aaaaaa", the .vli of "abracadabra", the two
// transformed payloads, the x86 filter's example, the order-0 tree payload
// and the modelled payload. The page is the format's reference for a third
// party (tests/format_reader restores the same examples from it); an edit of
// an example that the writer does not make, or a writer change that the
// page does not follow, fails here.
//
// Facts
//
//  1. A section runs from its heading line to the next heading line; its
//     examples are its indented code blocks, in order, each ended by a blank
//     or unindented line. A code line's bytes are its leading tokens of two
//     upper-case hex digits (the first other token starts its comment): the
//     same reading as tests/format_reader/page_examples.py.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/modelled_block.h"
#include "forms/order0_tree.h"
#include "forms/transformed_block.h"
#include "test_support.h"
#include "transform/x86_filter.h"
#include "vli/frame.h"
#include "vli/vli.h"

namespace {

using vli::Bytes;
using vli_test::ToHex;

std::string Page() {
  std::ifstream in(VLI_FORMAT_PAGE);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsHexByte(const std::string& token) {
  const auto hex = [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); };
  return token.size() == 2 && hex(token[0]) && hex(token[1]);
}

Bytes LineBytes(const std::string& line) {
  std::istringstream tokens(line);
  Bytes out;
  for (std::string token; tokens >> token && IsHexByte(token);)
    out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
  return out;
}

// Fact 1: the code blocks of the section under `heading`, each as its lines'
// bytes.
std::vector<std::vector<Bytes>> CodeBlocks(const std::string& page, const std::string& heading) {
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line) && line != heading) {
  }
  std::vector<std::vector<Bytes>> blocks;
  bool open = false;
  while (std::getline(lines, line) && (line.empty() || line[0] != '#')) {
    const bool code = line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos;
    if (code) {
      if (!open) blocks.emplace_back();
      blocks.back().push_back(LineBytes(line));
    }
    open = code;
  }
  return blocks;
}

Bytes Joined(const std::vector<Bytes>& block) {
  Bytes out;
  for (const Bytes& line : block) out.insert(out.end(), line.begin(), line.end());
  return out;
}

Bytes Block(const std::string& heading, std::size_t index = 0) {
  const auto blocks = CodeBlocks(Page(), heading);
  if (index >= blocks.size()) return {};
  return Joined(blocks[index]);
}

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(FormatPage, TheStreamExampleIsTheWritersStream) {
  const Bytes example = Block("## Example");
  ASSERT_EQ(example.size(), 41u);
  EXPECT_EQ(ToHex(vli::CompressFrame(Of("aaaaaa")).value()), ToHex(example));
}

TEST(FormatPage, TheVliExampleIsTheWritersPayload) {
  const std::string page = Page();
  const std::string prefix = "the `.vli` `";
  const std::size_t at = page.find(prefix);
  ASSERT_NE(at, std::string::npos);
  const std::size_t begin = at + prefix.size();
  const Bytes example = LineBytes(page.substr(begin, page.find('`', begin) - begin));
  ASSERT_EQ(example.size(), 10u);
  EXPECT_EQ(ToHex(vli::Compress(Of("abracadabra")).value()), ToHex(example));
}

TEST(FormatPage, TheTransformedExamplesAreTheWritersPayloads) {
  const std::string heading = "#### Transformed payload (type 5)";
  Bytes a47b(47, 'a');
  a47b.push_back('b');
  const std::pair<Bytes, Bytes> cases[] = {
      {Of("banana"), Block(heading, 0)},
      {a47b, Block(heading, 1)},
  };
  for (const auto& [raw, example] : cases) {
    ASSERT_FALSE(example.empty()) << raw.size();
    const vli::TransformOptions options;
    EXPECT_EQ(ToHex(vli::EncodeTransformed(vli::PlanTransform(raw, options), options)),
              ToHex(example))
        << raw.size();
  }
}

TEST(FormatPage, TheX86ExampleIsTheFiltersBytes) {
  const auto blocks = CodeBlocks(Page(), "#### x86-transformed payload (type 6)");
  ASSERT_FALSE(blocks.empty());
  ASSERT_EQ(blocks[0].size(), 2u);
  Bytes filtered = blocks[0][0];
  ASSERT_EQ(filtered.size(), 16u);
  vli::X86Encode(filtered);
  EXPECT_EQ(ToHex(filtered), ToHex(blocks[0][1]));
}

TEST(FormatPage, TheOrder0TreeExampleIsTheWritersPayload) {
  const Bytes example = Block("#### Order-0 tree payload (type 7)");
  ASSERT_EQ(example.size(), 26u);
  EXPECT_EQ(ToHex(vli::EncodeOrder0Tree(Of("abracadabra"), 1)), ToHex(example));
}

TEST(FormatPage, TheModelledExampleIsTheWritersPayload) {
  const Bytes model = Block("#### Modelled payload (type 8)");
  ASSERT_EQ(model.size(), 23u);
  // "A type 8 payload of "banana" is 00 (flags), 04 00 00 00 (p = 4), then
  // these 23 bytes": the prediction does not shorten "banana".
  Bytes payload{0x00, 0x04, 0x00, 0x00, 0x00};
  payload.insert(payload.end(), model.begin(), model.end());
  EXPECT_EQ(ToHex(vli::EncodeModelled(Of("banana"), false, {})), ToHex(payload));
}

}  // namespace
