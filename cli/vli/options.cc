#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "memory_plan.h"

namespace vli_program {

namespace {

// A decimal number of at most `max`, nothing else.
std::optional<unsigned long> ParseNumber(const char* text, unsigned long max) {
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > max) return std::nullopt;
  return value;
}

// A size in bytes as xz reads one: digits, then nothing or one of the
// suffixes KiB (k, K, Ki), MiB (m, M, Mi); at most `max`.
std::optional<unsigned long> ParseSize(const char* text, unsigned long max) {
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0) return std::nullopt;
  const std::string_view suffix(end);
  unsigned long unit = 1;
  if (suffix == "k" || suffix == "K" || suffix == "Ki" || suffix == "KiB") {
    unit = 1024;
  } else if (suffix == "m" || suffix == "M" || suffix == "Mi" || suffix == "MiB") {
    unit = 1024 * 1024;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  if (value > max / unit) return std::nullopt;
  value *= unit;
  return value;
}

}  // namespace

std::optional<std::uint64_t> ParseMemoryLimit(const char* text, std::uint64_t physical) {
  if (text == nullptr) return std::nullopt;
  const std::string_view all(text);
  if (all == "max") return 0;
  if (*text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0) return std::nullopt;
  const std::string_view suffix(end);
  if (suffix == "%") {
    if (value < 1 || value > 100) return std::nullopt;
    return physical / 100 * value;
  }
  std::uint64_t unit = 1;
  if (suffix == "k" || suffix == "K" || suffix == "Ki" || suffix == "KiB" || suffix == "kB") {
    unit = std::uint64_t{1} << 10;
  } else if (suffix == "m" || suffix == "M" || suffix == "Mi" || suffix == "MiB" ||
             suffix == "MB") {
    unit = std::uint64_t{1} << 20;
  } else if (suffix == "g" || suffix == "G" || suffix == "Gi" || suffix == "GiB" ||
             suffix == "GB") {
    unit = std::uint64_t{1} << 30;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  if (value > UINT64_MAX / unit) return std::nullopt;
  return value * unit;
}

std::string UsageText() {
  return "Usage: vli [OPTION]... [FILE]...\n"
         "Compress or decompress FILEs in the .vlz format (enumerative coding of\n"
         "blocks of up to 64000 bytes, each checked by XXH64).\n"
         "\n"
         "  -z, --compress      compress (the default): FILE becomes FILE.vlz\n"
         "  -d, --decompress    decompress: FILE.vlz becomes FILE\n"
         "  -t, --test          decompress and check, write nothing\n"
         "  -l, --list          list the blocks, sizes and check of .vlz files\n"
         "  -c, --stdout        write to standard output; keep the input files\n"
         "  -k, --keep          keep the input files (the default)\n"
         "      --rm            remove each input file once its output is complete\n"
         "  -f, --force         overwrite output files; take links as input; write\n"
         "                      compressed data to a terminal\n"
         "  -o, --output=FILE   write the one input file's output to FILE (- is stdout)\n"
         "  -S, --suffix=.SUF   use the suffix .SUF instead of .vlz\n"
         "      --no-sparse     write runs of zeros of -d output as data, not as holes\n"
         "  -T, --threads=N     use N threads (0: every CPU this process may use, the\n"
         "                      default, within a quarter of the memory)\n"
         "  -M, --memlimit=SIZE limit the memory of coding to SIZE (KiB, MiB, GiB or a\n"
         "                      percentage of the memory; 0 or max: no limit); the\n"
         "                      thread count is lowered to fit\n"
         "      --memlimit-compress=SIZE, --memlimit-decompress=SIZE\n"
         "                      the same for compressing, or for -d and -t, alone\n"
         "  -B, --block-size=N  compress in blocks of N bytes, 1 to 64000 (default 64000)\n"
         "      --no-check      compress without checksums\n"
         "      --auto-bwt      hold each stretch of input as order-0 blocks or as one\n"
         "                      block-sorted (BWT) block, whichever is smaller (the default)\n"
         "      --bwt           block-sort every stretch the format allows\n"
         "      --no-bwt        order-0 blocks only (types 1 to 4)\n"
         "      --bwt-block-size=SIZE\n"
         "                      stretches of at most SIZE bytes (KiB, MiB suffixes), from\n"
         "                      the block size to 16MiB (default 4MiB, 16MiB at -8, -9)\n"
         "      --auto-x86      pass a block-sorted stretch through the x86 branch filter\n"
         "                      when that makes it smaller (the default)\n"
         "      --x86           pass every block-sorted stretch through the x86 filter\n"
         "      --no-x86        never use the x86 filter (as vli wrote before it)\n"
         "      --model         hold a stretch as one context-modelled block when that is\n"
         "                      smaller (the default)\n"
         "      --no-model      never use the context-modelled block (as vli wrote before it)\n"
         "  -0 ... -9           packing effort: -0 order-0 blocks only, -1 (--fast) no\n"
         "                      context model, -2 to -5 the model without prediction,\n"
         "                      -6 the default, -7 to -9 (--best) finer segment grids\n"
         "  -q, --quiet         print nothing but errors\n"
         "  -v, --verbose       print a progress line and a summary for each file; twice\n"
         "                      (-vv), the number of threads too\n"
         "  -h, --help          print this help and exit\n"
         "  -V, --version       print the version and exit\n"
         "\n"
         "With no FILE, or when FILE is -, read standard input and write standard output.\n"
         "The words of VLI_OPT are read as options before the command line, which wins;\n"
         "VLI_THREADS sets the thread count when neither gives -T.\n"
         "Exit status: 0 on success, 1 on any error.\n";
}

ParsedOptions ParseOptions(int argc, char** argv, Options start, bool options_only) {
  enum {
    kRemove = 256,
    kNoCheck,
    kAutoBwt,
    kBwt,
    kNoBwt,
    kBwtBlockSize,
    kAutoX86,
    kX86,
    kNoX86,
    kNoSparse,
    kMemCompress,
    kMemDecompress,
    kModel,
    kNoModel,
    kFast,
    kBest
  };
  static const option kLong[] = {
      {"compress", no_argument, nullptr, 'z'},
      {"decompress", no_argument, nullptr, 'd'},
      {"uncompress", no_argument, nullptr, 'd'},
      {"test", no_argument, nullptr, 't'},
      {"list", no_argument, nullptr, 'l'},
      {"stdout", no_argument, nullptr, 'c'},
      {"to-stdout", no_argument, nullptr, 'c'},
      {"keep", no_argument, nullptr, 'k'},
      {"rm", no_argument, nullptr, kRemove},
      {"force", no_argument, nullptr, 'f'},
      {"threads", required_argument, nullptr, 'T'},
      {"block-size", required_argument, nullptr, 'B'},
      {"no-check", no_argument, nullptr, kNoCheck},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"auto-bwt", no_argument, nullptr, kAutoBwt},
      {"bwt", no_argument, nullptr, kBwt},
      {"no-bwt", no_argument, nullptr, kNoBwt},
      {"bwt-block-size", required_argument, nullptr, kBwtBlockSize},
      {"auto-x86", no_argument, nullptr, kAutoX86},
      {"x86", no_argument, nullptr, kX86},
      {"no-x86", no_argument, nullptr, kNoX86},
      {"output", required_argument, nullptr, 'o'},
      {"suffix", required_argument, nullptr, 'S'},
      {"no-sparse", no_argument, nullptr, kNoSparse},
      {"memlimit", required_argument, nullptr, 'M'},
      {"memory", required_argument, nullptr, 'M'},
      {"memlimit-compress", required_argument, nullptr, kMemCompress},
      {"memlimit-decompress", required_argument, nullptr, kMemDecompress},
      {"model", no_argument, nullptr, kModel},
      {"no-model", no_argument, nullptr, kNoModel},
      {"fast", no_argument, nullptr, kFast},
      {"best", no_argument, nullptr, kBest},
      {nullptr, 0, nullptr, 0},
  };
  Options options = std::move(start);
  opterr = 0;  // the messages below name the program as "vli"
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, ":zdtlckfT:B:qvhVo:S:M:0123456789", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'z':
        options.mode = Mode::kCompress;
        break;
      case 'd':
        options.mode = Mode::kDecompress;
        break;
      case 't':
        options.mode = Mode::kTest;
        break;
      case 'l':
        options.mode = Mode::kList;
        break;
      case 'c':
        options.to_stdout = true;
        break;
      case 'k':
        options.remove_input = false;
        break;
      case kRemove:
        options.remove_input = true;
        break;
      case 'f':
        options.force = true;
        break;
      case 'T': {
        const auto n = ParseNumber(optarg, UINT_MAX);
        if (!n) return {std::nullopt, std::string("vli: invalid thread count '") + optarg + "'"};
        options.frame.threads = static_cast<unsigned>(*n);
        options.threads_given = true;
        break;
      }
      case 'o':
        if (*optarg == '\0') return {std::nullopt, "vli: invalid output file name ''"};
        // "-" is the standard output, as everywhere else on this command
        // line (zstd's -o - too): the same as -c.
        if (std::string_view(optarg) == "-") {
          options.to_stdout = true;
        } else {
          options.output = optarg;
        }
        break;
      case 'S': {
        const std::string_view suffix(optarg);
        if (suffix.empty() || suffix.find('/') != std::string_view::npos) {
          return {std::nullopt, std::string("vli: invalid filename suffix '") + optarg + "'"};
        }
        options.suffix = optarg;
        break;
      }
      case kNoSparse:
        options.sparse = false;
        break;
      case 'M':
      case kMemCompress:
      case kMemDecompress: {
        const auto limit = ParseMemoryLimit(optarg, PhysicalMemory());
        if (!limit) {
          return {std::nullopt, std::string("vli: invalid memory usage limit '") + optarg +
                                    "' (KiB, MiB, GiB, a percentage, or max)"};
        }
        if (c != kMemDecompress) options.memlimit_compress = *limit;
        if (c != kMemCompress) options.memlimit_decompress = *limit;
        break;
      }
      case 'B': {
        const auto n = ParseNumber(optarg, vli::kMaxBlockBytes);
        if (!n || *n == 0) {
          return {std::nullopt, std::string("vli: invalid block size '") + optarg + "' (1 to " +
                                    std::to_string(vli::kMaxBlockBytes) + ")"};
        }
        options.frame.block_size = static_cast<std::uint32_t>(*n);
        break;
      }
      case kNoCheck:
        options.frame.checksum = false;
        break;
      case kAutoBwt:
        options.frame.method = vli::Method::kAuto;
        break;
      case kBwt:
        options.frame.method = vli::Method::kTransform;
        break;
      case kNoBwt:
        options.frame.method = vli::Method::kOrder0;
        break;
      case kAutoX86:
        options.frame.x86 = vli::X86Filter::kAuto;
        break;
      case kX86:
        options.frame.x86 = vli::X86Filter::kOn;
        break;
      case kNoX86:
        options.frame.x86 = vli::X86Filter::kOff;
        break;
      case kModel:
        options.frame.model = true;
        break;
      case kFast:
        vli::ApplyLevel(1, options.frame);
        break;
      case kBest:
        vli::ApplyLevel(vli::kMaxLevel, options.frame);
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        vli::ApplyLevel(static_cast<unsigned>(c - '0'), options.frame);
        break;
      case kNoModel:
        options.frame.model = false;
        break;
      case kBwtBlockSize: {
        const auto n = ParseSize(optarg, vli::kMaxTransformBlockBytes);
        if (!n || *n == 0) {
          return {std::nullopt, std::string("vli: invalid BWT block size '") + optarg + "' (1 to " +
                                    std::to_string(vli::kMaxTransformBlockBytes) +
                                    " bytes, or KiB, MiB)"};
        }
        options.frame.transform_block_size = static_cast<std::uint32_t>(*n);
        break;
      }
      case 'q':
        options.verbosity = 0;
        break;
      case 'v':
        options.verbosity = options.verbosity < 2 ? 2 : 3;
        break;
      case 'h':
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case ':':
      case '?':
      default: {
        // getopt's own words. A long option given an argument it does not
        // take comes back as '?' with optopt set to the option's value
        // (which may be no character at all, as for --rm): it is named by
        // its long name, as getopt names it.
        const std::string given = argv[previous < argc ? previous : argc - 1];
        const bool long_form = given.starts_with("--");
        if (c == '?' && optopt != 0 && long_form) {
          // The option as given, perhaps abbreviated ("--r=1").
          const std::string typed = given.substr(2, given.find('=') - 2);
          for (const option* o = kLong; o->name != nullptr; ++o) {
            if (o->val == optopt && o->has_arg == no_argument &&
                std::string_view(o->name).starts_with(typed)) {
              return {std::nullopt, std::string("vli: option '--") + o->name +
                                        "' doesn't allow an argument; try 'vli --help'"};
            }
          }
        }
        std::string name;
        if (optopt != 0 && !long_form) {
          name = std::string("-") + static_cast<char>(optopt);
        } else {
          name = given;
        }
        if (const auto eq = name.find('='); eq != std::string::npos) name.resize(eq);
        const char* what = c == ':' ? "option needs an argument" : "unknown option";
        return {std::nullopt, std::string("vli: ") + what + " '" + name + "'; try 'vli --help'"};
      }
    }
  }
  if (options.frame.transform_block_size < options.frame.block_size) {
    return {std::nullopt, "vli: the BWT block size (" +
                              std::to_string(options.frame.transform_block_size) +
                              ") is smaller than the block size (" +
                              std::to_string(options.frame.block_size) + ")"};
  }
  if (options_only && optind < argc) {
    return {std::nullopt,
            std::string("vli: VLI_OPT holds options only, not '") + argv[optind] + "'"};
  }
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  return {std::move(options), ""};
}

ParsedOptions ParseEnvironmentAndCommandLine(const char* vli_opt, int argc, char** argv) {
  Options start;
  if (vli_opt != nullptr && *vli_opt != '\0') {
    // Split at blanks, as xz splits XZ_OPT: no quoting.
    std::vector<std::string> words{"vli"};
    const std::string_view text(vli_opt);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t begin = text.find_first_not_of(" \t\n", at);
      if (begin == std::string_view::npos) break;
      const std::size_t end = std::min(text.find_first_of(" \t\n", begin), text.size());
      words.emplace_back(text.substr(begin, end - begin));
      at = end;
    }
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    ParsedOptions from_environment =
        ParseOptions(static_cast<int>(words.size()), pointers.data(), {}, true);
    if (!from_environment.options) return from_environment;
    start = std::move(*from_environment.options);
  }
  return ParseOptions(argc, argv, std::move(start));
}

}  // namespace vli_program
