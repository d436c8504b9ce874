// The MRZ reader wrapper against a stand-in MRZ reader library: binding by
// exports, the connection, what a read stores for the page, the document
// format rules, visa bounds, check sums and the re-check of a corrected MRZ.
#include "mainproc/wrappers/MRZReader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "WrapperTestSupport.h"
#include "common/files/FilePathCallback.h"
#include "face/CountriesUtils.h"
#include "mainproc/wrappers/WrapperCommon.h"
#include "results/records/mrz_quality_records.h"

namespace {

using Lines = std::vector<std::string>;
using lumtar::wrap::ValueInPlace;

class MRZReaderTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    journal = Path("mrz-journal.txt");
    Save("TAVRIN_MRZ_STANDIN_JOURNAL", journal);
    reader = AddReader(2);
    reader->deviceType = 0xD000111;
    object->SetCurrentPage(0);
    mrz.SetName("TavrinMrzStandIn");
  }
  void TearDown() override {
    mrz.Free(true);
    for (TRawImageContainer* image : images) apitest::FreeImage(image);
    WrapperTest::TearDown();
  }

  Lines Journal() {
    Lines lines;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(journal.c_str());
    return lines;
  }

  // One white page image, with or without resolution.
  TResultContainerList* Page(int32_t ppm = 11811) {
    images.push_back(apitest::MakeImage(40, 30, 8, ppm));
    records.push_back(wraptest::View(1, images.back(), 16, 0, 6));
    list = TResultContainerList{static_cast<uint32_t>(records.size()), records.data()};
    return &list;
  }

  void StoreValue(uint32_t type, int32_t value) {
    TResultContainer c{};
    c.result_type = type;
    lumtar::wrap::SetValueInPlace(c, value);
    object->AddResult(&c, true);
  }
  int32_t StoredValue(uint32_t type) {
    const TResultContainer* c = object->FindResultByTypeAndPage(type, 0);
    return c ? ValueInPlace(c) : -100;
  }
  std::string StoredLines() {
    const TResultContainer* c = object->FindResultByTypeAndPage(3, 0);
    if (!c || !c->buffer) return "";
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; i < info->nFields; ++i)
      if (info->pArrayFields[i].wFieldType == 51) return info->pArrayFields[i].GetValue().c_str();
    return "";
  }

  // A page read afresh twice by the stand-in reader, both reads verifying:
  // first `stored` with its symbols' probabilities, then `read` with its own
  // ("": no symbols); the lines kept after the second read.
  std::string StoredAfterTwoVerifiedReads(const char* stored, const char* storedProbability, const char* read,
                                          const char* readProbability) {
    object->RemoveResultsOfPage(0);
    Save("TAVRIN_MRZ_STANDIN_CHECKSUMS", "1");
    const auto probability = [this](const char* given) {
      if (*given) Save("TAVRIN_MRZ_STANDIN_PROBABILITY", given);
      else ::unsetenv("TAVRIN_MRZ_STANDIN_PROBABILITY");
    };
    Save("TAVRIN_MRZ_STANDIN_LINES", stored);
    probability(storedProbability);
    EXPECT_TRUE(mrz.Process(Page(), false));
    Save("TAVRIN_MRZ_STANDIN_LINES", read);
    probability(readProbability);
    mrz.Process(Page(), false);
    return StoredLines();
  }

  // A stored verified read, then each case's verified read with the
  // symbols' probabilities given as the stand-in reader takes them
  // ("P,AT=Q/CQ").
  struct CertaintyCase {
    const char* read;
    const char* storedProbability;
    const char* newProbability;
    bool replaces;
  };
  void ExpectStoredAfterEachRead(const char* stored, const std::vector<CertaintyCase>& cases) {
    for (const CertaintyCase& c : cases)
      EXPECT_EQ(StoredAfterTwoVerifiedReads(stored, c.storedProbability, c.read, c.newProbability),
                c.replaces ? c.read : stored)
          << c.read << " " << c.storedProbability << " / " << c.newProbability;
  }

  // Two verified reads, one of which may have a fault in what its fields
  // hold: where a fault decides, certainty says the other (the read that
  // would win on certainty is the one with the fault); else the new read is
  // the more certain one.
  struct FaultCase {
    const char* what;
    std::string stored, read;
    bool replaces;
    bool byFault = true;  // else neither read has a fault
  };
  void ExpectTheReadWithoutAFaultKept(const std::vector<FaultCase>& cases) {
    for (const FaultCase& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(c.read.size(), c.stored.size());
      const char* storedCertainty = !c.byFault ? "80" : c.replaces ? "95" : "60";
      const char* readCertainty = !c.byFault ? "85" : c.replaces ? "60" : "95";
      EXPECT_EQ(StoredAfterTwoVerifiedReads(c.stored.c_str(), storedCertainty, c.read.c_str(), readCertainty),
                c.replaces ? c.read : c.stored);
    }
    ::unsetenv("TAVRIN_MRZ_STANDIN_PROBABILITY");
  }

  std::string journal;
  apitest::FakeReader* reader = nullptr;
  TMRZReader mrz;
  std::vector<TRawImageContainer*> images;
  std::vector<TResultContainer> records;
  TResultContainerList list{};
};

