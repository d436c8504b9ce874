// MRZ format descriptions: one TMRZ_Options per layout the reader knows,
// each owning one TField_Options per field, loaded from the options file
// "quorzel.ini", and the module-wide code lists of that file.
//
// Texts are 8-bit in the module's ANSI code page (std::string); the file is
// UTF-8. Nothing here takes a lock: loading happens inside a connection and
// every other call only reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorzel/mrz_records.h"

namespace platform {
class IniFile;
}

namespace quorzel {

inline constexpr const char* kFormatsFileName = "quorzel.ini";
// The text of a field mask or lexical mask that was never set.
inline constexpr const char* kDefaultFieldMask = "AnsiString";
// The mask of records that hold free text.
inline constexpr const char* kStringMask = "STRING";
// A line holds at most this many parts of one field.
inline constexpr int kMaxPartsPerLine = 4;
// A line of the print-quality record holds at most this many field records.
inline constexpr int kMaxFieldRecordsPerLine = 12;

struct TAlphabet_Part {
  uint32_t apName = 0;       // the mask character that selects the alphabet
  char apValues[256] = {};   // zero-padded
};
using TAlphabets = std::array<TAlphabet_Part, 4>;

struct TFieldPart {
  int32_t begin = 0;   // 1-based first column
  int32_t length = 0;
};

class TField_Options {
 public:
  TField_Options();
  virtual ~TField_Options() = default;

  int32_t TypeField = 0;
  bool CheckDigit = false;
  uint8_t CheckDigitPos = 0;  // 1-based column of the digit
  uint8_t CheckDigitStr = 0;  // 1-based line of the digit
  // Parts per line (index 0 = line 1).
  uint8_t CountPartsInStr[3] = {0, 0, 0};
  TFieldPart PartsInStr[3][kMaxPartsPerLine] = {};
  TAlphabets FAlphabet;
  bool FieldContentIsValid = false;
  bool CheckSumIsValid = false;
  int32_t IndxCheckDigitField = -1;
  std::string NameField;
  std::string MaskField = kDefaultFieldMask;
  std::string LexMaskField = kDefaultFieldMask;
  std::string Str1, Str2, Str3;
  std::string StringInit;
  uint32_t CheckSum_Algorithm = 0;
  uint32_t Unestimated = 0;
  uint32_t Lsid_Type = 0;
  bool FixedData = false;
  std::string StrFixData;
  bool DontDeleteSpaces = false;
  bool nameFirst = false;
  bool isNextCentury = false;

  // Load: name, type and positions from a position description.
  bool InitParametres(const std::string& aName, const std::string& s);
  // One part list "begin,length;begin,length..." into `param`.
  static bool FieldContents(const std::string& s, TFieldPart* param, uint8_t& PosCount);

  // Positions (0-based line, column, length).
  bool GetFieldPos(int32_t* pIndxStr, int32_t* pIndxBegin, int32_t* pLength) const;
  bool GetFieldPosForCheckSum(int32_t* pIndxStr, int32_t* pIndxBegin, int32_t* pLength) const;
  int32_t PartsCount() const { return CountPartsInStr[0] + CountPartsInStr[1] + CountPartsInStr[2]; }

  // Texts.
  std::string GetStringFieldByString(int32_t NumStr, const std::string& s) const;
  bool GetFieldContentByStringsRes(std::string& str, const std::string& S1, const std::string& S2,
                                   const std::string& S3) const;
  std::string GetStringFieldAndMaskByString(int32_t NumStr, const std::string& resOCR,
                                            const std::string& MaskString, std::string& Mask) const;
  bool GetStringFieldContentAndMask50(std::string& StrCont, std::string& StrMask, int32_t& NumStr,
                                      int32_t& Pos, int32_t& Len, const std::string& S1,
                                      const std::string& S2, const std::string& S3,
                                      const std::string& M1, const std::string& M2,
                                      const std::string& M3) const;

  // Alphabets.
  std::string AlphabetText(int index) const;
  bool GetValidSelfAlphabet(const std::string& resOCR) const;
  bool GetValidSelfAlphabetSoft(const std::string& resOCR) const;
  int32_t foGetSymbolInAlphabetsExt(char aSymbol, char aMask) const;
  int32_t foGetSymbolInAlphabetsExt_Soft(char aSymbol, char aMask) const;
  bool SymbolConfirmsToMaskAndAlphabet(const TSymbolResult* p_Symbol, int32_t SymbolIndx) const;

