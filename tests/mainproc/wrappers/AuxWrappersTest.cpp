// The watch-list wrapper against a stand-in database library, the barcode
// scanner's settings and data, and the depersonaliser, whose rules must run
// although it binds no library.
#include "mainproc/wrappers/AuxWrappers.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WrapperTestSupport.h"
#include "common/config/TavrinConfig.h"
#include "procmgr/DePersonalizeRules.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"
#include "results/records/database_check_records.h"
#include "results/records/verified_field_records.h"

namespace {

using Lines = std::vector<std::string>;

// The watch list's readiness and the depersonalisation rules are set through free functions and
// outlive a single test, so the fixture resets readiness on both sides of each test and clears the
// rules afterwards.
class AuxWrappersTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    journal = Path("blacklist-journal.txt");
    Save("TAVRIN_BLACKLIST_STANDIN_JOURNAL", journal);
    ResetBlacklistDatabaseReadyForTesting();
  }
  void TearDown() override {
    // An empty rule array replaces whatever rules a test loaded; otherwise a later test that
    // stores text results could find them masked.
    ReadDePersonalizeRules("{\"dePersonalize\": []}");
    ResetBlacklistDatabaseReadyForTesting();
    WrapperTest::TearDown();
  }
  // Reading consumes the journal: the file is deleted afterwards, so each call returns only the
  // lines written since the previous one. A file that does not exist gives an empty list.
  Lines Journal() {
    Lines lines;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(journal.c_str());
    return lines;
  }
  // A lexical result with one surname field.
  void StoreLexical(const char* surname) {
    // Value-initialisation zeroes the list, so everything not set below stays null or zero. Count
    // and Capacity must both match the single element allocated.
    auto* list = new TListVerifiedFields{};
    list->pFieldMaps = results::NewArray<TVerifiedFieldMap>(1);
    list->Count = 1;
    list->Capacity = 1;
    list->pFieldMaps[0].FieldType = 8;
    list->pFieldMaps[0].Field_Visual = results::NewText(surname);
    TResultContainer c = wraptest::View(15, list, sizeof *list, 0);
    StoreAndRelease(c, true);
  }
  std::string journal;
};

// The steps depend on their order: unready without settings, readied but with nothing to check,
// then a hit. Each Journal() call empties the file, so each expectation covers one step only.
TEST_F(AuxWrappersTest, WatchListIsReadiedOnceAndChecksTheLexicalResult) {
  TBlackistCheck check;
  check.SetName("TavrinBlacklistStandIn");
  ASSERT_TRUE(check.Init()) << check.FilePath();
  object->SetCurrentPage(0);
  // Without a settings file the library gets null and stays unready.
  EXPECT_EQ(check.Check(), nullptr);
  EXPECT_EQ(Journal(), Lines{"init null"});
  // With "dbBlacklist.json" in the application-data folder it is readied.
  const std::string folder = common::TavrinConfig::GetAppDataPath();
  ASSERT_FALSE(folder.empty());
  // overwrite_existing matters when an aborted run left its copy behind: without it copy_file
  // would throw on the existing file.
  std::filesystem::copy_file(std::string(TAVRIN_TEST_DATA_DIR) + "/mainproc/dbBlacklist.json",
                             folder + "/dbBlacklist.json", std::filesystem::copy_options::overwrite_existing);
  // Before any lexical analysis the library is asked with null.
  TResultContainer* none = check.Check();
  // A readied library with nothing to match still yields a result, holding zero records; null is
  // the answer of a check that could not be made.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(reinterpret_cast<const TDatabaseCheckResult*>(none->buffer)->recordsCount, 0u);
  // The "init text" line shows that the earlier failed attempt was not remembered: an unready
  // database is tried again at the next check.
  EXPECT_EQ(Journal(), (Lines{"init text", "count null"}));
  EXPECT_TRUE(BlacklistDatabaseReady());
  object->RemoveResultsOfType(28);
  StoreLexical("ERIKSSON");
  TResultContainer* found = check.Check();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(reinterpret_cast<const TDatabaseCheckResult*>(found->buffer)->recordsCount, 1u);
  // Readied once for the process.
  EXPECT_EQ(Journal(), Lines{"count 15"});
  // The test's first step needs this file to be absent; a copy left in the folder would let that
  // check ready the database.
  std::filesystem::remove(folder + "/dbBlacklist.json");
}

// This library loads under a valid name but does not offer what the watch list needs, so Init
// fails and a later Check answers null instead of calling into it.
TEST_F(AuxWrappersTest, WatchListWithoutItsEntryPointsStaysInactive) {
  TBlackistCheck check;
  check.SetName("TavrinRecorder");
  EXPECT_FALSE(check.Init());
  EXPECT_FALSE(check.IsActive());
  EXPECT_EQ(check.Check(), nullptr);
}

