// United States payloads other than AAMVA driving licences.
#include "codeconvertor/countries/USA.h"

#include <algorithm>
#include <cctype>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }

// First position at or after `from` whose character passes the test, or npos.
template <typename Test>
size_t FindFrom(const std::string& text, size_t from, Test test) {
  for (size_t i = from; i < text.size(); ++i)
    if (test(text[i])) return i;
  return kNone;
}

}  // namespace

int CUSA::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, 4, 13, 0},
                    {ft_USCIS, 0, 17, 18, 0},
                    {ft_Surname, 0, 35, 30, 0},
                    {ft_Given_Names, 0, 65, 19, 0},
                    {ft_Place_of_Birth, 0, 84, 30, 0},
                    {ft_Date_of_Issue, 0, 114, 8, 0},
                    {ft_Date_of_Expiry, 0, 122, 8, 0},
                    {ft_Date_of_Birth, 0, 130, 8, 0},
                    {ft_Category, 0, 138, 4, 0},
                    {ft_Sex, 0, 142, 1, 0}},
                   fields);
  return 0;
}

int CUSA_ARM::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t sp = payload.find(' ');
  if (payload.empty() || sp == kNone || sp < 3) return -1;
  size_t k = kNone;
  for (size_t i = sp - 1; i >= 2; --i) {
    if (StringUtils::IsDigitChar(payload[i])) {
      k = i;
      break;
    }
  }
  if (k == kNone) return -1;
  size_t b = k + 1;
  for (size_t i = k + 1; i < sp; ++i) {
    if (IsLower(payload[i])) {
      b = i - 1;  // the capital initial before the first small letter
      break;
    }
  }
  if (b + 20 >= payload.size()) return -1;
  size_t g = kNone;
  const size_t lower = FindFrom(payload, b + 20, IsLower);
  if (lower != kNone) {
    g = lower - 1;
  } else if (FindFrom(payload, b + 20, IsUpper) != kNone) {
    g = b + 21;
  } else {
    return -1;
  }
  const size_t blank = payload.find(' ', g + 26);
  const size_t m = blank != kNone && blank <= g + 26 + 6 ? g + 11 : g + 8;
  const bool fourWide = m + 32 < payload.size() && payload[m + 32] == 'G';
  ParseFixedFields(payload,
                   {{ft_Given_Names, 0, b, g - b, 0},
                    {ft_Surname, 0, g, 26, 0},
                    {ft_Rank, 0, m + 26, 6, 0},
                    {ft_Pay_Grade, 0, fourWide ? m + 32 : m + 33, fourWide ? 4u : 3u, 0}},
                   fields);
  TDocVisualExtendedField* grade = fields.FindField(static_cast<uint32_t>(ft_Pay_Grade));
  if (grade != nullptr && grade->Buf_Text != nullptr && grade->Buf_Text[0] != '\0') {
    std::string value = grade->Buf_Text;
    if (std::none_of(value.begin(), value.end(), [](char c) { return StringUtils::IsDigitChar(c); })) {
      fields.RemoveField(fields.IndexOfField(static_cast<uint32_t>(ft_Pay_Grade)));
    } else {
      while (value.size() >= 2 && value[1] == '0') value.erase(1, 1);
      grade->SetValue(value, 0, ft_Pay_Grade);
    }
  }
  return 0;
}

int32_t CUSA_ARM2::ClassifyToken(const std::string& token) {
  static const char* kGrades[] = {"O1", "O2", "O3", "O4", "O5", "O6", "O7", "O8", "O9", "O10",
                                  "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "E9"};
  static const char* kCategories[] = {"I", "II", "III", "IV", "V"};
  static const char* kBloodGroups[] = {"A+", "A-", "B+", "B-", "O+", "O-", "AB+", "AB-", "UNK"};
  for (const char* grade : kGrades)
    if (token == grade) return ft_Pay_Grade;
  for (const char* category : kCategories)
    if (token == category) return ft_Category;
  for (const char* group : kBloodGroups)
    if (token == group) return ft_Blood_Group;
  return ft_Other;
}

int CUSA_ARM2::check(const std::string& payload) {
  return FindWildcardPattern(payload, "IDUS3") == 0 || FindWildcardPattern(payload, "IDCV3") == 0 ? 0 : 1;
}

int CUSA_ARM2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() <= 36) return 0;
  const std::string names = payload.substr(10, 27);
  const std::vector<std::string> pieces = splitByChar(names, ',');
  if (pieces.size() < 2) {
    if (names.find(' ') != kNone) AddIfValue(fields, TrimCharacter(names, ' '), ft_Surname_And_Given_Names);
  } else {
    AddIfValue(fields, pieces[0], ft_Surname);
    AddIfValue(fields, TrimCharacter(pieces[1], ' '), ft_Given_Names);
  }
  std::vector<FixedField> rows = {{ft_Date_of_Birth, 0, 67, 9, 0},
                                  {ft_Date_of_Issue, 0, 105, 9, 0},
                                  {ft_Date_of_Expiry, 0, 114, 9, 0},
                                  {ft_Rank, 0, 139, 6, 0}};
  if (payload.size() > 123 && (payload[123] == 'M' || payload[123] == 'F')) rows.push_back({ft_Sex, 0, 123, 1, 0});
  ParseFixedFields(payload, rows, fields);
  size_t i = 145;
  while (i + 3 < payload.size() && i <= 152) {
    std::string token = TrimCharacter(payload.substr(i, 3), ' ');
    if (token.empty()) {
      ++i;
      continue;
    }
    if (token.size() > 1 && token[1] == ' ') token.resize(1);
    const int32_t type = ClassifyToken(token);
    if (type == ft_Other) {
      ++i;
      continue;
    }
    AddIfValue(fields, token, type);
    i = i == 145 ? 149 : i + 3;
  }
  TDocVisualExtendedField* expiry = fields.FindField(static_cast<uint32_t>(ft_Date_of_Expiry));
  if (expiry != nullptr && expiry->Buf_Text != nullptr && std::string(expiry->Buf_Text).find("INDEF") != kNone)
    expiry->SetFieldMask("{TEXT}");
  return 0;
}

int CUSA_HAW::check(const std::string& payload) {
  return payload.rfind("LName", 0) == 0 && payload.find("FName") != kNone ? 0 : 1;
}

int CUSA_HAW::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {{"LName: ", "\r\n", ft_Surname, 0, 0},
                      {"FName: ", "\r\n", ft_Given_Names, 0, 0},
                      {"DOB: ", "\r\n", ft_Date_of_Birth, 0, 0},
                      {"IDate: ", "\r\n", ft_Date_of_Issue, 0, 0},
                      {"EDate: ", "\r\n", ft_Date_of_Expiry, 0, 0},
                      {"Ht: ", "\r\n", ft_Height, 0, 0},
                      {"Wt: ", "\r\n", ft_Weight, 0, 0},
                      {"Hair: ", "\r\n", ft_Hair_Color, 0, 0},
                      {"Eye: ", "\r\n", ft_Eyes_Color, 0, 0},
                      {"Sex: ", "", ft_Sex, 0, 0}},
                     fields, false, false);
  return 0;
}

}  // namespace codeconvertor
