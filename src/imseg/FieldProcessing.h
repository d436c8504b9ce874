// The two halves of processing one text field: before recognition its mask
// text becomes mask variants with the field's languages, alphabet and symbol
// flags; after recognition the recognised symbols are laid over every
// variant, the best fitting one is chosen and refined.
#pragma once

#include <cstdint>

#include "imseg/FieldModel.h"
#include "imseg/SymbolTables.h"
#include "results/records/doc_info_records.h"

namespace imseg {

// 0, or 1 when the mask has no alternative or one cannot be parsed (the
// field then stays half prepared, `preparing` 1).
int32_t prepareFieldMasks(TDocFieldDesc& description, Field& field, bool matchTextFieldMask);
// The same with the given symbol tables (the engine's when null).
int32_t prepareFieldMasks(TDocFieldDesc& description, Field& field, bool matchTextFieldMask,
                          const SymbolsIndexMap* tables);

// The lines of a field joined into one, a "^" symbol (0.95) between two
// lines; every symbol carries the index of its line.
LineRecord joinFieldLines(const std::vector<LineRecord>& lines);

}  // namespace imseg

// The page processor of the engine; here its field processing.
class ImSeg {
 public:
  // Chooses and refines a variant for the field's recognised lines; false
  // when one was chosen, true when none fits.
  bool process(TDocFieldDesc& description, imseg::Field& field);

  // The symbol tables used (the engine's when null) and the snapping of
  // enumeration values.
  const imseg::SymbolsIndexMap* tables = nullptr;
  bool matchTextFieldMask = true;
};
