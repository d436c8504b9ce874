// The ECW identity card, Egyptian, Western Saharan and Spanish payloads.
#include "codeconvertor/countries/ECW_EGY_ESH_ESP.h"

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Extracts document fields from payloads whose layouts are known in advance, by fixed positions,
// by separators or through the MRZ reader. Most of the parse methods pass a table of type,
// language id, start and length to CCountry::ParseFixedFields; CEGY builds that table at run time
// from the separators it finds, and CEGY_P3 hands its first part to AppendMrzFields. Each parse
// returns 0 even when little or nothing was found, so a caller has to look at the fields
// themselves.
constexpr int32_t kArabicEgypt = 3073;
constexpr int32_t kSpanish = 1034;

}  // namespace

// Rows are start and length: the surname takes 0 to 33 and the given names 35 to 83. Positions 34,
// 84, 85 and 140 are left out.
int CECW::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{ft_Surname, 0, 0, 34, 0},
                              {ft_Given_Names, 0, 35, 49, 0},
                              {ft_Personal_Number, 0, 86, 10, 0},
                              {ft_Date_of_Birth, 0, 96, 10, 0},
                              {ft_Place_of_Birth, 0, 106, 34, 0},
                              {ft_Date_of_Expiry, 0, 141, 10, 0}},
                             fields);
  return 0;
}

// Finds the separators first and turns the stretches between them into rows. For "12^AB^C^D#" the
// carets are at 2, 5 and 7 and the "#" at 9, so the spans are 0 to 2, 3 to 5, 6 to 7 and 8 to 9,
// end excluded.
int CEGY::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::vector<FixedField> rows;
  const size_t p1 = payload.find('^');
  if (p1 != std::string::npos) {
    AddSpan(rows, ft_Document_Number, 0, p1);
    // The searches are nested because each starts after the previous caret: once one is missing,
    // the later positions have no meaning and the rows gathered so far are used alone.
    const size_t p2 = payload.find('^', p1 + 1);
    if (p2 != std::string::npos) {
      AddSpan(rows, ft_Surname_And_Given_Names, p1 + 1, p2, kArabicEgypt, kRecodeFromLcid);
      const size_t p3 = payload.find('^', p2 + 1);
      if (p3 != std::string::npos) {
        AddSpan(rows, ft_Place_of_Birth, p2 + 1, p3, kArabicEgypt, kRecodeFromLcid);
        const size_t p4 = payload.find('#', p3 + 1);
        AddSpan(rows, ft_Authority, p3 + 1, p4, kArabicEgypt, kRecodeFromLcid);
      }
    }
  }
  CCountry::ParseFixedFields(payload, rows, fields);
  return 0;
}

int CEGY_P3::check(const std::string& payload) {
  // The MRZ start may stand anywhere in the payload, not just at its beginning.
  for (const char* start : {"P<EGY", "PDEGY", "PSEGY"})
    if (payload.find(start) != std::string::npos) return 0;
  return 1;
}

int CEGY_P3::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t first = payload.find('|');
  // Without a "|" first is npos, and substr(0, npos) passes the whole payload on as MRZ.
  AppendMrzFields(payload.substr(0, first), fields);
  if (first == std::string::npos) return 0;
  const size_t second = payload.find('|', first + 1);
  if (second == std::string::npos) return 0;
  fields.AddTextField(payload.substr(first + 1, second - first - 1), 0, ft_Other, "");
  const std::string place = payload.substr(second + 1);
  // Leading zeros are padding here: "0012" is stored as "12", while an empty or all-zero place
  // adds no field.
  const size_t digits = place.find_first_not_of('0');
  if (digits != std::string::npos) fields.AddTextField(place.substr(digits), 0, ft_Place_of_Issue, "");
  return 0;
}

int CESH::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload, {{ft_Document_Number, 0, 16, 9, 0}, {ft_Personal_Number, 0, 25, 8, 0}}, fields);
  return 0;
}

int CESH_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{ft_Surname_And_Given_Names, 0, 0, 90, 0},
                              {ft_Fathers_Name, 0, 90, 45, 0},
                              {ft_Sex, 0, 180, 1, 0},
                              {ft_Date_of_Birth, 0, 181, 8, 0},
                              {ft_Place_of_Birth, 0, 189, 25, 0},
                              {ft_Document_Number, 0, 214, 14, 0},
                              {ft_Booklet_Number, 0, 228, 8, 0},
                              {ft_Mothers_Name, 0, 244, 90, 0},
                              {ft_Address, 0, 379, 25, 0},
                              {ft_Date_of_Issue, 0, 404, 8, 0}},
                             fields);
  TDocVisualExtendedField* booklet = fields.FindField(ft_Booklet_Number);
  // One leading zero is dropped, not all: "00123456" becomes "0123456". The rest is copied into a
  // string first because it lies in the buffer of the very field being rewritten.
  if (booklet != nullptr && booklet->Buf_Text != nullptr && booklet->Buf_Text[0] == '0')
    booklet->SetValue(std::string(booklet->Buf_Text + 1), 0, ft_Booklet_Number);
  return 0;
}

// Reading starts at position 288; nothing before it is used. Positions 312 to 314 and 355 to 356
// are skipped as well.
int CESP_SB::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{ft_Document_Number, 0, 288, 9, 0},
                              {ft_Personal_Number, 0, 297, 15, 0},
                              {ft_Surname, kSpanish, 315, 20, 0},
                              {ft_Given_Names, kSpanish, 335, 20, 0},
                              {ft_Place_of_Birth, kSpanish, 357, 21, 0}},
                             fields);
  return 0;
}

}  // namespace codeconvertor
