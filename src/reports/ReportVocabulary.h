// The fixed words of the check-transaction report: check, status, run-mode,
// feature, light and property texts, the status arithmetic of the check
// elements, check UUIDs, finger and sex words, field tags, and the date and
// time texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TAuthenticityCheckResult;

namespace reports {

// Status codes, ordered by severity: combining takes the larger.
inline constexpr int32_t kNotSupported = 0;
inline constexpr int32_t kSuccessful = 1;
inline constexpr int32_t kUndetermined = 2;
inline constexpr int32_t kFailed = 3;

// Run modes.
inline constexpr int32_t kMandatory = 0;
inline constexpr int32_t kEvaluation = 1;
inline constexpr int32_t kOptional = 2;

// The report name of an authenticity check type ("unknown" for any value
// that is not exactly one of the known codes).
std::string authenticityCheckName(uint32_t checkType);
std::string checkResultText(int32_t status);
// The margin attribute of a basic check result for a status.
std::string checkMarginText(int32_t status);
std::string runModeText(int32_t runMode);
std::string featureCodeText(int32_t feature);
// "VI", "UV", "IR" for 1-3, else empty.
std::string lightCodeText(int32_t light);
// "AB", "BR", "LU", "TL", "TR" for 1-5, else "AB".
std::string propertyCodeText(int32_t property);

int32_t checkFeatureCode(const TAuthenticityCheckResult* check, int32_t elementIndex);
int32_t checkLightCode(const TAuthenticityCheckResult* check);
int32_t checkPropertyCode(const TAuthenticityCheckResult* check);

// Raises `overall` by a check result (0 failed, 1 passed, 2 not done)
// unless the check is evaluated.
void raiseOverallResult(bool evaluation, int32_t checkResult, int32_t& overall);
// The status word of an element result and its diagnosis; an empty text
// becomes "undetermined".
void elementResultText(uint32_t result, uint32_t diagnosis, std::string& text);
// Combines status texts; the list is emptied.
void combineResultTexts(std::vector<std::string>& texts, std::string& out);
// The status word of a chip result code; `failed` is set to 1 for a failure.
std::string chipResultText(uint32_t code, int32_t& failed);

// The UUID of a check result: check type, element number, three zero groups
// and (when `withDocumentId`) the document identifier of the current page's
// chosen candidate.
std::string makeCheckUuid(uint32_t checkType, uint16_t element, bool withDocumentId);
// The document identifier makeCheckUuid reads (0 when none).
uint32_t currentDocumentId();
// The UUID of a composite result (element group FFFF).
std::string makeCompositeUuid(uint32_t checkType, bool withDocumentId);
uint32_t documentGeneration(uint32_t documentId);

std::string imageFormatName();
int32_t imageFormatCode();

std::string fingerPositionName(int32_t position);
std::string fingerFieldName(int32_t fieldType);
int32_t fingerPositionOfField(int32_t fieldType);
std::string sexText(const char* sex);
// The report tag of a visual field type, empty for types without one.
std::string fieldTypeTag(int32_t fieldType);
std::string defectTypeText();

// "YYYY-MM-DDThh:mm:ss.mmmZ" (UTC) of 100-ns ticks since 1970.
std::string ticksToIsoTime(int64_t ticks);
// Appends today's local date "YYYY-MM-DD" to the text.
void currentLocalDate(std::string& text);
// The user's short date pattern, empty when the system gives none.
std::string localeShortDateFormat();
// YYMMDD to "YYYY-MM-DD". A birth date whose year would lie after the
// current year belongs to the last century; other dates use the pivot 48
// (above 48: 19yy).
enum class DateKind { Other, Birth };
void convertYymmddDate(const std::string& input, std::string& output, DateKind kind = DateKind::Other);
// A "YYYY-..." date of birth whose year lies after the current year is
// moved back a century.
void correctBirthCentury(std::string& date);
// Day-month-year with ".", "/" or "-" to "Y-MM-DD"; 0, or 1 (output empty)
// for a text that does not read.
int32_t convertDmyDate(const std::string& input, std::string& output);

// New 100-byte zero-filled buffer with the decimal text (all zero for null);
// free with delete[].
char* newDecimalText(const int32_t* value);
// New copy without every occurrence of the character; free with delete[].
char* removeChar(const char* text, char c);
std::string removeCharText(const std::string& text, char c);

// The 64 chip structure notification codes.
void fillChipStructureNotifications(uint32_t codes[64]);

}  // namespace reports
