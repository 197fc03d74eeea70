/*
 * Takes one input file through argument check, loading, size check, coding and writing, and leaves
 * at the first step that fails with that step's status. Usage, read and refusal messages go to
 * console.out, among the trace lines; a failed write is reported through console.Error. The
 * CompressTrace links the last two steps: it prints during the coding and keeps the two sizes that
 * the writing step prints.
 */
#include "compressor_run.h"

#include <string>
#include <vector>

#include "compress_trace.h"
#include "compressor_refusals.h"
#include "cli/file_io.h"
#include "file_names.h"

namespace {

// Prints the lines of the writing and writes the .vli. False, after one line
// on standard error naming the file, when it cannot be created or written.
bool WriteCompressedFile(const std::string& path, const vli::Bytes& compressed,
                         unsigned permissions, const CompressTrace& trace, Console& console) {
  Writer& out = console.out;
  out.Text("Writing compressed data to: ").Text(path).EndLine();
  out.Text("Frequency table size (bytes): ").Unsigned(trace.table_bytes()).EndLine();
  out.Text("Encoded data (bytes): ").Unsigned(trace.encoded_bytes()).EndLine();
  // The lines above are already out by now, so they appear even when the write fails.
  const std::optional<WriteFailure> failure = WriteWholeFile(path, compressed, permissions);
  if (!failure) return true;
  std::string message =
      (failure->creating ? "Error creating compressed file " : "Error writing compressed file ") +
      path;
  // An error number of 0 means there is no system reason to add, so the message ends with the
  // path.
  if (failure->error != 0) message += ": " + ErrorText(failure->error);
  console.Error(message);
  return false;
}

}  // namespace

int RunCompressor(std::span<const char* const> args, Console& console, const vli::Options& options,
                  CompressFunction compress) {
  Writer& out = console.out;
  if (args.size() != 2) {
    // A program can be started with no arguments at all, so args[0] is read only after checking
    // that it exists and is not null.
    const char* program = args.empty() || args[0] == nullptr ? "" : args[0];
    out.Text("Specify a single file, example: ").Text(program).Text(" <file>").EndLine();
    return 1;
  }
  const std::string input_path = args[1];
  const std::string compressed_path = CompressedFileName(input_path);

  std::vector<std::uint8_t> input;
  unsigned permissions = 0;
  // An empty result is a failed load; a file over the limit still returns its size, which the
  // check below relies on.
  const std::optional<std::uint64_t> file_size =
      LoadWholeFile(input_path, input, vli::kMaxInputBytes, &permissions);
  if (!file_size) {
    out.Text("File read error, most likely it does not exist.").EndLine();
    return 1;
  }
  out.Text("File size: ").Unsigned(*file_size).Text(" bytes").EndLine();
  // Refused on its size alone, as vli::Compress would refuse it, before it
  // is read.
  if (*file_size > vli::kMaxInputBytes) {
    const CompressorRefusal refusal = CompressorRefusalOf(vli::ErrorCode::kInputTooLarge);
    out.Text(refusal.line).EndLine();
    return refusal.status;
  }

  CompressTrace trace(out);
  // The trace is passed by pointer and read again after the call, so it has to be declared outside
  // it.
  const vli::Result<vli::Bytes> compressed = compress(input, &trace, options);
  if (!compressed) {
    const CompressorRefusal refusal = CompressorRefusalOf(compressed.error().code);
    out.Text(refusal.line).EndLine();
    return refusal.status;
  }
  return WriteCompressedFile(compressed_path, *compressed, permissions, trace, console) ? 0 : 1;
}