TEST_F(MRZReaderTest, ConnectsOnceForTheCurrentReaderAndResetsThePrintQualityParameters) {
  ASSERT_TRUE(mrz.Available()) << mrz.FilePath();
  mrz.testQualityParams = TMrzTestQualityParams{{1, 2, 3, 4, 5, 6, 7}};
  ASSERT_TRUE(mrz.Init());
  const Lines lines = Journal();
  ASSERT_GE(lines.size(), 5u);
  // Activation of a library file: 200, 202, 205; then the log entry gets
  // the reader query and the connection is made with the reader's type.
  EXPECT_EQ(lines[0], "processgl 200 null");
  EXPECT_EQ(lines[1], "processgl 202 null");
  EXPECT_EQ(lines[2], "processgl 205 null");
  EXPECT_EQ(lines[3], "log set");
  EXPECT_EQ(lines[4], "connect " + std::to_string(0xD000111));
  const TMrzTestQualityParams defaults{{23, 0, 0, 1, 1, 0, 0}};
  EXPECT_EQ(std::memcmp(&mrz.testQualityParams, &defaults, sizeof defaults), 0);
  ASSERT_TRUE(mrz.Init());
  EXPECT_TRUE(Journal().empty());
  mrz.Free(true);
  EXPECT_EQ(Journal(), Lines{"processgl 206 null"});
  EXPECT_EQ(mrz.connect, nullptr);
  EXPECT_EQ(mrz.state, 2);
}

TEST_F(MRZReaderTest, RefusedConnectionOrMissingEntryPointsLeaveItInactive) {
  Save("TAVRIN_MRZ_STANDIN_CONNECT", "-5003");
  EXPECT_FALSE(mrz.Init());
  EXPECT_FALSE(mrz.IsActive());
  const Lines lines = Journal();
  EXPECT_EQ(lines.back(), "processgl 206 null");

  // A module library without the reader's exports is freed at once.
  TMRZReader plain;
  plain.SetName("TavrinRecorder");
  ASSERT_TRUE(plain.Available());
  EXPECT_FALSE(plain.Init());
  EXPECT_FALSE(plain.IsActive());
  EXPECT_EQ(plain.Process(Page(), false), false);
}

TEST_F(MRZReaderTest, ReadStoresTextQualityAndFormatsForThePage) {
  ASSERT_TRUE(mrz.Init());
  Journal();
  // The read leaves the format argument as it was; its quality result
  // carries the format it found.
  Save("TAVRIN_MRZ_STANDIN_QUALITY_FORMAT", "1");
  EXPECT_TRUE(mrz.Process(Page(), true));
  // No stored format: the read starts from 3; no stored parameters: the
  // parameter container has length 8; no print-quality test: no params.
  EXPECT_EQ(Journal(), (Lines{"read_sdk format=3 input=1,47 paramslen=8 params=null", "bounds input=1 mrz=3,7"}));
  EXPECT_EQ(StoredLines(), "P<UTOERIKSSON<<ANNA<MARIA");
  const TResultContainer* quality = object->FindResultByTypeAndPage(7, 0);
  ASSERT_NE(quality, nullptr);
  // The unknown format takes the reading's: the quality result keeps it and
  // the stored formats carry it.
  EXPECT_EQ(reinterpret_cast<const TDocMRZTestQuality*>(quality->buffer)->DOC_FORMAT, 1);
  EXPECT_EQ(StoredValue(94), 1);
  EXPECT_EQ(StoredValue(95), 1);
  EXPECT_TRUE(mrz.pageFlag);
  ASSERT_NE(mrz.lastResult, nullptr);

  // With the print-quality test requested the parameters go along; a
  // reader of model group M reads with its first two values 23, 0.
  lumtar::Switches().switches = lumtar::feature::kMrzTestQuality;
  mrz.testQualityParams = TMrzTestQualityParams{{5, 6, 7, 8, 9, 10, 11}};
  EXPECT_TRUE(mrz.Process(Page(), false));
  EXPECT_NE(Journal().at(0).find("params=5,6,7,8,9,10,11"), std::string::npos);
  reader->deviceType = 0xE864000;
  EXPECT_TRUE(mrz.Process(Page(), false));
  EXPECT_NE(Journal().at(0).find("params=23,0,7,8,9,10,11"), std::string::npos);
}