TEST_F(AuxWrappersTest, ScannerSettingsAreQueuedOnlyFromAnObject) {
  // This is the shared scanner wrapper, which may already hold settings, so the rejected input is
  // compared with the earlier text and not with an empty one.
  TCinoBarcodeReader& scanner = lumtar::Wrappers().cino;
  const std::string before = scanner.QueuedSettings();
  ApplyCinoReaderSettings("{\"CINOReader\": 5}");
  EXPECT_EQ(scanner.QueuedSettings(), before);
  ApplyCinoReaderSettings("{\"CINOReader\": {\"mode\": 2}}");
  // The object is serialised again in compact form, so the blank in "mode": 2 is gone from the
  // queued text.
  EXPECT_EQ(scanner.QueuedSettings(), "{\"mode\":2}");

  // Activation sends the settings, then hands over the data callback.
  auto module = AddStandIn({15700, 15702, 15703});
  module->rawInput.push_back(15703);
  TCinoBarcodeReader local;
  local.SetStaticallyLinked(true);
  local.SetInitCommands({15700});
  local.SetName("CinoReader");
  local.QueueSettings("{\"mode\":3}");
  ASSERT_TRUE(local.Init());
  // The whole sequence is compared: settings (15702) come before the init command (15700), and the
  // callback (15703) is handed over last.
  EXPECT_EQ(module->Commands(), (std::vector<int>{15702, 15700, 15703}));
  EXPECT_EQ(module->CallsOf(15702).at(0).json, "{\"mode\":3}");
  EXPECT_NE(module->CallsOf(15703).at(0).input, nullptr);
  local.Free(true);
}

