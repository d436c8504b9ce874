// Turning the chosen mask variant of a described field into text-field
// results, and the small operations around it: result keys of a variant,
// runs of trash symbols, result flags, the processing order of layers, the
// glare test, the empty result, the bank-card free text split into fields.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imseg/FieldModel.h"
#include "imseg/ImSegStatic.h"
#include "imseg/MaskVariant.h"
#include "results/records/doc_info_records.h"
#include "results/records/visual_field_records.h"

namespace imseg {

// Writes the results of the chosen variant into `results`; 0 when at least
// one result field was written, 1 when none was. A run language that the
// mixed-language choice finds no symbol list for leaves that element's
// candidates as they are.
int32_t assembleFieldResults(const Field& field, MaskVariant& variant, TDocFieldDesc& description,
                             TDocVisualExtendedInfo& results, const ImSegStatic::FieldFilters& filter,
                             int32_t combinedType, int32_t imageHeight, float scale, bool confidentOnly);

// The distinct result keys (type | LCID << 16) of the required, typed
// elements other than "SPACE", in order of first appearance.
std::vector<uint32_t> collectElementKeys(const MaskVariant& variant);

// One symbol: its hypotheses, the code first in each.
using HypothesisList = std::vector<std::vector<int32_t>>;
// Shrinks every run of trash symbols (first hypothesis U+2020) to one; a
// symbol without hypotheses is passed over.
void reduceTrashRuns(std::vector<std::vector<HypothesisList>>& lines);

// Bit 0x80 of Validity from the marked map, bit 8 for an empty value.
void markResultFlags(TDocVisualExtendedInfo& results, const std::map<uint32_t, int32_t>& marked);

// The strings joined by the separator (none after the last).
std::string joinStrings(const std::vector<std::string>& strings, const std::string& separator);

// The layers with a key above 99 first (those with an FRV field before the
// others), then the rest, each group in its former order. `order` holds
// layer indices.
void orderLayers(const std::vector<Layer>& layers, std::vector<int64_t>& order);

// Per text-field result key, whether a piece of it is covered by glare
// (overlap above 3 % of the piece grown by `margin`).
std::map<uint32_t, bool> findGlareFields(const TDocInfo& document, const std::vector<TRect>& glare,
                                         const TDocVisualExtendedInfo& results, float margin);

// Appends the empty result of a field that produced no text.
void addEmptyFieldResult(const Field& field, uint32_t light, TDocVisualExtendedInfo& results);

// Splits the bank-card free text (type 50, LCID 10003) into typed fields
// (only the listed types when `fieldTypes` is not empty) and removes it; 0.
int32_t splitBankCardText(TDocVisualExtendedInfo& results, const std::vector<int32_t>& fieldTypes);

}  // namespace imseg
