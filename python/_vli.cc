// vli._vli: the library's calls for Python, in the shape of Python's _lzma
// (the package vli/__init__.py adds open(), VliFile and the arrangement's
// integer as a Python int on top of it).
// The pieces every call uses, and the GIL's release, are binding.h's; the
// incremental objects and their locking are incremental.h's.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>

#include "binding.h"
#include "incremental.h"
#include "vli/frame.h"
#include "vli/vli.h"

namespace {

using namespace vli_python;

// --- The whole-buffer calls --------------------------------------------------------

py::bytes Compress(const py::object& data, long long threads, long long block_size, bool check,
                   long long preset) {
  // Options are checked before the buffer of data is taken, so a bad argument raises ValueError
  // even when data is not bytes-like either. FrameOptions also accepts a preset carrying the
  // kPresetExtreme bit: it takes the bit off first and range-checks what is left.
  const vli::FrameOptions options = FrameOptions(threads, block_size, check, preset);
  // The lambda runs without the GIL, so it may use only the byte span and plain C++ values. Take
  // unwraps the result or raises VliError once the GIL is held again, and ToPython then copies the
  // bytes into a new Python object.
  return ToPython(Unlocked(data, [&](auto bytes) { return vli::CompressFrame(bytes, options); }));
}

py::bytes Decompress(const py::object& data, long long threads) {
  // Only the thread count is set and the other fields keep their defaults. Threads is called
  // directly, so threads=0 does not go through the memory plan that FrameOptions makes for
  // compressing.
  const vli::FrameOptions options{.threads = Threads(threads)};
  return ToPython(Unlocked(data, [&](auto bytes) { return vli::DecompressFrame(bytes, options); }));
}

py::bytes CompressBlock(const py::object& data, long long threads) {
  // A negative count raises ValueError here; a huge one is first cut to 65536, so 100000 counts as
  // 65536. The length of data is not checked in this function: a refusal by the library arrives as
  // VliError.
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
  // Unlocked returns whatever the library call yields, here a struct instead of bytes. Its parts
  // become Python objects below, where the GIL is held again.
  const vli::Arrangement arrangement =
      Unlocked(data, [&](auto bytes) { return vli::ArrangementOf(bytes, options); });
  // A tuple made by size starts with empty slots, so the loop has to fill all 256 before the tuple
  // is handed out.
  py::tuple counts(256);
  for (std::size_t i = 0; i < 256; ++i) counts[i] = py::int_(arrangement.counts[i]);
  return py::make_tuple(counts, ToPython(arrangement.integer));
}

// The package has checked the counts' types and signs; 256 of them, each
// below 2^64 (larger ones are refused as too many symbols).
py::bytes FromArrangement(const py::sequence& counts, const py::object& integer,
                          long long threads) {
  // This must come before the loop, which reads exactly the items 0 to 255 into a table of fixed
  // size.
  if (py::len(counts) != 256) throw py::value_error("counts must hold 256 values");
  std::array<std::uint64_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    // An item that is not an int would be converted here as int() does, dropping a fraction, which
    // is why the types have to be checked beforehand.
    const py::int_ count = counts[i];
    const unsigned long long value = PyLong_AsUnsignedLongLong(count.ptr());
    // All ones is both the error return and the valid value 2^64 - 1, so PyErr_Occurred has to
    // tell them apart. 2^64 - 1 is stored as it is; 2^64 sets OverflowError and takes this branch,
    // ending as the same table value.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      // Left pending, the OverflowError would surface later from a call that had nothing to do
      // with it.
      PyErr_Clear();
      table[i] = ~std::uint64_t{0};  // refused by the library as too many symbols
    } else {
      table[i] = value;
    }
  }
  const vli::Options options{.threads = Threads(threads)};
  // Here the integer is the buffer being viewed; the counts are already in a C++ array, so they
  // can be read without the GIL.
  return ToPython(
      Unlocked(integer, [&](auto bytes) { return vli::FromArrangement(table, bytes, options); }));
}

}  // namespace

PYBIND11_MODULE(_vli, m) {
  m.doc() = "The vli library's calls; use the package vli, which adds open() and VliFile.";

  // The global keeps the reference created here and Raise builds every VliError from it, so it has
  // to be set before a call can fail.
  vli_error = PyErr_NewExceptionWithDoc(
      "vli.VliError",
      "A call of the vli library refused its data: damaged or truncated input, or input\n"
      "a single block cannot code. str(error) is the library's one-line message;\n"
      "error.code is the library's stable name of the reason, such as 'frame-damaged',\n"
      "'checksum-mismatch', 'not-frame' or 'too-few-symbols'.",
      PyExc_Exception, nullptr);
  if (vli_error == nullptr) throw py::error_already_set();
  // This is the class's default, for a VliError made by Python code; Raise sets code on the
  // instance, which hides it.
  PyObject_SetAttrString(vli_error, "code", Py_None);
  // The handle only borrows, and the module attribute takes its own reference, so the global stays
  // valid even if the attribute is deleted.
  m.attr("VliError") = py::handle(vli_error);

  m.attr("__version__") = vli::Version();
  m.attr("MAX_BLOCK_SIZE") = vli::kMaxBlockBytes;
  m.attr("MAX_BLOCK_INPUT") = vli::kMaxInputBytes;

  // The py::arg entries match the C++ parameters by position, so their order must follow the
  // signature of Compress.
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
  // Neither helper has a default for threads, so the caller must pass it each time.
  m.def("_arrangement", &ArrangementOf, py::arg("data"), py::arg("threads"));
  m.def("_from_arrangement", &FromArrangement, py::arg("counts"), py::arg("integer"),
        py::arg("threads"));

  // The methods release the GIL themselves, after taking the view of data. A call guard releasing
  // it here would make them touch Python objects without it.
  py::class_<Compressor>(m, "VliCompressor",
                         "VliCompressor(*, threads=1, block_size=64000, check=True, preset=6)\n\n"
                         "Compress data incrementally into one .vlz stream, as\n"
                         "lzma.LZMACompressor: compress() returns what is complete so far,\n"
                         "flush() the rest and the end of the stream.")
      .def(py::init<long long, long long, bool, long long>(), py::kw_only(),
           py::arg("threads") = 1, py::arg("block_size") = vli::kMaxBlockBytes,
           py::arg("check") = true, py::arg("preset") = vli::kDefaultLevel)
      .def("compress", &Compressor::CompressPiece, py::arg("data"),
           "Take data; return the compressed bytes that are complete (possibly none).")
      .def("flush", &Compressor::Flush,
           "Finish the stream and return the rest of it. The compressor cannot be used "
           "afterwards.");

  // With _all_streams, decompress never sets eof; only _finish does, once no content is pending.
  // Reading a property takes the object's mutex, so it waits while another thread is decoding.
  // Before eof, unused_data is b'' even if input is being kept for the next call.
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
