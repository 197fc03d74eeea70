// vli._vli: the library's calls for Python, in the shape of Python's _lzma
// (the package vli/__init__.py adds open(), VliFile and the arrangement's
// integer as a Python int on top of it).
//
// Facts
//
//  1. The GIL is released around every library call, and nothing in such a
//     section touches a Python object. Proof: the inputs are Py_buffer views
//     taken (and released) while the GIL is held, the outputs are Bytes
//     turned into Python bytes after the GIL is taken back, and the library
//     calls share no state (vli.h, note 5). A buffer exporter (bytearray,
//     array, numpy) cannot resize or free its memory while a view of it is
//     held, so the bytes stay put while another thread runs Python code.
//
//  2. An object is safe from several Python threads: each VliCompressor and
//     VliDecompressor holds a mutex that every method and every attribute
//     (eof, needs_input, unused_data) takes after releasing the GIL, and
//     releases before taking the GIL back, as CPython's _lzma does; no
//     section holding the mutex waits for the GIL, so the two locks never
//     wait on each other, and a thread waiting for an object another thread
//     is decoding with leaves every other Python thread running. Proof: the
//     only lock sites are Locked() and the methods' sections, each inside a
//     gil_scoped_release; the Python objects (bytes) are built after it.
//
//  3. VliDecompressor stops exactly at the end of one stream (with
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
//  4. max_length bounds what one decompress call returns, and the memory
//     held between calls is the decoder's (frame.h, note 3) plus the input
//     not yet taken, which is the caller's own data: content that expands
//     without limit costs no memory beyond that.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "usable_cpus.h"
#include "vli/frame.h"
#include "vli/vli.h"

namespace py = pybind11;