  // Check digits by the field's algorithm.
  std::string Get_CheckSum(const std::string& aStr) const;
  std::string GetCheckSumValue(const std::string& S1, const std::string& S2, const std::string& S3) const;

  // Content validity: finding bits 4 and 8.
  uint32_t GetFieldContentValidity(const std::string& resOCR, const std::string& MaskString,
                                   const std::string& ValidAlphabet,
                                   const std::vector<std::string>& NamesOfCountries,
                                   const std::vector<std::string>* CodesOfDocuments, int32_t MRZTypeID,
                                   bool MRZTypeIsICAO) const;
  bool get_validity_checksumsymbol_by_lexmask(const std::string& aSymbol) const;

  // Corrections of the field's own symbols in a recognised MRZ record.
  void foCorrectionResultByMaskAndAlphabet(TDocVisualExtendedField* PtrRecStrings, int32_t DeltaProb) const;
  int32_t foFieldSemanticCorrection(TDocVisualExtendedField* PtrStringsResult, char DeleteSymbol,
                                    char ValidSymbol) const;
  int32_t foFieldCorrectionByHigh(TDocVisualExtendedField* PtrStringsResult, float P_MIDDLE, float C_Hmax,
                                  float D_Hmin) const;
  int32_t foFieldCheckSumCorrectionByHigh(TDocVisualExtendedField* PtrStringsResult, int32_t C_Hmax,
                                          int32_t D_Hmin) const;
};

// The look-alike letter of a digit 0, 1, 5, 6 or 8 when a later candidate
// holds it at most `difference` below the first; else the first character.
char DigitToLetterByCandidates(const TSymbolResult& symbol, uint32_t difference);

// Repairs an unknown state code from look-alike letters and candidates;
// true when the symbols were changed.
bool CorrectStateCodeBySymbols(TSymbolResult& s1, TSymbolResult& s2, TSymbolResult& s3);

// The issuing state and the nationality are most often the same code: when
// one of the two is a code no country table knows and the other a known
// one differing from it in at most two letters, the unknown one's first
// candidates take the known code. A letter so put in place of the one read
// was not read there: it takes the probability of the symbol's candidate
// for that letter, 0 when none is (a read with a copied code is no more
// certain for it where another read of the page differs). True when
// symbols were changed.
bool FillUnknownStateCode(const std::array<TSymbolResult*, 3>& issuer, const std::array<TSymbolResult*, 3>& nationality);

uint32_t DocClassCodeIsICAO(const std::string& docCode, const std::string& MaskField, int32_t MRZTypeID,
                            const std::vector<std::string>* CodesOfDocuments);

struct NamedField {
  std::string name;
  std::unique_ptr<TField_Options> field;
};
using FieldList = std::vector<NamedField>;

struct CountryDocuments {
  std::string country;
  std::vector<std::string> documents;
};

class TMRZ_Options {
 public:
  TMRZ_Options();
  virtual ~TMRZ_Options();

  std::string MRZ_Name;
  std::string MRZ_Type;
  int32_t MRZ_TypeID = 3;
  int32_t diDocType = 0;
  int32_t StringCount = 0;
  int32_t CountSimbolsInString = 0;
  bool ReadOnly = false;
  std::string MaskStr1, MaskStr2, MaskStr3;
  std::string DATE_FORMAT_BYDEF;
  bool ADD_MRZLines_ICAO_RFID = false;
  bool ADD_MRZLines_ID3_ICAO_RFID = false;
  FieldList ListFields;
  FieldList ListGeneratedFields;
  std::unique_ptr<std::vector<CountryDocuments>> ListCodeCountriesAndDocuments;
  bool CodeCountryIsANY = false;
  int32_t CheckCounter = 0;
  int32_t CheckNotCounter = 0;
  bool CheckCodesIsOK = false;
  bool CurrCheckIsExist = false;

  const std::string& LineMask(int32_t index) const;  // 0-based; empty beyond 2

  void ClearListFields();
  void ClearListCodeCountriesAndDocuments();
  void SetListCodeCountriesAndDocuments(const std::string& s);
  void SetIndxCheckDigitField();
  void setEstimateStatusToGenerateField();
  TField_Options* Get_Field_OptionsByFieldType(int32_t fType) const;
  TField_Options* Get_MainField_OptionsByFieldType(int32_t fType) const;
  void ClearFieldsValidity();

