/*
 * Finds records in a result list and turns their status values and dates into the words and forms
 * the reports print. Most finders write through reference parameters and leave them untouched when
 * nothing matches, so callers set their defaults first. The pointers they hand out are borrowed
 * from the records and are valid only as long as those are. Parameters named `failed` are raised
 * to 1 and never reset, which lets one flag collect the outcome of several calls.
 */
#include "reports/ReportLookups.h"

#include <cstring>

#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "common/dates/DateUtils.h"
#include "reports/ReportVocabulary.h"
#include "results/records/authenticity_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace reports {

namespace {

template <typename F>
void forEach(const TResultContainerPointersList* list, F&& visit) {
  if (list == nullptr || list->List == nullptr) return;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i] != nullptr && !visit(*list->List[i])) return;
}

// The first entry of the type wins. A null list gives null, so the functions built on this one
// need no test of their own.
const TVerifiedFieldMap* findEntry(const TListVerifiedFields* fields, uint32_t fieldType) {
  if (fields == nullptr || fields->pFieldMaps == nullptr) return nullptr;
  for (uint32_t i = 0; i < fields->Count; ++i)
    if (fields->pFieldMaps[i].FieldType == fieldType) return &fields->pFieldMaps[i];
  return nullptr;
}

}  // namespace

void findContainerBuffer(const TResultContainerPointersList* list, uint32_t resultType, int64_t fallbackType,
                         void*& buffer) {
  // A container without a buffer is passed over and the search goes on, so a later one of the same
  // type can still supply the buffer.
  auto search = [&](uint32_t type) {
    forEach(list, [&](const TResultContainer& c) {
      if (c.result_type == type && c.buffer != nullptr) buffer = c.buffer;
      return buffer == nullptr;
    });
  };
  if (buffer == nullptr) search(resultType);
  // The fallback type is tried only after the whole list has been searched for the first type,
  // whatever their order in the list.
  if (buffer == nullptr && fallbackType != -1) search(static_cast<uint32_t>(fallbackType));
}

void findFileImage(const TResultContainerPointersList* list, uint32_t light, uint32_t page, uint8_t*& buffer,
                   uint32_t& length) {
  forEach(list, [&](const TResultContainer& c) {
    // The type, the light and the page must all agree; the first such container ends the search.
    if (c.result_type != 2 || c.light != light || c.page_idx != page) return true;
    if (c.buffer != nullptr) buffer = c.buffer;
    length = c.buf_length;
    return false;
  });
}

void findTextField(const TDocVisualExtendedInfo* info, uint32_t key, const char*& text, int32_t& length) {
  if (info == nullptr || info->pArrayFields == nullptr) return;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocVisualExtendedField& f = info->pArrayFields[i];
    // A field of the right type with null text does not end the search; a later one with text can
    // still be found.
    if (f.FieldType == key && f.Buf_Text != nullptr) {
      text = f.Buf_Text;
      length = f.Buf_Length;
      return;
    }
  }
}

bool textFieldValue(const TDocVisualExtendedInfo* info, uint32_t key, std::string& out) {
  const char* text = nullptr;
  int32_t length = 0;
  findTextField(info, key, text, length);
  if (text == nullptr) return false;
  // Copies up to the terminating NUL, without using the length. `out` keeps its old value when
  // false is returned.
  out = text;
  return true;
}

// Null texts leave the caller's defaults in place, while the matrix is handed out whenever the
// entry exists.
void findVerifiedField(const TListVerifiedFields* fields, uint32_t fieldType, const char*& visual,
                       const char*& mrz, const uint8_t*& matrix) {
  const TVerifiedFieldMap* e = findEntry(fields, fieldType);
  if (e == nullptr) return;
  if (e->Field_Visual != nullptr) visual = e->Field_Visual;
  if (e->Field_MRZ != nullptr) mrz = e->Field_MRZ;
  matrix = e->Matrix;
}

// `file` must not be null: it is read without a test.
bool chipTextField(const TRFIDDataFile* file, uint32_t type, std::string& out) {
  const TRFIDFieldArray<TDocVisualExtendedField>* fields = file->DocFields_Text;
  if (fields == nullptr || fields->Fields == nullptr) return false;
  for (uint32_t i = 0; i < fields->Count; ++i)
    if (fields->Fields[i].FieldType == type && fields->Fields[i].Buf_Text != nullptr) {
      out = fields->Fields[i].Buf_Text;
      return true;
    }
  return false;
}

