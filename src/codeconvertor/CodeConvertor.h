// The payload conversion driver: owns one parser per row of the registration
// table, picks the parser of a payload (by the named code or by asking the
// candidates' check), runs it with its field table and checks the payload's
// signature when asked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codeconvertor/ConfigFiles.h"
#include "results/records/barcode_records.h"
#include "results/records/graphic_records.h"
#include "codeconvertor/Country.h"
#include "codeconvertor/ParserRegistry.h"

namespace codeconvertor {

// Results of the conversion of one barcode.
inline constexpr int32_t kNoFieldTable = -14003;
inline constexpr int32_t kNoSignatureResult = -14008;
inline constexpr int32_t kInitFailed = 51535;

// Signature outcomes of checkBarcodeSignature.
inline constexpr int32_t kSignatureInvalid = 0;
inline constexpr int32_t kSignatureValid = 1;
inline constexpr int32_t kSignatureNotChecked = 2;
inline constexpr int32_t kSignatureUnavailable = -1;  // no check could be made

// Parser codes the driver treats specially.
inline constexpr int kCodeAny = 0;
inline constexpr int kCodeFraId = 154;
inline constexpr int kCodePhlId2020 = 177;
inline constexpr int kCodeAut = 265;
inline constexpr int kCodeIcaoIdb = 295;
inline constexpr int kCodePhlDid2 = 327;
inline constexpr int kCodeGroupWide = 0x100000;

// Bounds on the fields one payload gives, whatever it holds: a payload may
// inflate to tens of thousands of fields or to texts of a hundred thousand
// characters, and every field costs its record and its text in each result
// form. The first fields are kept; a text is cut at a character's end.
inline constexpr uint32_t kMaxPayloadFields = 512;
inline constexpr size_t kMaxPayloadFieldText = 16 * 1024;
inline constexpr size_t kMaxPayloadText = 64 * 1024;

// Holds the fields to the bounds above and drops their lines of symbols
// (a payload's characters were never read from an image). Empty when
// nothing was cut, else a line saying what was.
std::string BoundPayloadFields(TDocVisualExtendedInfo& fields);

struct BarcodeConversion {
  int32_t result = 0;      // 0, kNoFieldTable, kParseDataFailed, kSetMaskFailed
  int parserCode = 0;      // 0 when no parser took the payload
  std::string parserName;  // empty without a parser
  bool textFallback = false;  // the payload was added as one "{TEXT}" field
  int32_t signature = kSignatureUnavailable;
  int32_t formatCheck = 0;  // 2: the payload's own format check found it inconsistent
  std::string error;        // why the chosen parser refused the payload; empty otherwise
  // Graphic fields the payload carries (the portrait of a signed identity
  // QR code); null when there are none.
  std::shared_ptr<TDocGraphicsInfo> graphics;
};

// Whether a Syrian payload should carry a photo, from its PDF417 symbol.
bool SyrPhotoExpected(const std::string& payload, const TPDF417Info& symbol);

class CCodeConvertor {
 public:
  // One parser per row (the first row of a code wins).
  explicit CCodeConvertor(const std::vector<ParserRow>& rows = ParserRows());

  // The parser of a registered code, or null.
  CCountry* parser(int code) const;
  // The registered code of a parser name, or 0.
  int codeOfName(const std::string& name) const;
  // The code of the parser chosen for the payload: a directly accepted code
  // as it is, else the first candidate whose check accepts it; 0 (154 kept)
  // when none does.
  int chooseParser(int code, const std::string& payload) const;

  // "dateFormat" of the processing parameters when a non-empty text, else
  // the short date format of the user's locale.
  void setDateFormat(const std::string& processingDateFormat);
  const std::string& dateFormat() const { return dateFormat_; }

  // Start and clean-up of a conversion request (all barcodes of one call):
  // structures decoded for the previous request are forgotten.
  void beginRequest();
  void endRequest();

  // Converts one payload into fields, held to the payload bounds (see
  // BoundPayloadFields). Exceptions of the parser fail only this barcode
  // (kParseDataFailed).
  // `symbol` (may be null): the PDF417 parameters of the barcode.
  BarcodeConversion convert(const std::string& payload, int code, TDocVisualExtendedInfo& fields,
                            bool checkAuthenticity, const TPDF417Info* symbol = nullptr);

  bool initialised = false;

 private:
  std::map<int, std::unique_ptr<CCountry>> parsers_;
  std::vector<int> ownCheckOrder_;  // rows with their own check, table order
  std::string dateFormat_;
};

// The short date format of the user's locale as a D/M/Y mask.
std::string SystemShortDateFormat();

}  // namespace codeconvertor

namespace CodeConvertor {

// Reads "CodeConvertor.json" then "ADLParameter.ini" (from the buffers when
// given, else from the data-file paths) and publishes both; once per
// module. 0, or 51535 when either cannot be read.
int32_t Init_CodeConvertor(codeconvertor::CCodeConvertor& module, const std::string* jsonBuffer = nullptr,
                           const std::string* iniBuffer = nullptr);

// The signature outcome of the parser's signature members for its code
// (after its reset with the payload; code 327 verifies the payload itself).
int32_t checkBarcodeSignature(int code, codeconvertor::CCountry& parser, const std::string& payload = std::string());

}  // namespace CodeConvertor

namespace codeconvertor {

// The text before the first blank when the text splits at blanks into
// exactly three pieces; else empty.
std::string FirstWordOfThree(const std::string& text);
// True when the text is not empty and its first n characters (all for n 0
// or a shorter text) are digits or characters of the set.
bool IsDigitsOrChars(const std::string& text, size_t count, const std::string& characters);

}  // namespace codeconvertor
