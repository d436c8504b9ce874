// The Kinegram module over the stand-in library, found through a test
// registry hive: initialisation, the images handed over, the answers turned
// into the check, and the refusals.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <json/value.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/kinegram/OVDKinegram.h"
#include "common/threads/RequestScope.h"
#include "modularity/BuiltinModuleTable.h"
#include "platform/registry.h"
#include "procmgr/json_utils.h"
#include "results/records/authenticity_records.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using holotest::Frame;

// Both values the module looks up, Path and Filename, lie under this key. name() writes them, and
// the initialisation cases delete one value or the whole tree.
constexpr char16_t kKey[] = u"SOFTWARE\\OVD Kinegram AG\\KINEGRAM OMA for Tavrin";

// Returns what the shell command printed on its standard output, or an empty string when the pipe
// can't be opened. A non-zero exit puts "failed: " in front, so an exact comparison by the caller
// fails and still shows the output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pclose(pipe) != 0) out = "failed: " + out;
  return out;
}

// Widens byte by byte, which is right for ASCII only; the paths and file names used here are
// ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The same size and seed give the same pixels, so a test can rebuild the expected image instead of
// keeping it. The channels follow different gradients, which makes swapped channels or flipped
// rows show up: with seed 1 the pixel x=2, y=1 is (15, 6, 6).
cv::Mat texture(cv::Size size, int seed) {
  cv::Mat m(size, CV_8UC3);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b((x * 7 + seed) % 256, (y * 5 + seed) % 256, (x + y + seed * 3) % 256);
  return m;
}

class KinegramTest : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/kinegram-test-XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern has to be a writable array and
    // root can only be taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "registry");
    // Has to come before name(), whose registry writes must land in this test's hive.
    setenv("TAVRIN_REGISTRY_DIR", (root / "registry").c_str(), 1);
    library = root / "lib";
    fs::create_directories(library);
    // Sets the mode explicitly so that it doesn't depend on the umask: a folder writable by others
    // makes initialisation fail, as one of the cases below shows.
    chmod(library.c_str(), 0700);
    fs::copy_file(TAVRIN_KINEGRAMSTUB_PATH, library / "libKinegramOMA.so");
    // The registry names a .dll while the folder holds libKinegramOMA.so; initialisation is
    // expected to get from one to the other.
    name("KinegramOMA.dll");
    settings(nlohmann::json{{"status", 0}, {"percent", 100.0}});
    // Construction doesn't initialise anything. A test can still change the registry, the folder
    // or the settings before it sends 13550 or 205.
    module = std::make_unique<COVDKinegram>();
  }
  void TearDown() override {
    // The module goes first, while its library folder and the registry variable still exist.
    module.reset();
    unsetenv("TAVRIN_REGISTRY_DIR");
    fs::remove_all(root);
  }
  void name(const std::string& file, const std::string& folder = "") {
    // An empty folder stands for the fixture's own library folder. Both values are written on each
    // call, so a later call fully replaces the earlier one.
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, kKey, u"Path", wide(folder.empty() ? library.string() : folder)),
              reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, kKey, u"Filename", wide(file)), reg::ERROR_SUCCESS);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next command runs. Opening truncates it: settings are replaced, not merged.
  void settings(const nlohmann::json& s) { std::ofstream(library / "kinegramstub.json") << s.dump(); }
  // Reads the whole journal each time. Lines of earlier checks stay in it, so callers look at the
  // end; a missing file gives an empty vector.
  std::vector<std::string> journal() {
    std::vector<std::string> lines;
    std::ifstream in(library / "kinegramstub-journal.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The page: a white image under `white`, optionally infrared and
  // ultraviolet ones, and the description.
  void page(Frame& f, uint32_t white, uint32_t ir, bool uv, const char* description = nullptr) {
    // The seeds 1, 2 and 3 belong to white, infrared and ultraviolet, so each image can be told
    // from the others.
    f.addImage(texture(cv::Size(64, 40), 1), white);
    if (ir != 0) f.addImage(texture(cv::Size(64, 40), 2), ir);
    if (uv) f.addImage(texture(cv::Size(64, 40), 3), 128);
    if (description) f.addDescription(rclhelp::jsonFromStdString(description));
  }
  // Finds the first entry of the first non-empty check list, or null. The result still belongs to
  // the module, so read it before the next command, which may drop it.
  const TAuthenticityCheckResult* check() {
    for (TResultContainer* c : module->results().findByType(20)) {
      const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
      if (list && list->Count > 0) return list->List[0];
    }
    return nullptr;
  }
  // Takes the first element without looking at Count; the caller has to assert that there is one.
  static const TAuthenticityImageElement& element(const TAuthenticityCheckResult* c) {
    return *static_cast<const TAuthenticityImageElement*>(c->List[0]);
  }

  fs::path root, library;
  std::unique_ptr<COVDKinegram> module;
};

TEST_F(KinegramTest, InitialisationFindsTheLibraryThroughTheRegistry) {
  struct Case {
    const char* name;
    std::function<void(KinegramTest&)> prepare;
    int answer;
  } cases[] = {
      {"the library named", [](KinegramTest&) {}, 0},
      {"its own file name", [](KinegramTest& t) { t.name("libKinegramOMA.so"); }, 0},
      {"no registry key", [](KinegramTest&) { reg::DeleteTree(reg::Hive::LocalMachine, kKey); }, -1},
      {"no file name", [](KinegramTest& t) { reg::DeleteValue(reg::Hive::LocalMachine, kKey, u"Filename"); }, -1},
      {"a relative folder", [](KinegramTest& t) { t.name("KinegramOMA.dll", "lib"); }, -1},
      {"a folder others may write to",
       [](KinegramTest& t) { chmod(t.library.c_str(), 0777); }, -1},
      {"a file that is not there", [](KinegramTest& t) { t.name("Missing.dll"); }, -1},
      {"a library without the entry points",
       // Any shared object without the two exports: the C library.
       [](KinegramTest& t) { t.name("libc.so.6", "/lib/x86_64-linux-gnu"); },
       -1},
  };
  for (const Case& c : cases) {
    // Run by hand so that each case starts from a fresh hive, folder and module. Otherwise a
    // deleted key or a widened folder mode would carry over into the next case.
    TearDown();
    SetUp();
    c.prepare(*this);
    EXPECT_EQ(module->process(13550, nullptr, nullptr, nullptr, nullptr), c.answer) << c.name;
    EXPECT_EQ(module->initialised(), c.answer == 0) << c.name;
    if (c.answer == 0) {
      // Only the folder is compared, because the registry may give either file name for the same
      // library.
      EXPECT_EQ(fs::path(module->libraryPath()).parent_path(), library) << c.name;
      // Initialised once: a second 205 changes nothing.
      EXPECT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0) << c.name;
    } else {
      // After a failed initialisation even a complete page is refused, and the caller's output
      // pointer is left untouched.
      TResultContainerList* out = nullptr;
      Frame f;
      page(f, 6, 24, true);
      EXPECT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), -1) << c.name;
      EXPECT_EQ(out, nullptr) << c.name;
    }
  }
}