TEST_F(MRZReaderTest, ReadAnswersDecideWhatIsStored) {
  ASSERT_TRUE(mrz.Init());
  // -5010: stored, but the read does not count as a success.
  Save("TAVRIN_MRZ_STANDIN_CODE", "-5010");
  EXPECT_FALSE(mrz.Process(Page(), false));
  EXPECT_NE(object->FindResultByTypeAndPage(3, 0), nullptr);
  // Any other failure stores no text or quality, only the formats.
  object->RemoveResultsOfPage(0);
  Save("TAVRIN_MRZ_STANDIN_CODE", "-5001");
  Save("TAVRIN_MRZ_STANDIN_FORMAT", "1");
  EXPECT_FALSE(mrz.Process(Page(), false));
  EXPECT_EQ(object->FindResultByTypeAndPage(3, 0), nullptr);
  EXPECT_EQ(object->FindResultByTypeAndPage(7, 0), nullptr);
  EXPECT_EQ(StoredValue(94), 1);
  EXPECT_EQ(StoredValue(95), 1);
  // Check sums required and not passed.
  Save("TAVRIN_MRZ_STANDIN_CODE", "0");
  Save("TAVRIN_MRZ_STANDIN_CHECKSUMS", "0");
  EXPECT_FALSE(mrz.Process(Page(), true));
  EXPECT_TRUE(mrz.Process(Page(), false));
}

TEST_F(MRZReaderTest, FormatHintAndTurnedFormats) {
  ASSERT_TRUE(mrz.Init());
  Journal();
  // A stored turned format of 3 falls back to the upright one.
  StoreValue(94, 3);
  StoreValue(95, 1);
  mrz.Process(Page(), false);
  EXPECT_EQ(Journal().at(0).substr(0, 17), "read_sdk format=1");
  // A turned read (13) keeps a known upright format when the document's
  // flags have 0x10 ...
  object->NewDocumentId(0x10);
  StoreValue(95, 0);
  Save("TAVRIN_MRZ_STANDIN_FORMAT", "13");
  mrz.Process(Page(), false);
  EXPECT_EQ(StoredValue(94), 13);
  EXPECT_EQ(StoredValue(95), 0);
  // ... but replaces an unknown one.
  StoreValue(95, 3);
  mrz.Process(Page(), false);
  EXPECT_EQ(StoredValue(95), 1);
  // An upright read replaces a known one when 0x10 is clear.
  object->NewDocumentId(0);
  Save("TAVRIN_MRZ_STANDIN_FORMAT", "2");
  mrz.Process(Page(), false);
  EXPECT_EQ(StoredValue(95), 2);
}

TEST_F(MRZReaderTest, StoredArgentineMrzOfAnotherTypeBlocksANewRead) {
  ASSERT_TRUE(mrz.Init());
  Save("TAVRIN_MRZ_STANDIN_LINES", "IDARG12345678<<<<<<");
  Save("TAVRIN_MRZ_STANDIN_TYPE", "TD1");
  ASSERT_TRUE(mrz.Process(Page(), false));
  Save("TAVRIN_MRZ_STANDIN_LINES", "P<UTOERIKSSON");
  Save("TAVRIN_MRZ_STANDIN_TYPE", "TD3");
  Save("TAVRIN_MRZ_STANDIN_FORMAT", "0");
  mrz.Process(Page(), false);
  EXPECT_EQ(StoredLines(), "IDARG12345678<<<<<<");
  EXPECT_EQ(StoredValue(94), 0);
  // The same type may replace it.
  Save("TAVRIN_MRZ_STANDIN_TYPE", "TD1");
  mrz.Process(Page(), false);
  EXPECT_EQ(StoredLines(), "P<UTOERIKSSON");
}

