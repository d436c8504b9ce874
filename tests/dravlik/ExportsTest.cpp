// The exported operations over a comparison object: every failure code from
// one table, the parameter codes and the code mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "dravlik/DravlikTestSupport.h"
#include "dravlik/exports.h"

namespace {

using namespace dravlik;
using namespace dravlik_test;

// Holds the path that AnswerPath hands out. It is a global because the callback is a plain
// function pointer and cannot carry the fixture with it. The path is read at each call, so a
// change takes effect the next time a file is asked for.
std::string g_referencePath;

// Ignores the requested name and answers with the chosen path. At most kFilePathBufferSize - 1
// bytes are written, and the buffer's last byte stays as the caller left it.
void AnswerPath(const char*, char* buffer) {
  std::strncpy(buffer, g_referencePath.c_str(), kFilePathBufferSize - 1);
}

class Exports : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    // The callback must be in place before a test calls ExportInit, which finds the reference file
    // through it. TearDown removes it because the setting lives outside the fixture.
    SetFilePathFunction(&AnswerPath);
    UseReferenceFile(std::string(TAVRIN_DATA_DIR) + "/OCRBEXT.dat");
    line_ = LoadRendered("td2_line2_300");
    bitmap_ = std::make_unique<Bitmap>(line_.image);
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    ScratchFolder::TearDown();
  }
  static void UseReferenceFile(const std::string& path) { g_referencePath = path; }
  // Builds a word from the line's first n boxes. n must not exceed the number of boxes, since the
  // iterator range is not checked. The record points at bitmap_'s pixels and owns none of them.
  mrz_compare::TOCR_WordSubField Word(size_t n, const std::string& mask) {
    return MakeWord(*bitmap_, std::vector<TRect>(line_.boxes.begin(), line_.boxes.begin() + n), mask);
  }

  // The only owner of the object under test; it is declared before live_, which is initialised
  // from it.
  std::shared_ptr<CCompareMRZ> object_ = std::make_shared<CCompareMRZ>();
  std::weak_ptr<CCompareMRZ> live_ = object_;
  // Never assigned, so locking it yields null: this is the "without an object" case.
  std::weak_ptr<CCompareMRZ> gone_;
  RenderedLine line_;
  std::unique_ptr<Bitmap> bitmap_;
};