TEST_F(KinegramTest, CheckBeforeInitialisationAndAfterRelease) {
  Frame f;
  page(f, 6, 24, true);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), -1);
  ASSERT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), 0);
  EXPECT_NE(out, nullptr);
  // Both release commands are tried. In the first pass 13550 meets a module already initialised by
  // 205 and still answers 0; in the second it has to initialise again after 13552.
  for (int command : {13552, 206}) {
    ASSERT_EQ(module->process(13550, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(module->process(command, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(module->initialised());
    EXPECT_EQ(module->results().list().Count, 0u);
    EXPECT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), -1);
  }
  // Other codes do nothing.
  EXPECT_EQ(module->process(13553, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(KinegramTest, ImagesHandedOverByLight) {
  struct Case {
    const char* name;
    // Light codes as given to page(), where an infrared code of 0 adds no such image. The cases
    // show 6 and 0x800000 filling the white slot, 24 and 0x1000000 the infrared one, and 2 filling
    // neither.
    uint32_t white, ir;
    bool uv;
    bool whiteSlot, irSlot, uvSlot;
  } cases[] = {
      {"full lights", 6, 24, true, true, true, true},
      {"front lights, no ultraviolet", 0x800000, 0x1000000, false, true, true, false},
      {"white only", 6, 0, false, true, false, false},
      {"no white light", 2, 24, false, false, true, false},
  };
  ASSERT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  for (const Case& c : cases) {
    Frame f;
    page(f, c.white, c.ir, c.uv, R"({"document": {"authenticity": {"kinegramModelType": "KX-7"}}})");
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), 0) << c.name;
    const std::vector<std::string> lines = journal();
    ASSERT_GE(lines.size(), 2u);
    // The journal grows over the cases, so only its last two lines belong to this check: the check
    // itself and then the release. The size assertion above keeps the index from wrapping.
    const std::string& line = lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "release");
    EXPECT_EQ(line.rfind("check model=KX-7 ", 0), 0u) << line;
    // An empty slot is journalled as 0, so not finding that text means the slot was filled. For
    // "no white light" the text is there, the left side is false and equals whiteSlot.
    EXPECT_EQ(line.find(" white=0 ") == std::string::npos, c.whiteSlot) << c.name << ": " << line;
    EXPECT_EQ(line.find(" ir=0 ") == std::string::npos, c.irSlot) << c.name << ": " << line;
    EXPECT_EQ(line.find(" uv=0 ") == std::string::npos, c.uvSlot) << c.name << ": " << line;
    EXPECT_NE(line.find("-> 0"), std::string::npos) << line;
    // A status of 0 followed by a space would carry a fault text, so the zero has to stand without
    // one.
    EXPECT_EQ(line.find("-> 0 "), std::string::npos) << "the stand-in found a layout fault: " << line;
  }
}

TEST_F(KinegramTest, BmpFilesReadBackByPillowWithTheSamePixels) {
  ASSERT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  struct Case {
    const char* slot;
    int seed;
    cv::Size size;
  } cases[] = {{"white", 1, {64, 40}}, {"ir", 2, {64, 40}}, {"uv", 3, {64, 40}}};
  Frame f;
  page(f, 0x800000, 0x1000000, true);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), 0);
  for (const Case& c : cases) {
    // PNG is lossless, so the reference file holds exactly the pixels of the texture that page()
    // used for this slot.
    const fs::path png = root / (std::string(c.slot) + ".png");
    ASSERT_TRUE(cv::imwrite(png.string(), texture(c.size, c.seed)));
    const std::string answer = run("/usr/bin/python3 " + std::string(TAVRIN_SOURCE_DIR) +
                                   "/tests/authenticity/kinegram/kinegram_bmp.py " +
                                   (library / ("kinegramstub-" + std::string(c.slot) + ".bmp")).string() + " " +
                                   png.string());
    // The exact text also catches a failing script, whose output run() prefixes.
    EXPECT_EQ(answer, "same RGB 64x40\n") << c.slot;
  }
}

