#include <string>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/vocabulary.h"

namespace {

using namespace qztest;

class FormatDescriptions : public ::testing::Test {
 protected:
  void TearDown() override { FreeMRZDescriptions(); }
  bool Load(const std::string& text) {
    ini_ = std::make_unique<IniFixture>(text);
    return LoadMRZDescriptionsFrom(ini_->path());
  }
  std::unique_ptr<IniFixture> ini_;
};

TEST_F(FormatDescriptions, ShippedTableLoadsTheIcaoFormatsReadOnly) {
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
  ASSERT_EQ(ListMRZDescriptions.size(), 5u);
  const struct {
    const char* name;
    int32_t type_id;
    bool read_only;
    int32_t lines;
    int32_t chars;
  } expected[] = {{"ID1_ICAO", 0, true, 3, 30},
                  {"ID2_ICAO", 1, true, 2, 36},
                  {"ID3_ICAO", 2, true, 2, 44},
                  {"ID3_ICAO_VISA", 2, false, 2, 44},
                  {"ID2_ICAO_VISA", 1, false, 2, 36}};
  for (size_t i = 0; i < 5; ++i) {
    const TMRZ_Options& f = *ListMRZDescriptions[i].format;
    EXPECT_EQ(f.MRZ_Name, expected[i].name);
    EXPECT_EQ(f.MRZ_TypeID, expected[i].type_id) << f.MRZ_Name;
    EXPECT_EQ(f.ReadOnly, expected[i].read_only) << f.MRZ_Name;
    EXPECT_EQ(f.StringCount, expected[i].lines) << f.MRZ_Name;
    EXPECT_EQ(f.CountSimbolsInString, expected[i].chars) << f.MRZ_Name;
    EXPECT_EQ(f.ListCodeCountriesAndDocuments != nullptr, !expected[i].read_only) << f.MRZ_Name;
  }
  // Check-digit links: each data field names its check digit; the check
  // digits stand after their fields and so keep -1.
  TMRZ_Options& td3 = *FormatNamed("ID3_ICAO");
  for (const auto& [data, check] : {std::pair{2, 40}, std::pair{5, 41}, std::pair{3, 42}, std::pair{7, 43}}) {
    const TField_Options* d = td3.Get_Field_OptionsByFieldType(data);
    ASSERT_NE(d, nullptr);
    ASSERT_GE(d->IndxCheckDigitField, 0);
    EXPECT_EQ(td3.ListFields[static_cast<size_t>(d->IndxCheckDigitField)].field->TypeField, check);
    EXPECT_EQ(td3.Get_Field_OptionsByFieldType(check)->IndxCheckDigitField, -1);
  }
  const TField_Options* final_check = td3.Get_Field_OptionsByFieldType(ft_FinalChecksum);
  ASSERT_NE(final_check, nullptr);
  EXPECT_EQ(final_check->CheckDigitStr, 2);
  EXPECT_EQ(final_check->CheckDigitPos, 44);
  EXPECT_EQ(final_check->Str2, "1,10;14,7;22,22");
  EXPECT_TRUE(IsKnownCountry("UTO"));
  EXPECT_TRUE(IsKnownCountry("D<<"));
  EXPECT_TRUE(IsKnownCountry("xxa"));
  EXPECT_FALSE(IsKnownCountry("QQQ"));
  EXPECT_TRUE(FiltrInvalidStateCodes);
}

const char* kSmallFormat = R"([LIST_MRZ_NAMES]
F1=7
F2=abc
Missing=3
[COUNTRIES]
RUS=Russia
[DOCUMENTS]
USE_THIS_CODES=1
PN=National passport
[F1]
TYPE_MRZ=id-3
STR_1=CCCCCCCCCC
LIST_FIELDS=Document Number Checksum;document number;Personal Number;Personal Number Checksum;Bad Field;Too Many;Fixed;Nothing
LIST_GENERATED_FIELDS=G1;G2
LIST_CODES_COUNTRIES_DOCUMENTS=RUS=P,PN;;UTO=;ANY=V
[F1 Document Number Checksum]
StringInit=Str 2{K28}Str 2{1,9}
[F1 document number]
StringInit=Str 2{1,9}
67=ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
[F1 Personal Number]
StringInit=Str 1{6,39}
[F1 Personal Number Checksum]
StringInit=Str 1{K45}Str 1{6,39}
Unestimated=1
[F1 Bad Field]
StringInit=Str 1{6,0}
[F1 Too Many]
StringInit=Str 1{1,1;2,1;3,1;4,1;5,1}
[F1 Fixed]
StringInit=Str 1{1,2}
FixedData=
[F1 Nothing]
StringInit=Str 1{1,2}
IsGenerated=1
[F1 G1]
IsName=Personal Number
StringInit=Str 1{6,39}
[F1 G2]
IsName=Date of Birth
StringInit=Str 2{14,6}
[F2]
TYPE_MRZ=ID-1
STR_1=CCCCC
STR_2=CCCCC
MRZ_CHARS=30
)";