TEST_F(AuxWrappersTest, ScannedBytesAreConvertedAnalysedAndDelivered) {
  auto module = AddStandIn({1101, 651}, [](const wraptest::Call& call, common::container::RclHolder& out) {
    if (call.command == 1101) {
      // The scanned bytes arrive as the first module of the first barcode field. The text is built
      // from mData with its explicit length, so no terminating zero is needed.
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(call.input->List[0].buffer);
      const TBarCodeModule& data = info->pArrayFields[0].bcDataModule[0];
      const std::string text(reinterpret_cast<const char*>(data.mData), static_cast<size_t>(data.mLength));
      TResultContainer c = apitest::TextResult(18, {{2, text}}, 4);
      out.addOwned(c);
    }
    return 0;
  });
  std::vector<uint32_t> delivered;
  // The result callback is a plain function pointer, so its lambda can capture nothing; it reaches
  // the local vector through this static pointer.
  static std::vector<uint32_t>* sink = nullptr;
  sink = &delivered;
  lumtar40::State().resultCallback = [](const TResultContainer* c, int32_t*, int32_t*) {
    sink->push_back(c->result_type);
    EXPECT_EQ(c->page_idx, 0xFFFFFFFFu);
  };
  const std::string bytes = "M1ERIKSSON/ANNA";
  CinoBarcodeReceived(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  // The callback is removed before the vector it writes to goes out of scope.
  lumtar40::State().resultCallback = nullptr;
  EXPECT_EQ(delivered, (std::vector<uint32_t>{5, 18}));
  // Command 651 received both the raw scan (5) and the converted text (18), so it ran after 1101
  // had answered.
  EXPECT_EQ(module->CallsOf(651).at(0).inputTypes, (std::vector<uint32_t>{5, 18}));
}

// Each scanned result reaches the host with its text form, in the output
// format the host last asked for (XML unless JSON was asked for; the
// transaction information left out on request).
TEST_F(AuxWrappersTest, ScannedResultsReachTheHostWithTheirTextForm) {
  auto module = AddStandIn({1101, 651}, [](const wraptest::Call& call, common::container::RclHolder& out) {
    if (call.command == 1101) {
      TResultContainer c = apitest::TextResult(18, {{2, "ERIKSSON"}}, 4);
      out.addOwned(c);
    }
    return 0;
  });
  struct Case {
    const char* name;
    uint32_t format;
    char first;  // '<' for XML, '{' for JSON
    bool info;
  };
  // The format is a set of bits: 0x10000 selects XML, 0x80000 JSON, and 0x100000 drops the
  // transaction information from either. Zero behaves like plain XML.
  const Case cases[] = {
      {"nothing asked for", 0, '<', true},
      {"XML", 0x10000, '<', true},
      {"XML without the transaction", 0x10000 | 0x100000, '<', false},
      {"JSON", 0x80000, '{', true},
      {"JSON without the transaction", 0x80000 | 0x100000, '{', false},
  };
  struct Delivery {
    uint32_t type;
    std::string text;
  };
  static std::vector<Delivery>* sink = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    object->SetOutputFormat(c.format);
    std::vector<Delivery> delivered;
    sink = &delivered;
    lumtar40::State().resultCallback = [](const TResultContainer* r, int32_t*, int32_t*) {
      // XML_buffer carries the JSON form too. The text is copied by length inside the callback; a
      // null buffer becomes an empty string, which the check below rejects.
      sink->push_back({r->result_type, r->XML_buffer ? std::string(reinterpret_cast<const char*>(r->XML_buffer),
                                                                   r->XML_length)
                                                     : std::string()});
    };
    const std::string bytes = "M1ERIKSSON/ANNA";
    CinoBarcodeReceived(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    lumtar40::State().resultCallback = nullptr;
    ASSERT_EQ(delivered.size(), 2u);
    for (const Delivery& d : delivered) {
      SCOPED_TRACE(d.type);
      ASSERT_FALSE(d.text.empty());
      // Leading blanks are allowed: for "\n<a" both searches give 1, whereas any other character
      // before the expected one makes them differ.
      EXPECT_EQ(d.text.find_first_not_of(" \r\n\t"), d.text.find(c.first));
      EXPECT_EQ(d.text.find("TransactionID") != std::string::npos, c.info) << d.text.substr(0, 400);
    }
  }
  object->SetOutputFormat(0);
}

// The depersonaliser is never named, so never "available"; its rules still
// run and keep the hidden data out of the results and the page images.
TEST_F(AuxWrappersTest, DepersonalisationRulesRunWithoutALibrary) {
  TDePersonalizer& depersonalizer = lumtar::Wrappers().depersonalizer;
  EXPECT_FALSE(depersonalizer.Available());
  object->SetCurrentPage(0);
  TRawImageContainer* image = apitest::MakeImage(64, 48, 8);
  TResultContainer page = wraptest::View(1, image, 16, 0, 6);
  object->AddToImageResultsList(&page);
  TResultContainer text = apitest::TextResult(17, {{1, "UTO"}, {25, "ERIKSSON"}, {3, "L898902C3"}});
  auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(text.buffer);
  info->pArrayFields[1].FieldRect = TRect{8, 40, 40, 20};
  StoreAndRelease(text, true);
  // Masking works in place on the pixels of this same image, so a copy is needed to compare with.
  const std::vector<uint8_t> before(image->bits, image->bits + image->bmi->bmiHeader.biSizeImage);

  // Without rules nothing changes.
  depersonalizer.Apply();
  EXPECT_EQ(std::vector<uint8_t>(image->bits, image->bits + before.size()), before);

  // A rule for the document's state hiding field type 25.
  ASSERT_TRUE(ReadDePersonalizeRules(R"({"dePersonalize": [{"country": "uto", "textFieldTypes": [25]}]})"));
  depersonalizer.Apply();
  const auto* stored = reinterpret_cast<const TDocVisualExtendedInfo*>(object->FindResultByTypeAndPage(17, 0)->buffer);
  // ERIKSSON has eight letters, so eight asterisks are expected. The document number, whose type 3
  // is not in the rule, has to stay readable.
  EXPECT_EQ(stored->pArrayFields[1].GetValue().substr(0, 8), "********");
  EXPECT_EQ(stored->pArrayFields[2].GetValue().substr(0, 9), "L898902C3");
  // The field's area of the page image changed, the rest did not.
  const uint32_t stride = 64;
  bool areaChanged = false;
  bool outsideChanged = false;
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const size_t at = y * stride + x;
      // Columns 8 to 39 and rows 28 to 47, in memory order, count as the field's area.
      const bool inside = x >= 8 && x < 40 && y >= 48 - 20 && y < 48 - 20 + 20;
      // The conditional picks which flag to set. One changed pixel is enough inside the area,
      // while a single one outside fails the test.
      if (image->bits[at] != before[at]) (inside ? areaChanged : outsideChanged) = true;
    }
  EXPECT_TRUE(areaChanged);
  EXPECT_FALSE(outsideChanged);
  // The stored entry refers to the test's own image, so it has to leave the list before the image
  // is freed.
  object->RemoveImageResultsOfPage(0);
  apitest::FreeImage(image);

  // A rule for another state matches nothing.
  object->RemoveResultsOfPage(0);
  TResultContainer other = apitest::TextResult(17, {{1, "D"}, {25, "MUSTERMANN"}});
  StoreAndRelease(other, true);
  depersonalizer.Apply();
  const auto* kept = reinterpret_cast<const TDocVisualExtendedInfo*>(object->FindResultByTypeAndPage(17, 0)->buffer);
  EXPECT_EQ(kept->pArrayFields[1].GetValue().substr(0, 10), "MUSTERMANN");
}

// The command handler applies the rules after a processing command, whatever
// the command answered.
TEST_F(AuxWrappersTest, ProcessingCommandsLeaveNoHiddenDataInTheStore) {
  AddReader(2);
  object->SetCurrentPage(0);
  StoreAndRelease(apitest::TextResult(17, {{25, "ERIKSSON"}}), true);
  // This rule names no country, and the stored result has no state field; it applies all the same.
  ASSERT_TRUE(ReadDePersonalizeRules(R"({"dePersonalize": [{"allTextFields": true}]})"));
  EXPECT_TRUE(lumtar::Wrappers().depersonalizer.HasRules());
  // The answer is deliberately not checked, since masking must not depend on it.
  Run(77);
  const auto* stored = reinterpret_cast<const TDocVisualExtendedInfo*>(object->FindResultByTypeAndPage(17, 0)->buffer);
  EXPECT_EQ(stored->pArrayFields[0].GetValue().substr(0, 8), "********");
  ReadDePersonalizeRules(R"({"dePersonalize": []})");
  EXPECT_FALSE(lumtar::Wrappers().depersonalizer.HasRules());
}

}  // namespace