TEST_F(KinegramTest, AnswerBecomesTheCheck) {
  struct Case {
    const char* name;
    // Percent and status are judged apart. A percent outside 0 to 100 becomes 0 while the result
    // stays 1, 99.9 becomes 99, and a failed status of 3 gives result 0 but keeps its 40 percent.
    nlohmann::json settings;
    int result;
    unsigned percent;
    int elementType;
  } cases[] = {
      {"passed at 100", {{"status", 0}, {"percent", 100.0}}, 1, 100, 0},
      {"percent above 100", {{"status", 0}, {"percent", 150.0}}, 1, 0, 0},
      {"negative percent", {{"status", 0}, {"percent", -1.0}}, 1, 0, 0},
      {"a fraction truncated", {{"status", 0}, {"percent", 99.9}}, 1, 99, 0},
      {"a failed status", {{"status", 3}, {"percent", 40.0}}, 0, 40, 0},
      {"an error text with its code", {{"status", 3}, {"errors", {"E0042, hologram not found", "more"}}}, 0, 0, 42},
      {"an error text of three characters", {{"status", 3}, {"errors", {"bad"}}}, 0, 0, 0},
  };
  ASSERT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  for (const Case& c : cases) {
    // Written after initialisation, yet it steers the next check.
    settings(c.settings);
    Frame f;
    page(f, 6, 24, true);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), 0) << c.name;
    // The caller gets the module's own list, not a copy.
    ASSERT_EQ(out, &module->results().list()) << c.name;
    ASSERT_EQ(out->Count, 1u) << c.name;
    EXPECT_EQ(out->List[0].result_type, 20u);
    EXPECT_EQ(out->List[0].page_idx, 0u);
    const TAuthenticityCheckResult* result = check();
    ASSERT_NE(result, nullptr) << c.name;
    EXPECT_EQ(result->Type, 0x20000) << c.name;
    EXPECT_EQ(result->Result, c.result) << c.name;
    ASSERT_EQ(result->Count, 1) << c.name;
    const TAuthenticityImageElement& e = element(result);
    // The unary plus promotes a narrow field to int, so that a failure prints a number and not a
    // character.
    EXPECT_EQ(+e.ElementResult, c.result) << c.name;
    EXPECT_EQ(+e.PercentValue, c.percent) << c.name;
    EXPECT_EQ(+e.ElementType, c.elementType) << c.name;
    EXPECT_EQ(+e.ElementDiagnose, 0) << c.name;
    EXPECT_EQ(+e.LightIndex, 0u) << c.name;
    EXPECT_FALSE(e.HasImage()) << c.name;
  }
}

