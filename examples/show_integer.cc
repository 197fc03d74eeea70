// show_integer FILE: the integer a .vli of FILE would hold, printed by an
// observer of <vli/trace.h> as the compressor's trace prints it. The observer
// sees GMP values, so this program uses GMP itself (gmp_printf).
//
//   $ show_integer abracadabra.txt
//   45379
#include <vli/trace.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ShowInteger final : public vli::CompressObserver {
 public:
  void OnEncoded(mpz_srcptr encoded) override { gmp_printf("%Zd\n", encoded); }
};

}  // namespace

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
  ShowInteger show;
  const vli::Result<vli::Bytes> compressed = vli::Compress(input, &show);
  if (!compressed) {
    std::fprintf(stderr, "%s: %s\n", argv[1], compressed.error().message.c_str());
    return 1;
  }
  return 0;
}
