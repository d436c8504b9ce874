// Costa Rican, Cuban and Dominica payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CRI_CUB_DMA.h"
#include "codeconvertor/countries/CountryCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kBirthSurname = 432;
const char* const kLex = "{_@LEX(MAKE_FT5|0|YYMMDD)@}DDDDDDDDDDD";

TEST(CriChildId, QuotedValues) {
  const std::string quoted =
      "\"1\",\"01/02/2030\",\"01/02/2015\",\"JUAN\",\"ANA\",\"MORA\",\"SOTO\",\"LUIS\",\"x\",\"M\",\"SAN JOSE\",\"CALLE 5\"";
  auto parser = std::make_shared<CCRI_CHILD_ID>();
  RunCases({{"quoted, line break", parser, quoted + "\r\n", 0,
             {{kExpiry, 0, "01/02/2030"},
              {kBirth, 0, "01/02/2015"},
              {kFather, 5130, "JUAN"},
              {kMother, 5130, "ANA"},
              {kSurname, 5130, "MORA"},
              {kBirthSurname, 5130, "SOTO"},
              {kGiven, 5130, "LUIS"},
              {kSex, 0, "M"},
              {kPlaceOfBirth, 5130, "SAN JOSE"},
              {kAddress, 5130, "CALLE 5"}}},
            // The empty value and the comma before it are cut.
            {"empty last value", parser, quoted + ",\"\"", 0, {{kAddress, 5130, "CALLE 5"}}},
            {"no quotes", parser, "1,01/02/2030,01/02/2015,JUAN,ANA,MORA,SOTO,LUIS,x,F", 0,
             {{kExpiry, 0, "01/02/2030"}, {kSex, 0, "F"}, {kAddress, 5130, "<none>"}}},
            {"too few pieces", parser, "\"1\",\"2\"", 0, {{kExpiry, 0, "<none>"}}}});
}

std::string Cri2019(size_t size) {
  std::string payload(size, 'A');
  payload[0] = '\0';
  payload[3] = '\x91';
  payload[4] = '7';
  payload[5] = '?';
  payload[10] = '\x01';
  return payload;
}

TEST(CriId2019, WholePayloadAsText) {
  CCRI_ID_2019 cri;
  EXPECT_EQ(cri.check(Cri2019(700)), 0);
  EXPECT_EQ(cri.check(Cri2019(699)), 1);
  EXPECT_EQ(cri.check(Cri2019(701)), 1);
  std::string ascii = Cri2019(700);
  ascii[3] = 'x';
  EXPECT_EQ(cri.check(ascii), 1);
  FieldList list;
  ASSERT_EQ(cri.parseData(Cri2019(700), *list, FieldTable{}), 0);
  ASSERT_EQ(list->nFields, 1u);
  const std::string value = list->pArrayFields[0].Buf_Text;
  EXPECT_EQ(value.size(), 700u);
  EXPECT_EQ(value.substr(0, 6), " AA 7?");
  EXPECT_EQ(value[10], ' ');
  EXPECT_EQ(list->pArrayFields[0].FieldType, kOther);
  EXPECT_STREQ(list->pArrayFields[0].FieldMask, "{TEXT}");
  EXPECT_EQ(cri.parse("", *list), -1);
}

TEST(Cub, Layouts) {
  auto cub = std::make_shared<CCUB>();
  RunCases({{"number at 18", cub, std::string(18, 'x') + "AB12345" "90010112345", 0,
             {{kNumber, 0, "AB12345"}, {kPersonal, 0, "90010112345", kLex}}},
            {"space at 18", cub, std::string(18, 'x') + std::string(13, ' ') + "CD67890" "yyyy" "85123112345", 0,
             {{kNumber, 0, "CD67890"}, {kPersonal, 0, "85123112345", kLex}}},
            {"30 characters with a space at 18", cub, std::string(18, 'x') + std::string(12, ' '), 0,
             {{kNumber, 0, "<none>"}, {kPersonal, 0, "<none>"}}}});
}

std::string CubPdf(size_t size) {
  std::string payload = "90010112345 FMR \xD1";
  payload += std::string(size - payload.size(), 'x');
  return payload;
}

TEST(CubIdPdf, Recognition) {
  CCUB_ID_PDF pdf;
  EXPECT_EQ(pdf.check(CubPdf(100)), 0);
  EXPECT_EQ(pdf.check(CubPdf(144)), 1);
  EXPECT_EQ(pdf.check(CubPdf(531)), 1);
  EXPECT_EQ(pdf.check(CubPdf(99)), 1);
  std::string noHigh = CubPdf(100);
  noHigh[16] = 'N';
  EXPECT_EQ(pdf.check(noHigh), 1);
  std::string letter = CubPdf(100);
  letter[3] = 'A';
  EXPECT_EQ(pdf.check(letter), 1);
  std::string noFmr = CubPdf(100);
  noFmr[12] = 'X';
  EXPECT_EQ(pdf.check(noFmr), 1);
  std::string blanks = CubPdf(200);
  blanks.replace(20, 101, std::string(101, ' '));
  EXPECT_EQ(pdf.check(blanks), 1);
  auto parser = std::make_shared<CCUB_ID_PDF>();
  RunCases({{"number", parser, CubPdf(100), 0, {{kPersonal, 0, "90010112345"}}},
            {"eleven characters", parser, "90010112345", 0, {{kPersonal, 0, "<none>"}}}});
}

TEST(CubIdQr, Labels) {
  CCUB_ID_QR qr;
  EXPECT_EQ(qr.check("N:ANA A:PEREZ CI:90010112345 FV:AB123"), 0);
  EXPECT_EQ(qr.check("N:ANA A:PEREZ"), 1);
  auto parser = std::make_shared<CCUB_ID_QR>();
  RunCases({{"labels", parser, "N:ANA MARIA A:PEREZ LOPEZ CI:90010112345 FV:AB123", 0,
             {{kGiven, 0, "ANA MARIA"}, {kSurname, 0, "PEREZ LOPEZ"}, {kPersonal, 0, "90010112345"}, {kNumber, 0, "AB123"}}},
            {"empty", parser, "", -1, {}}});
}

TEST(Dma, LabelsAndDigitChecks) {
  const std::string header("#\x01\\\x01\x05", 5);
  CDMA dma;
  EXPECT_EQ(dma.check(header + "LNDOE\\"), 0);
  EXPECT_EQ(dma.check(header.substr(0, 4) + "TCD..."), 1);  // TCD at index 4
  EXPECT_EQ(dma.check("x" + header), 1);
  auto parser = std::make_shared<CDMA>();
  RunCases({{"labels from the start", parser, header + "FNJOHN\\LNDOE\\PND1234567\\ED20300101\\ID123-456\\", 0,
             {{kSurname, 0, "DOE"},
              {kGiven, 0, "JOHN"},
              {kNumber, 0, "D1234567"},
              {kExpiry, 0, "20300101"},
              {kPersonal, 0, "123-456"}}},
            {"given names with a digit removed", parser, header + "LNDOE\\FNJOHN2\\", 0,
             {{kSurname, 0, "DOE"}, {kGiven, 0, "<none>"}}}});
}

}  // namespace