TEST_F(FormatDescriptions, KeysAndTheirDefaults) {
  ASSERT_TRUE(Load(kSmallFormat));
  ASSERT_EQ(ListMRZDescriptions.size(), 2u);  // "Missing" has no section
  TMRZ_Options& f1 = *FormatNamed("F1");
  EXPECT_EQ(f1.diDocType, 7);
  EXPECT_EQ(FormatNamed("F2")->diDocType, 11);  // not a number
  EXPECT_EQ(f1.MRZ_TypeID, 3);                  // lower case
  EXPECT_EQ(f1.CountSimbolsInString, 10);       // length of STR_1
  EXPECT_EQ(f1.StringCount, 1);
  EXPECT_EQ(FormatNamed("F2")->CountSimbolsInString, 30);
  EXPECT_EQ(FormatNamed("F2")->StringCount, 2);
  EXPECT_FALSE(f1.ReadOnly);
  EXPECT_TRUE(UseThisDocumentCodes);
  EXPECT_EQ(IndexOfName(ListCodesOfDocuments, "PN"), 1);  // the key's own line comes first

  // Bad Field (zero length), Too Many (five parts in a line) and Nothing
  // (generated) are gone.
  ASSERT_EQ(f1.ListFields.size(), 5u);
  EXPECT_EQ(f1.ListFields[1].field->TypeField, ft_Document_Number);  // case ignored
  EXPECT_EQ(f1.ListFields[1].field->NameField, "document number");
  EXPECT_EQ(f1.ListFields[4].name, "Fixed");
  EXPECT_EQ(f1.ListFields[4].field->TypeField, ft_Other);
  EXPECT_TRUE(f1.ListFields[4].field->FixedData);
  EXPECT_EQ(f1.ListFields[4].field->StrFixData, "");
  EXPECT_FALSE(f1.ListFields[1].field->FixedData);
  EXPECT_EQ(f1.ListFields[1].field->AlphabetText(0).size(), 256u);
  EXPECT_EQ(f1.ListFields[1].field->MaskField, "AnsiString");

  // The check digit before its field keeps the link; the one after does not.
  EXPECT_EQ(f1.ListFields[0].field->IndxCheckDigitField, 1);
  EXPECT_EQ(f1.ListFields[1].field->IndxCheckDigitField, 0);
  EXPECT_EQ(f1.ListFields[2].field->IndxCheckDigitField, 3);
  EXPECT_EQ(f1.ListFields[3].field->IndxCheckDigitField, -1);

  // Code list: RUS with two documents, ANY with one; UTO without documents
  // is dropped.
  ASSERT_NE(f1.ListCodeCountriesAndDocuments, nullptr);
  ASSERT_EQ(f1.ListCodeCountriesAndDocuments->size(), 2u);
  EXPECT_EQ((*f1.ListCodeCountriesAndDocuments)[0].country, "RUS");
  EXPECT_EQ((*f1.ListCodeCountriesAndDocuments)[0].documents, (std::vector<std::string>{"P", "PN"}));
  EXPECT_TRUE(f1.CodeCountryIsANY);

  // Generated fields: G1 repeats the personal number, whose check digit
  // has Unestimated 1, so it stays; G2 has no field to lean on.
  ASSERT_EQ(f1.ListGeneratedFields.size(), 2u);
  EXPECT_EQ(f1.ListGeneratedFields[0].field->TypeField, ft_Personal_Number);
  EXPECT_EQ(f1.ListGeneratedFields[0].field->Unestimated, 0u);
  EXPECT_EQ(f1.ListGeneratedFields[1].field->TypeField, ft_Date_of_Birth);
  EXPECT_EQ(f1.ListGeneratedFields[1].field->Unestimated, 0u);
}

