// Paraguayan payloads: fixed records, identity-card texts, licence XML and
// the identity card of 2023.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/PRY.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kDonor = 18, kIdCard = 142, kFirstIssue = 446;

// A fixed record of the given length.
std::string PryRecord(size_t length) {
  std::string record = "12345678" "20200101" "20300101" "XXXX" + Pad("ASUNCION", 20) + "19900101" "F" +
                       std::string(36, ' ') + Pad("GONZALEZ", 60) + Pad("MARIA", 60) + Pad("PARAGUAYA", 25);
  return record.substr(0, length);
}

TEST(Pry, FixedWindows) {
  auto pry = std::make_shared<CPRY>();
  RunCases({{"100 characters", pry, PryRecord(100), 0,
             {{kNumber, 0, "12345678"},
              {kIssue, 0, "20200101"},
              {kExpiry, 0, "20300101"},
              {kPlaceOfBirth, 0, "ASUNCION"},
              {kBirth, 0, "19900101"},
              {kSex, 0, "F"},
              {kSurname, 0, "<none>"}}},
            {"212 characters", pry, PryRecord(212), 0, {{kSurname, 0, "GONZALEZ"}, {kGiven, 0, "<none>"}}},
            {"237 characters", pry, PryRecord(237), 0, {{kGiven, 0, "MARIA"}, {kNationality, 0, "<none>"}}},
            {"238 characters", pry, PryRecord(238), 0, {{kNationality, 0, "PARAGUAYA"}}},
            {"empty", pry, "", 0, {}}});
}

// The licence-standard header with an "ID" subfile, then a DCT line.
const std::string kIdText = "@\n\x1e\rANSI 600000030002ID00410278ZP03190008ID\nDCT4567890\nDAQX\r";

TEST(PryId, RecognitionAndNumber) {
  CPRY_ID id;
  EXPECT_EQ(id.check(kIdText), 0);
  EXPECT_EQ(id.check("xNumero_de_Cedula\": \"1\"}"), 0);
  EXPECT_EQ(id.check(kIdText.substr(4)), 1);                       // no header
  std::string version2 = kIdText;
  version2[15] = '0';
  version2[16] = '2';
  EXPECT_EQ(id.check(version2), 1);
  std::string dlSubfile = kIdText;
  dlSubfile.replace(21, 2, "DL");
  EXPECT_EQ(id.check(dlSubfile), 1);
  auto parser = std::make_shared<CPRY_ID>();
  RunCases({{"header and DCT", parser, kIdText, 0, {{kNumber, 0, "4567890"}}},
            {"DCT without the header", parser, "DCT12", 0, {{kNumber, 0, "12"}}},
            {"JSON with a replaced brace", parser, "#\"Numero_de_Cedula\": \"1234567\", \"x\": 1}", 0,
             {{kNumber, 0, "1234567"}}},
            {"JSON that does not parse", parser, "#\"Numero_de_Cedula\": ", 0, {{kNumber, 0, "<none>"}}},
            {"neither", parser, "plain text", 0, {{kNumber, 0, "<none>"}}}});
}

TEST(PryDl, RecognitionAndElements) {
  const std::string xml =
      "<?xml version=\"1.0\"?><Licencia><Nombres>MARIA</Nombres><Cedula>1234567</Cedula><!-- c -->"
      "<FechaNacimiento>1990-01-02T00:00:00</FechaNacimiento><Cedula>7654321</Cedula><Otro>x</Otro>"
      "<FechaSolicitud>2020-05-06 10:00</FechaSolicitud><CodCat>B</CodCat></Licencia>";
  CPRY_DL dl;
  EXPECT_EQ(dl.check(xml), 0);
  EXPECT_EQ(dl.check("<?xml version=\"1.0\"?><a><Cedula>1</Cedula></a>"), 1);
  auto parser = std::make_shared<CPRY_DL>();
  RunCases({{"elements", parser, xml, 0,
             {{kNumber, 0, "1234567"},
              {kBirth, 0, "1990-01-02"},
              {kFirstIssue, 0, "2020-05-06"},
              {kGiven, 15370, "MARIA"},
              {20, 15370, "B"}}},
            {"malformed", parser, "<?xml version=\"1.0\"?><a><FechaNacimiento>1</a>", 0, {{kBirth, 0, "<none>"}}}});
  FieldList list;
  ASSERT_EQ(dl.parse("<?xml version=\"1.0\"?><r><FechaNacimiento>2000-01-01</FechaNacimiento><Cedula>1</Cedula></r>",
                     *list),
            0);
  ASSERT_EQ(list->nFields, 2u);
  EXPECT_EQ(list->pArrayFields[0].FieldType, kNumber);  // byte order of the names
  EXPECT_EQ(list->pArrayFields[1].FieldType, kBirth);
}

std::string Record2023(const std::string& reference) {
  return Pad(reference, 9) + Pad("GONZ\xC1LEZ", 41) + " " + Pad("MAR\xCD" "A", 41) + " " + "01/01/2030" "SI" "01/02/1990" +
         Pad("ASUNCION", 33) + Pad("FEMENINO", 10) + Pad("1234567", 24) + "SO" "PRY" + Pad("PARAGUAYA", 30) +
         "01/01/2020" "A123456789";
}

TEST(PryId2023, FixedWindowsAndReferenceMask) {
  auto parser = std::make_shared<CPRY_ID_2023>();
  RunCases({{"nine-character reference", parser, Record2023("123456789"), 0,
             {{kReference, 0, "123456789", "DDDDDD"},
              {kSurname, 15370, "GONZÁLEZ"},
              {kGiven, 15370, "MARÍA"},
              {kExpiry, 0, "01/01/2030"},
              {kDonor, 15370, "SI"},
              {kBirth, 0, "01/02/1990"},
              {kPlaceOfBirth, 15370, "ASUNCION"},
              {kSex, 15370, "FEMENINO"},
              {kIdCard, 0, "1234567"},
              {kMarital, 15370, "SO"},
              {kNationalityCode, 0, "PRY"},
              {kNationality, 15370, "PARAGUAYA"},
              {kIssue, 0, "01/01/2020"},
              {kNumber, 0, "A123456789"}}},
            {"seven-character reference", parser, Record2023("1234567"), 0, {{kReference, 0, "1234567", ""}}},
            {"51 bytes: the fixed part up to the names", parser, Record2023("123456789").substr(0, 51), 0,
             {{kSurname, 15370, "GONZÁLEZ"}, {kGiven, 15370, "<none>"}}},
            // Shorter than the names' windows: refused without an exception.
            {"50 bytes", parser, Record2023("123456789").substr(0, 50), -1, {}},
            {"one byte", parser, "1", -1, {}},
            {"empty", parser, "", -1, {}}});
}

}  // namespace