TEST_F(KinegramTest, RefusedCheckLeavesNoEarlierResult) {
  ASSERT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  Frame f;
  page(f, 6, 24, true);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), 0);
  ASSERT_EQ(module->results().list().Count, 1u);
  // The library's own return value is expected to come back unchanged as the answer of the
  // command.
  settings(nlohmann::json{{"return", 7}});
  // Cleared because it still points to the list of the successful check, which would hide whether
  // the refused one wrote to it.
  out = nullptr;
  EXPECT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), 7);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module->results().list().Count, 0u);
  // The library's release is called even when its check refuses.
  EXPECT_EQ(journal().back(), "release");
}

// The verification library takes the model by the name the description
// gives. Within a host's custom request, whose description may come from a
// container the host passed on unread, a name with a folder part (either
// separator, a drive, "..") is not handed on and the library gets an empty
// one; a plain model name is. The host's own checks hand every name on.
TEST_F(KinegramTest, ACustomRequestHandsOnNoModelPath) {
  ASSERT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  struct Case {
    std::string model;
    bool inRequest;  // handed on within a custom request
  } cases[] = {
      {"KX-7", true},          {"models/KX-7", false}, {"models\\KX-7", false}, {"C:KX-7", false},
      {"../KX-7", false},      {"..", false},          {(root / "lib" / "KX-7").string(), false},
  };
  for (const Case& c : cases) {
    for (const bool request : {true, false}) {
      SCOPED_TRACE(c.model + (request ? " within a custom request" : " from the host"));
      Frame f;
      // Building the text through the JSON library escapes the backslash in "models\KX-7", so the
      // name arrives as written.
      const std::string description =
          nlohmann::json{{"document", {{"authenticity", {{"kinegramModelType", c.model}}}}}}.dump();
      page(f, 6, 24, true, description.c_str());
      TResultContainerList* out = nullptr;
      {
        // The optional opens a request scope only for the request pass, and the block ends it
        // before the next pass, which must run without one.
        std::optional<common::threads::RequestScope> scope;
        if (request) scope.emplace();
        ASSERT_EQ(module->process(13551, f.list(), nullptr, &out, nullptr), 0);
      }
      const std::vector<std::string> lines = journal();
      ASSERT_GE(lines.size(), 2u);
      // The condition reads as (!request || c.inRequest). "C:KX-7" is therefore expected as an
      // empty name within a request and unchanged from the host.
      const std::string handed = !request || c.inRequest ? c.model : "";
      // The trailing " white=" pins the end of the name: an empty one must give "check model=
      // white=", and a leftover part of a path would not match.
      EXPECT_EQ(lines[lines.size() - 2].rfind("check model=" + handed + " white=", 0), 0u) << lines[lines.size() - 2];
    }
  }
}

// The cases fit one rule: take the four characters before the first comma, or the last four
// without a comma, and read the number they start with. "x0012,y" gives "0012" and 12, "abcd99x7"
// gives "99x7" and 99, "xx12," gives "xx12" and 0. Fewer than four characters give 0.
TEST(KinegramErrorText, ElementTypeFromTheFirstErrorText) {
  struct Case {
    const char* text;
    int type;
  } cases[] = {
      {"E0042, no hologram", 42}, {"0042", 42},      {"abc", 0},     {"ab,cdefg", 0},    {"WARN: 12", 0},
      {"xx12,", 0},               {"x0012,y", 12},   {"1234567", 4567}, {"code 9", 0}, {"abcd99x7", 99}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(kinegram::elementTypeFromError(c.text), c.type) << c.text;
}

TEST(KinegramRow, AnswersTheCommandsOfItsRow) {
  COVDKinegram module;
  const auto table = common::modularity::BuiltinModuleTable();
  const auto row = std::find_if(table.begin(), table.end(), [](const auto& r) { return r.number == 41; });
  ASSERT_NE(row, table.end());
  EXPECT_EQ(std::string(row->className), "COVDKinegram");
  // Sorted copies are needed because the comparison below goes position by position; the row's
  // commands must themselves be in ascending order.
  std::vector<int32_t> answered(module.supportedCommands.begin(), module.supportedCommands.end());
  std::sort(answered.begin(), answered.end());
  // With both ends given, std::equal also fails on different lengths, so a command present on one
  // side only is caught.
  EXPECT_TRUE(std::equal(answered.begin(), answered.end(), row->commands.begin(), row->commands.end()));
}

}  // namespace
