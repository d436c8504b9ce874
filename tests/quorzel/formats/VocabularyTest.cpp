#include <string>

#include <gtest/gtest.h>

#include "quorzel/formats/vocabulary.h"

namespace {

using namespace quorzel;

TEST(FieldTypeVocabulary, NamesAndNumbersOfCodes) {
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {{50, "ft_Other"}, {51, "ft_MRZ_Strings"}, {703, "ft_Jurisdiction_Specific_Data"}, {63, "63"},
               {459, "459"},     {704, "704"},             {-1, "-1"},                             {0, "ft_Document_Class_Code"},
               {652, "ft_DLClassCode_RM_Notes "}};
  for (const auto& c : cases) EXPECT_EQ(FieldTypeName(c.code), c.name) << c.code;
}

TEST(FieldTypeVocabulary, DisplayNames) {
  EXPECT_EQ(Get_FieldName_ByFieldType(25), "Surname & Given Names");
  EXPECT_EQ(Get_FieldName_ByFieldType(84), "Final Checkdigit");
  EXPECT_EQ(Get_FieldName_ByFieldType(464), "MRZ Strings ICAO for RFID");
  EXPECT_EQ(Get_FieldName_ByFieldType(2), "Document Number");
  EXPECT_EQ(Get_FieldName_ByFieldType(44), "FinalChecksum");
  EXPECT_EQ(Get_FieldName_ByFieldType(300), "300");
}

TEST(FieldTypeVocabulary, Classes) {
  EXPECT_TRUE(IsNumberFieldType(321));
  EXPECT_TRUE(IsNumberFieldType(459));
  EXPECT_FALSE(IsNumberFieldType(1));
  EXPECT_TRUE(IsDateFieldType(601));
  EXPECT_EQ(DateFieldKind(601), 0);
  EXPECT_EQ(DateFieldKind(604), 4);
  EXPECT_EQ(DateFieldKind(3), 2);
  EXPECT_EQ(DateFieldKind(5), 3);
  EXPECT_FALSE(IsDateFieldType(105));
  EXPECT_TRUE(FieldTypeIsCheckDigit(40));
  EXPECT_TRUE(FieldTypeIsCheckDigit(84));
  EXPECT_FALSE(FieldTypeIsCheckDigit(2));
  EXPECT_TRUE(FieldTypeIsCodeOrDate(26));
  EXPECT_TRUE(FieldTypeIsCodeOrDate(3));
  EXPECT_FALSE(FieldTypeIsCodeOrDate(2));
  int dates = 0, numbers = 0;
  for (int32_t c = -5; c < 1100; ++c) dates += IsDateFieldType(c), numbers += IsNumberFieldType(c);
  EXPECT_EQ(dates, 164);
  EXPECT_EQ(numbers, 149);
  for (int32_t c = 0; c < 1100; ++c) {
    if (DateFieldKind(c) != 0) {
      EXPECT_TRUE(IsDateFieldType(c)) << c;
    }
  }
}

TEST(FieldTypeVocabulary, AnsiCodePages) {
  EXPECT_EQ(AnsiCodePageOfLanguage(1079), 1259);  // a locale without an ANSI code page
  EXPECT_EQ(AnsiCodePageOfLanguage(1087), 1251);
  EXPECT_EQ(AnsiCodePageOfLanguage(1049), 1251);
  EXPECT_EQ(AnsiCodePageOfLanguage(2052), 936);
  EXPECT_EQ(AnsiCodePageOfLanguage(1033), 1252);
  EXPECT_EQ(AnsiCodePageOfLanguage(1032), 1253);
  EXPECT_EQ(AnsiCodePageOfLanguage(0x0c1a), 1251);
  EXPECT_EQ(AnsiCodePageOfLanguage(0x7ABC), 1252);  // unknown
  EXPECT_EQ(AnsiCodePageOfLanguage(0), 1252);
}

TEST(LightTable, DuplicatesAndEnd) {
  const TLight* t = LightTable();
  int named = 0;
  while (t[named].idx != -1) ++named;
  EXPECT_EQ(named, 30);
  EXPECT_STREQ(t[2].name, "WHITE");
  EXPECT_EQ(t[2].idx, 6);
  EXPECT_STREQ(t[17].name, "WHITE");
  EXPECT_EQ(t[17].idx, 0x800000);
  EXPECT_STREQ(t[19].name, "AXIAL_WHITE");
  EXPECT_EQ(t[19].idx, 512);
  EXPECT_EQ(t[29].idx, 0x40000018);
  EXPECT_EQ(t[31].idx, 0);
  EXPECT_STREQ(t[30].name, "");
}

}  // namespace
