// The chip log: registry switches, sections, blocks with durations, hex
// dumps, appending writes and the removal of personal data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_session.h"
#include "chipemu/card_emulator.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "common/log/logger.h"
#include "common/log/writers.h"
#include "platform/pcsc.h"
#include "platform/registry.h"
#include "Scratch.h"

namespace fs = std::filesystem;
using platform::pcsc::ScopedSimulatedReader;
using platform::pcsc::SimulatedCard;
using platform::registry::Hive;

namespace {

const char16_t kKey[] = u"Software\\Tavrin\\Common";

// Keeps the records the chip log forwards to the library-wide logger.
class CaptureWriter : public common::log::writer::base {
 public:
  void set_formatter(std::unique_ptr<common::log::base_formatter>) override {}
  void write(const common::log::record& rec) override {
    if (rec.tag == "RFID") lines.emplace_back(rec.message);
  }
  void flush() override {}
  std::vector<std::string> lines;
};

class ChipLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("chiplog-" + std::to_string(::getpid()) + "-" +
                                        tavrin_test::ScratchTestName());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    RFIDLogOptions = 0x101;
    RFIDLogDirectory.clear();
    RFIDLogIndentLevel = 0;
    RFIDLogIndent[0] = 0;
    savedDepersonalize_ = common::log::get_logger()->depersonalize.load();
  }
  void TearDown() override {
    delete RFIDLogger;
    RFIDLogger = nullptr;
    common::log::get_logger()->depersonalize = savedDepersonalize_;
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }
  void SetDebug(uint32_t level) {
    ASSERT_EQ(platform::registry::SetDword(Hive::CurrentUser, kKey, u"Debug", level), 0);
  }
  fs::path LogFolder() const { return dir_ / "data" / "Tavrin" / "Debug"; }
  std::string ReadLog() const {
    std::ifstream in(LogFolder() / "Lumtar40.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::u16string> Texts() const {
    TRFIDLogSection* s = RFIDLogger->CurrentSection();
    return std::vector<std::u16string>(s->strings.begin(), s->strings.begin() + s->count);
  }

  fs::path dir_;
  bool savedDepersonalize_ = false;
};

TEST_F(ChipLog, DebugZeroOrAbsentMeansNoLog) {
  ASSERT_EQ(platform::registry::CreateKey(Hive::CurrentUser, kKey), 0);
  EXPECT_THROW(TTavrinLogger(u"Lumtar40"), TRFIDLogDisabled);
  // The missing value was created as 0 under the current user.
  platform::registry::Key key;
  ASSERT_EQ(platform::registry::Key::Open(Hive::CurrentUser, kKey, key), 0);
  uint32_t type = 0, value = 7, size = 4;
  ASSERT_EQ(key.GetValue(u"Debug", platform::registry::RRF_RT_REG_DWORD, &type, &value, &size), 0);
  EXPECT_EQ(value, 0u);
  SetDebug(0);
  EXPECT_THROW(TTavrinLogger(u"Lumtar40"), TRFIDLogDisabled);
  EXPECT_FALSE(RFIDLog_IsOn());
  EXPECT_EQ(RFIDLog_Printf(0, nullptr, 0, "%s", "nothing"), 0);
  EXPECT_FALSE(fs::exists(LogFolder() / "Lumtar40.log"));
}

