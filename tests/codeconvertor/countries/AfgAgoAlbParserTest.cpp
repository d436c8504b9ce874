// Afghan, Angolan and Albanian payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/AFG_AGO_ALB.h"
#include "codeconvertor/countries/CountryCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kArea = 64, kResident = 71, kVisaType = 100, kVisaNumber = 196;
// Numbers of "DLCategories.json" for B (386,384,385), C (392,390,391) and AM (425,423,424).
constexpr uint32_t kBThird = 385, kCThird = 391, kAmThird = 424;

TEST(AfgP2t, Pieces) {
  auto parser = std::make_shared<CAFG_P2T>();
  RunCases({{"four pieces", parser, "P01234567,REF-9,KABUL,2030-01-01", 0,
             {{kNumber, 0, "P01234567"}, {kReference, 0, "REF-9"}, {kPlaceOfIssue, 0, "KABUL"}, {kExpiry, 0, "2030-01-01"}}},
            {"two pieces: nothing", parser, "P01234567,REF-9", 0, {{kNumber, 0, "<none>"}}},
            {"empty", parser, "", -1, {}}});
}

// Places the value's characters along the interleaved walk from the start.
void Scatter(std::string& payload, size_t start, const std::string& value) {
  size_t position = start;
  for (char c : value) {
    payload[position] = c;
    position = position + 12 < 63 ? position + 12 : position - 47;
  }
}

TEST(Ago, InterleavedLayouts) {
  std::string b(63, '\0');
  b.replace(0, 4, std::string("\0\0\0B", 4));
  const size_t walk[] = {7, 19, 31, 43, 55, 8, 20, 32, 44, 56, 9, 21, 33, 45, 57, 10};
  const std::string visa = "VISA000012345678";
  for (size_t i = 0; i < 16; ++i) b[walk[i]] = visa[i];
  Scatter(b, 4, "010125");
  Scatter(b, 17, "010126");
  Scatter(b, 14, "N1234");
  Scatter(b, 30, "PRT");
  Scatter(b, 27, "TR1");
  Scatter(b, 22, "BK000001");
  const std::string tail = std::string("567") + '\0' + '\0';

  std::string v(70, '\0');
  v.replace(0, 4, std::string("\0\0\0V", 4));
  Scatter(v, 42, "VISA000087654321");
  Scatter(v, 49, "N765432");
  Scatter(v, 6, "BRA");
  Scatter(v, 3, "VRK");  // the type starts on the header byte

  auto parser = std::make_shared<CAGO>();
  RunCases({{"layout B", parser, b + tail, 0,
             {{kVisaNumber, 0, visa},
              {kValidFrom, 0, "010125"},
              {kExpiry, 0, "010126"},
              {kPassport, 0, "N1234567"},
              {kNationalityCode, 0, "PRT"},
              {kVisaType, 0, "TR1"},
              {kBooklet, 0, "BK000001"}}},
            {"layout V", parser, v, 0,
             {{kVisaNumber, 0, "VISA000087654321"},
              {kPassport, 0, "N765432"},
              {kNationalityCode, 0, "BRA"},
              {kVisaType, 0, "VRK"},
              {kBooklet, 0, "<none>"}}},
            {"unknown header", parser, std::string("\0\0\0X", 4) + b.substr(4), 0, {{kVisaNumber, 0, "<none>"}}},
            {"short", parser, b.substr(0, 62), -1, {}},
            {"empty", parser, "", 0, {}}});
}

TEST(AgoId, Lines) {
  auto parser = std::make_shared<CAGO_ID>();
  const std::string card =
      "MARIA JOSE\r\nDOS SANTOS\r\n001234567LA041\r\nLUANDA\r\n01/02/1990\r\nFEMININO\r\nSOLTEIRA\r\n01/01/2020\r\n"
      "01/01/2030";
  RunCases({{"two name lines", parser, card, 0,
             {{kName, 2070, "MARIA JOSE DOS SANTOS"},
              {kNumber, 0, "001234567LA041"},
              {kArea, 2070, "LUANDA"},
              {kBirth, 0, "01/02/1990"},
              {kSex, 2070, "FEMININO"},
              {kMarital, 2070, "SOLTEIRA"},
              {kIssue, 0, "01/01/2020"},
              {kExpiry, 0, "01/01/2030"}}},
            {"numeric line 0 is a name; five digits count", parser,
             "123456789\r\n12345\r\nLUANDA\r\n01/02/1990\r\nM\r\nS\r\n01/01/2020\r\n01/01/2030", 0,
             {{kName, 2070, "123456789"}, {kNumber, 0, "12345"}, {kExpiry, 0, "01/01/2030"}}},
            {"no numeric line", parser, "A\r\nB\r\nC", -1, {}},
            {"one line", parser, "A", -1, {}}});
}

