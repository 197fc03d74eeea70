// vli._vli's incremental objects, VliCompressor and VliDecompressor, in the
// shape of _lzma's LZMACompressor and LZMADecompressor.
//
// Facts (the GIL's release is binding.h's Fact 1)
//
//  1. An object is safe from several Python threads: each VliCompressor and
//     VliDecompressor holds a mutex that every method and every attribute
//     (eof, needs_input, unused_data) takes after releasing the GIL, and
//     releases before taking the GIL back, as CPython's _lzma does; no
//     section holding the mutex waits for the GIL, so the two locks never
//     wait on each other, and a thread waiting for an object another thread
//     is decoding with leaves every other Python thread running. Proof: the
//     only lock sites are Locked() and the methods' sections, each inside a
//     gil_scoped_release; the Python objects (bytes) are built after it.
//
//  2. VliDecompressor stops exactly at the end of one stream (with
//     _all_streams, the reader behind VliFile, it reads every stream and
//     _finish judges the end of the input as vli.decompress does, so that
//     both raise the same error for the same bytes), so that what
//     follows is unused_data, as LZMADecompressor leaves what follows one .xz
//     stream. The frame decoder's Decode returns once it has taken an end
//     mark, with at_stream_end() true and the bytes after it not taken
//     (frame.h), so the input is given whole and what Decode leaves after
//     the stream's end is unused_data. The content is the same however the
//     input is cut (frame.h, note 3).
//
//  3. max_length bounds what one decompress call returns, and the memory
//     held between calls is the decoder's (frame.h, note 3) plus the input
//     not yet taken, which is the caller's own data: content that expands
//     without limit costs no memory beyond that.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "binding.h"

namespace vli_python {

class Compressor {
 public:
  Compressor(long long threads, long long block_size, bool check, long long preset)
      : encoder_(FrameOptions(threads, block_size, check, preset)) {}

  py::bytes CompressPiece(const py::object& data) {
    Buffer input(data);
    vli::Bytes out;
    bool flushed = false;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard lock(mutex_);
      flushed = flushed_;
      if (!flushed) encoder_.Write(input.bytes(), out);
    }
    if (flushed) throw py::value_error("Compressor has been flushed");
    return ToPython(out);
  }

  py::bytes Flush() {
    vli::Bytes out;
    bool flushed = false;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard lock(mutex_);
      flushed = flushed_;
      if (!flushed) encoder_.Finish(out);
      flushed_ = true;
    }
    if (flushed) throw py::value_error("Repeated call to flush()");
    return ToPython(out);
  }

 private:
  std::mutex mutex_;
  vli::FrameEncoder encoder_;
  bool flushed_ = false;
};

class Decompressor {
 public:
  Decompressor(long long threads, bool all_streams)
      : decoder_(vli::FrameOptions{.threads = Threads(threads)}), all_streams_(all_streams) {}

  py::bytes DecompressPiece(const py::object& data, long long max_length) {
    Buffer input(data);
    vli::Bytes out;
    bool at_eof = false;
    std::optional<vli::Error> error;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard lock(mutex_);
      at_eof = eof_;
      if (!at_eof) error = Run(input.bytes(), max_length, out);
    }
    if (at_eof) {
      PyErr_SetString(PyExc_EOFError, "Already at end of stream");
      throw py::error_already_set();
    }
    if (error) Raise(*error);
    return ToPython(out);
  }

  // `read` under the mutex, the GIL released while it is waited for (Fact 1).
  template <class Read>
  auto Locked(Read read) -> decltype(read()) {
    py::gil_scoped_release unlocked;
    std::lock_guard lock(mutex_);
    return read();
  }

  bool eof() {
    return Locked([&] { return eof_; });
  }
  bool needs_input() {
    return Locked([&] { return needs_input_; });
  }
  // Before the end of the stream, unused_ is input kept for the next call.
  py::bytes unused_data() {
    return ToPython(Locked([&] { return eof_ ? unused_ : vli::Bytes(); }));
  }

  // The input has ended (_all_streams): the rest of the content, at most
  // max_length bytes of it, or the error of an input that ends badly; b''
  // once all of it has been returned (eof is then True).
  py::bytes FinishInput(long long max_length) {
    vli::Bytes out;
    std::optional<vli::Error> error;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard lock(mutex_);
      if (!eof_) {
        if (!unused_.empty()) {
          error = Run({}, max_length, out);
        } else {
          const std::size_t limit =
              max_length < 0 ? vli::kNoOutputLimit : static_cast<std::size_t>(max_length);
          error = decoder_.Finish(out, limit);
          eof_ = !error && !decoder_.output_pending();
          needs_input_ = false;
        }
      }
    }
    if (error) Raise(*error);
    return ToPython(out);
  }

 private:
  // The input not taken by an earlier call goes first (unused_ holds it
  // until the end of the stream, after which it is unused_data).
  std::optional<vli::Error> Run(std::span<const std::uint8_t> piece, long long max_length,
                                vli::Bytes& out) {
    std::span<const std::uint8_t> input = piece;
    if (!unused_.empty()) {
      unused_.insert(unused_.end(), piece.begin(), piece.end());
      input = unused_;
    }
    const std::size_t limit =
        max_length < 0 ? vli::kNoOutputLimit : static_cast<std::size_t>(max_length);
    std::size_t at = 0;
    std::optional<vli::Error> error;
    for (;;) {
      if (!all_streams_ && decoder_.at_stream_end() && !decoder_.output_pending()) {
        eof_ = true;
        break;
      }
      const std::size_t room = limit == vli::kNoOutputLimit ? limit : limit - out.size();
      if (room == 0 && decoder_.output_pending()) break;
      // Fact 2: nothing is given once the end mark is read (its content
      // may still be pending).
      const std::size_t left = !all_streams_ && decoder_.at_stream_end() ? 0 : input.size() - at;
      const vli::FrameDecoder::Step step = decoder_.Decode(input.subspan(at, left), out, room);
      at += step.taken;
      if (step.error) {
        error = std::move(step.error);
        break;
      }
      // (Stopped at the limit with content pending: the check above ends it.)
      if (step.taken == 0 && !decoder_.output_pending() && left == 0) break;
    }
    // The last piece of content may have been handed out by the last call.
    eof_ =
        eof_ || (!all_streams_ && !error && decoder_.at_stream_end() && !decoder_.output_pending());
    // What is left of the input: the next call's, or after the stream.
    vli::Bytes rest(input.begin() + static_cast<std::ptrdiff_t>(at), input.end());
    unused_ = std::move(rest);
    needs_input_ = !eof_ && !error && unused_.empty() && !decoder_.output_pending();
    return error;
  }

  std::mutex mutex_;
  vli::FrameDecoder decoder_;
  bool all_streams_;
  vli::Bytes unused_;
  bool eof_ = false;
  bool needs_input_ = true;
};

}  // namespace vli_python
