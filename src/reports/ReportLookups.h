// Reading the report's values out of the container list and the typed
// results it holds. Nothing here copies or frees: pointers point into the
// containers. Out-values are written only where a lookup finds something;
// callers clear them first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/result_container.h"

struct TDocVisualExtendedInfo;
struct TListVerifiedFields;
struct TDocGraphicsInfo;
struct TAuthenticityCheckList;
struct TDocBinaryInfo;
struct TRFID_Session_Access;
struct RFIDList;
struct TRect;
struct TRFIDDataFile;

namespace reports {

// The buffer of the first container of the type that has one; when none is
// found (`buffer` still null) and a fallback type is given (not -1), of the
// fallback type.
void findContainerBuffer(const TResultContainerPointersList* list, uint32_t resultType, int64_t fallbackType,
                         void*& buffer);
// The file image (type 2) of the light and page: its buffer when set, its
// length always.
void findFileImage(const TResultContainerPointersList* list, uint32_t light, uint32_t page, uint8_t*& buffer,
                   uint32_t& length);
// The first field whose 32-bit type equals the key and that has text.
void findTextField(const TDocVisualExtendedInfo* info, uint32_t key, const char*& text, int32_t& length);
// The text of findTextField as a string; false when there is none.
bool textFieldValue(const TDocVisualExtendedInfo* info, uint32_t key, std::string& out);
// The first entry of the field type: visual and MRZ texts where set and the
// address of its Matrix.
void findVerifiedField(const TListVerifiedFields* fields, uint32_t fieldType, const char*& visual,
                       const char*& mrz, const uint8_t*& matrix);
// The first text of the field type among the chip file's text fields.
bool chipTextField(const TRFIDDataFile* file, uint32_t type, std::string& out);
// The MRZ text, else the visual text, else empty.
std::string verifiedFieldText(const TListVerifiedFields* fields, uint32_t fieldType);
void findGraphicField(const TDocGraphicsInfo* graphics, int32_t fieldType, const TRawImageContainer*& image,
                      const TRect*& rect);
void authenticityElementsOfType(const TAuthenticityCheckList* checks, int32_t checkType, std::vector<void*>& out);
void findChipSessionRecord(const TDocBinaryInfo* data, const TRFID_Session_Access*& session);
// The Matrix byte at the position as a status: 1 -> 1, 0 -> 2, other -> 3
// (`failed` set); no entry -> 0.
int32_t verifiedFieldMatrixStatus(const TListVerifiedFields* fields, uint32_t fieldType, int32_t position,
                                  int32_t& failed);
int32_t verifiedFieldMatrixValue(const TListVerifiedFields* fields, uint32_t fieldType);
std::string verifiedFieldStatusText(const TListVerifiedFields* fields, uint32_t fieldType, int32_t& failed);
// dateutils::ReformatDate, kept only when it gives a "YYYY-MM-DD" text (a
// text that does not fit the pattern gives empty).
std::string reformatToIsoDate(const std::string& value, const std::string& pattern);
// The field's date as YYYY-MM-DD (empty when it does not convert).
std::string lexicalDateText(const TListVerifiedFields* fields, uint32_t fieldType, const std::string& localePattern);
std::string authenticityStatusOrNotPerformed(const TResultContainerPointersList* list, int32_t checkType,
                                             int32_t& failed);
std::string authenticityStatus(const TResultContainerPointersList* list, int32_t checkType, int32_t& failed);
// Presence of a data group 1-16 among the applications' files.
bool dataGroupPresence(const RFIDList* applications, int32_t group, std::string& number, std::string& presence,
                       std::string& result, int32_t& found);

}  // namespace reports