std::string verifiedFieldText(const TListVerifiedFields* fields, uint32_t fieldType) {
  const TVerifiedFieldMap* e = findEntry(fields, fieldType);
  if (e == nullptr) return "";
  // The MRZ text goes before the visual one. Only a null pointer makes way for the next source, so
  // an empty MRZ text is returned as it is.
  if (e->Field_MRZ != nullptr) return e->Field_MRZ;
  if (e->Field_Visual != nullptr) return e->Field_Visual;
  return "";
}

void findGraphicField(const TDocGraphicsInfo* graphics, int32_t fieldType, const TRawImageContainer*& image,
                      const TRect*& rect) {
  if (graphics == nullptr || graphics->pArrayFields == nullptr) return;
  for (uint32_t i = 0; i < graphics->nFields; ++i) {
    const TDocGraphicField& f = graphics->pArrayFields[i];
    if (f.FieldType != fieldType) continue;
    // The first field of the type decides. Its rectangle is handed out even if it has no image
    // bits, so callers must test the two pointers separately.
    if (f.image.bits != nullptr) image = &f.image;
    rect = &f.FieldRect;
    return;
  }
}

void authenticityElementsOfType(const TAuthenticityCheckList* checks, int32_t checkType, std::vector<void*>& out) {
  out.clear();
  if (checks == nullptr || checks->List == nullptr) return;
  for (int32_t i = 0; i < checks->Count; ++i) {
    const TAuthenticityCheckResult* check = checks->List[i];
    if (check == nullptr || check->Type != checkType) continue;
    // Null elements are copied too, so users of the vector have to skip them. The first check of
    // the type ends the search, and elements of a second one are not added.
    for (int32_t k = 0; check->List != nullptr && k < check->Count; ++k) out.push_back(check->List[k]);
    return;
  }
}

void findChipSessionRecord(const TDocBinaryInfo* data, const TRFID_Session_Access*& session) {
  if (data == nullptr || data->pArrayFields == nullptr) return;
  for (uint32_t i = 0; i < data->nFields; ++i)
    if (data->pArrayFields[i].FieldType == 701 && data->pArrayFields[i].Buffer != nullptr) {
      session = reinterpret_cast<const TRFID_Session_Access*>(data->pArrayFields[i].Buffer);
      return;
    }
}

// Maps one matrix cell to a status: 1 is successful, 0 undetermined, and any other value, such as
// 4, failed. An unknown field or a position outside the matrix returns 0 and leaves `failed`
// alone.
int32_t verifiedFieldMatrixStatus(const TListVerifiedFields* fields, uint32_t fieldType, int32_t position,
                                  int32_t& failed) {
  const TVerifiedFieldMap* e = findEntry(fields, fieldType);
  if (e == nullptr || position < 0 || position >= static_cast<int32_t>(sizeof e->Matrix)) return 0;
  const uint8_t value = e->Matrix[position];
  if (value == 1) return kSuccessful;
  if (value == 0) return kUndetermined;
  failed = 1;
  return kFailed;
}

// Zero can mean that the field is missing or that its first cell holds 0; the caller cannot tell
// the two apart.
int32_t verifiedFieldMatrixValue(const TListVerifiedFields* fields, uint32_t fieldType) {
  const TVerifiedFieldMap* e = findEntry(fields, fieldType);
  return e != nullptr ? e->Matrix[0] : 0;
}

std::string verifiedFieldStatusText(const TListVerifiedFields* fields, uint32_t fieldType, int32_t& failed) {
  const TVerifiedFieldMap* e = findEntry(fields, fieldType);
  if (e == nullptr) return "undetermined";
  if (e->Matrix[0] == 1) return "successful";
  if (e->Matrix[0] == 0) return "undetermined";
  failed = 1;
  return "failed";
}

std::string reformatToIsoDate(const std::string& value, const std::string& pattern) {
  std::string out = dateutils::ReformatDate(value, pattern, true);
  // Tests the shape only: ten characters, dashes at positions 4 and 7, digits elsewhere.
  // "2024-05-07" passes and "2024-5-07" is emptied; whether the month and day exist is not tested
  // here.
  bool iso = out.size() == 10 && out[4] == '-' && out[7] == '-';
  for (size_t i = 0; iso && i < out.size(); ++i)
    if (i != 4 && i != 7 && (out[i] < '0' || out[i] > '9')) iso = false;
  if (!iso) out.clear();
  return out;
}

