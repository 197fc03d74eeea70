// vli's long options (options.cc reads them): the one table getopt_long
// takes, and the values of those without a short option.
#pragma once

#include <getopt.h>

namespace vli_program::option_table {

// The long options; those without a short one have a value from 256 up.
enum {
  // Short options come back from getopt_long as their character, so values from 256 up cannot
  // collide with one in the same switch. The enumerators after this one count up from it.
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
  // Unlike "memlimit" and "memory", which both return 'M', the limits for one direction have
  // values of their own, so the reader can tell them apart.
  kMemCompress,
  kMemDecompress,
  kModel,
  kNoModel,
  kFast,
  kBest,
  kLongWindow  // long-range
};
// With a null flag, getopt_long returns the last field, so rows that share a value are synonyms.
// The all-zero row ends the table and must stay last. Unambiguous prefixes are accepted as well,
// so a new name can make an abbreviation that worked before ambiguous. An optional argument is
// taken only after an equals sign: "--long=N", not "--long N".
inline const option kLong[] = {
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
    {"long", optional_argument, nullptr, kLongWindow},  // long-range
    {"extreme", no_argument, nullptr, 'e'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace vli_program::option_table
