// The reference viewer binding with stand-in viewers: the selection record
// of each country and document code, the registry path, binding at
// _Initialize and unbinding at the last disconnection, the capability bit,
// and what each export passes and answers.
#include "api/ReferenceViewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "platform/registry.h"

namespace {

// The bodies of the six exports (the exports themselves are checked by the
// host test, which loads the library).
using lumtar40::viewer::Connect;
using lumtar40::viewer::Disconnect;
using lumtar40::viewer::SelectDocument;
using lumtar40::viewer::SelectDocument2;
using lumtar40::viewer::UpdatePanel;
using lumtar40::viewer::UpdateWindow;

using lumtar40::viewer::MakeSelection;
using lumtar40::viewer::TZelmSelection;
namespace reg = platform::registry;

TEST(ReferenceViewerRecord, KindAndLayoutOfCountryAndDocumentCodes) {
  struct Case {
    const char* country;
    const char* code;
    const char* storedCountry;
    int32_t kind, noCode, layout;
  };
  const std::vector<Case> cases = {
      {"MDA", "CA", "MDA", 2, 0, 5},   {"MDA", "C", "MDA", 0, 0, 0},    {"UTO", "CA", "UTO", 0, 0, 0},
      {"UTO", "P", "UTO", 11, 0, 2},   {"UTO", "P<", "UTO", 11, 0, 2},  {"UTO", "PD", "UTO", 13, 0, 2},
      {"UTO", "PS", "UTO", 14, 0, 2},  {"UTO", "PO", "UTO", 0, 0, 2},   {"D", "I", "D", 12, 0, 5},
      {"UTO", "ID", "UTO", 12, 0, 5},  {"UTO", "TX", "UTO", 17, 0, 2},  {"UTO", "V<", "UTO", 0, 0, 0},
      {"UTO", nullptr, "UTO", -1, -1, 0}, {"UTOP", "P<", "UTO", 11, 0, 2}, {nullptr, "I", "", 12, 0, 5},
  };
  for (const Case& c : cases) {
    const TZelmSelection s = MakeSelection(c.country, c.code, 7);
    const std::string label = std::string(c.country ? c.country : "null") + "/" + (c.code ? c.code : "null");
    EXPECT_STREQ(s.country, c.storedCountry) << label;
    EXPECT_EQ(s.country[3], '\0') << label;
    EXPECT_EQ(s.kind, c.kind) << label;
    EXPECT_EQ(s.noCode, c.noCode) << label;
    EXPECT_EQ(s.value, 7) << label;
    EXPECT_EQ(s.layout, c.layout) << label;
    for (uint8_t b : s.reserved) EXPECT_EQ(b, 0) << label;
  }
}

class ReferenceViewerTest : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    journal = Path("viewer-journal.txt");
    Save("TAVRIN_VIEWER_JOURNAL", journal);
  }
  void TearDown() override {
    lumtar40::viewer::FreeZelm_DLL();
    ApiTest::TearDown();
  }
  // Names the folder in the user's key and initialises the library afresh.
  void Install(const std::string& value, const char16_t* name = u"Passport",
               reg::Hive hive = reg::Hive::CurrentUser) {
    ASSERT_EQ(reg::SetString(hive, lumtar40::viewer::kRegistryKey, name,
                             std::u16string(value.begin(), value.end())),
              reg::ERROR_SUCCESS);
    Restart();
  }
  void Restart() {
    lumtar40::Free();
    ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
    object = lumtar40::MainObject();
  }
  // A reader offering the viewer feature, connected, with the capabilities
  // refreshed.
  apitest::FakeReader* ViewerReader() {
    apitest::FakeReader* reader = AddReader(reader_kind::kOwn);
    reader->flags = 0x80;
    object->RefreshCapabilities();
    return reader;
  }
  std::vector<std::string> Journal() {
    std::vector<std::string> lines;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ofstream(journal, std::ios::trunc);
    return lines;
  }
  static bool ViewerMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libZelm_Dll") != std::string::npos;
  }
  static std::vector<int32_t> AllExports() {
    TZelmSelection record{};
    return {Connect(1), Disconnect(), UpdateWindow(1, 1, 1, 0),
            UpdatePanel(0, 0, 0, 0), SelectDocument("UTO", "P<", 0),
            SelectDocument2(&record)};
  }

  std::string journal;
};

TEST_F(ReferenceViewerTest, WithoutTheViewerEveryExportAnswersNotAvailable) {
  EXPECT_TRUE(lumtar40::viewer::RegistryLibraryPath().empty());
  EXPECT_FALSE(lumtar40::viewer::IsBound());
  ViewerReader();
  EXPECT_EQ(lumtar40::State().capabilities & 0x80, 0u);
  EXPECT_EQ(AllExports(), std::vector<int32_t>(6, 26));
}