// A stored read whose check digits verify (the detector's) is kept against
// a module read whose check digits fail, whose document code its layout
// does not allow, or that verifies only as shorter lines beginning the
// stored ones; a verified read of other lines replaces it, and an
// unverified stored read is replaced by any read.
TEST_F(MRZReaderTest, AStoredVerifiedMrzIsKeptAgainstAWorseRead) {
  ASSERT_TRUE(mrz.Init());
  const char* stored = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  struct Case {
    const char* lines;
    const char* checksums;
    bool replaces;
  } cases[] = {
      {"V<UTOERIKSS0N<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", "0", false},
      {"V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<", "1", false},
      {"V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", "1", true},
      {"V<UTOERIKSSON<<ANNE<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", "1", true},
      // A document code no 44-character layout has ("F" for "P") loses
      // against the stored "V"; "P" is allowed and replaces it.
      {"F<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", "1", false},
      {"P<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", "1", true},
  };
  for (const Case& c : cases) {
    object->RemoveResultsOfPage(0);
    Save("TAVRIN_MRZ_STANDIN_LINES", stored);
    Save("TAVRIN_MRZ_STANDIN_CHECKSUMS", "1");
    ASSERT_TRUE(mrz.Process(Page(), false));
    Save("TAVRIN_MRZ_STANDIN_LINES", c.lines);
    Save("TAVRIN_MRZ_STANDIN_CHECKSUMS", c.checksums);
    mrz.Process(Page(), false);
    EXPECT_EQ(StoredLines(), c.replaces ? c.lines : stored) << c.lines;
    const TResultContainer* quality = object->FindResultByTypeAndPage(7, 0);
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(reinterpret_cast<const TDocMRZTestQuality*>(quality->buffer)->CHECK_SUMS, c.replaces ? std::stoi(c.checksums) : 1)
        << c.lines;
  }
  // A stored read whose check digits fail gives way to a failing read too.
  object->RemoveResultsOfPage(0);
  Save("TAVRIN_MRZ_STANDIN_LINES", stored);
  Save("TAVRIN_MRZ_STANDIN_CHECKSUMS", "0");
  mrz.Process(Page(), false);
  Save("TAVRIN_MRZ_STANDIN_LINES", cases[0].lines);
  mrz.Process(Page(), false);
  EXPECT_EQ(StoredLines(), cases[0].lines);
}

// Two reads of lines of the same lengths whose check digits both verify
// (they differ in a name): the stored one stays when its characters where
// the two differ are the more certain or as certain (a tie tells neither
// read the better one), else the module's read replaces it as before, and so
// it does when either read has no symbols to compare.
TEST_F(MRZReaderTest, AVerifiedReadLessCertainWhereTheReadsDifferLeavesTheStoredOne) {
  ASSERT_TRUE(mrz.Init());
  const char* stored = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const char* other = "V<UTOERIKSSON<<ANNE<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  struct Case {
    const char* storedProbability;  // "": no symbols
    const char* newProbability;
    bool replaces;
  } cases[] = {{"95", "60", false}, {"60", "95", true}, {"80", "80", false}, {"80", "81", true}, {"", "60", true}, {"95", "", true}};
  for (const Case& c : cases)
    EXPECT_EQ(StoredAfterTwoVerifiedReads(stored, c.storedProbability, other, c.newProbability),
              c.replaces ? other : stored)
        << c.storedProbability << " " << c.newProbability;
  // The same lines read again are not weighed: the module's read replaces
  // the stored one (its symbols' probabilities are the ones stored), however
  // sure either was.
  const auto storedProbability = [this]() -> uint32_t {
    const TResultContainer* c = object->FindResultByTypeAndPage(3, 0);
    const auto* info = c ? reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer) : nullptr;
    for (uint32_t i = 0; info && i < info->nFields; ++i) {
      const TDocVisualExtendedField& f = info->pArrayFields[i];
      if (f.wFieldType == 51 && f.StringsResult && f.StringsCount > 0 && f.StringsResult[0].SymbolsCount > 0)
        return f.StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolProbability;
    }
    return 0;
  };
  for (const auto& [first, second] : {std::pair{"95", "60"}, {"60", "95"}, {"80", "80"}}) {
    EXPECT_EQ(StoredAfterTwoVerifiedReads(stored, first, stored, second), stored) << first << " " << second;
    EXPECT_EQ(storedProbability(), static_cast<uint32_t>(std::stoul(second))) << first << " " << second;
  }
}

