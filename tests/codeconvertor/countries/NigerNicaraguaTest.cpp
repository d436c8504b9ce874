// Niger and Nicaraguan payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/NigerNicaragua.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

constexpr uint32_t kSpanishNicaragua = 19466;

// Every byte followed by a NUL.
std::string Wide(const std::string& text) {
  std::string s;
  for (char c : text) s += std::string(1, c) + '\0';
  return s;
}

const std::string kNicaraguanCard = Placed(156, {{0, std::string("\x00\x01\x00\x00", 4)}, {6, "001234567"},
                                                 {15, "0010101900001A"}, {29, "01012030"}, {37, "GARCIA"},
                                                 {77, "MARIA JOSE"}, {119, "NICARAGUENSE"}, {139, "01011990"},
                                                 {147, "F"}, {148, "01012020"}});
const std::string kConsText = "JUAN PEREZ 001-010190-0001A      MANAGUA 01/01/1990 XXXXXXXXXBARRIO SAN JUDAS";
const std::string kResidence = Placed(632, {{462, "RP12345678"}, {472, "2345678901234"}, {485, "01012030"},
                                            {493, "SMITH"}, {533, "JOHN"}, {575, "LONDON"}, {595, "01011980"},
                                            {603, "m"}, {604, "01012020"}});

// A payload "126..." of 126 bytes: the prefix is its length less 3.
std::string Id4(const std::string& prefix, size_t length) {
  std::string s = prefix + "001XXXXXX12345ABC=?PEREZ<<JUAN<CARLOS=";
  s.resize(length, '0');
  return s;
}

TEST(NigerNicaragua, Cases) {
  CNER_DL ner;
  CNIC nic;
  CNIC2 nic2;
  CNIC_P3 p3;
  CNIC_CONS cons;
  CNIC_ID4 id4;
  CNIC_ID_2018 id2018;
  CNIC_RP rp;
  RunCases({
      {"NER_DL, phone of four pairs", &ner,
       "ABDOU MOUSSA 01-01-1980 LOT N\xB0 02-02-2020 NE12345 dup=2 QUARTIER PLATEAU 96 12 34 56 NOTE1 NOTE2 FINAL", 0,
       {{ft_Surname_And_Given_Names, 0, "ABDOU MOUSSA"}, {ft_Date_of_Birth, 0, "01-01-1980"},
        {ft_Place_of_Birth, 0, "LOT N\xC2\xB0"}, {ft_Date_of_Issue, 0, "02-02-2020"},
        {ft_Document_Number, 0, "NE12345"}, {ft_Number_of_Duplicates, 0, "2"},
        {ft_Address, 0, "QUARTIER PLATEAU 96 12 34 56"}, {ft_Special_Notes, 0, "NOTE1 NOTE2"}}},
      {"NER_DL, the count never reaches 8", &ner,
       "ABDOU 01-01-1980 NIAMEY 02-02-2020 NE1 DUP=1 PLATEAU 227 96 12 34 56 NOTE1 FINAL", 51532,
       {{ft_Surname_And_Given_Names, 0, "<none>"}}},
      {"NER_DL, phone as the last word", &ner, "ABDOU 01-01-1980 NIAMEY 02-02-2020 NE1 DUP=1 PLATEAU 96123456",
       51532, {}},
      {"NER_DL, one date word", &ner, "ABDOU 01-01-1980 NIAMEY", 51532, {}},
      {"NER_DL, empty", &ner, "", 51532, {}},
      {"NIC", &nic, kNicaraguanCard, 0,
       {{ft_Document_Number, 0, "001234567"}, {ft_Personal_Number, 0, "0010101900001A"},
        {ft_Date_of_Expiry, 0, "01012030"}, {ft_Surname, kSpanishNicaragua, "GARCIA"}, {ft_Given_Names, kSpanishNicaragua, "MARIA JOSE"},
        {ft_Nationality, 0, "NICARAGUENSE"}, {ft_Date_of_Birth, 0, "01011990"}, {ft_Sex, 0, "F"},
        {ft_Date_of_Issue, 0, "01012020"}}},
      {"NIC2", &nic2, "12345678 MNIC        00101019000", 0,
       {{ft_Document_Number, 0, "12345678"}, {ft_Sex, 0, "M"}, {ft_Personal_Number, 0, "00101019000"}}},
      {"NIC_P3", &p3, Placed(53, {{29, "123456789"}, {41, "001010190000"}}), 0,
       {{ft_Document_Number, 0, "123456789"}, {ft_Personal_Number, 0, "001010190000"}}},
      {"NIC_CONS", &cons, Wide(kConsText), 0,
       {{ft_Surname_And_Given_Names, kSpanishNicaragua, "JUAN PEREZ"}, {ft_Document_Number, 0, "001-010190-0001A"},
        {ft_Place_of_Birth, kSpanishNicaragua, "MANAGUA"}, {ft_Date_of_Birth, 0, "01/01/1990"},
        {ft_Address, kSpanishNicaragua, "BARRIO SAN JUDAS"}}},
      {"NIC_CONS, the birth date right after the number: no place of birth", &cons,
       Wide("JUAN PEREZ 001-010190-0001A      01/01/1990 XXXXXXXXXBARRIO SAN JUDAS"), 0,
       {{ft_Place_of_Birth, kSpanishNicaragua, "<none>"}, {ft_Date_of_Birth, 0, "01/01/1990"},
        {ft_Address, kSpanishNicaragua, "BARRIO SAN JUDAS"}}},
      {"NIC_CONS, starts with a digit", &cons, Wide("1JUAN"), 0, {{ft_Surname_And_Given_Names, kSpanishNicaragua, "<none>"}}},
      {"NIC_CONS, a character outside the set", &cons, Wide("JUAN#PEREZ"), 51532, {}},
      {"NIC_ID4, length prefix dropped", &id4, Id4("123", 126), 0,
       {{ft_Document_Number, 0, "00112345"}, {ft_Surname, 0, "PEREZ"}, {ft_Given_Names, 0, "JUAN CARLOS"}}},
      {"NIC_ID4, prefix kept for another length", &id4, Id4("123", 127), 0,
       {{ft_Document_Number, 0, "123XXX12"}, {ft_Surname, 0, "PEREZ"}}},
      {"NIC_ID4, one \"=\": number kept", &id4, "001XXXXXX12345=?PEREZ", 51532, {{ft_Document_Number, 0, "00112345"}}},
      {"NIC_ID_2018", &id2018,
       "X<0010101900001A<GARCIA<LOPEZ<MARIA<MANAGUA<01/01/1990ABC<F<01/01/2018XYZ<01/01/2028", 0,
       {{ft_Personal_Number, 0, "0010101900001A", "{_@LEX(MAKE_FT5|3|DDMMYY)@}DDDDDDDDDDDDDC"},
        {ft_Surname_And_Given_Names, 0, "GARCIA LOPEZ MARIA"}, {ft_Place_of_Birth, 0, "MANAGUA"},
        {ft_Date_of_Birth, 0, "01/01/1990"}, {ft_Sex, kSpanishNicaragua, "F"}, {ft_Date_of_Issue, 0, "01/01/2018"},
        {ft_Date_of_Expiry, 0, "01/01/2028"}}},
      {"NIC_ID_2018, date at piece 2: no name", &id2018, "X<0010101900001A<01/01/1990<F<01/01/2018<01/01/2028<a<b<c",
       0, {{ft_Surname_And_Given_Names, 0, "<none>"}, {ft_Date_of_Birth, 0, "01/01/1990"}}},
      {"NIC_ID_2018, eight pieces", &id2018, "X<1<A<B<C<D<E<F", 51532, {}},
      {"NIC_ID_2018, no date piece", &id2018, "X<1<A<B<C<D<E<F<G", 51532, {}},
      {"NIC_RP", &rp, kResidence, 0,
       {{ft_Document_Number, 0, "RP12345678"}, {ft_RegCert_RegNumber, 0, "82345678901234"},
        {ft_Date_of_Expiry, 0, "01012030"}, {ft_Surname, 0, "SMITH"}, {ft_Given_Names, 0, "JOHN"},
        {ft_Place_of_Birth, 0, "LONDON"}, {ft_Date_of_Birth, 0, "01011980"}, {ft_Sex, 0, "M"},
        {ft_Date_of_Issue, 0, "01012020"}}},
      {"NIC_RP, empty", &rp, "", 51532, {}},
  });
}

