#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/conformity.h"
#include "quorzel/module_callbacks.h"

namespace {

using namespace qztest;

// The host's notification callback takes its code and value as 64-bit
// integers.
std::vector<int64_t> g_notified;
void Notify(int64_t code, int64_t value) {
  if (code == 0) g_notified.push_back(value);
}

class Conformity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
    g_notified.clear();
  }
  void TearDown() override { FreeMRZDescriptions(); }
  std::vector<uint32_t> Run(const std::string& text) {
    int32_t* codes = nullptr;
    const int32_t n = ConformityTesting(text.c_str(), &codes);
    EXPECT_GE(n, 0) << text;
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < n && codes; ++i) out.push_back(static_cast<uint32_t>(codes[i]));
    return out;
  }
  FixedToday today_{2010, 1, 1};
};

TEST_F(Conformity, SpecimensConform) {
  EXPECT_TRUE(Run(kTd3Line1 + kTd3Line2).empty());
  EXPECT_TRUE(Run(kTd1Line1 + kTd1Line2 + kTd1Line3).empty());
  EXPECT_TRUE(Run(kTd2Line1 + kTd2Line2).empty());
}

TEST_F(Conformity, DiagnosesByField) {
  using V = std::vector<uint32_t>;
  std::string td3 = kTd3Line1 + kTd3Line2;
  std::string p1 = td3;
  p1[1] = '1';
  EXPECT_EQ(Run(p1), V{kDiagDocumentClass});
  std::string po = td3;
  po[1] = 'O';
  EXPECT_EQ(Run(po), V{});
  std::string iv = kTd2Line1 + kTd2Line2;
  iv[1] = 'V';
  EXPECT_EQ(Run(iv), V{kDiagDocumentClass});
  std::string id = kTd2Line1 + kTd2Line2;
  id[1] = 'D';
  EXPECT_EQ(Run(id), V{});

  std::string number = td3;
  number[44 + 9] = '7';  // document number check digit
  EXPECT_EQ(Run(number), (V{kDiagDocumentNumberCheck, kDiagFinalCheck}));
  std::string state = td3;
  state.replace(2, 3, "QQQ");
  EXPECT_EQ(Run(state), V{kDiagIssuingState});
  std::string sex = td3;
  sex[44 + 20] = 'Y';
  EXPECT_EQ(Run(sex), V{kDiagSex});
  std::string name = td3;
  name.replace(5, 39, std::string(39, '<'));
  EXPECT_EQ(Run(name), V{kDiagNameEmpty});
  std::string birth = td3;
  birth.replace(44 + 13, 6, "740231");
  const V birth_codes = Run(birth);
  EXPECT_EQ(birth_codes.size(), 3u);  // not a date; its check digit and the composite no longer agree
  EXPECT_EQ(birth_codes[0], kDiagBirthSecond);
  EXPECT_EQ(birth_codes[1], kDiagBirthCheck);
}

TEST_F(Conformity, FillerCheckDigitCountsAsZero) {
  // Personal number "<<<<<<<<<<<<<<" has check value 0, written "<".
  std::string td3 = kTd3Line1 + "L898902C36UTO7408122F1204159<<<<<<<<<<<<<<<<";
  // Composite over the changed line with the final digit computed anew.
  const std::string composite = td3.substr(44, 10) + td3.substr(44 + 13, 7) + td3.substr(44 + 21, 22);
  int sum = 0;
  const std::string values = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t i = 0; i < composite.size(); ++i) {
    const size_t v = values.find(composite[i]);
    sum += static_cast<int>(v == std::string::npos ? 0 : v) * (i % 3 == 0 ? 7 : i % 3 == 1 ? 3 : 1);
  }
  td3[87] = static_cast<char>('0' + sum % 10);
  EXPECT_TRUE(Run(td3).empty());
}

