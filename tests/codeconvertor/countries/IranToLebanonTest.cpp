// Iranian, Iraqi, Israeli, Jamaican, Jordanian and Lebanese payloads.
#include <gtest/gtest.h>

#include <iconv.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/IranToLebanon.h"
#include "common/text/TextSplit.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kArabicJordan = 11265;
constexpr uint32_t kArabicLebanon = 12289;

// The ICAO 9303 passport specimen with another issuing state and nationality.
std::string Td3(const std::string& state) {
  std::string mrz = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  mrz.replace(2, 3, state);
  mrz.replace(54, 3, state);
  return mrz;
}

std::string IranianFromWindows1256(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1256");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = bytes;
  std::string out(bytes.size() * 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

const std::string kArabicName = "\xC3\xE4\xC7 \xE3\xC7\xD1\xED\xC7";  // an invented name in Windows-1256

// The 637-byte licence record with values at their offsets.
std::string JamaicanRecord(size_t length = 637) {
  std::string record(length, '\0');
  record.replace(0, 5, "JAMFL");
  const std::pair<size_t, std::string> values[] = {
      {476, "12345678901"}, {490, "20300101"}, {498, "BROWN MARCIA"}, {580, "REG123456"},
      {600, "19850412"},    {608, "f"},        {609, "20200101"},     {617, "SER0001"}};
  for (const auto& [at, text] : values)
    if (at + text.size() <= length) record.replace(at, text.size(), text);
  return record;
}

TEST(IranToLebanon, Recognition) {
  CIRQ irq;
  CJAM_FL fl;
  CJOR jor;
  CLBN_Visa visa;
  EXPECT_EQ(irq.check("data P<IRQ more"), 0);
  EXPECT_EQ(irq.check("PSIRQ"), 0);
  EXPECT_EQ(irq.check("P<IRN"), 1);
  EXPECT_EQ(fl.check(JamaicanRecord()), 0);
  EXPECT_EQ(fl.check(JamaicanRecord(636)), 1);
  EXPECT_EQ(fl.check(JamaicanRecord(638)), 1);
  std::string noZero = JamaicanRecord();
  noZero[5] = 'X';
  EXPECT_EQ(fl.check(noZero), 1);
  EXPECT_EQ(jor.check(Td3("JOR")), 0);
  EXPECT_EQ(jor.check(Td3("JAM")), 1);
  EXPECT_EQ(visa.check(std::string("\x01\x00\x01\x01\x00\x7F" "4100,rest", 15)), 0);
  EXPECT_EQ(visa.check(std::string("\x01\x00\x01\x01\x01\x7F" "4100,rest", 15)), 1);
  EXPECT_EQ(visa.check(std::string("\x01\x00\x01\x01\x00\x7F" "4100", 10)), 1);
}

TEST(IranToLebanon, Cases) {
  mrz_test::loadFormats();
  auto trc = std::make_shared<CIRN_TRC>();
  auto irq = std::make_shared<CIRQ>();
  auto isr = std::make_shared<CISR>();
  auto jam = std::make_shared<CJAM>();
  auto af = std::make_shared<CJAM_AF>();
  auto fl = std::make_shared<CJAM_FL>();
  auto vc = std::make_shared<CJAM_VC>();
  auto jor = std::make_shared<CJOR>();
  auto rid = std::make_shared<CJOR_RID>();
  auto visa = std::make_shared<CLBN_Visa>();
  const std::string isrPayload = std::string(24, 'x') + "250101" + "1230" + "xxxxxx" + "123456789" + "xxxx" + "ISR";
  const std::string jamPayload = "12345678901234 " + std::string("BROWN") + std::string(35, ' ') + "MARCIA" +
                                 std::string(34, ' ') + "12 HOPE ROAD KINGSTON";
  std::string visaPayload = std::string("\x01\x00\x01\x01\x00\x7F" "4100", 10);
  visaPayload += ",x,V123456,x,01/02/2024,01/02/2024,01/05/2024,30,BEIRUT,SINGLE,x,SAMIR,HADDAD,x,P1234567,x,"
                 "OTHER,SYRIE(1),x,x,M";
  RunCases({
      {"IRN_TRC", trc, "TRC123|REF9", 0, {{ft_Document_Number, 0, "TRC123"}, {ft_Reference_Number, 0, "REF9"}}},
      {"IRN_TRC: empty", trc, "", 1, {}},
      {"IRQ: the MRZ before the bar", irq, Td3("IRQ") + "|P<IRQOTHER<<DATA", 0,
       {{ft_Document_Number, 0, "L898902C3", "*"}, {ft_Surname, 0, "ERIKSSON", "*"}}},
      {"IRQ: empty", irq, "", 0, {{ft_Document_Number, 0, kNone}}},
      {"ISR", isr, isrPayload + "P7654321", 0,
       {{ft_Date_of_Issue, 0, "250101"}, {ft_Issue_Timestamp, 0, "1230"}, {ft_Document_Number, 0, "123456789"},
        {ft_Nationality_Code, 0, "ISR"}, {ft_Passport_Number, 0, "P7654321"}}},
      {"ISR: 56 characters, no passport number", isr, isrPayload, 0,
       {{ft_Nationality_Code, 0, "ISR"}, {ft_Passport_Number, 0, kNone}}},
      {"JAM", jam, jamPayload, 0,
       {{ft_Personal_Number, 0, "12345678901234"}, {ft_Surname, 0, "BROWN"}, {ft_Given_Names, 0, "MARCIA"},
        {ft_Address, 0, "12 HOPE ROAD KINGSTON"}}},
      {"JAM_AF", af, "B1234 MARCIA BROWN 12345678901 12/04/85", 0,
       {{ft_Booklet_Number, 0, "B1234"}, {ft_Surname_And_Given_Names, 0, "MARCIA BROWN"},
        {ft_Military_Book_Number, 0, "12345678901"}, {ft_Date_of_Birth, 0, "12/04/85"}}},
      {"JAM_AF: a ten-character date is no date", af, "B1234 MARCIA BROWN 12345678901 12/04/1985", 0,
       {{ft_Date_of_Birth, 0, kNone}, {ft_Booklet_Number, 0, "B1234"}}},
      {"JAM_AF: two blanks shift the pieces", af, "B1234  MARCIA BROWN 12345678901 12/04/85", 0,
       {{ft_Surname_And_Given_Names, 0, kNone}, {ft_Military_Book_Number, 0, kNone}}},
      {"JAM_AF: four words write nothing", af, "B1234 MARCIA BROWN 12345678901", 0, {{ft_Booklet_Number, 0, kNone}}},
      {"JAM_AF: empty", af, "", 1, {}},
      {"JAM_FL", fl, JamaicanRecord(), 0,
       {{ft_Document_Number, 0, "12345678901"}, {ft_Date_of_Expiry, 0, "20300101"},
        {ft_Surname_And_Given_Names, 0, "BROWN MARCIA"}, {ft_RegCert_RegNumber, 0, "REG123456"},
        {ft_Date_of_Birth, 0, "19850412"}, {ft_Sex, 0, "F"}, {ft_Date_of_Issue, 0, "20200101"},
        {ft_Serial_Number, 0, "SER0001"}}},
      {"JAM_VC", vc, "1234567  12/04/19852020      2030", 0,
       {{ft_Document_Number, 0, "1234567"}, {ft_Date_of_Birth, 0, "12/04/1985"}, {ft_Date_of_Issue, 0, "2020"},
        {ft_Date_of_Expiry, 0, "2030"}}},
      {"JOR: MRZ and Arabic name", jor, Td3("JOR") + kArabicName + "|9871234567", 0,
       {{ft_Document_Number, 0, "L898902C3", "*"}, {ft_Surname_And_Given_Names, kArabicJordan, IranianFromWindows1256(kArabicName)}}},
      {"JOR: exactly the MRZ", jor, Td3("JOR"), 0,
       {{ft_Document_Number, 0, "L898902C3", "*"}, {ft_Surname_And_Given_Names, kArabicJordan, kNone}}},
      {"JOR: bar right after the MRZ", jor, Td3("JOR") + "|" + kArabicName + "|", 0,
       {{ft_Surname_And_Given_Names, kArabicJordan, kNone}}},
      {"JOR: short", jor, Td3("JOR").substr(0, 87), 1, {}},
      {"JOR_RID: MRZ names relabelled", rid, Td3("JOR") + kArabicName + "|", 0,
       {{ft_Surname, kArabicJordan, "ERIKSSON", "*"}, {ft_Surname, 0, kNone}, {ft_Sex, kArabicJordan, "F", "*"},
        {ft_Document_Number, 0, "L898902C3", "*"}}},
      {"LBN_Visa: numeric nationality padded", visa, visaPayload, 0,
       {{ft_Visa_Number, 0, "V123456"}, {ft_Date_of_Issue, 0, "01/02/2024"}, {ft_Visa_Valid_From, 0, "01/02/2024"},
        {ft_Visa_Valid_Until, 0, "01/05/2024"}, {ft_Duration_of_Stay, 0, "30"},
        {ft_Address, kArabicLebanon, "BEIRUT"}, {ft_Number_of_Entries, kArabicLebanon, "SINGLE"},
        {ft_Given_Names, 0, "SAMIR"}, {ft_Surname, 0, "HADDAD"}, {ft_Document_Number, 0, "P1234567"},
        {ft_Other_Name, kArabicLebanon, "OTHER"}, {ft_Nationality, kArabicLebanon, "SYRIE"},
        {ft_Nationality_Code_Numeric, 0, "001"}, {ft_Sex, kArabicLebanon, "M"}}},
      {"LBN_Visa: only the code keeps the value", visa, replaceSubstrings(visaPayload, "SYRIE(1)", "(760)"), 0,
       {{ft_Nationality, kArabicLebanon, "(760)"}, {ft_Nationality_Code_Numeric, 0, "760"}}},
      {"LBN_Visa: empty", visa, "", 1, {}},
  });
}

}  // namespace
