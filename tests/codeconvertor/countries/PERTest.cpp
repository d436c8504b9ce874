// Peruvian payloads.
#include "codeconvertor/countries/PER.h"

#include <gtest/gtest.h>

#include "codeconvertor/countries/ParserCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kSpanishPeru = 10250;

// Twenty carriage-return lines with the given lines replaced.
std::string PerLines(const std::map<size_t, std::string>& changes) {
  std::vector<std::string> lines = {"AB1234567", "PEREZ", "GARCIA", "JUAN CARLOS", "12345678", "M", "15 ABR 1980",
                                    "x", "x", "x", "x", "x", "x", "x", "x", "x",
                                    "01 ENE 2020", "01 ENE 2030", "02 FEB 2021", "02 FEB 2031"};
  for (const auto& [index, text] : changes) lines[index] = text;
  std::string payload;
  for (const auto& line : lines) payload += line + "\r";
  return payload;
}

const std::vector<FieldRow> kPerson = {{2, 0, "1234567", ""},     {8, 0, "PEREZ GARCIA", ""},
                                       {9, 0, "JUAN CARLOS", ""}, {7, 0, "12345678", ""},
                                       {12, 0, "M", ""},          {5, 0, "15/04/1980", ""}};

std::vector<FieldRow> WithRows(std::vector<FieldRow> head, const std::vector<FieldRow>& more) {
  head.insert(head.end(), more.begin(), more.end());
  return head;
}

TEST(PeruIdentityLines, ByLineNumber) {
  CPER parser;
  std::vector<FieldRow> noNumber(kPerson.begin() + 1, kPerson.end());
  std::vector<FieldRow> noSurname = kPerson;
  noSurname.erase(noSurname.begin() + 1);
  std::vector<FieldRow> spanish = kPerson;
  spanish[1] = {8, kSpanishPeru, "PE\xC3\x91" "A GARCIA", ""};
  ExpectCases(parser, {
      {PerLines({}), 0, WithRows(kPerson, {{4, 0, "01/01/2020", ""}, {3, 0, "01/01/2030", ""}})},
      // Line 16 is no date: line 18 supplies the issue date.
      {PerLines({{16, "LIMA"}}), 0, WithRows(kPerson, {{3, 0, "01/01/2030", ""}, {4, 0, "02/02/2021", ""}})},
      {PerLines({{0, "123456"}}), 0, WithRows(noNumber, {{4, 0, "01/01/2020", ""}, {3, 0, "01/01/2030", ""}})},
      {PerLines({{2, "GARCIA-LOPEZ"}}), 0, WithRows(noSurname, {{4, 0, "01/01/2020", ""}, {3, 0, "01/01/2030", ""}})},
      {PerLines({{1, "PE\xC3\x91" "A"}}), 0, WithRows(spanish, {{4, 0, "01/01/2020", ""}, {3, 0, "01/01/2030", ""}})},
      // Ten line-feed lines: no layout.
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 0, {}},
      // Backslash-separated lines.
      {"0\\LIMA\\2\\3\\4\\PROFESOR\\MIRAFLORES\\7\\8\\9\\10\\11\\12\\13\\PERU", 0,
       {{39, 0, "LIMA", ""}, {50, 0, "PROFESOR", ""}, {69, kSpanishPeru, "MIRAFLORES", ""},
        {17, kSpanishPeru, "PERU", ""}}},
      // A one-character line 3 (after trimming "\n" and "n") also means escaped lines.
      {"0\r1\r2\r\\n\r4\\LIMA\\5\\6\\7\\PROFESOR\\MIRAFLORES", 0,
       {{39, 0, "n\r4", ""}, {50, 0, "7", ""}, {69, kSpanishPeru, "PROFESOR", ""}}},
  });
}

TEST(PeruIdentityLines, MonthNames) {
  CPER parser;
  const std::pair<std::string, std::string> cases[] = {
      {"15 ABR 2019", "15/04/2019"}, {"15 abr 2019", "15 abr 2019"}, {"15 MAYO 2019", "15/05/2019"},
      {"15 SEPT 2019", "15/09/2019"}, {"15 ENERO 2019", "15 ENERO 2019"}, {"15 XYZ 2019", "15 XYZ 2019"},
      {"15-02-2019", "15-02-2019"},   {"15 ", "15 "},
  };
  for (const auto& [input, expected] : cases) {
    std::string date = input;
    parser.ReplaceMonthName(date);
    EXPECT_EQ(date, expected) << input;
  }
}

