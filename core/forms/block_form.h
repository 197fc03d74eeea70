// The forms a block of a .vlz stream can take: one table (BlockForms) of
// their numbers in the stream, names, limits, coders and memory, read by the
// frame (its limits), the listing (the names, through vli::BlockTypeName)
// and the memory plan (frame/memory_plan.h), as xz keeps one memory usage
// per filter.
//
// Facts
//
//  1. The numbers are the stream's type bytes: a form's number never
//     changes once a reader exists for it (a reader refuses a number it does
//     not know, so a new form takes the next unused one). The frame's public
//     BlockType carries the same numbers (frame_format.h checks each at
//     compile time), so a form converts to and from it by its number.
//  2. An order-0 form (stored, run, coded, escaped) holds 1 to
//     kMaxOrder0BlockBytes raw bytes, so its payload, never longer than its
//     raw bytes (block_coding.cc, Fact 4), fits the 4-byte and the 2-byte
//     sizes of the frame and of a transformed block's pieces alike. A
//     transformed block holds 1 to kMaxTransformedBlockBytes raw bytes, and so
//     does an order-0 tree block.
//  3. (Memory.) A form's memory is a function of the block's raw size and
//     its thread count, defined next to the code that allocates it (each
//     form's unit states what it holds); the table only points at them, so
//     a coder that changes what it allocates changes its own function.
//
// Adding a form: a number here, its row in BlockForms (block_form.cc), its reader and
// writer in a unit of this layer or above, the frame's public enum and the
// stretch choice (frame/stretch_choice.h).
#pragma once

#include <cstdint>
#include <span>

namespace vli {

enum class BlockForm : std::uint8_t {
  kEnd = 0,             // the end mark, not a block
  kStored = 1,          // the raw bytes
  kRun = 2,             // one byte value repeated
  kCoded = 3,           // a .vli of the raw bytes
  kEscaped = 4,         // one byte value's positions, then a .vli of the other bytes
  kTransformed = 5,     // the Burrows-Wheeler transform, coded in pieces (transformed_block.h)
  kX86Transformed = 6,  // type 5 of the bytes passed through the x86 branch filter
  kOrder0Tree = 7,      // one count table and its multinomial tree of ranks (order0_tree.h)
  kModelled = 8,        // filters, the transform and a context model (modelled_block.h)
  kOrder0Parts = 9,     // an order-0 tree in parts of the stretch (order0_parts.h)
};

// One past the highest number in use.
inline constexpr unsigned kBlockFormCount = 10;

// The most raw bytes of an order-0 block (Fact 2).
inline constexpr std::uint32_t kMaxOrder0BlockBytes = 64000;
// The most raw bytes of a transformed block (Fact 2): a reader's limit,
// checked from the block header before anything is allocated.
// 16 MiB since 1.2.0 (4 MiB before: a reader of 1.1.0 refuses a larger
// block by its raw size, from the block header).
inline constexpr std::uint32_t kMaxTransformedBlockBytes = std::uint32_t{1} << 24;

// A form whose number is known: kEnd to kOrder0Parts.
constexpr bool IsKnownForm(std::uint8_t number) { return number < kBlockFormCount; }

// A form that holds a whole stretch through the block transform.
constexpr bool IsTransformedForm(BlockForm form) {
  return form == BlockForm::kTransformed || form == BlockForm::kX86Transformed ||
         form == BlockForm::kModelled;
}

// A form that holds a whole stretch (up to kMaxTransformedBlockBytes).
constexpr bool IsStretchForm(BlockForm form) {
  return IsTransformedForm(form) || form == BlockForm::kOrder0Tree || form == BlockForm::kModelled ||
         form == BlockForm::kOrder0Parts;
}

// The bytes a form's coder holds at its peak for one block of `raw` bytes
// coded or decoded on `threads` threads (Fact 3).
using FormMemory = std::uint64_t (*)(std::uint64_t raw, unsigned threads);

struct BlockFormInfo {
  BlockForm form;
  const char* name;
  std::uint32_t max_raw;  // the most raw bytes one block holds (Fact 2)
  bool stretch;           // holds a whole stretch (and is decoded alone)
  const char* coder;      // the unit that codes it
  FormMemory packing;     // null for the end mark
  FormMemory unpacking;
};

// Every form, indexed by its number (kEnd to kModelled).
std::span<const BlockFormInfo, kBlockFormCount> BlockForms();
inline const BlockFormInfo& FormInfo(BlockForm form) {
  return BlockForms()[static_cast<unsigned>(form)];
}

// "end", "stored", "run", "coded", "escaped", "transformed", "x86-transformed",
// "order0-tree", "modelled", "order0-parts";
// "unknown" for a number none of those has.
const char* BlockFormName(BlockForm form);

}  // namespace vli
