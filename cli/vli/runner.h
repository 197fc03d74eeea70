// vli's run over the files of its command line, once the options are read
// (main.cc): each file is compressed, decompressed, tested or listed in turn.
#pragma once

#include <sys/types.h>

#include "options.h"
#include "vlz_file_io.h"

namespace vli_program {

// Every file of `options` (standard input when there is none); the exit
// status: 0 when every file went well, 1 otherwise.
int RunFiles(const Options& options, const StandardStreams& streams, mode_t umask);

}  // namespace vli_program
