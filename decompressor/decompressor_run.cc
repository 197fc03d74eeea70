/*
 * Takes one decompression from the command line to an exit status, with each failing step ending
 * the run with status 1. The table must be read before the encoded data, because its header tells
 * where those data begin. The output file is not written until the whole decoding has succeeded.
 */
#include "decompressor_run.h"

#include <string>

#include "compressed_input.h"
#include "decompress_trace.h"
#include "file_io.h"
#include "file_names.h"

namespace {

// Refusals of the file's contents go to standard error; the one about a table
// without symbols is part of the trace, on standard output.
int Refuse(const vli::Error& error, Console& console) {
  if (error.code == vli::ErrorCode::kNoSymbols) {
    console.out.Text(error.message).EndLine();
  } else {
    console.Error(error.message);
  }
  // Handing back the status lets callers return the refusal directly.
  return 1;
}

// Echoes the restored bytes and writes them to the output file.
int WriteOutput(const std::string& path, const vli::Bytes& restored, Console& console) {
  Writer& out = console.out;
  out.Text("----------------------------------").EndLine();
  // The length is passed along, so zero bytes in the restored data do not end the echo.
  out.Bytes(restored.data(), restored.size()).EndLine();
  out.Text("Writing decompressed data to: ").Text(path).EndLine();
  const std::optional<WriteFailure> failure = WriteWholeFile(path, restored);
  if (!failure) return 0;
  if (failure->creating) {
    console.Error("Failed creating output file.");
  } else {
    std::string message = "Error writing output file " + path;
    // An error number of zero has no system text to add, so the message then ends with the path.
    if (failure->error != 0) message += ": " + ErrorText(failure->error);
    console.Error(message);
  }
  return 1;
}

}  // namespace

int RunDecompressor(std::span<const char* const> args, Console& console, DecodeFunction decode) {
  Writer& out = console.out;
  // The program name counts as an argument, so two entries mean exactly one file.
  if (args.size() != 2) {
    // The command line may be empty or its first entry null; an empty name then keeps the null
    // pointer from reaching Text.
    const char* program = args.empty() || args[0] == nullptr ? "" : args[0];
    out.Text("Specify a compressed file ending in .vli, example: ").Text(program);
    out.Text(" <file>").EndLine();
    return 1;
  }
  const std::string compressed_path = args[1];
  const std::optional<DecompressorNames> names = DeriveDecompressorNames(compressed_path);
  if (!names) {
    out.Text("Invalid filename, must end with '.vli'").EndLine();
    return 1;
  }
  out.Text("Compressed file: ").Text(compressed_path).EndLine();
  out.Text("Frequencies file: ").Text(names->frequencies).EndLine();
  out.Text("Output file: ").Text(names->output).EndLine();

  InputFile file;
  if (!file.Open(compressed_path)) {
    console.Error("Error opening file, most likely file does not exist.");
    return 1;
  }
  CompressedInput input(file);
  // The result is not tested: bytes read before an error may already hold the whole table, and
  // ReadHeader decides that from the head.
  input.ReadHead();
  const vli::Result<vli::Header> header = vli::ReadHeader(input.head());
  if (!header) return Refuse(header.error(), console);
  DecompressTrace trace(out);
  // Traced before the encoded data are read, so the table is shown even when a later step fails.
  trace.OnTable(*header);

  const std::optional<vli::EncodedData> data = input.ReadEncodedData(*header);
  if (!data) {
    console.Error("Error reading encoding.");
    return 1;
  }
  const vli::Result<vli::Bytes> restored = decode(*header, *data, &trace);
  if (!restored) return Refuse(restored.error(), console);
  return WriteOutput(names->output, *restored, console);
}