namespace {

// --- Arguments ---------------------------------------------------------------------

// A contiguous view of any object with the buffer protocol, held while the
// bytes are read (Fact 1). Not contiguous: BufferError; not a buffer:
// TypeError "a bytes-like object is required", both from CPython, as lzma.
class Buffer {
 public:
  explicit Buffer(const py::handle& object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
      throw py::error_already_set();
    }
  }
  ~Buffer() { PyBuffer_Release(&view_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

py::bytes ToPython(const vli::Bytes& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

unsigned Threads(long long threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
  // The library never starts more threads than a batch has blocks, so a
  // larger count means no more than this one. 0 is the vli program's: the
  // affinity mask, no more than the control group's CPU quota.
  return vli_cli::ThreadsForZero(static_cast<unsigned>(std::min<long long>(threads, 1 << 16)));
}

vli::FrameOptions FrameOptions(long long threads, long long block_size, bool check,
                               long long preset = vli::kDefaultLevel) {
  if (block_size < 1 || block_size > vli::kMaxBlockBytes) {
    throw py::value_error("block_size must be from 1 to " + std::to_string(vli::kMaxBlockBytes));
  }
  vli::FrameOptions options{.threads = Threads(threads),
                            .block_size = static_cast<std::uint32_t>(block_size),
                            .checksum = check};
  if (preset < 0 || !vli::ApplyLevel(static_cast<unsigned>(preset), options)) {
    throw py::value_error("preset must be from 0 to " + std::to_string(vli::kMaxLevel));
  }
  return options;
}

// --- Errors --------------------------------------------------------------------------

PyObject* vli_error = nullptr;  // vli.VliError, created once by the module

// Raises VliError(message) with .code, the library's stable name of the code.
[[noreturn]] void Raise(const vli::Error& error) {
  py::object instance = py::reinterpret_steal<py::object>(
      PyObject_CallFunction(vli_error, "s", error.message.c_str()));
  if (!instance) throw py::error_already_set();
  instance.attr("code") = py::str(std::string(vli::ErrorName(error.code)));
  PyErr_SetObject(vli_error, instance.ptr());
  throw py::error_already_set();
}

template <class T>
T Take(vli::Result<T>&& result) {
  if (!result) Raise(result.error());
  return *std::move(result);
}

// --- The whole-buffer calls --------------------------------------------------------

// Runs `call` on the bytes of `data` without the GIL (Fact 1) and returns
// its value, or raises its error.
template <class Call>
auto Unlocked(const py::object& data, Call call) {
  Buffer input(data);
  std::optional<decltype(call(input.bytes()))> result;
  {
    py::gil_scoped_release unlocked;
    result.emplace(call(input.bytes()));
  }
  return Take(*std::move(result));
}

py::bytes Compress(const py::object& data, long long threads, long long block_size, bool check,
                   long long preset) {
  const vli::FrameOptions options = FrameOptions(threads, block_size, check, preset);
  return ToPython(Unlocked(data, [&](auto bytes) { return vli::CompressFrame(bytes, options); }));
}

py::bytes Decompress(const py::object& data, long long threads) {
  const vli::FrameOptions options{.threads = Threads(threads)};
  return ToPython(Unlocked(data, [&](auto bytes) { return vli::DecompressFrame(bytes, options); }));
}

py::bytes CompressBlock(const py::object& data, long long threads) {
  const vli::Options options{.threads = Threads(threads)};
  return ToPython(Unlocked(data, [&](auto bytes) { return vli::Compress(bytes, options); }));
}

py::bytes DecompressBlock(const py::object& data, long long threads) {
  const vli::Options options{.threads = Threads(threads)};
  return ToPython(Unlocked(data, [&](auto bytes) { return vli::Decompress(bytes, options); }));
}

// (counts, integer as big-endian bytes); the package makes the int.
py::tuple ArrangementOf(const py::object& data, long long threads) {
  const vli::Options options{.threads = Threads(threads)};
  const vli::Arrangement arrangement =
      Unlocked(data, [&](auto bytes) { return vli::ArrangementOf(bytes, options); });
  py::tuple counts(256);
  for (std::size_t i = 0; i < 256; ++i) counts[i] = py::int_(arrangement.counts[i]);
  return py::make_tuple(counts, ToPython(arrangement.integer));
}

// The package has checked the counts' types and signs; 256 of them, each
// below 2^64 (larger ones are refused as too many symbols).
py::bytes FromArrangement(const py::sequence& counts, const py::object& integer,
                          long long threads) {
  if (py::len(counts) != 256) throw py::value_error("counts must hold 256 values");
  std::array<std::uint64_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    const py::int_ count = counts[i];
    const unsigned long long value = PyLong_AsUnsignedLongLong(count.ptr());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      table[i] = ~std::uint64_t{0};  // refused by the library as too many symbols
    } else {
      table[i] = value;
    }
  }
  const vli::Options options{.threads = Threads(threads)};
  return ToPython(
      Unlocked(integer, [&](auto bytes) { return vli::FromArrangement(table, bytes, options); }));
}

// --- Incremental objects --------------------------------------------------------------

class Compressor {
 public:
  Compressor(long long threads, long long block_size, bool check)
      : encoder_(FrameOptions(threads, block_size, check)) {}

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

  // `read` under the mutex, the GIL released while it is waited for (Fact 2).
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
      // Fact 3: nothing is given once the end mark is read (its content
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

}  // namespace

PYBIND11_MODULE(_vli, m) {
  m.doc() = "The vli library's calls; use the package vli, which adds open() and VliFile.";

  vli_error = PyErr_NewExceptionWithDoc(
      "vli.VliError",
      "A call of the vli library refused its data: damaged or truncated input, or input\n"
      "a single block cannot code. str(error) is the library's one-line message;\n"
      "error.code is the library's stable name of the reason, such as 'frame-damaged',\n"
      "'checksum-mismatch', 'not-frame' or 'too-few-symbols'.",
      PyExc_Exception, nullptr);
  if (vli_error == nullptr) throw py::error_already_set();
  PyObject_SetAttrString(vli_error, "code", Py_None);
  m.attr("VliError") = py::handle(vli_error);

  m.attr("__version__") = vli::Version();
  m.attr("MAX_BLOCK_SIZE") = vli::kMaxBlockBytes;
  m.attr("MAX_BLOCK_INPUT") = vli::kMaxInputBytes;

  m.def("compress", &Compress, py::arg("data"), py::kw_only(), py::arg("threads") = 1,
        py::arg("block_size") = vli::kMaxBlockBytes, py::arg("check") = true,
        py::arg("preset") = vli::kDefaultLevel,
        "Compress data to one .vlz stream and return it as bytes; preset is the packing "
        "level, 0 to 9 (as lzma's).");
  m.def("decompress", &Decompress, py::arg("data"), py::kw_only(), py::arg("threads") = 1,
        "Decompress .vlz data (one or more streams) and return the content as bytes.");
  m.def("compress_block", &CompressBlock, py::arg("data"), py::kw_only(), py::arg("threads") = 1,
        "Code at most 64000 bytes as one .vli block.");
  m.def("decompress_block", &DecompressBlock, py::arg("data"), py::kw_only(),
        py::arg("threads") = 1, "Restore the bytes of one .vli block.");
  m.def("_arrangement", &ArrangementOf, py::arg("data"), py::arg("threads"));
  m.def("_from_arrangement", &FromArrangement, py::arg("counts"), py::arg("integer"),
        py::arg("threads"));

  py::class_<Compressor>(m, "VliCompressor",
                         "VliCompressor(*, threads=1, block_size=64000, check=True)\n\n"
                         "Compress data incrementally into one .vlz stream, as\n"
                         "lzma.LZMACompressor: compress() returns what is complete so far,\n"
                         "flush() the rest and the end of the stream.")
      .def(py::init<long long, long long, bool>(), py::kw_only(), py::arg("threads") = 1,
           py::arg("block_size") = vli::kMaxBlockBytes, py::arg("check") = true)
      .def("compress", &Compressor::CompressPiece, py::arg("data"),
           "Take data; return the compressed bytes that are complete (possibly none).")
      .def("flush", &Compressor::Flush,
           "Finish the stream and return the rest of it. The compressor cannot be used "
           "afterwards.");

  py::class_<Decompressor>(m, "VliDecompressor",
                           "VliDecompressor(*, threads=1)\n\n"
                           "Decompress one .vlz stream incrementally, as lzma.LZMADecompressor\n"
                           "decompresses one .xz stream: the data after its end are\n"
                           "unused_data. vli.decompress() reads concatenated streams.")
      .def(py::init<long long, bool>(), py::kw_only(), py::arg("threads") = 1,
           py::arg("_all_streams") = false)
      .def("decompress", &Decompressor::DecompressPiece, py::arg("data"),
           py::arg("max_length") = -1,
           "Decompress data and return at most max_length bytes of content (all of it if\n"
           "max_length is negative). Input not yet used is kept for the next call, which\n"
           "may pass b'' to get the rest of the content (needs_input is then False).")
      .def("_finish", &Decompressor::FinishInput, py::arg("max_length"))
      .def_property_readonly("eof", &Decompressor::eof,
                             "True once the end of the stream has been reached and all its "
                             "content returned.")
      .def_property_readonly("needs_input", &Decompressor::needs_input,
                             "False while decompress() can return more content without more "
                             "input.")
      .def_property_readonly("unused_data", &Decompressor::unused_data,
                             "Data found after the end of the stream.");
}
