// Russian payloads: licence records, payment documents, work permits,
// birth-certificate records and ":" records.
#include <gtest/gtest.h>

#include <memory>

#include "codeconvertor/TestFields.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/RUS.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kSeries = 56, kRegDate = 70, kFathers = 129, kTerritory = 171;
// First date types of "DLCategories.json" for B, C1 and C.
constexpr uint32_t kCatB = 384, kCatC1 = 387, kCatC = 390;

// A tab record in Windows-1251 (names Cyrillic), Base64-encoded.
const std::string kTabRecordBase64 =
    "NTUwMDc3Nzc3NwnIwsDNzsIJyMLAzQnIwsDNzsLI1wkwMS4wMi4yMDE5CTAxLjAyLjIwMjkJw8jBxMQgNTUwMQlCLEMx";

TEST(RusDl, Base64Text) {
  EXPECT_EQ(DecodeBase64Text("TWFu"), "Man");
  EXPECT_EQ(DecodeBase64Text("TWE"), "Ma");        // as if padded
  EXPECT_EQ(DecodeBase64Text("TQ=="), "M");
  EXPECT_EQ(DecodeBase64Text("TW|u"), "");         // outside the alphabet
  EXPECT_EQ(DecodeBase64Text(""), "");
}

TEST(RusDl, CyrillicText) {
  EXPECT_EQ(IsCyrillicText("ИВАНОВА"), 1);
  EXPECT_EQ(IsCyrillicText("\xC8\xC2\xC0\xCD\xCE\xC2\xC0"), 1);  // Windows-1251
  EXPECT_EQ(IsCyrillicText("IVANOVA"), 0);
  EXPECT_EQ(IsCyrillicText("ИВАН 2"), 0);
  EXPECT_EQ(IsCyrillicText(""), 0);
}

TEST(RusDl, Layouts) {
  auto dl = std::make_shared<CRUS_DL>();
  RunCases({
      {"record, Cyrillic names, categories by comma", dl,
       "9900000001|20200115|20300115|ИВАНОВА|АННА|ПЕТРОВНА|19900101|B,C1|ГИБДД 7701", 0,
       {{kNumber, 0, "9900000001"},
        {kIssue, 0, "20200115"},
        {kSurname, 1049, "ИВАНОВА"},
        {kGiven, 1049, "АННА"},
        {kFathers, 1049, "ПЕТРОВНА"},
        {kBirth, 0, "19900101"},
        {kAuthority, 0, "ГИБДД 7701"},
        {kCatB, 0, "20300115", "{YEAR}{MONTH_DD}{DAY}"},
        {kCatC1, 0, "20300115", "{YEAR}{MONTH_DD}{DAY}"}}},
      {"record in Windows-1251 recoded", dl,
       "9900000002|20200115|20300115|\xC8\xC2\xC0\xCD\xCE\xC2\xC0|\xC0\xCD\xCD\xC0||19900101|B|77", 0,
       {{kSurname, 1049, "ИВАНОВА"}, {kGiven, 1049, "АННА"}, {kAuthority, 0, "<none>"}, {kCatB, 0, "20300115",
         "{YEAR}{MONTH_DD}{DAY}"}, {kCatC, 0, "<none>"}}},
      {"Latin surname: names kept byte for byte", dl,
       "9900000003|20200115|20300115|IVANOVA|\xC0\xCD\xCD\xC0|X|19900101|B|AUTHORITY", 0,
       {{kSurname, 1049, "IVANOVA"}, {kGiven, 1049, "\xC0\xCD\xCD\xC0"}}},
      {"one entry of three characters is not split", dl, "N1|20200115|20300115|S|G|F|19900101|B C|AUTH", 0,
       {{kCatB, 0, "<none>"}, {kCatC, 0, "<none>"}}},
      {"long single entry split at blanks", dl, "N1|20200115|20300115|S|G|F|19900101|B C1|AUTH", 0,
       {{kCatB, 0, "20300115", "{YEAR}{MONTH_DD}{DAY}"}, {kCatC1, 0, "20300115", "{YEAR}{MONTH_DD}{DAY}"}}},
      {"digits at index 4: surname only", dl, "N1|20200115|20300115|SURNAME|19900101|B|AUTH|x|y", 0,
       {{kSurname, 1049, "SURNAME"}, {kGiven, 1049, "<none>"}, {kBirth, 0, "19900101"}}},
      {"digits at index 3: no names", dl, "N1|20200115|20300115|19900101|B|AUTH|x|y|z", 0,
       {{kSurname, 1049, "<none>"}, {kBirth, 0, "19900101"}, {kAuthority, 0, "AUTH"}}},
      {"date of birth shorter than 8 dropped", dl, "N1|20200115|E|S|G|F|1990|B|AUTH", 0, {{kBirth, 0, "<none>"}}},
      {"digits at index 7", dl, "N1|D|E|S|G|F|M|19900101|B", -1, {}},
      {"no digit-only piece", dl, "N1|D|E|S|G|F|M|X|B", -1, {}},
      {"too few bars", dl, "N1|D|E|S|G|F|M|19900101", -1, {}},
      {"empty", dl, "", -1, {}},
      {"Base64 tab record", dl, kTabRecordBase64, 0,
       {{kNumber, 0, "5500777777"},
        {kSurname, 1049, "ИВАНОВ"},
        {kGiven, 1049, "ИВАН"},
        {kFathers, 1049, "ИВАНОВИЧ"},
        {kIssue, 0, "01.02.2019", "{DAY}.{MONTH_DD}.{YEAR}"},
        {kAuthority, 1049, "ГИБДД 5501"},
        {kCatB, 0, "01.02.2029", "{DAY}.{MONTH_DD}.{YEAR}"},
        {kCatC1, 0, "01.02.2029", "{DAY}.{MONTH_DD}.{YEAR}"}}},
      // "QUJDREVG" is "ABCDEF": one tab piece.
      {"Base64 of one piece", dl, "QUJDREVG", 0, {{kOther, 0, "ABCDEF"}}},
  });
}