TEST_F(ChipLog, FileShowsBlocksDurationsAndDumps) {
  SetDebug(1);
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  ASSERT_TRUE(RFIDLog_IsOn());
  {
    TRFIDLogScope block(u"Reading EF.COM...");
    std::vector<uint8_t> bytes(17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x41 + i);
    RFIDLog_Printf(0, bytes.data(), 17, "%sResponse :", RFIDLog_IndentText().c_str());
    TRFIDLogScope failing(u"Checking...");
    failing.errorText = u"MAC doesn't match";
  }
  RFIDLogger->Flush();
  const std::string log = ReadLog();
  EXPECT_NE(log.find(std::string(83, '*') + "\n***     (Lumtar40.log)\n***   "), std::string::npos) << log;
  // The inner block closes first and takes link 1; the outer one is linked
  // again later and takes the newer number 2.
  const std::regex opening(R"(\d{4}\.\d{3} - a2 {12}Reading EF\.COM\.\.\.\n)");
  const std::regex closing(R"(\d{4}\.\d{3} - a2   \d{3}\.\d{3}  Reading EF\.COM\.\.\. - done\.\n)");
  const std::regex failed(R"(\d{4}\.\d{3} - a1   \d{3}\.\d{3}   Checking\.\.\.FAILED - MAC doesn't match\n)");
  EXPECT_TRUE(std::regex_search(log, opening)) << log;
  EXPECT_TRUE(std::regex_search(log, closing)) << log;
  EXPECT_TRUE(std::regex_search(log, failed)) << log;
  const std::string firstDump = std::string(40, ' ') + "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50    \tABCDEFGHIJKLMNOP\n";
  std::string secondDump = std::string(40, ' ') + "51 ";
  for (int i = 0; i < 15; ++i) secondDump += "   ";
  secondDump += "   \tQ\n";
  EXPECT_NE(log.find(std::string(26, ' ') + "Response :\n" + firstDump + secondDump), std::string::npos) << log;

  struct stat st {};
  ASSERT_EQ(::stat((LogFolder() / "Lumtar40.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(LogFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ChipLog, WriteResultsLinksAndCollectingSwitch) {
  SetDebug(1);
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  const int32_t first = RFIDLogger->Write(u"one", nullptr, 0, 1, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(RFIDLogger->Write(u"two", nullptr, 0, 1, first), 2);
  TRFIDLogSection* s = RFIDLogger->CurrentSection();
  EXPECT_EQ(s->Record(0)->linkNumber, 1);
  EXPECT_EQ(s->Record(1)->linkNumber, 1);
  EXPECT_EQ(s->Record(1)->parentCounter, s->Record(0)->counter);
  EXPECT_EQ(RFIDLogger->Write(u"bad parent", nullptr, 0, 1, 10), 3);
  EXPECT_EQ(s->Record(2)->linkNumber, 0);
  EXPECT_EQ(s->capacity, 20000u);
  RFIDLogger->collecting = 0;
  EXPECT_EQ(RFIDLogger->Write(u"ignored", nullptr, 0, 0, 0), 0);
  EXPECT_EQ(s->count, 3u);
}

TEST_F(ChipLog, EmptiedResultRepeatsTheTitle) {
  SetDebug(1);
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  {
    TRFIDLogScope block(u"Parsing...", true, true);
  }
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], u"Parsing...");
  EXPECT_EQ(texts[2], u"");
  EXPECT_EQ(RFIDLogIndentLevel, 0);
}

TEST_F(ChipLog, AppendingWriteAddsOnlyNewRecordsWithoutSecondBanner) {
  SetDebug(1);
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  RFIDLogger->Write(u"first", nullptr, 0, 0, 0);
  const std::u16string path = RFIDUtils::ToWString((dir_ / "out" / "append.log").string());
  RFIDLogger->WriteSectionToFile(0, path, u"Title");
  RFIDLogger->Write(u"second", nullptr, 0, 0, 0);
  RFIDLogger->WriteSectionToFile(0, path, u"Title");
  std::ifstream in(dir_ / "out" / "append.log");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  EXPECT_EQ(text.find("***   Title  (append.log)"), text.rfind("***   Title  (append.log)"));
  EXPECT_EQ(text.find("first"), text.rfind("first"));
  EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(ChipLog, DeletePiiKeepsTheRecordsAroundTheLastBlock) {
  SetDebug(1);
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  for (const char16_t* t : {u"A", RFIDLogPiiStart, u"B", u"C", RFIDLogPiiFinish, u"D"})
    RFIDLogger->Write(t, nullptr, 0, 0, 0);
  common::log::get_logger()->depersonalize = false;
  DeletePII();
  EXPECT_EQ(Texts().size(), 6u) << "nothing removed while the log is not depersonalised";
  common::log::get_logger()->depersonalize = true;
  DeletePII();
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], u"A");
  EXPECT_EQ(texts[1], u"D");
  EXPECT_EQ(texts[2], u" DeletePII: Personal data blocks deleted...");
}

// File reading brackets its records in personal-data markers; a good read of
// a personal data group is removed from the depersonalised log, a read that
// started again with short chunks included (its first pass's block too).
TEST_F(ChipLog, ReadFileRemovesPersonalDataGroupsOnly) {
  SetDebug(1);
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  common::log::get_logger()->depersonalize = true;
  chipemu::CardEmulator chip("", chipemu::SyntheticPassportFiles());
  chip.options.requireBac = false;
  // Extended chunks answered with 200 bytes and 9000: the read restarts.
  bool shortExtended = false;
  int selects = 0;
  SimulatedCard card;
  card.SetResponder([&](const std::vector<uint8_t>& c) {
    if (c.size() > 1 && c[1] == 0xA4) ++selects;
    std::vector<uint8_t> r = chip.Process(c);
    if (shortExtended && c.size() == 7 && c[4] == 0 && r.size() > 202) {
      r.erase(r.begin() + 200, r.end() - 2);
      r[r.size() - 2] = 0x90;
      r[r.size() - 1] = 0x00;
    }
    return r;
  });
  ScopedSimulatedReader reader(card);
  TRFIDThread session;
  session.applications.resize(1);
  session.applications[0].Type = 1;
  session.currentApplication = 0;
  TRFIDApduChannel channel(0x7171, &session);
  auto count = [&](const char16_t* text) {
    const auto texts = Texts();
    return std::count(texts.begin(), texts.end(), std::u16string(text));
  };
  const struct {
    const char* what;
    uint16_t fid;
    bool shortExtended, requireBac, good, restarted;
    long blocks;  // personal-data blocks left in the log after the read
  } rows[] = {
      {"DG1 read well: its block is gone", 0x0101, false, false, true, false, 0},
      {"EF.COM keeps its block", 0x011E, false, false, true, false, 1},
      {"DG2 read well through a restart: no block of either pass", 0x0102, true, false, true, true, 1},
      {"a failed DG1 read keeps its block", 0x0101, false, true, false, false, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    shortExtended = row.shortExtended;
    if (row.requireBac && !chip.options.requireBac) {
      chip.options.requireBac = true;
      ASSERT_EQ(chip.Process({0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01}),
                (std::vector<uint8_t>{0x90, 0x00}));
    }
    selects = 0;
    const uint8_t id[] = {static_cast<uint8_t>(row.fid >> 8), static_cast<uint8_t>(row.fid)};
    std::vector<uint8_t> out(65536);
    uint32_t size = static_cast<uint32_t>(out.size());
    const uint32_t rc = channel.ReadFile(id, 2, SelectKindFileId, 0, out.data(), &size);
    EXPECT_EQ(rc == 1, row.good) << std::hex << rc;
    if (row.good) {
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), chip.Files().at(row.fid));
    }
    EXPECT_EQ(selects, row.restarted ? 2 : 1) << "a restart selects the file again";
    EXPECT_EQ(count(RFIDLogPiiStart), row.blocks);
    EXPECT_EQ(count(RFIDLogPiiFinish), row.blocks);
  }
}