TEST_F(Exports, EveryFailureCode) {
  ASSERT_EQ(ExportInit(live_), 0);
  int32_t value = 0;
  mrz_compare::TWordCandidates out{};
  mrz_compare::TSymbolCandidates symbol{};
  char badEntries[1][256] = {"A<"};

  struct Case {
    const char* name;
    int32_t expected;
    std::function<int32_t()> call;
  };
  // The cases run in table order on one object, and both bad-file cases leave g_referencePath
  // changed. Two pairs pin the order of checks: a null pointer gives -8001 for the known code 5
  // but -8301 for the unknown code 9.
  const std::vector<Case> cases = {
      {"set a parameter through a null pointer", -8001, [&] { return ExportSetParam(live_, 5, nullptr); }},
      {"get a parameter through a null pointer", -8001, [&] { return ExportGetParam(live_, 0, nullptr); }},
      {"compare a word into a null output", -8001,
       [&] {
         auto w = Word(3, "DDD");
         return ExportProcessFunc(live_, 8051, &w, nullptr);
       }},
      {"compare a word without a mask", -8001,
       [&] {
         auto w = Word(3, "");
         return ExportProcessFunc(live_, 8051, &w, &out);
       }},
      {"initialise without an object", -8006, [&] { return ExportInit(gone_); }},
      {"compare a letter lying outside the image", -8009,
       [&] {
         auto w = Word(1, "D");
         // The box passes all four edges of the image. PrepareCharacter throws for such a region
         // instead of clipping it, and the export must turn that into a code.
         w.wdRecttLetter[0] = {-9, -9, line_.image.cols + 9, line_.image.rows + 9};
         return ExportProcessFunc(live_, 8051, &w, &out);
       }},
      {"compare a word of 65 letters", -8100,
       [&] {
         auto w = Word(36, "STRING");
         // Only the count is raised; 36 boxes are filled and the rest stay zero.
         w.wdLetterCount = 65;
         return ExportProcessFunc(live_, 8051, &w, &out);
       }},
      {"compare a character of no height", -8100,
       [&] {
         TRect r{10, 10, 20, 10};
         mrz_compare::TSymbolImageRef ref{bitmap_->raw(), &r};
         return ExportProcessFunc(live_, 8050, &ref, &symbol);
       }},
      {"initialise from a malformed file", -8100,
       [&] {
         // The count constructor is needed because a literal of zero bytes would end at the first
         // one. A file that is found but refused gives -8100, a missing one -8101.
         WriteFile("bad.dat", std::string(4, '\0'));
         UseReferenceFile(Path("bad.dat"));
         return ExportInit(live_);
       }},
      {"initialise without the file", -8101,
       [&] {
         UseReferenceFile(Path("missing.dat"));
         return ExportInit(live_);
       }},
      {"set a parameter without an object", -8300, [&] { return ExportSetParam(gone_, 0, &value); }},
      {"get a parameter without an object", -8300, [&] { return ExportGetParam(gone_, 0, &value); }},
      {"compare without an object", -8300, [&] { return ExportProcessFunc(gone_, 8051, &value, &out); }},
      {"set an unknown parameter", -8301, [&] { return ExportSetParam(live_, 4, &value); }},
      {"set an unknown parameter through a null pointer", -8301, [&] { return ExportSetParam(live_, 9, nullptr); }},
      {"get a parameter", -8301, [&] { return ExportGetParam(live_, 0, &value); }},
      {"run an unknown function", -8301, [&] { return ExportProcessFunc(live_, 8052, &value, &out); }},
      {"compare a numeric field with an empty range", -8801,
       [&] {
         auto w = Word(3, "DDD");
         w.wdSubField.sfIsNumeric = 1;
         // A minimum of 5 above a maximum of 2 leaves no number to choose.
         w.wdSubField.sfMinRange = 5;
         w.wdSubField.sfMaxRange = 2;
         return ExportProcessFunc(live_, 8051, &w, &out);
       }},
      {"compare against an enumeration holding the filler", -8802,
       [&] {
         auto w = Word(2, "CC");
         w.wdSubField.sfEnumCount = 1;
         w.wdSubField.sfEnumList = badEntries;
         return ExportProcessFunc(live_, 8051, &w, &out);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

// Codes that ExportSetParam accepts are refused here even with a valid pointer.
TEST_F(Exports, GetParamRefusesEveryCode) {
  int32_t value = 0;
  for (int32_t code : {0, 1, 5, 8010}) EXPECT_EQ(ExportGetParam(live_, code, &value), -8301) << code;
}

TEST_F(Exports, ParametersSetTheLimitsTheSwitchAndTheAlphabets) {
  int32_t seven = 7;
  int32_t zero = 0;
  EXPECT_EQ(ExportSetParam(live_, 0, &seven), 0);
  // The limit is kept as the value plus one: 7 becomes 8.
  EXPECT_EQ(object_->subFontLimit, 8u);
  EXPECT_EQ(ExportSetParam(live_, 1, &zero), 0);
  // Zero does not become 1 by the same rule but selects 1001.
  EXPECT_EQ(object_->variantLimit, 1001u);
  uint8_t on = 3;
  EXPECT_EQ(ExportSetParam(live_, 5, &on), 0);
  // The byte is stored as given, not reduced to 0 or 1.
  EXPECT_EQ(object_->resultLogSwitch, 3);
  TAlphabets alphabets = StandardAlphabets();
  alphabets.Parts[1].apValues[0] = static_cast<char>(0xC0);  // above 127: ignored
  EXPECT_EQ(ExportSetParam(live_, 8010, &alphabets), 0);
  std::string allowed;
  for (int c = 0; c < 128; ++c)
    if (object_->mask[c]) allowed += static_cast<char>(c);
  // The loop walks the codes upwards, so digits come first, then the filler, then capitals,
  // whatever the order of the parts.
  EXPECT_EQ(allowed, "0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(object_->referenceMask, object_->mask);
}

TEST_F(Exports, WithoutReferencesEveryComparisonFails) {
  // SetUp has already named the good file, so the path must change before ExportInit.
  UseReferenceFile(Path("missing.dat"));
  EXPECT_EQ(ExportInit(live_), -8101);
  TRect r = bitmap_->Stored(line_.boxes[0]);
  mrz_compare::TSymbolImageRef ref{bitmap_->raw(), &r};
  mrz_compare::TSymbolCandidates symbol{};
  EXPECT_EQ(ExportProcessFunc(live_, 8050, &ref, &symbol), -8009);
  auto w = Word(3, "DDD");
  mrz_compare::TWordCandidates out{};
  // Every letter fails inside: the exception ends the call.
  EXPECT_EQ(ExportProcessFunc(live_, 8051, &w, &out), -8009);
}

TEST_F(Exports, ASymbolIsComparedWhereItsImageIs) {
  ASSERT_EQ(ExportInit(live_), 0);
  TRect r = bitmap_->Stored(line_.boxes[0]);
  mrz_compare::TSymbolImageRef ref{bitmap_->raw(), &r};
  mrz_compare::TSymbolCandidates symbol{};
  // A symbol reference carries no alphabets, unlike a word record, so they must be set on the
  // object before the call.
  object_->SetAlphabets(StandardAlphabets());
  ASSERT_EQ(ExportProcessFunc(live_, 8050, &ref, &symbol), 0);
  EXPECT_EQ(symbol.slots[0].code, static_cast<uint8_t>(line_.text[0]));
  // Without an image there is nothing to compare and nothing is written.
  mrz_compare::TSymbolImageRef none{nullptr, &r};
  mrz_compare::TSymbolCandidates untouched{};
  // A marker value: if the call wrote to the output, 42 would not survive.
  untouched.count = 42;
  EXPECT_EQ(ExportProcessFunc(live_, 8050, &none, &untouched), 0);
  EXPECT_EQ(untouched.count, 42);
}

// Zero and codes from -1000 downwards pass unchanged; the others tried here, positive 3 included,
// collapse to -8100. The pair -1000 and -999 fixes the boundary.
TEST(InternalCodes, MapToTheExportedOnes) {
  EXPECT_EQ(MapInternalCode(0), 0);
  EXPECT_EQ(MapInternalCode(-1000), -1000);
  EXPECT_EQ(MapInternalCode(-8802), -8802);
  EXPECT_EQ(MapInternalCode(-999), -8100);
  EXPECT_EQ(MapInternalCode(-1), -8100);
  EXPECT_EQ(MapInternalCode(3), -8100);
}

}  // namespace