// Two verified reads that differ in the document number, in a pair of
// look-alikes ("O" and "0") and in characters of distinct shapes ("R" and
// "P"): the distinct shapes alone are weighed, however sure either read is
// of its look-alike; when the reads differ only in look-alikes, those are
// weighed as before.
TEST_F(MRZReaderTest, CertaintyWhereTheReadsDifferWeighsDistinctShapesBeforeLookAlikes) {
  ASSERT_TRUE(mrz.Init());
  // The number's third and fifth characters are at 47 and 49 of the lines.
  const char* stored = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L8R8O2C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const char* other = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L8P802C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const char* lookAlikeOnly = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L8R802C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const std::vector<CertaintyCase> cases = {
      // R 92 against P 80, though O 80 and 0 93 would make the new read the
      // surer by one.
      {other, "90,47=92,49=80", "90,47=80,49=93", false},
      {other, "90,47=80,49=93", "90,47=92,49=80", true},
      // As sure of the shapes, however sure of the look-alike: the stored.
      {other, "90,47=85,49=60", "90,47=85,49=99", false},
      {other, "90,47=85,49=99", "90,47=86,49=60", true},
      // Look-alikes only: their probabilities decide.
      {lookAlikeOnly, "90,49=80", "90,49=93", true},
      {lookAlikeOnly, "90,49=93", "90,49=80", false},
  };
  ExpectStoredAfterEachRead(stored, cases);
}

// Two verified reads that differ where no check digit tells, each symbol
// with its further candidates ("/CQ": the character C with probability Q):
// a read whose own candidates give the other read's character as high a
// probability as its own character's, at any position where they differ,
// gives way to a read that told its characters apart everywhere, however
// the two probabilities compare; when both or neither told them apart, the
// probabilities where they differ decide as before.
TEST_F(MRZReaderTest, AReadThatDidNotTellItsCharacterFromTheOtherReadsGivesWay) {
  ASSERT_TRUE(mrz.Init());
  // The name's last letter is at 18 of the lines, the number's third and
  // fifth characters at 47 and 49.
  const char* stored = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L8R8O2C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const char* name = "V<UTOERIKSSON<<ANNE<<<<<<<<<<<<<<<<<<<<<<<<<^L8R8O2C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const char* number = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L8P802C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const std::vector<CertaintyCase> cases = {
      // The new read scores the stored "A" as high as its "E", or higher.
      {name, "90,18=60/E30", "90,18=95/A95", false},
      {name, "90,18=60", "90,18=95/A97", false},
      // The stored read is the undecided one: the new read replaces it.
      {name, "90,18=95/E95", "90,18=60/A40", true},
      {name, "90,18=95/E96", "90,18=60", true},
      // Both undecided, or both decided: the probabilities decide.
      {name, "90,18=95/E95", "90,18=60/A60", false},
      {name, "90,18=60/E95", "90,18=95/A95", true},
      {name, "90,18=60/E40", "90,18=95/A80", true},
      {name, "90,18=95/E80", "90,18=60/A40", false},
      // Undecided at one of two positions: the "0" scored as high as the
      // stored "O", though the shapes' probabilities make it the surer read.
      {number, "90,47=80/P5,49=92/05", "90,47=95/R20,49=93/O93", false},
      {number, "90,47=80/P80,49=92/05", "90,47=95/R20,49=93/O50", true},
  };
  ExpectStoredAfterEachRead(stored, cases);
}

