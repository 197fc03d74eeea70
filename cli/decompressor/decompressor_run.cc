/*
 * Runs one decompression: derives the file names, feeds the compressed file to the decoder piece
 * by piece, then echoes and writes the result. Output goes through the Console throughout, while
 * the decoder reports its progress to a DecompressTrace on the same Writer. Each step that fails
 * prints its own line and ends the run with a nonzero status.
 */
#include "decompressor_run.h"

#include <string>

#include "decompress_trace.h"
#include "decompressor_refusals.h"
#include "cli/file_io.h"
#include "file_names.h"

namespace {

// The compressed file is read in pieces of this size.
constexpr std::size_t kPieceBytes = 1 << 16;

// Echoes the restored bytes and writes them to the output file, which gets
// the compressed file's permission bits.
int WriteOutput(const std::string& path, const vli::Bytes& restored, unsigned permissions,
                Console& console) {
  Writer& out = console.out;
  out.Text("----------------------------------").EndLine();
  // The bytes are echoed raw, before the file is written, so they are in the trace even if the
  // write fails.
  out.Bytes(restored.data(), restored.size()).EndLine();
  out.Text("Writing decompressed data to: ").Text(path).EndLine();
  const std::optional<WriteFailure> failure = WriteWholeFile(path, restored, permissions);
  if (!failure) return 0;
  if (failure->creating) {
    console.Error("Failed creating output file.");
  } else {
    std::string message = "Error writing output file " + path;
    if (failure->error != 0) message += ": " + ErrorText(failure->error);
    console.Error(message);
  }
  return 1;
}

}  // namespace

bool FeedFile(ByteSource& file, vli::Decoder& decoder, Console& console) {
  vli::Bytes piece(kPieceBytes);
  while (true) {
    const std::optional<std::size_t> read = file.Read(piece);
    if (!read) {
      console.Error(decoder.has_table() ? "Error reading encoding."
                                        : "Error reading frequency table.");
      return false;
    }
    // A refusal also returns true, because the caller learns of it from Finish; false is kept for
    // read errors. Only the bytes just read are passed on: a 70000-byte file can arrive as 65536,
    // then 4464, then 0 to end the loop.
    if (*read == 0 || !decoder.Feed(std::span(piece).first(*read))) return true;
  }
}

int RunDecompressor(std::span<const char* const> args, Console& console,
                    const vli::Options& options, MakeDecoderFunction make_decoder) {
  Writer& out = console.out;
  if (args.size() != 2) {
    // A program may be started with no arguments at all, or with a null name.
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
  // The decoder prints the table's listing as soon as it has the table, and
  // keeps of the rest only what can change the outcome.
  DecompressTrace trace(out);
  // The decoder is given a pointer to trace, so trace is declared first and destroyed last.
  vli::Decoder decoder = make_decoder(&trace, options);
  if (!FeedFile(file, decoder, console)) return 1;
  const vli::Result<vli::Bytes> restored = decoder.Finish();
  // The details come from the trace, which kept them in OnRefused.
  if (!restored) return ReportRefusal(trace.refusal(), console);
  // The output file is first touched here, so a refused input leaves an existing one as it was.
  return WriteOutput(names->output, *restored, file.permissions(), console);
}