TEST_F(FormatDescriptions, GeneratedFieldConfirmedByACodeField) {
  ASSERT_TRUE(Load(R"([LIST_MRZ_NAMES]
F=1
[F]
TYPE_MRZ=ID-3
STR_1=CCCCC
LIST_FIELDS=Issuing State Code
LIST_GENERATED_FIELDS=A;B;C
[F Issuing State Code]
StringInit=Str 1{3,3}
[F A]
IsName=Nationality Code
StringInit=Str 1{3,3}
[F B]
IsName=Nationality Code
StringInit=Str 1{3,3}
Unestimated=1
[F C]
IsName=Nationality Code
StringInit=Str 1{3,3}
)"));
  const TMRZ_Options& f = *ListMRZDescriptions[0].format;
  ASSERT_EQ(f.ListGeneratedFields.size(), 3u);
  EXPECT_EQ(f.ListGeneratedFields[0].field->Unestimated, 2u);  // the same place as a code field
  EXPECT_EQ(f.ListGeneratedFields[1].field->Unestimated, 1u);
  EXPECT_EQ(f.ListGeneratedFields[2].field->Unestimated, 0u);  // the walk stopped at B
}

TEST_F(FormatDescriptions, ReadOnlyFormatsNeverReadTheirCodeList) {
  ASSERT_TRUE(Load("[LIST_MRZ_NAMES]\nID3_ICAO=3\n[ID3_ICAO]\nTYPE_MRZ=ID-3\nLIST_CODES_COUNTRIES_DOCUMENTS=RUS=P\n"));
  EXPECT_TRUE(ListMRZDescriptions[0].format->ReadOnly);
  EXPECT_EQ(ListMRZDescriptions[0].format->ListCodeCountriesAndDocuments, nullptr);
  EXPECT_EQ(ListMRZDescriptions[0].format->MRZ_TypeID, 2);
}

TEST_F(FormatDescriptions, TooManyFieldRecordsInALineRefuseTheFormat) {
  std::string text = "[LIST_MRZ_NAMES]\nBig=1\nSmall=2\n[Big]\nTYPE_MRZ=ID-3\nLIST_FIELDS=";
  for (int i = 0; i < 13; ++i) text += "F" + std::to_string(i) + ";";
  text += "\n";
  for (int i = 0; i < 13; ++i) text += "[Big F" + std::to_string(i) + "]\nStringInit=Str 1{" + std::to_string(i + 1) + ",1}\n";
  text += "[Small]\nTYPE_MRZ=ID-3\n";
  ASSERT_TRUE(Load(text));
  ASSERT_EQ(ListMRZDescriptions.size(), 1u);
  EXPECT_EQ(ListMRZDescriptions[0].name, "Small");
}

TEST_F(FormatDescriptions, FieldSectionsOfAFormatNamedWithANonAsciiLetter) {
  // The file is UTF-8: a format's field sections are found under its name
  // as written there, whatever its 8-bit form.
  ASSERT_TRUE(Load("[LIST_MRZ_NAMES]\nID3_Pass_\xC3\x96STERREICH=3\n[ID3_Pass_\xC3\x96STERREICH]\nTYPE_MRZ=ID-3\n"
                   "LIST_FIELDS=Document Number\nLIST_GENERATED_FIELDS=G\n"
                   "[ID3_Pass_\xC3\x96STERREICH Document Number]\nStringInit=Str 2{1,9}\nMaskField=sssssssss\n"
                   "[ID3_Pass_\xC3\x96STERREICH G]\nIsName=Optional Data\nStringInit=Str 2{29,14}\n"));
  ASSERT_EQ(ListMRZDescriptions.size(), 1u);
  const TMRZ_Options& f = *ListMRZDescriptions[0].format;
  EXPECT_EQ(f.MRZ_Name, "ID3_Pass_\xD6STERREICH");  // 8-bit text of the module
  ASSERT_EQ(f.ListFields.size(), 1u);
  EXPECT_EQ(f.ListFields[0].field->Str2, "1,9");
  EXPECT_EQ(f.ListFields[0].field->MaskField, "sssssssss");
  ASSERT_EQ(f.ListGeneratedFields.size(), 1u);
  EXPECT_EQ(f.ListGeneratedFields[0].field->TypeField, ft_Optional_Data);
  EXPECT_EQ(f.ListGeneratedFields[0].field->Str2, "29,14");
}

TEST_F(FormatDescriptions, FailedLoads) {
  EXPECT_FALSE(LoadMRZDescriptionsFrom("/nonexistent/quorzel.ini"));
  EXPECT_FALSE(MRZDescriptionsLoaded());
  EXPECT_FALSE(Load("[COUNTRIES]\nRUS=Russia\n[LIST_MRZ_NAMES]\n"));
  EXPECT_EQ(ListNamesOfCountries.size(), 1u);  // the lists read before stay
  FreeMRZDescriptions();
  EXPECT_TRUE(ListNamesOfCountries.empty());
  EXPECT_FALSE(MRZDescriptionsLoaded());
}

TEST(PositionDescriptions, Grammar) {
  TField_Options f;
  ASSERT_TRUE(f.InitParametres("Optional Data", "Str 1{6,39}"));
  EXPECT_EQ(f.CountPartsInStr[0], 1);
  EXPECT_EQ(f.PartsInStr[0][0].begin, 6);
  EXPECT_EQ(f.PartsInStr[0][0].length, 39);
  EXPECT_EQ(f.Str1, "6,39");
  EXPECT_FALSE(f.CheckDigit);

  TField_Options c;
  ASSERT_TRUE(c.InitParametres("Date of Birth Checksum", "Str 2{K28}Str 2{14,6}Str 1{1,2;4,3}"));
  EXPECT_TRUE(c.CheckDigit);
  EXPECT_EQ(c.CheckDigitStr, 2);
  EXPECT_EQ(c.CheckDigitPos, 28);
  EXPECT_EQ(c.Str2, "14,6");
  EXPECT_EQ(c.Str1, "1,2;4,3");
  EXPECT_EQ(c.TypeField, 41);

  TField_Options g;
  EXPECT_TRUE(g.InitParametres("Nonsense", ""));
  EXPECT_EQ(g.TypeField, ft_Other);
  EXPECT_EQ(g.PartsCount(), 0);

  for (const char* bad : {"Str 2{K0}Str 2{1,9}", "Str 2{K256}Str 2{1,9}", "Str 4{K5}Str 2{1,9}", "Str 4{1,9}",
                          "Str 1{6}", "Str 1{6,0}", "Str 1{0,3}", "Str 1{1,1;2,1;3,1;4,1;5,1}", "Str 1{1,2"}) {
    TField_Options b;
    EXPECT_FALSE(b.InitParametres("Document Number", bad)) << bad;
  }
  TField_Options four;
  EXPECT_TRUE(four.InitParametres("Document Number", "Str 1{1,1;2,1;3,1;4,1}"));
  EXPECT_EQ(four.CountPartsInStr[0], 4);
}

}  // namespace
