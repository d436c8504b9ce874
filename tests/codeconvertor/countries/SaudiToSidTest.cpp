// Saudi, Sudanese and Senegalese payloads and the binary SID block.
#include <gtest/gtest.h>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/SaudiToSid.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

// The settings published in SetUp and the visa addresses in both tests are built from this one
// constant, so the host the parser is configured with always matches the host in the payloads.
const std::string kVisaHost = "visa.test.invalid";

// Swaps the published settings for the length of one test. The visa rows depend on this, because
// their host is supplied through the settings and not through the payload alone.
class SaudiToSid : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current settings have to be fetched before the new ones are published, or TearDown would
    // have nothing to put back.
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    // The raw string stops just after the opening quote of the host value. The ordinary literal at
    // the end supplies the closing quote and both closing braces, so the pieces form valid JSON
    // only when joined.
    settings->Parse(R"({"Main": {"Standards": ""}, "ParserSettings": {"SAU_Visa.Host": ")" + kVisaHost + "\"}}");
    // Parsing comes first, so whoever reads the published object finds the host already in it.
    PublishCodeConvertorSettings(settings);
  }
  // Without this step, later tests in the same process would run with the test host.
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  // Holding the shared pointer keeps the earlier settings alive while the test's own are
  // published.
  std::shared_ptr<const CodeConvertorSettings> saved;
};

// The SID holder block: 120 bytes of fixed-width texts (NUL padded),
// big-endian 16-bit numbers and 32-bit second counts.
struct SidHolder {
  // 512 is 0x0200 and is written as the bytes 02 00. Read in the wrong byte order it would come
  // out as 2, so the expected "512" also checks the order.
  uint16_t state = 512;
  // Nine characters fill the field exactly and leave no NUL after them; the 14 characters of the
  // personal number below do the same. Both values must therefore end at the field width and not
  // at a terminator.
  std::string number = "SID123456";
  std::string personal = "PN000111222333";
  uint32_t expiry = 1262304000;  // 01/01/2010
  std::string surname = "DOE";
  std::string given = "JANE";
  // Zero is reported here as "0", whereas a state of 0 gives no field at all. The two 16-bit
  // numbers follow different rules.
  uint16_t nationality = 0;
  std::string placeOfBirth = "PORT";
  uint32_t birth = 631152000;  // 01/01/1990
  std::string sex = "F";
  // Read as a signed 32-bit number this is -1. Zero still counts as a date: the row with an expiry
  // of 0 expects 01/01/1970.
  uint32_t issue = 0xFFFFFFFF;  // negative: no date
  std::string placeOfIssue = "HARBOUR OFFICE";

  // The order of the calls is the layout. The widths 2+9+14+4+20+20+2+20+4+1+4+20 add up to 120,
  // which puts the surname at offset 29 and the birth date at 91. Moving or resizing one call
  // shifts everything after it.
  std::string Block() const {
    std::string b;
    const auto number16 = [&](uint16_t v) { b += static_cast<char>(v >> 8), b += static_cast<char>(v & 0xFF); };
    const auto number32 = [&](uint32_t v) {
      // The counter has to be signed, since the loop ends when it reaches -8. For 1262304000,
      // which is 0x4B3D3B00, the bytes come out as 4B 3D 3B 00.
      for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
    };
    const auto text = [&](const std::string& t, size_t width) {
      std::string padded = t;
      // resize pads a short text with NULs and also cuts a long one, so the block stays 120 bytes
      // whatever a test puts into the texts.
      padded.resize(width, '\0');
      b += padded;
    };
    number16(state);
    text(number, 9);
    text(personal, 14);
    number32(expiry);
    text(surname, 20);
    text(given, 20);
    number16(nationality);
    text(placeOfBirth, 20);
    number32(birth);
    text(sex, 1);
    number32(issue);
    text(placeOfIssue, 20);
    return b;
  }
};

// The length is given because the eleventh byte is NUL. Built from the bare literal, the string
// would stop after ten bytes.
const std::string kSidHeader("\xAA\xBB\xCC\xDD\x01\x04\x03\x02\x01\x01\x00\x10", 12);

// Each call starts from a fresh default holder and changes only what the row is about. A plain
// function pointer is enough because the lambdas passed in capture nothing.
SidHolder WithChange(void (*change)(SidHolder&)) {
  SidHolder h;
  change(h);
  return h;
}

// The labels are matched text, so "Place Of Birh" stays letter for letter: the first row reads
// RIYADH through it. The last line has no line break, so JEDDAH must be read up to the end of the
// payload.
const std::string kSaudiPassport =
    "Kingdom Of Saudi Arabia\r\nMinistry Of Foreign Affairs\r\nEPassport\r\nPassport Type: P\r\n"
    "Passport Number:A1234567\r\nDate Of Birth:01/01/1980\r\nSex:M\r\nPlace Of Birh:RIYADH\r\n"
    "Date Of Issue:01/01/2020\r\nDate Of Expiry:01/01/2030\r\nIssued In:JEDDAH";