// Payment documents: one text with each of the three encoding digits.
std::string Payment(char digit, const std::string& name) {
  return std::string("ST0001") + digit +
         "|Name=" + name + "|PersonalAcc=40702810900000000001|BankName=BANK|BIC=044500001|PayeeINN=7700000001|Sum=150000";
}
const std::string kNameUtf8 = "ООО Ромашка";
const std::string kName1251 = "\xCE\xCE\xCE \xD0\xEE\xEC\xE0\xF8\xEA\xE0";
const std::string kNameKoi8 = "\xEF\xEF\xEF \xF2\xCF\xCD\xC1\xDB\xCB\xC1";

TEST(RusJcu, Recognition) {
  CRUS_JCU jcu;
  EXPECT_EQ(jcu.check(Payment('2', kNameUtf8)), 0);
  EXPECT_EQ(jcu.check(Payment('1', kName1251)), 0);
  // The four required pairs without PayeeINN and Sum are parsed but not recognised.
  EXPECT_EQ(jcu.check("ST00012|Name=A|PersonalAcc=1|BankName=B|BIC=2"), 1);
  EXPECT_EQ(jcu.check("ST00022|Name=A|PersonalAcc=1|BankName=B|BIC=2|PayeeINN=3|Sum=4"), 1);
  EXPECT_EQ(jcu.check(""), 1);
}

TEST(RusJcu, EncodingDigits) {
  for (const auto& [digit, name] :
       std::vector<std::pair<char, std::string>>{{'1', kName1251}, {'2', kNameUtf8}, {'3', kNameKoi8}}) {
    CRUS_JCU jcu;
    FieldList list;
    ASSERT_EQ(jcu.parseData(Payment(digit, name), *list, FieldTable{}), 0) << digit;
    ASSERT_EQ(list->nFields, 6u) << digit;
    const char* keys[] = {"Name", "PersonalAcc", "BankName", "BIC", "PayeeINN", "Sum"};
    for (uint32_t i = 0; i < 6; ++i) {
      EXPECT_STREQ(list->pArrayFields[i].FieldName, keys[i]) << digit;
      EXPECT_EQ(list->pArrayFields[i].FieldType, (1049u << 16) | kOther) << digit;
      EXPECT_STREQ(list->pArrayFields[i].FieldMask, "{TEXT}");
    }
    EXPECT_STREQ(list->pArrayFields[0].Buf_Text, kNameUtf8.c_str()) << digit;
    EXPECT_STREQ(list->pArrayFields[5].Buf_Text, "150000") << digit;
  }
}

TEST(RusJcu, SingleBytesAndSkippedPairs) {
  CRUS_JCU jcu;
  FieldList list;
  const std::string payload = std::string("ST00011|A=\xC0\x01|=x|Empty=|NoPair|") + std::string(300, 'K') + "=v";
  ASSERT_EQ(jcu.parse(payload, *list), 0);
  ASSERT_EQ(list->nFields, 2u);
  EXPECT_STREQ(list->pArrayFields[0].Buf_Text, "\u0410\u04D8");
  EXPECT_EQ(std::string(list->pArrayFields[1].FieldName), std::string(255, 'K'));

  FieldList koi;
  ASSERT_EQ(jcu.parse("ST00013|A=\xC0", *koi), 0);
  EXPECT_STREQ(koi->pArrayFields[0].Buf_Text, "\u044E");  // KOI8-R 0xC0
  FieldList other;
  ASSERT_EQ(jcu.parse("ST00019|A=\xC0", *other), 0);
  EXPECT_EQ(other->pArrayFields[0].GetValue(), std::string("\xC0", 1) + '\0');
  EXPECT_EQ(jcu.parse("ST0001", *other), -1);
}

