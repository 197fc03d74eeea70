// The coding loop of one file (transfer.h).
#include "transfer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/file_io.h"
#include "vlz_file_io.h"

namespace vli_program {
namespace {

// The output side: what is complete is written (sparse or not) and counted.
class Sink {
 public:
  Sink(Progress& progress, const Endpoint& out, bool sparse)
      : progress_(progress), out_(out), writer_(out.fd, sparse) {}

  vli::Bytes& coded() { return coded_; }
  std::uint64_t bytes() const { return bytes_; }

  // Writes and empties coded(); false after the message of a failure.
  bool Flush() {
    // With descriptor -1 nothing is written, but the bytes are still counted and dropped, so a run
    // without output reports its sizes.
    if (out_.fd >= 0 && !coded_.empty()) {
      const std::string_view bytes(reinterpret_cast<const char*>(coded_.data()), coded_.size());
      if (const int error = writer_.Write(bytes); error != 0) {
        return Report(progress_, out_.name, ErrorText(error));
      }
    }
    bytes_ += coded_.size();
    // Emptied on success only; the coder appends to this buffer, so bytes left here would be
    // written twice.
    coded_.clear();
    return true;
  }

  bool Finish() {
    if (out_.fd < 0) return true;
    if (const int error = writer_.Finish(); error != 0) {
      return Report(progress_, out_.name, ErrorText(error));
    }
    return true;
  }

 private:
  Progress& progress_;
  const Endpoint& out_;
  SparseWriter writer_;
  vli::Bytes coded_;
  std::uint64_t bytes_ = 0;
};

}  // namespace

bool Transfer(const TransferSettings& settings, Progress& progress, const Endpoint& in,
              const Endpoint& out) {
  std::vector<std::uint8_t> buffer(kReadBytes);
  std::uint64_t in_bytes = 0;
  std::optional<vli::FrameEncoder> encoder;
  std::optional<vli::FrameDecoder> decoder;
  const bool listing = settings.mode == Mode::kList;
  if (settings.mode == Mode::kCompress) {
    encoder.emplace(settings.frame);
  } else {
    decoder.emplace(settings.frame, listing);
    if (settings.on_block != nullptr) decoder->OnBlock(*settings.on_block);
  }
  Sink sink(progress, out, settings.sparse);
  const auto fail_input = [&](const std::string& reason) {
    return Report(progress, in.name, reason);
  };

  // What is done with each piece of input: coded, decoded or copied.
  bool copying = false;
  // Appends the coded form of a piece to the sink and flushes it; false means the message is
  // already out and the transfer must stop.
  const auto take = [&](std::span<const std::uint8_t> piece) {
    if (copying) {
      sink.coded().insert(sink.coded().end(), piece.begin(), piece.end());
      return sink.Flush();
    }
    if (encoder) {
      encoder->Write(piece, sink.coded());
      return sink.Flush();
    }
    // Fact 1.
    while (!piece.empty() || decoder->output_pending()) {
      // One step yields at most kContentBytes, so a piece can need many: one that decodes to 3 MiB
      // takes at least three. The loop therefore goes on after the piece is used up, while output
      // is pending.
      const vli::FrameDecoder::Step step = decoder->Decode(piece, sink.coded(), kContentBytes);
      piece = piece.subspan(step.taken);
      if (!sink.Flush()) return false;
      if (step.error) return fail_input(step.error->message);
    }
    return true;
  };
  // Fact 3: the first bytes, until they say whether the input is .vlz.
  bool deciding = settings.pass_through && decoder.has_value();
  std::vector<std::uint8_t> head;
  const auto decide = [&] {
    deciding = false;
    // The size test comes first because std::equal reads as many bytes of head as the magic has.
    copying = head.size() < vli::kFrameMagic.size() ||
              !std::equal(vli::kFrameMagic.begin(), vli::kFrameMagic.end(), head.begin());
    // Without a decoder, the end of the transfer skips decoder->Finish, which has no say over
    // copied input.
    if (copying) decoder.reset();
    // The head is all the input read so far, not just the magic, and goes through the same path as
    // later pieces.
    const bool taken = take(head);
    head = {};
    return taken;
  };

  for (;;) {
    std::size_t got = 0;
    if (const int error = ReadSome(in.fd, buffer, got); error != 0) {
      return fail_input(ErrorText(error));
    }
    if (got == 0) break;
    in_bytes += got;
    const std::span<const std::uint8_t> piece(buffer.data(), got);
    if (deciding) {
      head.insert(head.end(), piece.begin(), piece.end());
      // A read may return fewer bytes than the magic has, from a pipe for instance, so the head
      // can grow over several reads before it is judged.
      if (head.size() >= vli::kFrameMagic.size() && !decide()) return false;
    } else if (!take(piece)) {
      return false;
    }
    progress.Update(in_bytes, sink.bytes());
  }
  // The input ended while still undecided: what is held, perhaps nothing, is shorter than the
  // magic and is copied.
  if (deciding && !decide()) return false;
  if (encoder) {
    encoder->Finish(sink.coded());
    if (!sink.Flush()) return false;
  } else if (decoder) {
    // Finish runs at least once, even with nothing pending, because an error at the end of the
    // input is learned only from it. Each round is flushed before its error is looked at, as in
    // the loop above.
    do {
      const std::optional<vli::Error> error = decoder->Finish(sink.coded(), kContentBytes);
      if (!sink.Flush()) return false;
      if (error) return fail_input(error->message);
    } while (decoder->output_pending());
  }
  // A hole at the end of the output gets its size here, and this can still fail, so it comes
  // before success is shown.
  if (!sink.Finish()) return false;

  if (listing) {
    progress.Clear();
    if (settings.summary != nullptr) *settings.summary = decoder->summary();
  } else {
    progress.Done(in_bytes, sink.bytes());
  }
  return true;
}

}  // namespace vli_program
