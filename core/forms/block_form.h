// The forms a block of a .vlz stream can take, their numbers in the stream
// and their names, and the raw sizes they hold.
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
//
// Adding a form: a number here, its name in BlockFormName, its reader and
// writer in a unit of this layer or above, the frame's public enum and the
// stretch choice (frame/stretch_choice.h).
#pragma once

#include <cstdint>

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
inline constexpr std::uint32_t kMaxTransformedBlockBytes = std::uint32_t{1} << 22;

// A form whose number is known: kEnd to kOrder0Parts.
constexpr bool IsKnownForm(std::uint8_t number) { return number < kBlockFormCount; }

// One of the four order-0 forms (the forms a transformed block's pieces take).
constexpr bool IsOrder0Form(BlockForm form) {
  return form == BlockForm::kStored || form == BlockForm::kRun || form == BlockForm::kCoded ||
         form == BlockForm::kEscaped;
}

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

// "end", "stored", "run", "coded", "escaped", "transformed", "x86-transformed",
// "order0-tree", "modelled", "order0-parts";
// "unknown" for a number none of those has.
const char* BlockFormName(BlockForm form);

}  // namespace vli
