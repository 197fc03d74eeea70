// The .vlz frame's bytes: the stream header, the block header, the end mark,
// and what the encoder and the decoder share about them.
//
// Layout (all integers little-endian; doc/format.md has the whole of it):
//   header  89 56 4C 5A, version 01, flags (bit 0: checksums)
//   block   type (1..8, the forms of forms/block_form.h), raw size u32,
//           payload size u32, payload,
//           [XXH64 of the raw bytes, u64]
//   end     type 00, total raw size u64, [XXH64 of the content, u64]
//
// Facts
//
//  1. The frame's public BlockType and the block forms' BlockForm number
//     the types alike (checked below at compile time, one by one), so a
//     type converts either way by its number; so do the public limits and
//     the forms' (kMaxBlockBytes, kMaxTransformBlockBytes).
//  2. CheckFrameBlockSizes refuses every raw and payload size no writer
//     gives, from the block header alone: an order-0 block's as its form
//     allows (block_coding.cc, Fact 4), a transformed block's raw size above
//     kMaxTransformBlockBytes or a payload that is not below its raw size
//     or too short to hold one piece, an order-0 tree block's the same with
//     its least payload. So a reader allocates at most one
//     such payload for an item, before it decodes anything.
#pragma once

#include <xxhash.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "forms/block_form.h"
#include "transform/piece_cost.h"
#include "forms/transformed_block.h"
#include "vli/frame.h"

namespace vli {

// Fact 1.
static_assert(static_cast<unsigned>(BlockType::kEnd) == static_cast<unsigned>(BlockForm::kEnd));
static_assert(static_cast<unsigned>(BlockType::kStored) ==
              static_cast<unsigned>(BlockForm::kStored));
static_assert(static_cast<unsigned>(BlockType::kRun) == static_cast<unsigned>(BlockForm::kRun));
static_assert(static_cast<unsigned>(BlockType::kCoded) == static_cast<unsigned>(BlockForm::kCoded));
static_assert(static_cast<unsigned>(BlockType::kEscaped) ==
              static_cast<unsigned>(BlockForm::kEscaped));
static_assert(static_cast<unsigned>(BlockType::kTransformed) ==
              static_cast<unsigned>(BlockForm::kTransformed));
static_assert(static_cast<unsigned>(BlockType::kX86Transformed) ==
              static_cast<unsigned>(BlockForm::kX86Transformed));
static_assert(static_cast<unsigned>(BlockType::kOrder0Tree) ==
              static_cast<unsigned>(BlockForm::kOrder0Tree));
static_assert(static_cast<unsigned>(BlockType::kModelled) ==
              static_cast<unsigned>(BlockForm::kModelled));
static_assert(static_cast<unsigned>(BlockType::kOrder0Parts) ==
              static_cast<unsigned>(BlockForm::kOrder0Parts));
static_assert(kBlockTypeCount == kBlockFormCount);
static_assert(std::size(FrameSummary{}.blocks_by_type) == kBlockFormCount);
static_assert(kMaxBlockBytes == kMaxOrder0BlockBytes);
static_assert(kMaxTransformBlockBytes == kMaxTransformedBlockBytes);

constexpr BlockForm ToForm(BlockType type) { return static_cast<BlockForm>(type); }
constexpr BlockType ToBlockType(BlockForm form) { return static_cast<BlockType>(form); }

inline constexpr std::array<std::uint8_t, 4> kMagic = {0x89, 'V', 'L', 'Z'};
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::uint8_t kFlagChecksums = 0x01;
// A long-range stream: its header has one more byte, the window's log2
// (doc/format.md, "Long-range groups"); readers before it refuse the flag.
inline constexpr std::uint8_t kFlagLongRange = 0x02;
inline constexpr std::size_t kStreamHeaderBytes = 6;
inline constexpr std::size_t kBlockSizesBytes = 8;  // after the type byte
inline constexpr std::size_t kChecksumBytes = 8;
// The types a reader knows, for its refusal of the others.
inline constexpr const char* kKnownTypesText = "1 to 9 and 11";
// The least modelled payload (modelled_block.h): flags, primary index, the
// model's byte count and byte, one byte of its grid.
inline constexpr std::uint64_t kMinModelledPayload = 8;
// The least transformed payload: primary index, piece count, one entry and
// one byte of its payload (transformed_block.h).
inline constexpr std::uint64_t kMinTransformedPayload =
    kTransformedHeaderBytes + kPieceHeaderBytes + 1;

inline bool IsTransformed(BlockType type) { return IsTransformedForm(ToForm(type)); }
// A block that holds a whole stretch: a transformed or an order-0 tree block.
inline bool IsStretch(BlockType type) { return IsStretchForm(ToForm(type)); }
// The least order-0 tree payload: a table of two values and one rank byte
// (order0_tree.h).
inline constexpr std::uint64_t kMinOrder0TreePayload = 1 + 2 + 6 + 1;
// The least order-0 parts payload: a table of two values, the part exponent
// and the split's size (order0_parts.h; parts of one value have no ranks).
inline constexpr std::uint64_t kMinOrder0PartsPayload = 1 + 2 + 6 + 1 + 3;

// The bytes a block adds to its payload: type, sizes and checksum.
inline std::uint64_t BlockOverheadBytes(bool checksum) {
  return 1 + kBlockSizesBytes + (checksum ? kChecksumBytes : 0);
}

struct HashStateDeleter {
  void operator()(XXH64_state_t* state) const { XXH64_freeState(state); }
};
using HashState = std::unique_ptr<XXH64_state_t, HashStateDeleter>;

inline HashState NewHash() {
  HashState state(XXH64_createState());
  if (!state) throw std::bad_alloc();
  XXH64_reset(state.get(), 0);
  return state;
}

inline Error FrameError(ErrorCode code, std::string message) { return {code, std::move(message)}; }

// "block N (at byte B): ", the start of a message about a block.
inline std::string BlockPlace(std::uint64_t number, std::uint64_t offset) {
  return "block " + std::to_string(number) + " (at byte " + std::to_string(offset) + "): ";
}

// Why a block of this type cannot declare these sizes, if it cannot (Fact 2).
std::optional<std::string> CheckFrameBlockSizes(BlockType type, std::uint64_t raw,
                                                std::uint64_t payload);

}  // namespace vli
