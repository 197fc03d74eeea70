// vli's command line (options.h): getopt_long over one table of long
// options, each option read by its group (what is done, the files, the
// resources, the coding, the messages), getopt's refusals in its own words.
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_plan.h"
#include "option_values.h"

namespace vli_program {
namespace {

// The long options; those without a short one have a value from 256 up.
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
const option kLong[] = {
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

// One option's outcome in the group that reads it.
struct Outcome {
  bool known = false;  // the option is one of the group's
  std::string error;   // not empty: its argument is refused
};
Outcome Taken() { return {true, {}}; }
Outcome NotMine() { return {false, {}}; }
Outcome Refused(std::string error) { return {true, std::move(error)}; }

// -z, -d, -t, -l: what is done to the files.
Outcome ModeOption(int c, Options& options) {
  switch (c) {
    case 'z':
      options.mode = Mode::kCompress;
      return Taken();
    case 'd':
      options.mode = Mode::kDecompress;
      return Taken();
    case 't':
      options.mode = Mode::kTest;
      return Taken();
    case 'l':
      options.mode = Mode::kList;
      return Taken();
    default:
      return NotMine();
  }
}

// -c, -k, --rm, -f, -o, -S, --no-sparse: where the output goes, what
// becomes of the input.
Outcome FileOption(int c, const char* arg, Options& options) {
  switch (c) {
    case 'c':
      options.to_stdout = true;
      return Taken();
    case 'k':
      options.remove_input = false;
      return Taken();
    case kRemove:
      options.remove_input = true;
      return Taken();
    case 'f':
      options.force = true;
      return Taken();
    case 'o':
      if (*arg == '\0') return Refused("vli: invalid output file name ''");
      // "-" is the standard output, as everywhere else on this command
      // line (zstd's -o - too): the same as -c.
      if (std::string_view(arg) == "-") {
        options.to_stdout = true;
      } else {
        options.output = arg;
      }
      return Taken();
    case 'S': {
      const std::string_view suffix(arg);
      if (suffix.empty() || suffix.find('/') != std::string_view::npos) {
        return Refused(std::string("vli: invalid filename suffix '") + arg + "'");
      }
      options.suffix = arg;
      return Taken();
    }
    case kNoSparse:
      options.sparse = false;
      return Taken();
    default:
      return NotMine();
  }
}

// -T, -M, --memlimit-compress, --memlimit-decompress: threads and memory.
Outcome ResourceOption(int c, const char* arg, Options& options) {
  switch (c) {
    case 'T': {
      const auto n = ParseNumber(arg, UINT_MAX);
      if (!n) return Refused(std::string("vli: invalid thread count '") + arg + "'");
      options.frame.threads = static_cast<unsigned>(*n);
      options.threads_given = true;
      return Taken();
    }
    case 'M':
    case kMemCompress:
    case kMemDecompress: {
      const auto limit = ParseMemoryLimit(arg, PhysicalMemory());
      if (!limit) {
        return Refused(std::string("vli: invalid memory usage limit '") + arg +
                       "' (KiB, MiB, GiB, a percentage, or max)");
      }
      if (c != kMemDecompress) options.memlimit_compress = *limit;
      if (c != kMemCompress) options.memlimit_decompress = *limit;
      return Taken();
    }
    default:
      return NotMine();
  }
}

// -0 ... -9, --fast, --best, -B, --no-check, the BWT's, the x86 filter's
// and the model's options: how the frame is coded.
Outcome CodingOption(int c, const char* arg, vli::FrameOptions& frame) {
  if (c >= '0' && c <= '9') {
    vli::ApplyLevel(static_cast<unsigned>(c - '0'), frame);
    return Taken();
  }
  switch (c) {
    case kFast:
      vli::ApplyLevel(1, frame);
      return Taken();
    case kBest:
      vli::ApplyLevel(vli::kMaxLevel, frame);
      return Taken();
    case 'B': {
      const auto n = ParseNumber(arg, vli::kMaxBlockBytes);
      if (!n || *n == 0) {
        return Refused(std::string("vli: invalid block size '") + arg + "' (1 to " +
                       std::to_string(vli::kMaxBlockBytes) + ")");
      }
      frame.block_size = static_cast<std::uint32_t>(*n);
      return Taken();
    }
    case kNoCheck:
      frame.checksum = false;
      return Taken();
    case kAutoBwt:
      frame.method = vli::Method::kAuto;
      return Taken();
    case kBwt:
      frame.method = vli::Method::kTransform;
      return Taken();
    case kNoBwt:
      frame.method = vli::Method::kOrder0;
      return Taken();
    case kBwtBlockSize: {
      const auto n = ParseSize(arg, vli::kMaxTransformBlockBytes);
      if (!n || *n == 0) {
        return Refused(std::string("vli: invalid BWT block size '") + arg + "' (1 to " +
                       std::to_string(vli::kMaxTransformBlockBytes) + " bytes, or KiB, MiB)");
      }
      frame.transform_block_size = static_cast<std::uint32_t>(*n);
      return Taken();
    }
    case kAutoX86:
      frame.x86 = vli::X86Filter::kAuto;
      return Taken();
    case kX86:
      frame.x86 = vli::X86Filter::kOn;
      return Taken();
    case kNoX86:
      frame.x86 = vli::X86Filter::kOff;
      return Taken();
    case kModel:
      frame.model = true;
      return Taken();
    case kNoModel:
      frame.model = false;
      return Taken();
    default:
      return NotMine();
  }
}

// -q, -v, -h, -V: what vli says.
Outcome MessageOption(int c, Options& options) {
  switch (c) {
    case 'q':
      // Once: nothing but errors; twice (-qq): not even those, as xz.
      options.verbosity = options.verbosity > 0 ? 0 : -1;
      return Taken();
    case 'v':
      options.verbosity = options.verbosity < 2 ? 2 : 3;
      return Taken();
    case 'h':
      options.help = true;
      return Taken();
    case 'V':
      options.version = true;
      return Taken();
    default:
      return NotMine();
  }
}

// getopt_long takes an abbreviated long option when one option, or several
// that mean the same (the same argument and value), begin with it; else it
// refuses it as ambiguous, naming the first option that begins with it and
// each that means something else, in the table's order (glibc's rule and
// message, as xz prints them). `given`: "--abbreviation[=value]".
std::optional<std::string> Ambiguity(const std::string& given) {
  const std::string typed = given.substr(2, given.find('=') - 2);
  const option* first = nullptr;
  std::vector<const option*> named;
  for (const option* o = kLong; o->name != nullptr; ++o) {
    const std::string_view name(o->name);
    if (name == typed) return std::nullopt;
    if (!name.starts_with(typed)) continue;
    if (first == nullptr) {
      first = o;
    } else if (o->has_arg != first->has_arg || o->val != first->val) {
      if (named.empty()) named.push_back(first);
      named.push_back(o);
    }
  }
  if (named.empty()) return std::nullopt;
  std::string text = "vli: option '" + given + "' is ambiguous; possibilities:";
  for (const option* o : named) text += std::string(" '--") + o->name + "'";
  return text + "; try 'vli --help'";
}

// getopt's own words for what it refused (`c`: ':' or '?') in `given`, the
// argument it was reading.
std::string GetoptRefusal(int c, const std::string& given) {
  // A long option given an argument it does not take comes back as '?' with
  // optopt set to the option's value (which may be no character at all, as
  // for --rm): it is named by its long name, as getopt names it.
  const bool long_form = given.starts_with("--");
  if (c == '?' && optopt != 0 && long_form) {
    // The option as given, perhaps abbreviated ("--r=1").
    const std::string typed = given.substr(2, given.find('=') - 2);
    for (const option* o = kLong; o->name != nullptr; ++o) {
      if (o->val == optopt && o->has_arg == no_argument &&
          std::string_view(o->name).starts_with(typed)) {
        return std::string("vli: option '--") + o->name +
               "' doesn't allow an argument; try 'vli --help'";
      }
    }
  }
  if (c == '?' && optopt == 0 && long_form) {
    if (const auto ambiguity = Ambiguity(given)) return *ambiguity;
  }
  std::string name;
  if (optopt != 0 && !long_form) {
    name = std::string("-") + static_cast<char>(optopt);
  } else {
    name = given;
  }
  if (const auto eq = name.find('='); eq != std::string::npos) name.resize(eq);
  const char* what = c == ':' ? "option needs an argument" : "unknown option";
  return std::string("vli: ") + what + " '" + name + "'; try 'vli --help'";
}

// The options' refusal as a group, once each has been read.
std::optional<std::string> CombinationRefusal(const Options& options) {
  if (options.frame.transform_block_size < options.frame.block_size) {
    return "vli: the BWT block size (" + std::to_string(options.frame.transform_block_size) +
           ") is smaller than the block size (" + std::to_string(options.frame.block_size) + ")";
  }
  return std::nullopt;
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv, Options start, bool options_only) {
  Options options = std::move(start);
  opterr = 0;  // the messages are vli's own (GetoptRefusal)
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, ":zdtlckfT:B:qvhVo:S:M:0123456789", kLong, nullptr);
    if (c == -1) break;
    Outcome outcome = ModeOption(c, options);
    if (!outcome.known) outcome = FileOption(c, optarg, options);
    if (!outcome.known) outcome = ResourceOption(c, optarg, options);
    if (!outcome.known) outcome = CodingOption(c, optarg, options.frame);
    if (!outcome.known) outcome = MessageOption(c, options);
    if (!outcome.known)
      outcome = Refused(GetoptRefusal(c, argv[previous < argc ? previous : argc - 1]));
    if (!outcome.error.empty()) return {std::nullopt, outcome.error};
  }
  if (const auto refusal = CombinationRefusal(options)) return {std::nullopt, *refusal};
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
