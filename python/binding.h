// The pieces every call of vli._vli uses (_vli.cc, incremental.h): the
// buffers it reads, the options it checks, the errors it raises.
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
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vli/frame.h"
#include "vli/vli.h"

namespace vli_python {

namespace py = pybind11;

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

inline py::bytes ToPython(const vli::Bytes& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A thread count of 0 or more (0: every CPU), else ValueError.
unsigned Threads(long long threads);

// The frame's options, else ValueError naming the argument.
vli::FrameOptions FrameOptions(long long threads, long long block_size, bool check,
                               long long preset = vli::kDefaultLevel);

// --- Errors --------------------------------------------------------------------------

extern PyObject* vli_error;  // vli.VliError, created once by the module

// Raises VliError(message) with .code, the library's stable name of the code.
[[noreturn]] void Raise(const vli::Error& error);

template <class T>
T Take(vli::Result<T>&& result) {
  if (!result) Raise(result.error());
  return *std::move(result);
}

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

}  // namespace vli_python