TEST_F(SaudiToSid, Cases) {
  CSAU_P sauP;
  CSAU_Visa visa;
  CSAU_DRC drc;
  CSDN_DL sdn;
  CSEN sen;
  CSID sid;
  // The "&" behind the passport number matters. With NatIso following, P1234567 is read; in the
  // row where the address ends at the passport, the URL is still reported but the passport field
  // is not.
  const std::string visaAddress = "https://" + kVisaHost + "/Home/Visa?AppNo=AP778899&Passport=P1234567&NatIso=PAK";
  const std::string drcJson = R"(HC1:{"hid": "h", "cnt": {"pid": "2123456789"}, "typ": "R", "exp": "2026-01-01", "iat": "2024-01-01"})";
  // The record is 92 blanks with values written over them. The last value takes offsets 84 to 91,
  // so it ends on the final byte.
  std::string senegal(92, ' ');
  // Each count equals the length of the new text, so the record never changes size and the later
  // offsets stay valid.
  senegal.replace(0, 13, "1234567890123");
  senegal.replace(20, 4, "DIOP");
  senegal.replace(52, 5, "AWA F");
  senegal.replace(84, 8, "01011990");
  // Success does not imply fields: state 10001 returns 0 and yields neither state nor number, and
  // a four-character number ends the reading after the state. The SID block is read both on its
  // own and behind a header with seven extra bytes, so its start cannot be a fixed offset. For
  // SAU_P, labels are found going forward: a "Sex" line ahead of the birth date is lost, while the
  // issue date after it is read.
  RunCases({
      {"SAU_P", &sauP, kSaudiPassport, 0,
       {{ft_Document_Number, 0, "A1234567"}, {ft_Date_of_Birth, 0, "01/01/1980"}, {ft_Sex, 0, "M"},
        {ft_Place_of_Birth, 0, "RIYADH"}, {ft_Date_of_Issue, 0, "01/01/2020"}, {ft_Date_of_Expiry, 0, "01/01/2030"},
        {ft_Authority, 0, "JEDDAH"}}},
      {"SAU_P, space before the colon", &sauP, "Passport Number :B7654321\r\nDate Of Birth:02/02/1982\r\n", 0,
       {{ft_Document_Number, 0, "B7654321"}, {ft_Date_of_Birth, 0, "02/02/1982"}}},
      {"SAU_P, a label too early is lost", &sauP, "Sex:F\r\nDate Of Birth:02/02/1982\r\nDate Of Issue:03/03/2020\r\n",
       0, {{ft_Date_of_Birth, 0, "02/02/1982"}, {ft_Sex, 0, "<none>"}, {ft_Date_of_Issue, 0, "03/03/2020"}}},
      {"SAU_P, empty", &sauP, "", 51532, {}},
      {"SAU_Visa", &visa, visaAddress, 0,
       {{ft_URL, 0, visaAddress}, {ft_ApplicationNumber, 0, "AP778899"}, {ft_Passport_Number, 0, "P1234567"},
        {ft_Nationality_Code, 0, "PAK"}}},
      {"SAU_Visa, no \"&\" after the passport", &visa, "https://" + kVisaHost + "/Home/Visa?AppNo=AP1&Passport=P1", 0,
       {{ft_URL, 0, "https://" + kVisaHost + "/Home/Visa?AppNo=AP1&Passport=P1"}, {ft_Passport_Number, 0, "<none>"}}},
      {"SAU_Visa, empty", &visa, "", 51532, {}},
      {"SAU_DRC, text before the brace ignored", &drc, drcJson, 0,
       {{ft_Personal_Number, 0, "2123456789"}, {ft_Resident_Until, 0, "2026-01-01"},
        {ft_Resident_From, 0, "2024-01-01"}}},
      {"SAU_DRC forced without typ", &drc, R"({"hid": "h", "cnt": {"pid": "21"}, "exp": "2026", "iat": "2024"})", 0,
       {{ft_Personal_Number, 0, "21"}, {ft_Resident_Until, 0, "2026"}, {ft_Resident_From, 0, "2024"}}},
      {"SAU_DRC, no object", &drc, "no brace", 51532, {}},
      {"SAU_DRC, not JSON: a member after a missing comma", &drc,
       R"({"hid": "h", "cnt": {"pid": "21"}, "exp": "2026" "iat": "2024"})", 51532, {{ft_Personal_Number, 0, "<none>"}}},
      {"SAU_DRC, empty", &drc, "", 51532, {}},
      {"SDN_DL, two name pieces", &sdn, "x\nSUDANESE\nDRIVER\nB\nSD12345\n01/01/2028\ny\nMOHAMED\nAHMED ALI\nREF9",
       0,
       {{ft_Nationality, 0, "SUDANESE"}, {ft_Profession, 0, "DRIVER"}, {ft_DL_Class, 0, "B"},
        {ft_Document_Number, 0, "SD12345"}, {ft_Date_of_Expiry, 0, "01/01/2028"},
        {ft_Surname_And_Given_Names, 0, "MOHAMED AHMED ALI"}, {ft_Reference_Number, 0, "REF9"}}},
      {"SDN_DL, empty", &sdn, "", 0, {}},
      {"SEN", &sen, senegal, 0,
       {{ft_Document_Number, 0, "1234567890123"}, {ft_Surname, 0, "DIOP"}, {ft_Given_Names, 0, "AWA F"},
        {ft_Date_of_Birth, 0, "01011990"}}},
      {"SID, every field", &sid, kSidHeader + "PADDING" + SidHolder().Block(), 0,
       {{ft_Issuing_State_Code_Numeric, 0, "512"}, {ft_Document_Number, 0, "SID123456"},
        {ft_Personal_Number, 0, "PN000111222333"}, {ft_Date_of_Expiry, 0, "01/01/2010"}, {ft_Surname, 0, "DOE"},
        {ft_Given_Names, 0, "JANE"}, {ft_Nationality_Code_Numeric, 0, "0"}, {ft_Place_of_Birth, 0, "PORT"},
        {ft_Date_of_Birth, 0, "01/01/1990"}, {ft_Sex, 0, "F"}, {ft_Date_of_Issue, 0, "<none>"},
        {ft_Place_of_Issue, 0, "HARBOUR OFFICE"}}},
      {"SID, 119 bytes", &sid, SidHolder().Block().substr(1), 51532, {}},
      {"SID, state 0 gives no state field", &sid, WithChange([](SidHolder& h) { h.state = 0; }).Block(), 0,
       {{ft_Issuing_State_Code_Numeric, 0, "<none>"}, {ft_Document_Number, 0, "SID123456"}}},
      {"SID, state 10001 ends at once", &sid, WithChange([](SidHolder& h) { h.state = 10001; }).Block(), 0,
       {{ft_Issuing_State_Code_Numeric, 0, "<none>"}, {ft_Document_Number, 0, "<none>"}}},
      {"SID, four-character number ends after the state", &sid,
       WithChange([](SidHolder& h) { h.number = "AB12"; }).Block(), 0,
       {{ft_Issuing_State_Code_Numeric, 0, "512"}, {ft_Document_Number, 0, "<none>"},
        {ft_Surname, 0, "<none>"}}},
      {"SID, expiry of 0 seconds", &sid, WithChange([](SidHolder& h) { h.expiry = 0; }).Block(), 0,
       {{ft_Date_of_Expiry, 0, "01/01/1970"}}},
  });
}

