// round_trip FILE: compresses FILE with the vli library, decompresses the
// result and checks that the bytes came back, without writing any file. It
// needs only <vli/vli.h>, which needs only the standard library.
//
//   $ round_trip samples/sample.txt
//   samples/sample.txt: 1234 bytes -> 567 bytes (45.9%), restored exactly
#include <vli/vli.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file), {}};

  // No observer (those are in <vli/trace.h>): nothing is printed and nothing
  // only a trace needs is computed.
  const vli::Result<vli::Bytes> compressed = vli::Compress(input);
  if (!compressed) {
    std::fprintf(stderr, "%s: %s (%s)\n", argv[1], compressed.error().message.c_str(),
                 std::string(vli::ErrorName(compressed.error().code)).c_str());
    return 1;
  }
  const vli::Result<vli::Bytes> restored = vli::Decompress(*compressed);
  if (!restored) {
    std::fprintf(stderr, "%s: %s (%s)\n", argv[1], restored.error().message.c_str(),
                 std::string(vli::ErrorName(restored.error().code)).c_str());
    return 1;
  }

  const bool same = *restored == input;
  std::printf("%s: %zu bytes -> %zu bytes (%.1f%%), %s (vli %s)\n", argv[1], input.size(),
              compressed->size(),
              100.0 * static_cast<double>(compressed->size()) / static_cast<double>(input.size()),
              same ? "restored exactly" : "RESTORED DIFFERENTLY", vli::Version());
  return same ? 0 : 1;
}
