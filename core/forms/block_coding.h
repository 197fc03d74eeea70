// One block of a .vlz stream: choosing its type, coding and decoding it.
//
// A block of n raw bytes (1 <= n <= kMaxOrder0BlockBytes) is held as the smallest
// of: a run (one byte value, payload 1 byte), a coded block (the .vli of the
// raw bytes), an escaped block (for blocks that use all 256 byte values:
// the rarest value's positions listed apart, the .vli of the other bytes),
// and the raw bytes stored. A coded or escaped payload is only kept when it
// is smaller than n, so no payload is ever longer than its raw bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "arithmetic/enumerative_arithmetic.h"
#include "forms/block_form.h"
#include "vli/vli.h"

namespace vli {

struct EncodedBlock {
  BlockForm type = BlockForm::kStored;
  Bytes payload;
};

// The block's form and payload; `raw` holds 1 to kMaxOrder0BlockBytes bytes.
// The .vli is coded on `arithmetic` (one task's: arithmetic_pool.h), whose
// kind gives the same bytes.
EncodedBlock EncodeBlock(std::span<const std::uint8_t> raw, EnumerativeArithmetic& arithmetic);

// Restores a block of `raw_size` bytes into `out` (resized to raw_size).
// The type is one of stored, run, coded, escaped and the sizes are within
// their limits (the caller checks both: CheckBlockSizes). A .vli is decoded
// from its table, read once, on `arithmetic`. On damage, why the payload
// does not give raw_size bytes, and `out` is left empty.
std::optional<std::string> DecodeBlock(BlockForm type, std::span<const std::uint8_t> payload,
                                       std::uint32_t raw_size, EnumerativeArithmetic& arithmetic,
                                       Bytes& out);

// Why a block of this type cannot declare these sizes, if it cannot.
std::optional<std::string> CheckBlockSizes(BlockForm type, std::uint64_t raw_size,
                                           std::uint64_t payload_size);

}  // namespace vli

namespace vli {

// Memory (block_form.h, Fact 3). One order-0 block per thread at a time:
// its raw bytes, its payload, the .vli coder's table and integers and the
// thread's share of the frame's batch (kBlocksPerThread blocks in and out),
// measured at 2.4 MiB a thread packing and 3.9 unpacking (4 MiB of
// memoryless bytes, 1 to 8 threads): 3 and 4.5 MiB a thread, whatever the
// block's size (at most kMaxOrder0BlockBytes).
std::uint64_t Order0BlockPackingMemory(std::uint64_t raw, unsigned threads);
std::uint64_t Order0BlockUnpackingMemory(std::uint64_t raw, unsigned threads);

}  // namespace vli