  // Format tests.
  int32_t TestMRZRecords60(const std::vector<std::string>& NamesOfCountries,
                           const std::vector<std::string>& CodesOfDocuments, const std::string& ValidAlphabet,
                           const TDocVisualExtendedInfo* MRZ_OCR, TDocMRZTestQuality* TestResult);

  // Code checks.
  bool DocCodeIsExist(const std::string& codeDoc, const std::vector<std::string>* DocCodes, bool setCounters);
  bool DocCodeIsPresent(const std::string& codeDoc);
  bool CodeCountryIsCorrectForSpecFormat(const TDocVisualExtendedField* pFieldRes, int32_t* pCountryIndx);
  static TDocVisualExtendedField* GetFieldOCRResultFromMainResult(const TDocVisualExtendedInfo* MRZ_OCR,
                                                                  int32_t fieldType);
  bool CodeDocIsCorrectForSpecFormat(const TDocVisualExtendedInfo* MRZ_OCR);
  bool CodesDocAndCountryIsCorrect(const TDocVisualExtendedField* pFieldRes, int32_t* codeDocIsCorrect);
  bool CodeNationalityIsCorrect(const TDocVisualExtendedField* pFieldRes);
  bool CodeSexIsCorrect(const TDocVisualExtendedField* pFieldRes);

  // Context checks: how well the lines fit the field masks, alphabets,
  // check digits, dates and the name delimiter.
  bool ContextIsConfirmMASKs(const TDocVisualExtendedField* pFieldRes, int32_t* pPercent, int32_t* pCountErrorFields);
  bool ContextIsCorrectSoft(TDocVisualExtendedField* pFieldRes, int32_t* pPercent);
  bool CodesKSIsCorrect(const TDocVisualExtendedField* pFieldRes);
  bool DateContextIsCorrect(const TDocVisualExtendedField* pFieldRes);
  bool CodesKSIsValid(const TDocVisualExtendedInfo* pResultOCR);
  bool CodesFIODilimiterIsCorrect(const TDocVisualExtendedField* pFieldRes);

  // Corrections.
  bool moTryCorrectStateCode(TDocVisualExtendedField* pStringsResult);
  int32_t moFieldNumberCorrection(TDocVisualExtendedField* PtrStringsResult, int32_t IndxFieldCorrection,
                                  int32_t C_Hmax, int32_t D_Hmin);
  bool moGetAnalyzeCheckSumValue(int32_t check_fType, const std::string& S1, const std::string& S2,
                                 const std::string& S3, const std::string& resOCR, const std::string& checkSum,
                                 std::string& chSymbol);
  int32_t moFieldFinalCheckSumCorrection(TDocVisualExtendedField* PtrStringsResult);
  int32_t moFieldDateCorrection(TDocVisualExtendedField* PtrStringsResult, int32_t IndxFieldCorrection);

 private:
  int32_t CodeIndex(std::string_view code) const;  // entry of the code list, -1
};

struct NamedFormat {
  std::string name;
  std::unique_ptr<TMRZ_Options> format;
};

// Module-wide state of the format file.
extern std::vector<NamedFormat> ListMRZDescriptions;
extern std::vector<std::string> ListNamesOfCountries;
extern std::vector<std::string> ListCodesOfDocuments;
extern bool UseThisDocumentCodes;
extern bool FiltrInvalidStateCodes;
extern std::vector<std::string> ListCodesRusVisaID;  // UTF-8 lines
extern std::vector<std::string> ListNotVisaDocuments;
extern TMRZ_Options* CurrentMRZFormat;
// Months added to an expiry date before it is judged (set by the reads).
extern int32_t ShiftExpiryDate;

// True while the lists exist (between a successful load and the free).
bool MRZDescriptionsLoaded();
// Finds the file next to this library, else in the product folders, and
// loads it.
bool LoadMRZDescriptions();
bool LoadMRZDescriptionsOnce();
// Loads from an explicit path.
bool LoadMRZDescriptionsFrom(const std::string& path);
void FreeMRZDescriptions();

// "name=value" look-ups, names compared without regard to case.
int32_t IndexOfName(const std::vector<std::string>& lines, std::string_view name);
std::string ValueOfName(const std::vector<std::string>& lines, std::string_view name);
bool IsKnownCountry(std::string_view code);

}  // namespace quorzel