TEST_F(Conformity, WrongLengthAndMissingDescriptions) {
  int32_t* codes = nullptr;
  EXPECT_EQ(ConformityTesting(std::string(89, 'A').c_str(), &codes), -5003);
  EXPECT_EQ(ConformityTesting(nullptr, &codes), -5001);
  EXPECT_EQ(ConformityTesting("x", nullptr), -5001);
  FreeMRZDescriptions();
  EXPECT_EQ(ConformityTesting((kTd3Line1 + kTd3Line2).c_str(), &codes), -5007);
  // A file without format names is no loaded description either, even with
  // the code lists it had read.
  IniFixture empty("[COUNTRIES]\nUTO=Utopia\n[LIST_MRZ_NAMES]\n");
  ASSERT_FALSE(LoadMRZDescriptionsFrom(empty.path()));
  EXPECT_EQ(ConformityTesting(std::string(89, 'A').c_str(), &codes), -5007);
  EXPECT_EQ(ConformityTesting(nullptr, &codes), -5007);
}

TEST_F(Conformity, NoReadOnlyFormatOfTheLayout) {
  FreeMRZDescriptions();
  IniFixture ini("[LIST_MRZ_NAMES]\nOther=1\n[Other]\nTYPE_MRZ=ID-3\n");
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  int32_t* codes = nullptr;
  EXPECT_EQ(ConformityTesting((kTd3Line1 + kTd3Line2).c_str(), &codes), -5007);
}

TEST_F(Conformity, AtMostThirtyCodesAreKept) {
  // Twelve failing fields in each of the three lines: 36 findings, 30 kept.
  FreeMRZDescriptions();
  std::string text = "[LIST_MRZ_NAMES]\nID1_ICAO=1\n[COUNTRIES]\nUTO=Utopia\n[ID1_ICAO]\nTYPE_MRZ=ID-1\nSTR_1=" +
                     std::string(30, 's') + "\nSTR_2=" + std::string(30, 's') + "\nSTR_3=" + std::string(30, 's') +
                     "\nLIST_FIELDS=";
  for (const char* name : {"Sex", "Issuing State Code", "Nationality Code"})
    for (int i = 0; i < 12; ++i) text += std::string(name) + ";";
  text += "\n[ID1_ICAO Sex]\nStringInit=Str 1{1,1}\n[ID1_ICAO Issuing State Code]\nStringInit=Str 2{1,3}\n"
          "[ID1_ICAO Nationality Code]\nStringInit=Str 3{1,3}\n";
  IniFixture ini(text);
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  ASSERT_EQ(ListMRZDescriptions.size(), 1u);
  int32_t* codes = nullptr;
  EXPECT_EQ(ConformityTesting(std::string(90, 'Q').c_str(), &codes), kMaxDiagnoses);
  EXPECT_EQ(static_cast<uint32_t>(codes[0]), kDiagSex);
  EXPECT_EQ(static_cast<uint32_t>(codes[29]), kDiagNationality);
}

TEST_F(Conformity, ExportNotifiesEveryNonZeroResult) {
  SetNotifyFunction(reinterpret_cast<void*>(&Notify));
  int32_t* codes = nullptr;
  EXPECT_EQ(ConformityTestingExport(std::string(89, 'A').c_str(), &codes), -5003);
  EXPECT_EQ(ConformityTestingExport((kTd3Line1 + kTd3Line2).c_str(), &codes), 0);
  std::string p1 = kTd3Line1 + kTd3Line2;
  p1[1] = '1';
  EXPECT_EQ(ConformityTestingExport(p1.c_str(), &codes), 1);
  FreeMRZDescriptions();
  EXPECT_EQ(ConformityTestingExport(p1.c_str(), &codes), -5007);
  SetNotifyFunction(nullptr);
  EXPECT_EQ(g_notified, (std::vector<int64_t>{-5003, 1, -5007}));
}

TEST(ConformityExport, LibraryAnswersNotConnected) {
  void* lib = dlopen((std::string(TAVRIN_BIN_DIR) + "/libQuorzel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Test = int32_t (*)(const char*, int32_t**);
  auto fn = reinterpret_cast<Test>(dlsym(lib, "QUORZEL_Conformity_Testing"));
  ASSERT_NE(fn, nullptr);
  int32_t* codes = nullptr;
  EXPECT_EQ(fn((kTd3Line1 + kTd3Line2).c_str(), &codes), -5007);  // no connection, no formats
  dlclose(lib);
}

}  // namespace