TEST(PeruIdentityFixed, Positions) {
  CPER_ID parser;
  const std::string payload = "XX12345678" + std::string("PEREZ").append(35, ' ') +
                              std::string("GARC\xCD" "A").append(34, ' ') + "JUAN";
  ExpectCases(parser, {
      {payload + std::string(31, ' '), 0,
       {{7, 0, "12345678", ""}, {8, kSpanishPeru, "PEREZ", ""}, {145, kSpanishPeru, "GARC\xC3\x8D" "A", ""},
        {9, kSpanishPeru, "JUAN", ""}}},
      {payload, 0, {{7, 0, "12345678", ""}, {8, kSpanishPeru, "PEREZ", ""}, {145, kSpanishPeru, "GARC\xC3\x8D" "A", ""}}},
  });
}

TEST(PeruVisa, RecognitionAndFee) {
  CPER_VISA2 parser;
  const std::string visa = "CONSULADO GENERAL DEL PERU EN MIAMI|01/02/2020|V123|PEREZ JUAN|x|12345678|1250|POR EXPEDICION";
  EXPECT_EQ(parser.check(visa), 0);
  EXPECT_EQ(parser.check("CONSULADO GENERAL DEL PERU"), -1);
  EXPECT_EQ(parser.check(""), -1);
  EXPECT_EQ(parser.check("X" + visa), -1);
  ExpectCases(parser, {
      {visa, 0,
       {{4, 0, "01/02/2020", ""}, {25, kSpanishPeru, "PEREZ JUAN", ""}, {2, 0, "V123", ""},
        {7, 0, "12345678", ""}, {298, 0, "125", ""}}},
      {"C|01/02/2020|V123|PEREZ JUAN|x|12345678|12", 0,
       {{4, 0, "01/02/2020", ""}, {25, kSpanishPeru, "PEREZ JUAN", ""}, {2, 0, "V123", ""}, {7, 0, "12345678", ""}}},
  });
}

TEST(PeruDelimitedIdentity, Pieces) {
  CPER_DID parser;
  ExpectCases(parser, {
      {"PEREZ JUAN-12345678-x-20200101", 0,
       {{25, kSpanishPeru, "PEREZ JUAN", ""}, {7, 0, "12345678", ""}, {70, 0, "20200101", ""}}},
      {"PEREZ JUAN", 0, {}},
      {"", 51532, {}},
  });
}

const std::string kRc = "\r!IX   !AUTH!REG1!SER1!x!REF1!12-345678!01/01/2020!NOTES!y!BK1!TOYOTA!ENG1!CH1!z!";

TEST(PeruRegistration, FirstLayout) {
  CPER_RC parser;
  EXPECT_EQ(parser.check(kRc), 0);
  EXPECT_EQ(parser.check(kRc.substr(0, kRc.size() - 3)), 1);  // 15 pieces
  EXPECT_EQ(parser.check(kRc.substr(1)), 1);
  const std::vector<FieldRow> rest = {{4, 0, "01/01/2020", ""}, {162, 0, "NOTES", ""}, {165, 0, "BK1", ""},
                                      {183, 0, "TOYOTA", ""},   {139, 0, "ENG1", ""},   {138, 0, "CH1", ""}};
  const std::vector<FieldRow> head = {{24, 0, "AUTH", ""}, {57, 0, "REG1", ""}, {168, 0, "SER1", ""}, {193, 0, "REF1", ""}};
  std::string shortNumber = kRc;
  shortNumber.replace(shortNumber.find("12-345678"), 9, "AB-123");
  ExpectCases(parser, {
      {kRc, 0, WithRows(WithRows(head, {{2, 0, "12-345678", "DD-DDDDDD"}}), rest)},
      {shortNumber, 0, WithRows(WithRows(head, {{2, 0, "AB-123", ""}}), rest)},
      {"", 51532, {}},
  });
}

const std::string kDrc =
    "\r!ZONA REGISTRAL IX!SEDE REGISTRAL LIMA!REG1!SER1!REF1!DOC1!01/01/2020!a!b!BK1!TOYOTA!ENG1!VIN1!CH1\r";

TEST(PeruRegistration, SecondLayout) {
  CPER_DRC parser;
  EXPECT_EQ(parser.check(kDrc), 0);
  EXPECT_EQ(parser.check(kDrc.substr(0, kDrc.size() - 1) + "!X\r"), 1);  // sixteen pieces
  EXPECT_EQ(parser.check(kDrc.substr(0, kDrc.size() - 1)), 1);          // no final CR
  ExpectCases(parser, {
      {kDrc, 0,
       {{57, 0, "REG1", ""}, {168, 0, "SER1", ""}, {193, 0, "REF1", ""}, {2, 0, "DOC1", ""},
        {4, 0, "01/01/2020", ""}, {165, 0, "BK1", ""}, {183, 0, "TOYOTA", ""}, {139, 0, "ENG1", ""},
        {147, 0, "VIN1", ""}, {138, 0, "CH1", ""}}},
      {"", 51532, {}},
  });
}

}  // namespace
