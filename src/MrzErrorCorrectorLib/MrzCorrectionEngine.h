// The MRZ correction engine: recognised MRZ text or symbols in, an MRZ text
// result out (the whole MRZ as field ft_MRZ_Strings, then one text field per
// parsed MRZ field with value, mask, symbols and validity).
//
// The formats must be loaded first (MrzCorrectorInfo::init).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzErrorCorrectorLib/MrzText.h"
#include "procmgr/ProcessParams.h"
#include "results/records/visual_field_records.h"

namespace mrz_error_corrector {

// Releases a result built here (every array and text in it); null is ignored.
void freeMrzTextResult(TDocVisualExtendedInfo* result);

struct MrzTextResultDeleter {
  void operator()(TDocVisualExtendedInfo* result) const { freeMrzTextResult(result); }
};
// Empty when no format matched.
using MrzTextResultHandle = std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter>;

// From plain MRZ text (lines may be separated by '^'); every character is
// certain. `params` are the request's processing parameters (the holder's
// when null).
MrzTextResultHandle createMrzTextResult(const std::string& text, const ProcessParams* params = nullptr);
// Corrects a recognition result in place from the alternatives of its
// symbols; false for a null result, an unsupported MRZ or any error.
bool correctMrzTextResult(TDocVisualExtendedInfo* result, const ProcessParams* params = nullptr);

// The driver of both.
bool correctMrzLines(const std::vector<CandidateString>& lines, TDocVisualExtendedInfo* result,
                     std::string& formatName);
// The parse of the lines by the indexes, else by the standard formats; the
// flag tells whether it came from an index.
std::pair<MrzText, bool> chooseMrzFormat(const std::vector<CandidateString>& lines, const MrzFormats& formats);

// Splits a text without separators into lines by its length (60 2x30, 68
// 2x34, 72 2x36, 76 2x38, 88 2x44, 90 3x30, 114 3x38; else one line).
std::vector<std::string> splitMrzLines(const std::string& text);
std::vector<CandidateString> candidateLinesFromText(const std::string& text);
std::vector<CandidateString> candidateLinesFromResult(const TDocVisualExtendedInfo& result);
std::string removeLineSeparators(const std::string& text);
// The initial result: one ft_MRZ_Strings field holding the normalised text.
TDocVisualExtendedInfo* makeMrzStringsResult(const std::string& text);
// Adds the other of '0' and 'O' as an alternative of such symbols.
void addZeroOAlternatives(TDocVisualExtendedInfo& result);
// The first field whose whole FieldType is 51; std::invalid_argument when
// there is none.
TDocVisualExtendedField& findMrzStringsField(TDocVisualExtendedInfo& result);
void writeCorrectedMrzStrings(const MrzText& mrz, TDocVisualExtendedInfo& result);
void finishMrzStringsField(TDocVisualExtendedInfo& result, const std::string& formatName);

// Text fields of a parsed MRZ.
std::string fieldTypeName(int32_t fieldType);
std::string fieldDisplayName(int32_t fieldType);
std::string fieldMaskText(const MrzTextField& field);
int32_t countMrzLines(const std::string& text);
void fillStringResults(const std::string& text, int32_t count, TStringResultSDK* strings);
std::string fieldValueText(const MrzText& mrz, const MrzFieldKey& key, const std::string& text);
TDocVisualExtendedField* appendEmptyField(TDocVisualExtendedInfo& result);
void appendMrzTextFields(const MrzText& mrz, TDocVisualExtendedInfo& result);
void appendMrzTextField(const MrzText& mrz, const MrzTextField& field, TDocVisualExtendedField& out);

// Validity of the appended fields.
void computeFieldValidity(const MrzText& mrz, const MrzTextField& field, TDocVisualExtendedField& out);
std::string alternativeCheckedText(const MrzText& mrz, const MrzFieldKey& key, const std::vector<std::string>& formats);

// The result as a short XML text of its fields.
std::string writeMrzTextResultXml(const TDocVisualExtendedInfo* result);

// The strict check of a chip's MRZ: the number of issues (codes
// 0x80000000 | ntfLDS_MRZ_*), or -5001 empty text, -5003 length not in the
// table, -5007 no format.
int32_t mrzStrictCheck(const std::string& text, std::vector<uint32_t>& issues);
int32_t checkDigitMismatch(const std::string& line, int64_t position, int64_t start);
int32_t dateSyntaxClass(const std::string& date);

}  // namespace mrz_error_corrector