TEST_F(ReferenceViewerTest, TheRegistryPathAndItsRules) {
  // The machine's key when the user has none; "PATH" when "Passport" is
  // missing; the last component dropped unless the path ends with "/".
  ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, lumtar40::viewer::kRegistryKey, u"PATH", u"C:\\Viewer\\viewer.exe"),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(lumtar40::viewer::RegistryLibraryPath(), "C:/Viewer/Zelm_Dll.dll");
  ASSERT_EQ(reg::SetString(reg::Hive::CurrentUser, lumtar40::viewer::kRegistryKey, u"PATH", u"/opt/viewer/"),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(lumtar40::viewer::RegistryLibraryPath(), "/opt/viewer/Zelm_Dll.dll");
  ASSERT_EQ(reg::SetString(reg::Hive::CurrentUser, lumtar40::viewer::kRegistryKey, u"Passport", u"/srv/zelm/bin"),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(lumtar40::viewer::RegistryLibraryPath(), "/srv/zelm/Zelm_Dll.dll");
  // A value longer than 512 bytes counts as missing, never truncated.
  const std::u16string longPath = u"/" + std::u16string(300, u'a') + u"/";
  ASSERT_EQ(reg::SetString(reg::Hive::CurrentUser, lumtar40::viewer::kRegistryKey, u"Passport", longPath),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(lumtar40::viewer::RegistryLibraryPath(), "/opt/viewer/Zelm_Dll.dll");
}

TEST_F(ReferenceViewerTest, OnlyAViewerInATrustedAbsoluteFolderWithEveryEntryPointBinds) {
  const std::vector<std::string> refused = {
      "viewer-complete/",                                  // relative
      std::string(TAVRIN_VIEWER_FOLDER) + "/../viewer-complete/",  // ".."
      std::string(TAVRIN_INCOMPLETE_VIEWER_FOLDER) + "/",  // lacks an entry point
      Path("no-viewer") + "/",                             // no library
  };
  for (const std::string& folder : refused) {
    Install(folder);
    EXPECT_FALSE(lumtar40::viewer::IsBound()) << folder;
    EXPECT_FALSE(ViewerMapped()) << folder;
    ViewerReader();
    EXPECT_EQ(lumtar40::State().capabilities & 0x80, 0u) << folder;
    EXPECT_EQ(AllExports(), std::vector<int32_t>(6, 26)) << folder;
  }
}

TEST_F(ReferenceViewerTest, TheBoundViewerIsDrivenThroughTheExports) {
  Install(std::string(TAVRIN_VIEWER_FOLDER) + "/");
  ASSERT_TRUE(lumtar40::viewer::IsBound());
  // Not connected yet.
  EXPECT_EQ(UpdateWindow(640, 480, 1, 0), 26);
  EXPECT_EQ(SelectDocument("UTO", "P<", 0), 26);
  EXPECT_EQ(SelectDocument2(nullptr), 26);
  // Without capability 0x80 the viewer does not connect.
  EXPECT_EQ(Connect(5), 26);
  ViewerReader();
  EXPECT_EQ(lumtar40::State().capabilities & 0x80, 0x80u);
  EXPECT_EQ(Connect(0xBAD), 54);
  EXPECT_FALSE(lumtar40::viewer::IsConnected());
  Journal();
  EXPECT_EQ(Connect(5), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Init window 5", "SetPanel 0 0 0 0"}));

  EXPECT_EQ(UpdateWindow(640, 480, 1, 9), 0);
  EXPECT_EQ(UpdateWindow(640, 480, 0, 9), 0);
  EXPECT_EQ(UpdatePanel(1, 2, 3, 4), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"SetPanel 0 1 0 9", "SetWindowSize 0 0 640 480",
                                                  "SetPanel 0 0 0 9", "SetPanel 1 2 3 4"}));

  EXPECT_EQ(SelectDocument("MDA", "CA", 7), 0);
  EXPECT_EQ(Journal(), std::vector<std::string>{"ShowImage 4D444100020000000000000007000000050000000000000000000000"});
  EXPECT_EQ(SelectDocument("UTO", "P<", 99), 26);  // refused by the viewer
  EXPECT_EQ(SelectDocument("UTO", "P<", 98), 26);  // the viewer throws
  const TZelmSelection own = MakeSelection("UTO", "I", 3);
  EXPECT_EQ(SelectDocument2(nullptr), 12);
  Journal();
  EXPECT_EQ(SelectDocument2(&own), 0);
  EXPECT_EQ(Journal(), std::vector<std::string>{"ShowImage 55544F000C0000000000000003000000050000000000000000000000"});

  EXPECT_EQ(Disconnect(), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"SetPanel 0 0 0 0", "Init null 0"}));
  EXPECT_EQ(SelectDocument("UTO", "P<", 0), 26);
}

TEST_F(ReferenceViewerTest, TheLastDisconnectionUnbindsTheViewer) {
  Install(std::string(TAVRIN_VIEWER_FOLDER) + "/");
  ViewerReader();
  ASSERT_EQ(Connect(5), 0);
  Journal();
  object->DisconnectDevice(0);
  EXPECT_FALSE(lumtar40::viewer::IsBound());
  EXPECT_FALSE(ViewerMapped());
  EXPECT_EQ(Journal(), (std::vector<std::string>{"SetPanel 0 0 0 0", "Init null 0"}));
  EXPECT_EQ(AllExports(), std::vector<int32_t>(6, 26));
}

TEST_F(ReferenceViewerTest, FreeingTheLibraryUnbindsTheViewer) {
  Install(std::string(TAVRIN_VIEWER_FOLDER) + "/");
  ASSERT_TRUE(lumtar40::viewer::IsBound());
  ASSERT_TRUE(ViewerMapped());
  lumtar40::Free();
  EXPECT_FALSE(lumtar40::viewer::IsBound());
  EXPECT_FALSE(ViewerMapped());
  ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
  object = lumtar40::MainObject();
  EXPECT_TRUE(lumtar40::viewer::IsBound());
}

}  // namespace
