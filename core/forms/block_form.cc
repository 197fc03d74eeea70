#include "forms/block_form.h"

namespace vli {

const char* BlockFormName(BlockForm form) {
  switch (form) {
    case BlockForm::kEnd:
      return "end";
    case BlockForm::kStored:
      return "stored";
    case BlockForm::kRun:
      return "run";
    case BlockForm::kCoded:
      return "coded";
    case BlockForm::kEscaped:
      return "escaped";
    case BlockForm::kTransformed:
      return "transformed";
    case BlockForm::kX86Transformed:
      return "x86-transformed";
    case BlockForm::kOrder0Tree:
      return "order0-tree";
    case BlockForm::kModelled:
      return "modelled";
    case BlockForm::kOrder0Parts:
      return "order0-parts";
  }
  return "unknown";
}

}  // namespace vli