TEST(AgoDl, FixedWindows) {
  std::string licence = "AB1234567" "20200101" + std::string(14, ' ') + std::string(40, ' ') + std::string(40, ' ');
  licence.replace(31, 4, "JO\xC3O");  // Windows-1252 "JOÃO"
  licence.replace(71, 6, "SANTOS");
  auto parser = std::make_shared<CAGO_DL>();
  RunCases({{"licence", parser, licence, 0,
             {{kNumber, 0, "AB1234567"}, {kIssue, 0, "20200101"}, {kGiven, 2070, "JOÃO"}, {kSurname, 2070, "SANTOS"}}},
            {"short", parser, licence.substr(0, 60), 0, {{kIssue, 0, "20200101"}, {kGiven, 2070, "<none>"}}},
            {"empty", parser, "", -1, {}}});
}

TEST(AlbDl, Generations) {
  auto dl = std::make_shared<CALB_DL>();
  auto dl2017 = std::make_shared<CALB_DL_2017>();
  auto dl2005 = std::make_shared<CALB_DL_2005>();
  RunCases({
      {"categories until a long piece", dl, "J01234567K#x#ARBEN#HOXHA#150120#150130#M#x#x#150130#AL1234567#B#C#ZZ#LONG#AM",
       0,
       {{kPersonal, 0, "J012345"},
        {kGiven, 0, "ARBEN"},
        {kSurname, 0, "HOXHA"},
        {kIssue, 0, "150120"},
        {kExpiry, 0, "150130"},
        {kSex, 0, "M"},
        {kNumber, 0, "AL1234567"},
        {kBThird, 0, "150130"},
        {kCThird, 0, "150130"},
        {kAmThird, 0, "<none>"}}},
      {"short personal number", dl, "J0123#x#ARBEN#HOXHA#150120#150130#M#x#x##AL1234567#B", 0,
       {{kPersonal, 0, "<none>"}, {kBThird, 0, "<none>"}}},
      {"2017", dl2017, "BK1#J01234567K#AL1234567#\xCBINDITA#HOXHA#15.01.2020#150130#B", 0,
       {{kBooklet, 0, "BK1"},
        {kPersonal, 0, "J01234567K"},
        {kNumber, 0, "AL1234567"},
        {kGiven, 1052, "ËINDITA"},
        {kSurname, 1052, "HOXHA"},
        {kIssue, 0, "15.01.2020"},
        {kBThird, 0, "150130"}}},
      {"2017 with seven pieces", dl2017, "BK1#J01234567K#AL1234567#A#B#15.01.2020#150130", 0, {{kBThird, 0, "<none>"}}},
      {"2017 with a piece 6 of five", dl2017, "BK1#J1#AL1#A#B#D#15013#B", 0, {{kBThird, 0, "<none>"}}},
      {"2017 with five pieces", dl2017, "BK1#J1#AL1#A#B", -1, {}},
      {"2005", dl2005, "x#TIRANE#x#HOXHA#ARBEN#x#2001#01/02/1980#B.15/01/2005 C.15/01/2006 AM. XX.1", 0,
       {{kPlaceOfBirth, 0, "TIRANE"},
        {kSurname, 0, "HOXHA"},
        {kGiven, 0, "ARBEN"},
        {kResident, 0, "2001"},
        {kBirth, 0, "01/02/1980"},
        {kBText, 0, "15/01/2005"},
        {kCText, 0, "15/01/2006"},
        {425, 0, "<none>"}}},
      {"2005 empty", dl2005, "", 0, {}},
  });
}

}  // namespace