// Here 0 means recognised and 1 means refused. Recognition is stricter than parsing: the visa
// address without NatIso and the residence object without "typ" are both refused here, yet Cases
// parses such payloads with code 0.
TEST_F(SaudiToSid, Recognition) {
  CSAU_P sauP;
  CSAU_Visa visa;
  CSAU_DRC drc;
  CSID sid;
  EXPECT_EQ(sauP.check(kSaudiPassport), 0);
  // The constant is copied before the edit. The nine characters of "EPassport" give way to
  // "Passport", and that one letter is enough for a refusal.
  EXPECT_EQ(sauP.check(std::string(kSaudiPassport).replace(kSaudiPassport.find("EPassport"), 9, "Passport")), 1);
  // The heading must stand at the very start, so even a leading line break is refused.
  EXPECT_EQ(sauP.check("\r\n" + kSaudiPassport), 1);
  EXPECT_EQ(visa.check("https://" + kVisaHost + "/Home/V?AppNo=1&Passport=2&NatIso=3"), 0);
  EXPECT_EQ(visa.check("https://" + kVisaHost + "/Home/V?AppNo=1&Passport=2"), 1);
  EXPECT_EQ(visa.check("https://" + kVisaHost + "/Other/V?AppNo=1&Passport=2&NatIso=3"), 1);
  EXPECT_EQ(visa.check("http://" + kVisaHost + "/Home/V?AppNo=1&Passport=2&NatIso=3"), 1);
  // All values are numbers here, so recognition rests on the member names and their nesting and
  // not on the value types. The stray "x" before the brace does no harm.
  EXPECT_EQ(drc.check(R"(x{"hid": 1, "cnt": {"pid": 2}, "typ": 3, "exp": 4, "iat": 5})"), 0);
  EXPECT_EQ(drc.check(R"({"hid": 1, "cnt": {"pid": 2}, "exp": 4, "iat": 5})"), 1);
  // "cnt" is present but holds "id" in place of "pid", which shows that the nested member is
  // required too.
  EXPECT_EQ(drc.check(R"({"hid": 1, "cnt": {"id": 2}, "typ": 3, "exp": 4, "iat": 5})"), 1);
  EXPECT_EQ(drc.check(""), 1);
  EXPECT_EQ(sid.check(kSidHeader + SidHolder().Block()), 0);
  EXPECT_EQ(sid.check(kSidHeader.substr(0, 11)), 1);
  std::string changed = kSidHeader;
  // Index 6 holds 0x03. The altered text is the 12 header bytes alone, with no holder block behind
  // them.
  changed[6] = '\x05';
  EXPECT_EQ(sid.check(changed), 1);
}

}  // namespace