TEST(RusWp, RecognitionAndFields) {
  const std::string payload =
      "PT0012|Number=1234567|Series=77|LastName=ИВАНОВ|MiddleName=ИВАНОВИЧ|FirstName=ИВАН|BirthDate=01.01.1990|"
      "Citizenship=UZB|DocSeries=AA|DocNumber=1234567|Profession=ВОДИТЕЛЬ|Region=МОСКВА|Authority=ГУ МВД|"
      "IssueDate=01.02.2020";
  CRUS_WP wp;
  EXPECT_EQ(wp.check(payload), 0);
  EXPECT_EQ(wp.check("PT0012|Number=1|Series=2|LastName=A|FirstName=B|BirthDate=C|Authority=D|IssueDate=E"), 1);
  EXPECT_EQ(wp.check(payload.substr(1)), 1);
  auto parser = std::make_shared<CRUS_WP>();
  RunCases({{"all pairs", parser, payload, 0,
             {{kNumber, 0, "1234567"},
              {kSerial, 0, "77"},
              {kSurname, 1049, "ИВАНОВ"},
              {kFathers, 1049, "ИВАНОВИЧ"},
              {kGiven, 1049, "ИВАН"},
              {kBirth, 0, "01.01.1990"},
              {11, 1049, "UZB"},
              {kPassport, 0, "AA 1234567"},
              {kTerritory, 1049, "МОСКВА"},
              {kAuthority, 1049, "ГУ МВД"},
              {kIssue, 0, "01.02.2020"}}},
            {"empty", parser, "", -1, {}}});
}

TEST(RusCob, RecognitionAndForms) {
  CRUS_COB cob;
  const std::string labelled = "|" + cob.recordTypeLabel + "1|" + cob.recordNumberLabel + "120|" +
                               cob.recordDateLabel + "05.03.2021|" + cob.officeCodeLabel + "7701|" +
                               cob.certificateNumberLabel + "IV-МЮ 123456|";
  const std::string plain = "|120|05.03.2021|7701|IV-\xCC\xDE|123456|";
  EXPECT_EQ(cob.check(labelled), 0);
  EXPECT_EQ(cob.check(plain), 0);
  EXPECT_EQ(cob.check("|120|05.03.2021|7701|IV-MU|123456|"), 1);   // Latin series
  EXPECT_EQ(cob.check("|120|2021.03.05|7701|IV-\xCC\xDE|123456|"), 1);
  EXPECT_EQ(cob.check("120|05.03.2021|7701|IV-\xCC\xDE|123456|"), 1);
  EXPECT_EQ(cob.check(plain + "|"), 1);
  auto parser = std::make_shared<CRUS_COB>();
  RunCases({{"labelled", parser, labelled, 0,
             {{kRegNumber, 0, "120"},
              {kRegDate, 0, "05.03.2021"},
              {kPlace, 1049, "7701"},
              {kNumber, 1049, "IV-МЮ 123456"},
              {kSeries, 1049, "IV-МЮ"}}},
            {"plain", parser, plain, 0,
             {{kRegNumber, 0, "120"},
              {kIssue, 0, "05.03.2021"},
              {kPlace, 0, "7701"},
              {kSeries, 1049, "IV-\xCC\xDE"},
              {kNumber, 1049, "IV-\xCC\xDE 123456"}}},
            {"six pieces", parser, "|120|05.03.2021|7701|IV|123456", -1, {}}});
}

TEST(RusFid, Rewrites) {
  auto fid = std::make_shared<CRUS_FID>();
  RunCases({{"both rewritten", fid, "A100:1234567890:0124", 0,
             {{kNumber, 0, "A100"}, {kRegNumber, 0, "7890"}, {kSerial, 0, "2401"}}},
            {"six characters and three stay", fid, "A100:123456:012", 0,
             {{kRegNumber, 0, "123456"}, {kSerial, 0, "012"}}},
            {"too few pieces", fid, "A100", 0, {{kNumber, 0, "<none>"}}},
            {"empty", fid, "", -1, {}}});
}

}  // namespace

namespace {

// The licence categories of the EU directive each resolve to the first date
// type of their entry in "DLCategories.json".
TEST(RusDl, EuCategoriesResolve) {
  const std::vector<std::pair<std::string, uint32_t>> categories = {
      {"AM", 423}, {"A1", 378}, {"A2", 426}, {"A", 381},   {"B1", 429},  {"B", 384},  {"BE", 399}, {"C1", 387},
      {"C1E", 402}, {"C", 390}, {"CE", 405}, {"D1", 393}, {"D1E", 408}, {"D", 396}, {"DE", 411}};
  std::string list;
  for (const auto& [code, type] : categories) list += (list.empty() ? "" : ",") + code;
  FieldList fields;
  AddDLCategoryFields("20300115", list, "{YEAR}{MONTH_DD}{DAY}", *fields);
  ASSERT_EQ(fields->nFields, categories.size());
  for (uint32_t i = 0; i < categories.size(); ++i) {
    EXPECT_EQ(fields->pArrayFields[i].FieldType, categories[i].second) << categories[i].first;
    EXPECT_STREQ(fields->pArrayFields[i].FieldMask, "{YEAR}{MONTH_DD}{DAY}");
  }
  FieldList none;
  AddDLCategoryFields("", "B", "", *none);
  AddDLCategoryFields("20300115", "XYZ,Q", "", *none);
  EXPECT_EQ(none->nFields, 0u);
}

}  // namespace
