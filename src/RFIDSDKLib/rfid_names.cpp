// Display names of object identifiers and of result codes.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_oid_table.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace RFIDUtils {

std::u16string OidToName(const char* oid) {
  if (oid != nullptr)
    for (size_t i = 0; i < RFIDOidTableSize; ++i)
      if (std::strcmp(RFIDOidTable[i].oid, oid) == 0) return RFIDOidTable[i].name;
  return UnknownName;
}

size_t OidTableSize() { return RFIDOidTableSize; }

std::u16string OidDisplayText(const char* oid) {
  if (oid == nullptr) return {};
  const std::u16string text = ToWStringC(oid);
  if (RFIDBareOidText) return text;
  const char16_t* name = u"";
  for (size_t i = 0; i < RFIDOidTableSize; ++i)
    if (std::strcmp(RFIDOidTable[i].oid, oid) == 0) {
      name = RFIDOidTable[i].name;
      break;
    }
  std::u16string out = std::u16string(name) + u" (" + text + u")";
  if (out.size() > 255) out.resize(255);
  return out;
}

std::u16string CodeToName(uint32_t code, int /*isStatus*/) {
  std::u16string name;
  CodeToName(name, code, RFIDVocabulary::ChipResults, false);
  return name;
}

namespace {

struct AsnVocabularyEntry {
  int32_t code;
  const char* name;
};

const AsnVocabularyEntry kAsnDecodingErrors[] = {
    {1, "err_Ok"},
    {0, "err_NotImplemented"},
    {0x9100, "err_BadTagIdEncoding"},
    {0x9101, "err_BadTagLengthEncoding"},
    {0x9102, "err_NotEnoughData"},
    {0x9103, "err_NullPtrData"},
    {0x9104, "err_IncorrectDataLength"},
    {0x9105, "err_UnsupportedTagFormat"},
    {0x9110, "err_WrongTagClass"},
    {0x9111, "err_WrongTagType"},
    {0x9120, "err_WrongData_BooleanLength"},
    {0x9121, "err_WrongData_IntegerMinimalOctets"},
    {0x9122, "err_WrongConstructedBitStringData"},
    {0x9123, "err_WrongConstructedUnusedBits"},
    {0x9124, "err_WrongConstructedOctetStringData"},
    {0x9125, "err_WrongNullLength"},
    {0x9126, "err_WrongConstructedStringData"},
    {0x9150, "err_ContainerIsTooSmall"},
    {0x9200, "err_WrongAlgorithmIdentifierData"},
    {0x9201, "err_WrongCertificateData"},
};

// The decoder's DER value types; ASN_DER_TypeToTag maps them to tag numbers.
const AsnVocabularyEntry kAsnUniversalTypes[] = {
    {-2, "ut_DISCRETIONARY"},     {-1, "ut_UNDEFINED"},        {0, "ut_EOC"},
    {1, "ut_BOOLEAN"},            {2, "ut_INTEGER"},           {3, "ut_BIT_STRING"},
    {4, "ut_OCTET_STRING"},       {5, "ut_NULL"},              {6, "ut_OBJECT_IDENTIFIER"},
    {7, "ut_OBJECT_DESCRIPTOR"},  {8, "ut_EXTERNAL"},          {9, "ut_REAL"},
    {10, "ut_ENUMERATED"},        {11, "ut_EMBEDDED_PDV"},     {12, "ut_STRING_UTF8"},
    {13, "ut_RELATIVE_OID"},      {14, "ut_TIME"},             {15, "ut_SEQUENCE"},
    {16, "ut_SET"},               {17, "ut_STRING_NUMERIC"},   {18, "ut_STRING_PRINTABLE"},
    {19, "ut_STRING_T61"},        {20, "ut_STRING_VIDEOTEXT"}, {21, "ut_STRING_IA5"},
    {22, "ut_STRING_GRAPHIC"},    {23, "ut_STRING_VISIBLE"},   {24, "ut_STRING_GENERAL"},
    {25, "ut_STRING_UNIVERSAL"},  {26, "ut_STRING_UNRESTRICTED"}, {27, "ut_STRING_BMP"},
    {28, "ut_UTC_TIME"},          {29, "ut_GENERALIZED_TIME"},
};

const char16_t* FindName(const RFIDVocabularyEntry* table, unsigned size, uint32_t code) {
  for (unsigned i = 0; i < size; ++i)
    if (table[i].code == code) return table[i].name;
  return nullptr;
}

template <size_t N>
bool FindAsnName(const AsnVocabularyEntry (&table)[N], uint32_t code, std::u16string& out) {
  for (const AsnVocabularyEntry& e : table)
    if (static_cast<uint32_t>(e.code) == code) {
      out = e.name != nullptr ? ToWStringC(e.name) : std::u16string();
      return true;
    }
  return false;
}

}  // namespace

size_t VocabularySize(RFIDVocabulary vocabulary) {
  switch (vocabulary) {
    case RFIDVocabulary::ChipResults: return RFIDChipResultVocabularySize;
    case RFIDVocabulary::Commands: return RFIDCommandVocabularySize;
    case RFIDVocabulary::AsnDecodingErrors: return std::size(kAsnDecodingErrors);
    case RFIDVocabulary::AsnUniversalTypes: return std::size(kAsnUniversalTypes);
  }
  return 0;
}

void CodeToName(std::u16string& out, uint32_t code, RFIDVocabulary vocabulary, bool fallback) {
  out = u"<Unknown>";
  switch (vocabulary) {
    case RFIDVocabulary::ChipResults: {
      const char16_t* name = FindName(RFIDChipResultVocabulary, RFIDChipResultVocabularySize, code);
      // The biometric block findings (0x9205xxxx) are listed whole: their
      // low half is no data part, so they take no fallback.
      if ((code & 0xFFFF0000u) == 0x92050000u) fallback = false;
      if (name == nullptr && fallback)
        name = FindName(RFIDChipResultVocabulary, RFIDChipResultVocabularySize, code & 0xFFFF0000u);
      if (name == nullptr && fallback)
        name = FindName(RFIDChipResultVocabulary, RFIDChipResultVocabularySize, code & 0xFFFFFFF0u);
      if (name != nullptr) out = name;
      return;
    }
    case RFIDVocabulary::Commands: {
      if (const char16_t* name = FindName(RFIDCommandVocabulary, RFIDCommandVocabularySize, code)) out = name;
      return;
    }
    case RFIDVocabulary::AsnDecodingErrors:
      FindAsnName(kAsnDecodingErrors, code, out);
      return;
    case RFIDVocabulary::AsnUniversalTypes:
      FindAsnName(kAsnUniversalTypes, code, out);
      return;
  }
}

}  // namespace RFIDUtils