// Two reads whose check digits both verify, one with a character its field
// cannot have (a digit in the issuing state, the name or the nationality, a
// letter in a date, a date's check digit or the document number's check
// digit): the read without one is kept, whichever came first; when both or
// neither have one, the module's read replaces the stored one as before.
TEST_F(MRZReaderTest, AReadWithACharacterItsFieldCannotHaveGivesWay) {
  ASSERT_TRUE(mrz.Init());
  const char* visa = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const char* card = "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  const char* shortVisa = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<";
  struct Case {
    const char* stored;
    const char* read;
    bool replaces;
  } cases[] = {
      // A 44-character visa: the name, the state, the nationality, the
      // number's check digit, the birth date, its check digit, the expiry
      // date.
      {visa, "V<UTOERIKSS0N<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", false},
      {visa, "V<UT0ERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", false},
      {visa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UT06908061F9406236<<<<<<<<<<<<<<<<", false},
      {visa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<BUTO6908061F9406236<<<<<<<<<<<<<<<<", false},
      {visa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO69O8061F9406236<<<<<<<<<<<<<<<<", false},
      {visa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO690806IF9406236<<<<<<<<<<<<<<<<", false},
      {visa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F94O6236<<<<<<<<<<<<<<<<", false},
      // Letters in the number, digits in the optional data are allowed.
      {visa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902CA3UTO6908061F9406236<<<<<<<<<<<<<<<<", true},
      {visa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<1", true},
      // Stored with one: any read replaces it, with one or without.
      {"V<UTOERIKSS0N<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<", visa, true},
      {"V<UTOERIKSS0N<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<",
       "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO69O8061F9406236<<<<<<<<<<<<<<<<", true},
      // A 36-character visa.
      {shortVisa, "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<^L898902C<3UT06908061F9406236<<<<<<<<", false},
      {shortVisa, "V<UTOERIKSSON<<ANN4<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<", false},
      // A card of three lines: the state, the number's check digit, the
      // dates and their check digits, the nationality, the name.
      {card, "I<UT0D231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", false},
      {card, "I<UTOD23145890Z<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", false},
      {card, "I<UTOD231458907<<<<<<<<<<<<<<<^74O8122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", false},
      {card, "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F120415BUTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", false},
      {card, "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UT0<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", false},
      {card, "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSS0N<<ANNA<MARIA<<<<<<<<<<", false},
      {card, "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIE<<<<<<<<<<", true},
  };
  for (const Case& c : cases) {
    object->RemoveResultsOfPage(0);
    ::unsetenv("TAVRIN_MRZ_STANDIN_PROBABILITY");
    Save("TAVRIN_MRZ_STANDIN_CHECKSUMS", "1");
    Save("TAVRIN_MRZ_STANDIN_LINES", c.stored);
    ASSERT_TRUE(mrz.Process(Page(), false));
    Save("TAVRIN_MRZ_STANDIN_LINES", c.read);
    mrz.Process(Page(), false);
    EXPECT_EQ(StoredLines(), c.replaces ? c.read : c.stored) << c.stored << " then " << c.read;
  }
}

void AnswerFromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

// Two reads whose check digits both verify, one with a fault in what its
// fields hold: the read without it is kept, whichever came first and however
// certain the other, and the first of the faults in this order that only one
// read has decides: a character its field cannot have, then a state or
// nationality of three letters that no country table knows, then a name out
// of form (a filler before its first letter, three fillers or more before a
// letter, two fillers before a letter twice). A code with a filler is not
// judged; when both or neither have a fault, certainty decides as before.
TEST_F(MRZReaderTest, AReadWithAnUnknownCodeOrANameOutOfFormGivesWay) {
  SetFilePathFunction(&AnswerFromDataFolder);
  countriesUtils_lib::releaseCountriesUtils();
  ASSERT_TRUE(mrz.Init());
  const std::string second = "L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<";
  const auto lines = [&](const char* state, const char* name, const std::string& nationality) {
    std::string first = "V<" + std::string(state) + name;
    first += std::string(44 - first.size(), '<');
    return first + "^" + second.substr(0, 10) + nationality + second.substr(13);
  };
  const auto withState = [&](const char* state) { return lines(state, "ERIKSSON<<ANNA", "UTO"); };
  const auto withName = [&](const char* name) { return lines("UTO", name, "UTO"); };
  const std::string visa = withState("UTO");
  const std::string unknownNationality = lines("UTO", "ERIKSSON<<ANNA", "UTQ");
  const std::string filledNationality = lines("UTO", "ERIKSSON<<ANNA", "<<<");
  const std::string digitInName = withName("ERIKSS0N<<ANNA");
  const std::string card = "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  const std::vector<FaultCase> cases = {
      {"an unknown issuing state read", visa, withState("UTQ"), false},
      {"an unknown nationality read", visa, unknownNationality, false},
      {"an unknown state stored", withState("UTQ"), visa, true},
      {"a known state for another", visa, withState("FRA"), true, false},
      {"a nationality of fillers", visa, filledNationality, true, false},
      {"a state of two letters and a filler", visa, withState("LC<"), true, false},
      {"a filler before the first letter of the name", visa, withName("<RIKSSON<<ANNA"), false},
      {"three fillers before a letter", visa, withName("ERIKSSON<<<NNA"), false},
      {"two fillers before a letter twice", visa, withName("ERIKSSON<<ANNA<<ARIA"), false},
      {"a name out of form stored", withName("ERIKSSON<<ANNA<<ARIA"), withName("ERIKSSON<<ANNA<MARIA"), true},
      {"components joined by one filler", visa, withName("DE<LA<CRUZ<<ANNA<MARIA"), true, false},
      {"no primary identifier", visa, withName("<<ANNA"), true, false},
      {"a card's name out of form", card,
       "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<<ARIA<<<<<<<<<<", false},
      {"a card's unknown nationality", card,
       "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTQ<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", false},
      {"a digit in the name stored against an unknown state", digitInName, withState("UTQ"), true},
      {"an unknown state stored against a digit in the name", withState("UTQ"), digitInName, false},
      {"an unknown state stored against a name out of form", withState("UTQ"), withName("ERIKSSON<<<NNA"), true},
  };
  ExpectTheReadWithoutAFaultKept(cases);
  countriesUtils_lib::releaseCountriesUtils();
  SetFilePathFunction(nullptr);
}

// Two reads whose check digits both verify, one with a date out of a date's
// form or a document number with a filler amid it: the read without it is
// kept, whichever came first and however certain the other. A date's pair of
// two fillers (a day left out) and fillers after the number's last character
// are of form, as is a date left out whole with its check digit; a filler
// for the check digit of a date that holds digits is not. The date rule
// comes after a character its field cannot have and before an unknown
// state, the number's after the date's.
TEST_F(MRZReaderTest, AReadWithADateOrANumberOutOfFormGivesWay) {
  SetFilePathFunction(&AnswerFromDataFolder);
  countriesUtils_lib::releaseCountriesUtils();
  ASSERT_TRUE(mrz.Init());
  const std::string first = "V<UTOERIKSSON<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<";
  const auto visa = [&](const char* number, const char* birth, const char* expiry, const char* nationality = "UTO") {
    return first + "^" + number + nationality + birth + "F" + expiry + std::string(16, '<');
  };
  const std::string stored = visa("L898902C<3", "6908061", "9406236");
  const auto card = [](const char* number, const char* birth) {
    return "I<UTO" + std::string(number) + "<<<<<<<<<<<<<<<^" + birth +
           "F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  };
  const std::string storedCard = card("D231458907", "7408122");
  const std::vector<FaultCase> cases = {
      {"a filler beside a digit of the birth month", stored, visa("L898902C<3", "69<8061", "9406236"), false},
      {"a filler beside a digit of the expiry day", stored, visa("L898902C<3", "6908061", "94062<6"), false},
      {"a month 13", stored, visa("L898902C<3", "6913061", "9406236"), false},
      {"a month 00", stored, visa("L898902C<3", "6900061", "9406236"), false},
      {"a day 32", stored, visa("L898902C<3", "6908321", "9406236"), false},
      {"a day 00", stored, visa("L898902C<3", "6908061", "9406006"), false},
      {"a date out of form stored", visa("L898902C<3", "6908061", "94062<6"), stored, true},
      {"a day left out as two fillers", stored, visa("L898902C<3", "6908<<1", "9406236"), true, false},
      {"a filler for the check digit of the birth date", stored, visa("L898902C<3", "690806<", "9406236"), false},
      {"a filler for the check digit of the expiry date stored", visa("L898902C<3", "6908061", "940623<"), stored,
       true},
      {"a birth date left out with its check digit", stored, visa("L898902C<3", "<<<<<<<", "9406236"), true, false},
      {"a filler for the check digit of a card's birth date", storedCard, card("D231458907", "740812<"), false},
      {"a filler amid the number", stored, visa("L89<902C<3", "6908061", "9406236"), false},
      {"a number out of form stored", visa("L89<902C<3", "6908061", "9406236"), stored, true},
      {"a number of fillers after its characters", stored, visa("L89890<<<3", "6908061", "9406236"), true, false},
      {"a card's date out of form", storedCard, card("D231458907", "74<8122"), false},
      {"a card's number out of form", storedCard, card("D2314<8907", "7408122"), false},
      {"a date out of form stored against an unknown nationality", visa("L898902C<3", "69<8061", "9406236"),
       visa("L898902C<3", "6908061", "9406236", "UTQ"), true},
      {"an unknown nationality stored against a date out of form", visa("L898902C<3", "6908061", "9406236", "UTQ"),
       visa("L898902C<3", "69<8061", "9406236"), false},
      {"a digit in the name stored against a number out of form",
       "V<UTOERIKSS0N<<ANNA<<<<<<<<<<<<<<<<<<<<<<<<<^L898902C<3UTO6908061F9406236<<<<<<<<<<<<<<<<",
       visa("L89<902C<3", "6908061", "9406236"), true},
  };
  ExpectTheReadWithoutAFaultKept(cases);
  countriesUtils_lib::releaseCountriesUtils();
  SetFilePathFunction(nullptr);
}

TEST_F(MRZReaderTest, VisaBoundsNeedResolvedImages) {
  ASSERT_TRUE(mrz.Init());
  Save("TAVRIN_MRZ_STANDIN_VISA", "1");
  Journal();
  mrz.Process(Page(0), false);
  for (const std::string& line : Journal()) EXPECT_EQ(line.find("bounds"), std::string::npos) << line;
  EXPECT_EQ(object->FindResultByTypeAndPage(88, 0), nullptr);

  records.clear();
  images.push_back(apitest::MakeImage(40, 30, 8, 11811));
  records.push_back(wraptest::View(1, images.back(), 16, 0, 6));
  list = TResultContainerList{1, records.data()};
  mrz.Process(&list, false);
  const TResultContainer* bounds = object->FindResultByTypeAndPage(88, 0);
  ASSERT_NE(bounds, nullptr);
  const auto* rect = reinterpret_cast<const int32_t*>(bounds->buffer);
  EXPECT_EQ((std::vector<int32_t>{rect[0], rect[1], rect[2], rect[3]}), (std::vector<int32_t>{11, 22, 333, 444}));
  EXPECT_EQ(mrz.visaStatus, 1);
  mrz.ResetResults();
  EXPECT_EQ(mrz.visaStatus, 0);
}

TEST_F(MRZReaderTest, RecheckStoresTheQualityForTheContainersPageAndDeliversIt) {
  ASSERT_TRUE(mrz.Init());
  ASSERT_TRUE(mrz.Process(Page(), false));
  TResultContainer corrected = *object->FindResultByTypeAndPage(3, 0);
  corrected.page_idx = 4;
  TResultContainer* stored = mrz.ReCheckMRZ(&corrected);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->result_type, 7u);
  EXPECT_EQ(stored->page_idx, 4u);
  EXPECT_EQ(object->FindResultByTypeAndPage(7, 4), stored);
  EXPECT_EQ(Journal().back(), "recalc type=3");
}

TEST_F(MRZReaderTest, ClearingGeometryZeroesTheStoredRectangles) {
  ASSERT_TRUE(mrz.Init());
  ASSERT_TRUE(mrz.Process(Page(), false));
  EXPECT_TRUE(lumtar::ClearStoredMrzGeometry());
  const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(object->FindResultByTypeAndPage(3, 0)->buffer);
  for (uint32_t i = 0; i < text->nFields; ++i) {
    const TRect r = text->pArrayFields[i].FieldRect;
    EXPECT_EQ(r.left + r.top + r.right + r.bottom, 0);
  }
  const auto* quality =
      reinterpret_cast<const TDocMRZTestQuality*>(object->FindResultByTypeAndPage(7, 0)->buffer);
  const TRect borders = quality->Strings[0].StringBorders;
  const TRect symbol = quality->Strings[0].SymbolsEstimations[0].SymbolBounds;
  EXPECT_EQ(borders.left + borders.top + borders.right + borders.bottom, 0);
  EXPECT_EQ(symbol.left + symbol.top + symbol.right + symbol.bottom, 0);
}

std::vector<uint32_t>* g_delivered = nullptr;

TEST_F(MRZReaderTest, TransfersFollowTheRequestedOutput) {
  std::vector<uint32_t> delivered;
  g_delivered = &delivered;
  lumtar40::State().resultCallback = [](const TResultContainer* c, int32_t*, int32_t*) {
    g_delivered->push_back(c->result_type);
  };
  ASSERT_TRUE(mrz.Init());
  ASSERT_TRUE(mrz.Process(Page(), false));
  mrz.TransferResult();
  mrz.TransferTestQuality();
  EXPECT_TRUE(delivered.empty());
  lumtar::Switches().switches = lumtar::feature::kMrz | lumtar::feature::kMrzTestQuality;
  mrz.TransferResult();
  mrz.TransferTestQuality();
  EXPECT_EQ(delivered, (std::vector<uint32_t>{3, 7}));
  // No quality result of the last read: no quality transfer.
  mrz.ClearLastResult();
  delivered.clear();
  mrz.TransferTestQuality();
  EXPECT_TRUE(delivered.empty());
  lumtar40::State().resultCallback = nullptr;
}

}  // namespace
