/*
 * Keeps one constant row per block form and gives it out as a view of the whole table or, by
 * number, as a name. A compile-time check ties each row's position to its form's number, so
 * lookups index directly and never search. The table is constant, so threads read it without
 * locking.
 */
#include "forms/block_form.h"

#include <array>

#include "forms/block_coding.h"
#include "forms/modelled_block.h"
#include "forms/order0_parts.h"
#include "forms/order0_tree.h"
#include "forms/transformed_block.h"

namespace vli {

namespace {

// The end mark's row has null memory functions, so code that walks the rows must test them before
// calling.
constexpr std::array<BlockFormInfo, kBlockFormCount> kForms = {{
    {BlockForm::kEnd, "end", 0, false, "frame/frame_decoder.cc", nullptr, nullptr},
    {BlockForm::kStored, "stored", kMaxOrder0BlockBytes, false, "forms/block_coding.h",
     Order0BlockPackingMemory, Order0BlockUnpackingMemory},
    {BlockForm::kRun, "run", kMaxOrder0BlockBytes, false, "forms/block_coding.h",
     Order0BlockPackingMemory, Order0BlockUnpackingMemory},
    {BlockForm::kCoded, "coded", kMaxOrder0BlockBytes, false, "forms/block_coding.h",
     Order0BlockPackingMemory, Order0BlockUnpackingMemory},
    {BlockForm::kEscaped, "escaped", kMaxOrder0BlockBytes, false, "forms/block_coding.h",
     Order0BlockPackingMemory, Order0BlockUnpackingMemory},
    {BlockForm::kTransformed, "transformed", kMaxTransformedBlockBytes, true,
     "forms/transformed_block.h", TransformedPackingMemory, TransformedUnpackingMemory},
    {BlockForm::kX86Transformed, "x86-transformed", kMaxTransformedBlockBytes, true,
     "forms/transformed_block.h", X86TransformedPackingMemory, X86TransformedUnpackingMemory},
    {BlockForm::kOrder0Tree, "order0-tree", kMaxTransformedBlockBytes, true,
     "forms/order0_tree.h", Order0TreeMemory, Order0TreeMemory},
    {BlockForm::kModelled, "modelled", kMaxTransformedBlockBytes, true, "forms/modelled_block.h",
     ModelledBlockPackingMemory, ModelledBlockUnpackingMemory},
    {BlockForm::kOrder0Parts, "order0-parts", kMaxTransformedBlockBytes, true,
     "forms/order0_parts.h", Order0PartsPackingMemory, Order0PartsUnpackingMemory},
}};

// Fact 1: the table is indexed by number.
constexpr bool NumberedInOrder() {
  for (unsigned i = 0; i < kForms.size(); ++i) {
    if (static_cast<unsigned>(kForms[i].form) != i) return false;
  }
  return true;
}
// Also catches a missing row: with kBlockFormCount raised to 11 and no row added, kForms[10] is
// zero-filled, its form reads 0, not 10, and the build stops.
static_assert(NumberedInOrder());

}  // namespace

std::span<const BlockFormInfo, kBlockFormCount> BlockForms() { return kForms; }

const char* BlockFormName(BlockForm form) {
  const auto number = static_cast<unsigned>(form);
  // The bound is tested before indexing, so a form cast from an unknown byte, such as 12, gives
  // "unknown"; FormInfo has no such test.
  return number < kForms.size() ? kForms[number].name : "unknown";
}

}  // namespace vli