std::string lexicalDateText(const TListVerifiedFields* fields, uint32_t fieldType, const std::string& localePattern) {
  const std::string value = verifiedFieldText(fields, fieldType);
  if (value.empty()) return "";
  std::string out;
  // `fields` cannot be null at this point, because a null list would have given an empty value
  // above. The record's own date format is tried first.
  if (fields->pDateFormat != nullptr) out = reformatToIsoDate(value, fields->pDateFormat);
  // The locale's pattern is the second choice. When there is one, its outcome stands even if
  // empty; the fixed conversions below run only without a locale pattern.
  if (out.empty() && !localePattern.empty()) {
    out = reformatToIsoDate(value, localePattern);
  } else if (out.empty()) {
    if (value.size() == 6)
      convertYymmddDate(value, out);
    else
      convertDmyDate(value, out);
  }
  // The century pivot would put births of the 1940s into the future.
  if (fieldType == 5) correctBirthCentury(out);
  return out;
}

namespace {
// Gives the word for one check type, with `start` returned unchanged when the type has no
// elements. This start word is the only difference between the two public functions that call it.
std::string authenticityWord(const TResultContainerPointersList* list, int32_t checkType, int32_t& failed,
                             const char* start) {
  std::string result = start;
  const TAuthenticityCheckList* checks = nullptr;
  forEach(list, [&](const TResultContainer& c) {
    if (c.result_type == 20 && c.buffer != nullptr) checks = reinterpret_cast<const TAuthenticityCheckList*>(c.buffer);
    return checks == nullptr;
  });
  std::vector<void*> elements;
  authenticityElementsOfType(checks, checkType, elements);
  if (elements.empty()) return result;
  std::vector<std::string> texts;
  for (void* e : elements) {
    if (e == nullptr) continue;
    // The first 16 bits of an element are its result: 1 is successful, 0 failed, and anything else
    // undetermined. Note that 0 means failed here, unlike in the verified-field matrix, where it
    // means undetermined.
    const uint16_t r = *static_cast<const uint16_t*>(e);
    texts.push_back(r == 1 ? "successful" : r == 0 ? "failed" : "undetermined");
  }
  combineResultTexts(texts, result);
  if (result == "failed") failed = 1;
  return result;
}
}  // namespace

std::string authenticityStatusOrNotPerformed(const TResultContainerPointersList* list, int32_t checkType,
                                             int32_t& failed) {
  return authenticityWord(list, checkType, failed, "not_performed");
}

std::string authenticityStatus(const TResultContainerPointersList* list, int32_t checkType, int32_t& failed) {
  return authenticityWord(list, checkType, failed, "undetermined");
}

// Describes one data group from the first file of that type across all applications. A group
// outside 1 to 16 returns false with the outputs untouched. `found` is only ever set to 1, so it
// can collect over several groups.
bool dataGroupPresence(const RFIDList* applications, int32_t group, std::string& number, std::string& presence,
                       std::string& result, int32_t& found) {
  if (group < 1 || group > 16) return false;
  number = std::to_string(group);
  const TRFIDDataFile* file = nullptr;
  for (uint32_t a = 0; applications != nullptr && applications->Items != nullptr && a < applications->Count && !file;
       ++a) {
    const auto* app = reinterpret_cast<const TRFIDApplication*>(applications->Items[a]);
    if (app == nullptr || app->Files == nullptr || app->Files->Items == nullptr) continue;
    for (uint32_t f = 0; f < app->Files->Count && !file; ++f) {
      const auto* candidate = reinterpret_cast<const TRFIDDataFile*>(app->Files->Items[f]);
      if (candidate != nullptr && candidate->Type == static_cast<uint32_t>(group)) file = candidate;
    }
  }
  // An absent file is still an answer, so true is returned, with `result` and `found` left as they
  // were.
  if (file == nullptr) {
    presence = "not_present";
    return true;
  }
  switch (file->PA_Status) {
    case 1: presence = "identical"; found = 1; break;
    case 0x80010002u:
    case 0x83000000u: presence = "present"; found = 1; break;
    // The one status that also sets `result`; the group does not count as found. Unlisted statuses
    // clear the presence text and change nothing else.
    case 0xFFFFFFFFu: presence = "not_identical"; result = "failed"; break;
    default: presence.clear(); break;
  }
  return true;
}

}  // namespace reports