TEST(NigerNicaragua, Recognition) {
  CNIC nic;
  CNIC2 nic2;
  CNIC_CONS cons;
  CNIC_ID4 id4;
  CNIC_RP rp;
  EXPECT_EQ(nic.check(kNicaraguanCard), 0);
  EXPECT_EQ(nic.check(std::string("\x00\x01\x00", 3)), 1);
  EXPECT_EQ(nic.check(std::string("\x00\x01\x00\x01X", 5)), 1);
  EXPECT_EQ(nic2.check("12345678 FNIC"), 0);
  EXPECT_EQ(nic2.check("12345678 FNIC MNIC"), 1);
  EXPECT_EQ(nic2.check("12345678"), 1);
  EXPECT_EQ(cons.check(Wide("ABC")), 0);
  EXPECT_EQ(cons.check("ABC"), 1);
  EXPECT_EQ(cons.check(Wide("A1C")), 0);
  EXPECT_EQ(cons.check(Wide("AB1")), 1);  // third byte a digit
  EXPECT_EQ(cons.check(Wide("A")), 1);
  EXPECT_EQ(id4.check(Id4("123", 126)), 0);
  EXPECT_EQ(id4.check(Id4("123", 127)), 1);
  std::string long554 = "1234567890123=?A<<B=";
  long554.resize(554, '0');
  EXPECT_EQ(id4.check(long554), 0);
  EXPECT_EQ(id4.check("003=="), 1);  // the second "=" right after the first
  EXPECT_EQ(rp.check(kResidence), 0);
  EXPECT_EQ(rp.check(kResidence.substr(0, 631)), 1);
  EXPECT_EQ(rp.check(std::string(kResidence).replace(600, 1, "X")), 1);
}

TEST(NigerNicaragua, FindLastDigit) {
  EXPECT_EQ(FindLastDigit(""), -1);
  EXPECT_EQ(FindLastDigit("ABC"), -1);
  EXPECT_EQ(FindLastDigit("A1B2C"), 3);
  EXPECT_EQ(FindLastDigit("9"), 0);
}

}  // namespace
