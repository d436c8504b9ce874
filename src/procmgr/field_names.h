// Names of field types and language identifiers from the data files
// "TextFieldName.json" (sections "TextFieldName" and "GraphicFieldName") and
// "LcidName.json", kept in the resource store once read; and the small
// look-ups of fields inside text, graphic and lexical-analysis results.
// A missing file or entry gives "<unknown>"; a missing file is looked for
// again at the next call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "results/records/graphic_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

// The name of a text field type (section "TextFieldName").
std::string getTextFieldName(int32_t fieldType);
// The name of a graphic field type (section "GraphicFieldName").
std::string getGraphicFieldName(int32_t graphicFieldType);
// The name of a language identifier ("LcidName.json").
std::string getLcidName(int32_t lcid);
// The source a result type's data comes from: "VISUAL", "MRZ", "BARCODE",
// "MAGNETIC", "FINGERPRINT", "LIVE", "EXTERNAL", "RFID" or "UNKNOWN".
std::string getSourceName(int32_t resultType);

// The code-to-name map of one section of a JSON text (the whole object for
// an empty section name): member names are codes in decimal, values the
// names. Members that are not a code with a text value are skipped; an
// unreadable text gives an empty map.
std::map<int32_t, std::string> FieldNamesFromJson(const std::string& text, const std::string& section);

// True when the whole 32-bit type is one of the 21 check-digit or the 21
// checksum field types.
bool isFieldTypeInFixedSets(int32_t fieldType);

// Look-ups in text results by the whole 32-bit field type.
TDocVisualExtendedField* findTextFieldByType(const TDocVisualExtendedInfo* info, uint32_t fieldType);
std::vector<TDocVisualExtendedField*> findTextFieldsByType(const TDocVisualExtendedInfo* info, uint32_t fieldType);
std::string getFieldTextByType(const TDocVisualExtendedInfo* info, uint32_t fieldType);

// Look-ups in graphic results.
std::vector<TDocGraphicField*> graphicFieldPointers(const TDocGraphicsInfo* info);
// The portrait (201) of the list's first graphics (6) container, or null.
TDocGraphicField* findPortraitGraphicField(const TResultContainerList* list);
// Copies of the base fields, then of each additional field that no base
// field of its type overlaps (by half of either area). The copies share the
// images of their sources.
std::vector<TDocGraphicField> mergeGraphicFields(const std::vector<TDocGraphicField*>& additional,
                                                 const std::vector<TDocGraphicField*>& base);

// Look-ups in lexical-analysis results.
TVerifiedFieldMap* findVerifiedFieldMap(const TListVerifiedFields* list, uint32_t fieldType);
std::string getVerifiedFieldBarcodeText(const TListVerifiedFields* list, uint32_t fieldType);