TEST_F(ChipLog, PersonalDataIsNotForwardedWhileDepersonalising) {
  SetDebug(3);
  auto logger = common::log::get_logger();
  auto capture = std::make_shared<CaptureWriter>();
  logger->add_writer(capture);
  const bool wasEnabled = logger->enabled.load();
  logger->enabled = true;
  logger->depersonalize = true;
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  RFIDLogger->Write(u"before", nullptr, 0, 0, 0);
  RFIDLogger->Write(RFIDLogPiiStart, nullptr, 0, 0, 0);
  const uint8_t name[] = {'S', 'M', 'I', 'T', 'H'};
  RFIDLogger->Write(u"DG1 data", name, 5, 0, 0);
  RFIDLogger->Write(RFIDLogPiiFinish, nullptr, 0, 0, 0);
  RFIDLogger->Write(u"after", nullptr, 0, 0, 0);
  logger->enabled = wasEnabled;
  bool sawBefore = false, sawAfter = false;
  for (const std::string& line : capture->lines) {
    EXPECT_EQ(line.find("DG1 data"), std::string::npos);
    EXPECT_EQ(line.find("SMITH"), std::string::npos);
    sawBefore |= line == "before";
    sawAfter |= line == "after";
  }
  EXPECT_TRUE(sawBefore);
  EXPECT_TRUE(sawAfter);
  capture->lines.clear();
}

TEST_F(ChipLog, PinsNeverReachTheLog) {
  SetDebug(3);
  RFIDLogger = new TTavrinLogger(u"Lumtar40");
  SimulatedCard card;
  ScopedSimulatedReader reader(card);
  TRFIDApduChannel channel(0x7171);
  const std::vector<uint8_t> oldPin = {'9', '8', '7', '6', '5', '4'}, newPin = {'1', '2', '3', '4', '5', '6'};
  card.Expect({}, {0x90, 0x00});
  ASSERT_EQ(channel.ChangeESignPIN(&oldPin, &newPin, 1), 1u);
  card.Expect({}, {0x90, 0x00});
  ASSERT_EQ(channel.ResetRetryCounter(3, &newPin), 1u);
  ASSERT_EQ(card.sent.size(), 2u);
  TRFIDLogSection* s = RFIDLogger->CurrentSection();
  bool sawCommand = false;
  for (uint32_t i = 0; i < s->count; ++i) {
    const TRFIDLogRecord* r = s->Record(i);
    const std::string bytes(reinterpret_cast<const char*>(r->data), r->data != nullptr ? r->dataLength : 0);
    EXPECT_EQ(bytes.find("123456"), std::string::npos);
    EXPECT_EQ(bytes.find("987654"), std::string::npos);
    sawCommand |= s->strings[i].find(u"Command APDU") != std::u16string::npos && r->dataLength == 4;
  }
  EXPECT_TRUE(sawCommand);
  EXPECT_EQ(channel.secretCommandData, 0);
}

}  // namespace
