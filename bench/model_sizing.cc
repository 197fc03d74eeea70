// The context model's sizes and times on whole files of up to 16 MiB, one
// block each: the transform's header (primary index and segment rows) plus
// the model's payload, checked by decoding it.
//
// Then the whole modelled block (modelled_block.h) with the prediction
// tried at each --min-match (x86-filtered first with --x86), timed both ways.
//
//   model_sizing FILE... [--grid CELLS] [--longest BITS] [--threads T] [--x86] [--order K] [--table
//   H] [--min-match M]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/context_model.h"
#include "forms/modelled_block.h"
#include "stopwatch.h"
#include "transform/bwt.h"
#include "forms/transformed_block.h"

// Encodes each file as a single block with the context model, decodes it again and prints a row of
// sizes and times only if the bytes came back unchanged. The whole command line is read first, so
// a flag applies to every file wherever it stands. Each file goes through the forward transform
// and the model coder, then back through both in reverse. The same bytes are then coded as a
// complete modelled block once per requested match length. The first unusable file or failed round
// trip ends the run with status 1, leaving later files untouched.
int main(int argc, char** argv) {
  vli::ModelOptions options;
  std::vector<std::string> files;
  std::vector<std::uint32_t> min_matches;
  bool x86 = false;
  vli::LzpParameters lzp;
  // A flag that needs a value but comes last fails its `i + 1 < argc` test and falls through to
  // the file list. Values go through atoi, so text that is not a number counts as 0.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--grid") == 0 && i + 1 < argc) {
      options.grid_cells = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--longest") == 0 && i + 1 < argc) {
      options.longest_segment = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--order") == 0 && i + 1 < argc) {
      lzp.order = static_cast<std::uint8_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      lzp.table_bits = static_cast<std::uint8_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      options.threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--x86") == 0) {
      x86 = true;
    } else if (std::strcmp(argv[i], "--min-match") == 0 && i + 1 < argc) {
      min_matches.push_back(static_cast<std::uint32_t>(std::atoi(argv[++i])));
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::printf("%-10s %10s %10s %9s %10s %9s %8s %8s %8s\n", "file", "bytes", "total", "head",
              "side", "ranks", "runs", "pack s", "unpack s");
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    const vli::Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked before any coding because the size is later narrowed to 32 bits for the decoders.
    if (raw.empty() || raw.size() > vli::kMaxBwtBytes) {
      std::fprintf(stderr, "model_sizing: %s: empty or above 16 MiB\n", file.c_str());
      return 1;
    }
    vli::Bwt bwt;
    vli::Bytes payload;
    vli::ModelSizes sizes;
    const Sample pack = Measure([&] {
      bwt = vli::ForwardBwt(raw, vli::kWalkSegmentBytes);
      payload = vli::EncodeModel(bwt.last, options, &sizes);
    });
    vli::Bytes last, back;
    std::optional<std::string> error;
    const Sample unpack = Measure([&] {
      error =
          vli::DecodeModel(payload, static_cast<std::uint32_t>(raw.size()), options.threads, last);
      // The inverse transform reads `last`, so it runs only once the model has decoded without an
      // error.
      if (!error)
        error = vli::InverseBwt(last, bwt.primary, bwt.rows, vli::kWalkSegmentBytes, 1, back);
    });
    if (error || back != raw) {
      std::fprintf(stderr, "model_sizing: %s does not round-trip: %s\n", file.c_str(),
                   error ? error->c_str() : "other bytes");
      return 1;
    }
    // Four bytes for the primary index and four per segment row: 3 rows make 16 bytes.
    const std::uint64_t header = 4 + 4 * bwt.rows.size();
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is kept;
    // "dir/a" gives "a". Bit totals are divided by 8 rounding down, so 15 bits show as 1 byte.
    // Both times are CPU seconds summed over all threads, not elapsed time.
    std::printf("%-10s %10zu %10llu %9llu %10llu %9llu %8llu %8.2f %8.2f\n",
                file.substr(file.rfind('/') + 1).c_str(), raw.size(),
                static_cast<unsigned long long>(header + payload.size()),
                static_cast<unsigned long long>(header + sizes.head_bytes),
                static_cast<unsigned long long>(sizes.side_bits / 8),
                static_cast<unsigned long long>(sizes.rank_bits / 8),
                static_cast<unsigned long long>(sizes.runs), pack.cpu, unpack.cpu);
    // Options are rebuilt on each pass, so passes differ only in the match length; with no
    // --min-match the loop does nothing.
    for (const std::uint32_t m : min_matches) {
      vli::ModelledOptions modelled;
      modelled.model = options;
      modelled.lzp = lzp;
      modelled.lzp.min_match = m;
      modelled.threads = options.threads;
      vli::Bytes block, out;
      const Sample p = Measure([&] { block = vli::EncodeModelled(raw, x86, modelled); });
      const Sample u = Measure([&] {
        // The decoder gets neither the x86 choice nor the match settings, so the block itself has
        // to carry whatever it needs of them.
        error = vli::DecodeModelled(block, static_cast<std::uint32_t>(raw.size()), options.threads,
                                    out);
      });
      if (error || out != raw) {
        std::fprintf(stderr, "model_sizing: %s: the modelled block does not round-trip\n",
                     file.c_str());
        return 1;
      }
      std::printf(
          "  block%s min match %u: %zu bytes (flags %u), pack %.2f s (wall %.2f), unpack %.2f s "
          "(wall %.2f)\n",
          x86 ? " x86" : "", m, block.size(), block[0], p.cpu, p.wall, u.cpu, u.wall);
    }
  }
  return 0;
}
