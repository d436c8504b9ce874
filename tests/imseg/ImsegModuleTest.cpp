// The text recognition module through its commands: the answers without
// slots or an initialised engine, the free-text description, the request's
// filters, the image paths of a request, and the rendered TD3 data page
// read page by page and as a series of noisy frames.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <unistd.h>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/AllowedRequestFolder.h"
#include "common/LogCapture.h"
#include "common/files/FilePathCallback.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/logger.h"
#include "common/resources/ResourceFixture.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/fields/cdoc_info.h"
#include "imseg/FieldProcessing.h"
#include "imseg/ImSegStatic.h"
#include "imseg/ImsegMultiTh.h"
#include "imseg/ImsegTestSupport.h"
#include "imseg/TextDetectors.h"
#include "imseg_test_raw_page.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "results/field_type_names.h"
#include "common/threads/RequestScope.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"
#include "results/sub_fields.h"

using imseg::CTCHypoth;
using imseg::RichTextLines;

namespace {

void FromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kSpecimen = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/visual_td3/";
constexpr int kPixelsPerMetre = 11811;  // 300 dpi

// The TD3 description of the rendered page, made by hand from its field
// rectangles: page pixels (top-down) become metres from the bottom-left
// corner, in nanometres; the fields share their left edge (group 1).
Json::Value specimenDescription(int pageHeight) {
  Json::Value truth;
  std::istringstream(fileText(kSpecimen + "specimen_td3.json")) >> truth;
  const std::map<std::string, int> types = {{"document_number", 2}, {"surname", 8}, {"given_names", 9}};
  Json::Value document;
  document["number"] = 900001;
  document["dType"] = 11;
  int number = 1;
  for (const Json::Value& f : truth["visualFields"]) {
    const int x = f["rect"][0].asInt() - 8, y = f["rect"][1].asInt() - 8;
    const int w = f["rect"][2].asInt() + 40, h = f["rect"][3].asInt() + 16;
    auto nm = [](double pixels) { return static_cast<int64_t>(pixels / kPixelsPerMetre * 1e9); };
    Json::Value r;
    r["number"] = number++;
    auto type = types.find(f["name"].asString());
    r["fieldType"] = type == types.end() ? 50 : type->second;
    r["lcid"] = 1033;
    r["lightType"] = 6;
    r["negative"] = 0;
    r["mask"] = "{STRING}";
    r["alphabet"]["67"] = "67";
    r["alphabet"]["68"] = "68";
    r["alphabet"]["83"] = "-,./<";
    r["relRect"] = std::to_string(nm(x)) + "," + std::to_string(nm(pageHeight - y)) + "," +
                   std::to_string(nm(x + w)) + "," + std::to_string(nm(pageHeight - y - h));
    r["h"] = static_cast<Json::Int64>(nm(26));
    r["alignGroup"] = 1;
    r["shiftL"] = static_cast<int>(f["rect"][0].asInt() * 100000.0 / kPixelsPerMetre);
    r["alignSigma"] = 50;
    document["textRects"].append(r);
  }
  Json::Value d;
  d["document"] = document;
  return d;
}

struct Candidate {
  TOneCandidate one{};
  TResultContainer container(uint32_t page) {
    TResultContainer c{};
    c.result_type = 9;
    c.buf_length = sizeof(TOneCandidate);
    c.buffer = reinterpret_cast<uint8_t*>(&one);
    c.page_idx = page;
    return c;
  }
};

std::map<std::string, std::string> textFields(const TResultContainerList* list) {
  std::map<std::string, std::string> values;
  for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != 17 || c.buffer == nullptr) continue;
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
    for (uint32_t f = 0; f < info->nFields; ++f) {
      const TDocVisualExtendedField& field = info->pArrayFields[f];
      values[std::to_string(field.wFieldType)] = field.Buf_Text == nullptr ? "" : field.Buf_Text;
    }
  }
  return values;
}

class ImsegModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&FromDataFolder);
    auto& o = common::modularity::ModuleOrchestrator::Instance();
    o.RegisterModule<imseg::ImsegMultiTh>();
    module_ = o.GetTypedModule<imseg::ImsegMultiTh>().lock();
  }
  static void TearDownTestSuite() {
    module_.reset();
    common::modularity::ModuleOrchestrator::Instance().UnregisterModule<imseg::ImsegMultiTh>();
    ImSegStatic::instance(true);
    ImSegStatic::settingsDocument() = Json::Value();
    SetFilePathFunction(nullptr);
  }
  int call(int command, const TResultContainerList* input, const char* json, TResultContainerList** out = nullptr,
           char** text = nullptr) {
    return module_->process(command, input, json, out, text);
  }
  void initialise() { ASSERT_EQ(call(205, nullptr, nullptr), 0); }
  static std::shared_ptr<imseg::ImsegMultiTh> module_;
};

std::shared_ptr<imseg::ImsegMultiTh> ImsegModuleTest::module_;

TEST_F(ImsegModuleTest, CommandsWithoutWorkOrSlots) {
  struct Case {
    int command;
    int result;
  };
  // Listed without work, reset commands, unknown codes.
  for (const Case& c : {Case{303, 0}, Case{304, 0}, Case{308, 1}, Case{313, 1}, Case{314, 1}, Case{315, 1},
                        Case{12205, 1}, Case{12209, 1}, Case{4242, 1}, Case{319, 0}})
    EXPECT_EQ(call(c.command, nullptr, nullptr), c.result) << c.command;
  // Missing slots or inputs.
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(call(302, nullptr, nullptr, nullptr), -3000) << "302 without an output slot";
  EXPECT_EQ(call(306, nullptr, nullptr, &out), -3000) << "306 without an input";
  EXPECT_EQ(call(316, nullptr, nullptr, nullptr, &text), -3000);
  // Before the engine is initialised 302 deletes the page processors.
  ImSegStatic::instance(true);
  module_->pages().page(7);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(call(302, &empty, nullptr, &out), -3000);
  EXPECT_TRUE(module_->pages().pages.empty());
  EXPECT_EQ(call(321, &empty, nullptr, &out), -3000) << "321 before initialisation";
}

// An engine settings file that does not read keeps the engine uninitialised.
TEST_F(ImsegModuleTest, UnreadableSettingsFailTheInitialisation) {
  const Json::Value kept = ImSegStatic::settingsDocument();
  ImSegStatic::instance(true);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("imseg_truncated_settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string text = fileText(std::string(TAVRIN_DATA_DIR) + "/ImSeg.ini");
  std::ofstream(folder / "ImSeg.ini") << text.substr(0, text.size() / 2);
  static std::string g_root;
  g_root = folder.string();
  SetFilePathFunction([](const char* name, char* answer) {
    const std::string path = g_root + "/" + name;
    path.copy(answer, kFilePathBufferSize - 1);
    answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
  });
  ImSegStatic::settingsDocument() = Json::Value();
  EXPECT_EQ(call(205, nullptr, nullptr), -3000);
  EXPECT_FALSE(ImSegStatic::instance()->initialised);
  TResultContainerList* out = nullptr;
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(call(302, &empty, nullptr, &out), -3000);
  SetFilePathFunction(&FromDataFolder);

  // Process parameters before the first initialisation: the file is still
  // read, and the request's switch stays.
  ImSegStatic::instance(true);
  ImSegStatic::settingsDocument() = Json::Value();
  ImSegStatic::settingsFileRead() = false;
  EXPECT_EQ(call(309, nullptr, R"({"processParam": {"useOnlyWhiteImage": 1}})"), 0);
  EXPECT_FALSE(ImSegStatic::settingsDocument().empty());
  EXPECT_EQ(call(205, nullptr, nullptr), 0);
  EXPECT_TRUE(ImSegStatic::settingsDocument().isMember("lcidPriority")) << "ImSeg.ini was read";
  EXPECT_EQ(ImSegStatic::settingsDocument()["Main"]["useOnlyWhiteImage"].asInt(), 1);
  EXPECT_EQ(call(309, nullptr, R"({"processParam": {"useOnlyWhiteImage": 0}})"), 0);
  ImSegStatic::settingsDocument() = kept;
  std::filesystem::remove_all(folder);
}

TEST_F(ImsegModuleTest, ProcessParametersSetTheFilters) {
  struct Case {
    const char* request;
    std::vector<int32_t> lcidFilter;
    uint8_t securityFields;
  };
  const Case cases[] = {
      {R"({"processParam": {"lcidFilter": [1049, 1033]}})", {1049, 1033, 0}, 1},
      {R"({"processParam": {"lcidFilter": []}})", {1049, 1033, 0}, 1},
      {R"({"processParam": {"scenario": "FullAuth", "processAuth": 64}})", {1049, 1033, 0}, 1},
      {R"({"processParam": {"scenario": "FullAuth", "processAuth": 1}})", {1049, 1033, 0}, 0},
      {R"({"processParam": {"scenario": "Mrz"}})", {1049, 1033, 0}, 0},
      {R"({"scenario": ""})", {1049, 1033, 0}, 1},
      // Elements that are no integer are passed over; the rest still counts.
      {R"({"processParam": {"lcidFilter": ["x", 1058, 1e20], "fieldTypesFilter": [8, "nine"]}})", {1058, 0}, 1},
      {R"({"processParam": {"scenario": "FullAuth", "processAuth": -1}})", {1058, 0}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(309, nullptr, c.request), 0) << c.request;
    EXPECT_EQ(ImSegStatic::instance()->filters.lcidFilter, c.lcidFilter) << c.request;
    EXPECT_EQ(+ImSegStatic::instance()->filters.securityFields, +c.securityFields) << c.request;
  }
  EXPECT_EQ(call(309, nullptr, R"({"processParam": {"fieldTypesFilter": [8, 9], "numberFilter": 3}})"), 0);
  EXPECT_EQ(ImSegStatic::instance()->filters.fieldTypesFilter, (std::vector<int32_t>{8, 9}));
  EXPECT_EQ(ImSegStatic::instance()->filters.numberFilter, 3);
  EXPECT_EQ(call(315, nullptr, nullptr), 1);
  EXPECT_TRUE(ImSegStatic::instance()->filters.lcidFilter.empty()) << "the reset restores the defaults";
  EXPECT_EQ(ImSegStatic::instance()->filters.numberFilter, -1);
  // The filter numbers are integers as the JSON library reads them: a
  // fraction is cut toward zero.
  EXPECT_EQ(call(309, nullptr, R"({"processParam": {"numberFilter": 4.5, "statusFilter": 7.9}})"), 0);
  EXPECT_EQ(ImSegStatic::instance()->filters.numberFilter, 4);
  EXPECT_EQ(ImSegStatic::instance()->filters.statusFilter, 7);
  EXPECT_EQ(call(315, nullptr, nullptr), 1);
}

TEST_F(ImsegModuleTest, TheResetEndsTheSeriesFrameSkipping) {
  // A series lets the bank-card reading skip up to five frames whose number
  // is not placed; after the reset a single page is read at once again.
  TResultContainerList empty{};
  TResultContainerList* out = nullptr;
  call(306, &empty, nullptr, &out);
  ASSERT_EQ(ImSegStatic::instance()->facade.bankCardSkipLimit, 5);
  EXPECT_EQ(call(315, nullptr, nullptr), 1);
  EXPECT_EQ(ImSegStatic::instance()->facade.bankCardSkipLimit, 0);
}

TEST_F(ImsegModuleTest, LanguagesAndResultCodes) {
  struct Case {
    const char* list;
    std::vector<int32_t> lcids;
  };
  for (const Case& c : {Case{"1056", {1056, 10560}}, Case{"", {}}, Case{"1033,1056", {1033, 1056, 10560}},
                        Case{"1056,10560", {1056, 10560}}})
    EXPECT_EQ(imseg::languagesToLoad(c.list), c.lcids) << c.list;
  for (const auto& [code, normalised] : std::vector<std::pair<int, int>>{
           {0, 0}, {1, 1}, {2, -3000}, {-3001, -3001}, {-3326, -3326}, {-2999, -3000}, {-4000, -3000}})
    EXPECT_EQ(imseg::normaliseResult(code), normalised) << code;
}

TEST_F(ImsegModuleTest, SubFieldsTableLoadsOnce) {
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
  EXPECT_EQ(call(307, nullptr, ""), -3000);
  // A wrongly typed member fails the text and leaves no half-read table
  // behind: the next text is still loaded.
  EXPECT_EQ(call(307, nullptr, R"({"subfields": [{"caption": "BAD"}, {"caption": {"a": 1}}]})"), -3000);
  EXPECT_EQ(SubFieldsTable::Count(), 0u);
  EXPECT_EQ(call(307, nullptr, R"({"subfields": [{"caption": "ONE", "mask": "WORD"}]})"), 0);
  EXPECT_EQ(SubFieldsTable::Lookup().count(u"ONE"), 1u);
  const size_t count = SubFieldsTable::Count();
  EXPECT_GE(count, 1u);
  EXPECT_EQ(call(307, nullptr, R"({"subfields": [{"caption": "A"}, {"caption": "B"}, {"caption": "C"}]})"), 0);
  EXPECT_EQ(SubFieldsTable::Count(), count) << "the first table stays";
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
}

TEST_F(ImsegModuleTest, PageWithoutImagesDescribesItsLayersInTheJsonText) {
  initialise();
  // A description with pixel heights and no page image.
  TDocFieldDesc fields[2] = {};
  fields[0].wFieldType = 2;
  fields[0].wLCID = 1033;
  fields[0].status = 1;
  fields[0].docID = 1;
  fields[0].m_Font.m_HeightAbs = 20;
  std::strcpy(fields[0].m_Mask, "{STRING}");
  fields[1] = fields[0];
  fields[1].wFieldType = 8;
  fields[1].docID = 2;
  fields[1].m_Font.m_layer = 3;
  CDocInfo description;
  description.m_DocID = 77;
  description.m_pFields = fields;
  description.m_nFields = 2;
  common::container::RclHolder holder;
  TResultContainer c{};
  c.result_type = 81;
  c.buf_length = sizeof(CDocInfo);
  c.buffer = reinterpret_cast<uint8_t*>(&description);
  holder.add(c);
  ImSeg page;
  TResultContainerList* out = nullptr;
  const char* json = nullptr;
  EXPECT_EQ(page.processList(&holder.list(), nullptr, &out, &json), 0);
  description.m_pFields = nullptr;
  description.m_nFields = 0;
  EXPECT_EQ(page.results.nFields, 0u) << "nothing is read";
  ASSERT_NE(json, nullptr);
  Json::Value layers;
  ASSERT_TRUE(Json::Reader().parse(json, layers)) << json;
  std::set<std::pair<int, int>> described;
  for (const Json::Value& e : layers["fieldsInfo"]) described.emplace(e["type"].asInt(), e["number"].asInt());
  EXPECT_EQ(described, (std::set<std::pair<int, int>>{{2, 1}, {8, 2}})) << "the description numbers" << json;
  EXPECT_EQ(std::string(json).find('\n'), std::string::npos) << "the compact form";
}

// Answers the image load, counts the loads asked for and keeps the paths
// each would load, read from its text as the imaging module reads it.
class ImageLoadWatch : public moduleprocessgl::IProcessFunction {
 public:
  ImageLoadWatch() : IProcessFunction({13101}) {}
  int process(int, const TResultContainerList*, const char* json, TResultContainerList**, char**) override {
    ++loads;
    Json::Value root;
    if (json != nullptr) {
      std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
      reader->parse(json, json + std::strlen(json), &root, nullptr);
    }
    const Json::Value& imaging = root.isObject() ? root["imaging"] : Json::Value::nullSingleton();
    if (imaging.isObject()) {
      for (const char* key : {"filePath", "dirPath", "samplePath"})
        if (imaging[key].isString()) paths.push_back(imaging[key].asString());
      for (const Json::Value& f : imaging["files"])
        if (f.isObject() && f["path"].isString()) paths.push_back(f["path"].asString());
    }
    return 2;
  }
  static int loads;
  static std::vector<std::string> paths;
};
int ImageLoadWatch::loads = 0;
std::vector<std::string> ImageLoadWatch::paths;

// For a test's length: a folder holding "a.png" as the text reader's allowed
// image folder, and ImageLoadWatch answering the loads.
struct AllowedImageFolder {
  explicit AllowedImageFolder(const std::string& name)
      : root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
        kept(ImSegStatic::settingsDocument()) {
    std::filesystem::create_directories(root);
    std::ofstream(root / "a.png") << "x";
    ImSegStatic::settingsDocument()["Main"]["imagingFolder"] = root.string();
    common::modularity::ModuleOrchestrator::Instance().RegisterModule<ImageLoadWatch>();
  }
  ~AllowedImageFolder() {
    common::modularity::ModuleOrchestrator::Instance().UnregisterModule<ImageLoadWatch>();
    ImSegStatic::settingsDocument() = kept;
    std::filesystem::remove_all(root);
  }
  const std::filesystem::path root;
  const Json::Value kept;
};

// A text naming image paths below the settings' image folder has them
// loaded; within a host's custom request (whatever the command) only when
// they lie inside the folders the host allows too: the image folder itself,
// not a folder below it that the path is not in, nor none.
TEST_F(ImsegModuleTest, ARequestsImagePathsLoadOnlyInsideTheAllowedFolders) {
  const AllowedImageFolder images("imseg_request_root");
  const std::string json = R"({"imaging": {"filePath": "a.png"}})";
  TResultContainerList empty{0, nullptr};
  const struct {
    const char* what;
    std::string allowed;  // the folders the host allows; empty: none
    bool request;
    int loads;
  } cases[] = {
      {"a text of the module's own caller", "", false, 1},
      {"the request's text, its folder allowed", images.root.string(), true, 1},
      {"the request's text, a folder below it allowed", (images.root / "sub").string(), true, 0},
      {"the request's text, no folder allowed", "", true, 0},
  };
  for (const auto& c : cases) {
    std::optional<tavrin_test::AllowedRequestFolder> allowed;
    if (!c.allowed.empty()) allowed.emplace(c.allowed);
    for (int command : {12205, 12209, 309, 311, 317}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(command));
      ImageLoadWatch::loads = 0;
      {
        std::optional<common::threads::RequestScope> scope;
        if (c.request) scope.emplace();
        call(command, &empty, json.c_str());
      }
      EXPECT_EQ(ImageLoadWatch::loads, c.loads);
    }
  }
}

// The image load gets the image paths the check judged, whatever else its
// own reader would read in the text: a text the check's reader does not
// take (an object with more text after it) is one the load's reader reads.
TEST_F(ImsegModuleTest, TheImageLoadGetsThePathsThatWereChecked) {
  const AllowedImageFolder allowed("imseg_checked_root");
  const struct {
    const char* text;
    std::vector<std::string> loaded;
  } cases[] = {
      {R"({"imaging": {"filePath": "a.png"}})", {"a.png"}},
      {R"({"imaging": {"filePath": "a.png"}} x)", {}},
      {R"({"imaging": {"filePath": "/etc/passwd"}} x)", {}},
      {R"({"imaging": {"files": [{"path": "../../etc/passwd"}]}} ])", {}},
      {R"({"imaging": {"filePath": "/etc/passwd"}})", {}},
  };
  TResultContainerList empty{0, nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ImageLoadWatch::paths.clear();
    call(12205, &empty, c.text);
    EXPECT_EQ(ImageLoadWatch::paths, c.loaded);
  }
}

// An ImSeg.ini that a host's custom request hands in, in its own containers
// or lent to the start-up as the store's initial containers, names folders
// only inside the folders the host allows: within the request its
// Main.debugInfoFolder and Main.imagingFolder are taken there, left out
// elsewhere, and the rest is taken. The installation's file keeps them, and
// so does a file the host hands in itself.
TEST_F(ImsegModuleTest, TheSettingsACustomRequestHandsInNameFoldersInsideTheAllowedFolders) {
  namespace fs = std::filesystem;
  initialise();  // the engine is ready: a start reads the settings file and builds nothing again
  const Json::Value kept = ImSegStatic::settingsDocument();
  const fs::path folder = fs::temp_directory_path() / ("imseg_handed_settings-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "install");
  Json::Value settings;
  std::istringstream(fileText(std::string(TAVRIN_DATA_DIR) + "/ImSeg.ini")) >> settings;
  settings["Main"]["debugInfoFolder"] = (folder / "allowed" / "debug").string();
  settings["Main"]["imagingFolder"] = (folder / "allowed" / "images").string();
  auto textFrom = [&](const char* origin) {
    Json::Value copy = settings;
    copy["origin"] = origin;
    return rclhelp::jsonToCompactString(copy);
  };
  const std::string zip = tavrin_test::MakeZip(folder / "work", {{"ImSeg.ini", textFrom("containers")}});
  const std::string initialZip = tavrin_test::MakeZip(folder / "work", {{"ImSeg.ini", textFrom("initial")}});
  std::ofstream(folder / "install" / "ImSeg.ini") << textFrom("installation");
  static std::string g_install;
  g_install = (folder / "install").string();
  auto fileContainer = [](const std::string& bytes) {
    TResultContainer c{};
    c.result_type = 64;
    c.buf_length = static_cast<uint32_t>(bytes.size());
    c.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    return c;
  };
  auto& store = common::resources::instance();
  enum class From { Containers, Initial, Installation };
  struct Case {
    From from;
    bool request;  // within a custom request
    const char* origin;
    bool folders;  // the two folders are taken
    bool allowed;  // the host allows the folders' parent
  } cases[] = {
      {From::Containers, true, "containers", false, false},   {From::Initial, true, "initial", false, false},
      {From::Containers, true, "containers", true, true},     {From::Initial, true, "initial", true, true},
      {From::Installation, true, "installation", true, false}, {From::Containers, false, "containers", true, false},
      {From::Initial, false, "initial", true, false},          {From::Installation, false, "installation", true, false},
  };
  for (const Case& c : cases) {
    std::optional<tavrin_test::AllowedRequestFolder> allowed;
    if (c.allowed) allowed.emplace((folder / "allowed").string());
    SCOPED_TRACE(std::string(c.origin) + (c.request ? ", within a custom request" : ", the host's call") +
                 (c.allowed ? ", inside the folders the host allows" : ""));
    ImSegStatic::settingsDocument() = Json::Value();
    ImSegStatic::settingsFileRead() = false;
    TResultContainer container = fileContainer(zip);
    TResultContainerList list{1, &container};
    if (c.from == From::Initial) {
      std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
      store.initialContainers.add(fileContainer(initialZip));
    }
    if (c.from == From::Installation)
      SetFilePathFunction([](const char* name, char* answer) {
        const std::string path = g_install + "/" + name;
        path.copy(answer, kFilePathBufferSize - 1);
        answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
      });
    {
      std::optional<common::threads::RequestScope> scope;
      if (c.request) scope.emplace();
      EXPECT_EQ(call(300, c.from == From::Containers ? &list : nullptr, nullptr), 0);
    }
    {
      std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
      store.initialContainers.clear();
    }
    SetFilePathFunction(&FromDataFolder);
    const Json::Value& read = ImSegStatic::settingsDocument();
    EXPECT_EQ(read["origin"].asString(), c.origin) << "the file read";
    EXPECT_EQ(read["Main"]["BestSymbolH"], settings["Main"]["BestSymbolH"]) << "the rest of Main is taken";
    EXPECT_EQ(read["Main"].isMember("debugInfoFolder"), c.folders);
    EXPECT_EQ(read["Main"].isMember("imagingFolder"), c.folders);
    if (c.folders) {
      EXPECT_EQ(read["Main"]["imagingFolder"], settings["Main"]["imagingFolder"]);
    }
  }
  ImSegStatic::settingsDocument() = kept;
  ImSegStatic::settingsFileRead() = true;
  fs::remove_all(folder);
}

TEST_F(ImsegModuleTest, ImagePathsOnlyBelowTheAllowedFolder) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("imseg_paths_root-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "inside");
  std::ofstream(root / "inside" / "a.png") << "x";
  std::filesystem::create_symlink("/etc", root / "out");
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {(root / "inside" / "a.png").string(), true},
      {"inside/a.png", true},
      {"inside/../inside/a.png", false},
      {"../x.png", false},
      {"/etc/passwd", false},
      {"out/passwd", false},
  };
  for (const Case& c : cases) {
    Json::Value imaging;
    imaging["filePath"] = c.path;
    EXPECT_EQ(imseg::imagingPathsAllowed(imaging, root.string()), c.allowed) << c.path;
    EXPECT_FALSE(imseg::imagingPathsAllowed(imaging, "")) << "no folder set: nothing is read";
  }
  Json::Value files;
  files["files"][0]["path"] = "inside/a.png";
  files["files"][1]["path"] = "../../etc/passwd";
  EXPECT_FALSE(imseg::imagingPathsAllowed(files, root.string()));
  EXPECT_TRUE(imseg::imagingPathsAllowed(Json::Value(), "")) << "no path named";
  std::filesystem::remove_all(root);
}

class ImsegSpecimenTest : public ImsegModuleTest {
 protected:
  void SetUp() override {
    page_ = cv::imread(kSpecimen + "specimen_td3.png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page_.empty());
    description_ = specimenDescription(page_.rows);
    initialise();
  }
  // The page's containers: its image and the description.
  common::container::RclHolder pageHolder(imseg_test::RawPage& image) {
    common::container::RclHolder holder;
    holder.add(image.container());
    TResultContainer d{};
    d.result_type = 63;
    d.buf_length = description_.size();
    d.buffer = reinterpret_cast<uint8_t*>(&description_);
    holder.add(d);
    return holder;
  }
  cv::Mat page_;
  Json::Value description_;
};

TEST_F(ImsegSpecimenTest, ReadsTheSpecimenValuesAndChecksTheirGeometry) {
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  ASSERT_EQ(call(302, &holder.list(), R"({"testAlignGroup": true})", &out, &text), 0);
  ASSERT_NE(out, nullptr);
  auto values = textFields(out);
  EXPECT_EQ(values["8"], "ERIKSSON");
  EXPECT_EQ(values["9"], "ANNA MARIA");
  EXPECT_EQ(values["2"], "L898902C3");
  ASSERT_NE(text, nullptr);
  const Json::Value report = imseg_test::parseJson(text);
  EXPECT_TRUE(report["status"].asBool()) << text;
  // The geometry check: all lines aligned.
  TResultContainerList* geometry = nullptr;
  ASSERT_EQ(call(319, nullptr, nullptr, &geometry), 0);
  ASSERT_NE(geometry, nullptr);
  ASSERT_EQ(geometry->Count, 1u);
  ASSERT_EQ(geometry->List[0].result_type, 20u);
  const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(geometry->List[0].buffer);
  ASSERT_EQ(checks->Count, 1);
  EXPECT_EQ(checks->List[0]->Type, 0x400000);
  EXPECT_EQ(checks->List[0]->Result, 1) << "every line aligned";
  EXPECT_EQ(checks->List[0]->Count, 0);
}

}  // namespace

namespace {

// A free-text request as the MRZ reader sends it: the crop on page 1 with
// the candidate of document 1.
struct FreeTextInput {
  FreeTextInput(const cv::Mat& crop) : image(crop, 0) {
    candidate.one.ID = 1;
    candidate.one.P = 1.0;
    holder.add(image.container(1));
    holder.add(candidate.container(1));
  }
  imseg_test::RawPage image;
  Candidate candidate;
  common::container::RclHolder holder;
};

TEST_F(ImsegSpecimenTest, FreeTextRequestsReadTheMrzStripAndKeepTheirMask) {
  // The MRZ strip of the page, cut as the MRZ reader's fallback cuts it.
  const cv::Rect strip(40 - 20, 919 - 20, 1351 - 40 + 40, 1000 - 919 + 40);
  FreeTextInput input(page_(strip).clone());
  const std::string lineMask(44, 's');
  const std::string request =
      R"({"processParam":{"ocrFree":{"lcid": 0,"mask":")" + lineMask + "^" + lineMask + R"("}}})";
  TResultContainerList* out = nullptr;
  ASSERT_EQ(call(302, &input.holder.list(), request.c_str(), &out), 0);
  std::string read = textFields(out)["50"];
  read.erase(std::remove(read.begin(), read.end(), ' '), read.end());
  const std::string expected = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  // How well the free-text network reads the strip: the share of the two
  // lines' characters it gets in order.
  const size_t common = imseg::longestCommonSubsequence(read, expected);
  std::printf("free-text reading of the MRZ strip: %zu of %zu characters in order: %s\n", common, expected.size(),
              read.c_str());
  EXPECT_FALSE(read.empty());
  const Json::Value& field = module_->ocrFreeDocument()["document"]["textRects"][0];
  EXPECT_EQ(field["mask"].asString(), lineMask + "^" + lineMask);
  EXPECT_EQ(field["lcid"].asInt(), 0);
  EXPECT_EQ(field["negative"].asInt(), 2);

  // A mask given once stays for later free-text requests without one.
  ASSERT_EQ(call(302, &input.holder.list(), R"({"processParam":{"ocrFree":{"mask":"{D}","lcid":1033}}})", &out), 0);
  ASSERT_EQ(call(302, &input.holder.list(), R"({"processParam":{}})", &out), 0);
  EXPECT_EQ(module_->ocrFreeDocument()["document"]["textRects"][0]["mask"].asString(), "{D}");
  EXPECT_EQ(module_->ocrFreeDocument()["document"]["textRects"][0]["lcid"].asInt(), 1033);
}

TEST_F(ImsegSpecimenTest, SeriesOfNoisyFramesConfirmsTheValuesAndFinishes) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 12.0f);
  const char* request = R"({"imSegParam": {"seriesProcess": {"minProbThresholdDnn": 101}}})";
  int result = 0;
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  for (int frame = 0; frame < 3; ++frame) {
    cv::Mat noisy(page_.size(), CV_32FC1);
    page_.convertTo(noisy, CV_32FC1);
    for (int r = 0; r < noisy.rows; ++r)
      for (int c = 0; c < noisy.cols; ++c) noisy.at<float>(r, c) += noise(random);
    cv::Mat frameImage;
    noisy.convertTo(frameImage, CV_8UC1);
    imseg_test::RawPage image(frameImage, kPixelsPerMetre);
    common::container::RclHolder holder = pageHolder(image);
    result = call(306, &holder.list(), request, &out, &text);
    if (frame == 0) EXPECT_EQ(result, -3326) << "no value is sure enough alone";
    if (result == 0) break;
  }
  EXPECT_EQ(result, 0) << "two agreeing frames confirm every field";
  auto values = textFields(out);
  EXPECT_EQ(values["8"], "ERIKSSON");
  EXPECT_EQ(values["9"], "ANNA MARIA");
  EXPECT_EQ(values["2"], "L898902C3");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(imseg_test::parseJson(text)["Result"].asBool());
  // The finished series answers at once.
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  EXPECT_EQ(call(306, &holder.list(), request, &out, &text), 0);
  EXPECT_FALSE(imseg_test::parseJson(text)["Result"].asBool()) << "already finished";
  // A page command forgets the series.
  ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
  EXPECT_EQ(call(306, &holder.list(), request, &out, &text), -3326);
}

// A series that was reset waits for its next frames: it is not finished.
// Only a processor that never took a frame of a series is not waited for.
TEST_F(ImsegSpecimenTest, AResetSeriesIsNotFinished) {
  // The surname in English is the control field.
  const std::string controlled =
      R"({"imSegParam": {"seriesProcess": {"minProbThresholdDnn": 101, "fieldTypeForControlSeries": )" +
      std::to_string(8 | (1033u << 16)) + "}}}";
  struct Case {
    const char* what;
    bool description;
    const char* request;
    bool restart;  // the second frame reads the control field other and surer than the first
    int result;
  };
  const Case cases[] = {
      {"a page image without a description", false, nullptr, false, -3326},
      {"a restart asked by the control field", true, controlled.c_str(), true, -3326},
      {"no page image: no series to wait for", false, nullptr, false, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(call(12205, nullptr, nullptr), 1) << c.what;  // forgets every series
    imseg_test::RawPage image(page_, kPixelsPerMetre);
    common::container::RclHolder holder;
    if (c.description)
      holder.addReferencesFrom(pageHolder(image));
    else if (c.result != 0)
      holder.add(image.container());
    TResultContainerList* out = nullptr;
    int result = call(306, &holder.list(), c.request, &out);
    if (c.restart) {
      ASSERT_EQ(result, -3326) << c.what;
      SeriesState& series = module_->pages().page(0).series;
      series.controlText = "XXX";
      series.controlProbability = -1;
      result = call(306, &holder.list(), c.request, &out);
      EXPECT_EQ(module_->pages().page(0).series.documentId, 0) << c.what << ": the series was reset";
    }
    EXPECT_EQ(result, c.result) << c.what;
  }
}

TEST_F(ImsegSpecimenTest, IsolatedImageRestoresTheFilters) {
  ASSERT_EQ(call(309, nullptr, R"({"processParam": {"fieldTypesFilter": [50]}})"), 0);
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(call(321, &holder.list(), R"({"processParam": {"fieldTypesFilter": [8]}})", &out), 0);
  auto values = textFields(out);
  EXPECT_EQ(values.size(), 1u);
  EXPECT_EQ(values["8"], "ERIKSSON");
  EXPECT_EQ(ImSegStatic::instance()->filters.fieldTypesFilter, std::vector<int32_t>{50});
  // Without a description: -3001.
  common::container::RclHolder bare;
  bare.add(image.container());
  EXPECT_EQ(call(321, &bare.list(), nullptr, &out), -3001);
  ASSERT_EQ(call(315, nullptr, nullptr), 1);
}

TEST_F(ImsegSpecimenTest, FieldsBelowTheMinimumContrastRangeGiveNoText) {
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainerList* out = nullptr;
  ImSegStatic& engine = *ImSegStatic::instance();
  const int32_t saved = engine.dinRange;
  // No 8-bit image spreads over more than 255 levels.
  engine.dinRange = 256;
  ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
  auto values = textFields(out);
  EXPECT_EQ(values["8"], "");
  EXPECT_EQ(values["9"], "");
  EXPECT_EQ(values["2"], "");
  // The printed fields spread far wider than a minimum of 100.
  engine.dinRange = 100;
  ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
  values = textFields(out);
  engine.dinRange = saved;
  EXPECT_EQ(values["8"], "ERIKSSON");
  EXPECT_EQ(values["2"], "L898902C3");
}

// Command 312 returns each field's image instead of its text: a result per
// field with its type, that type's name and the JPEG bytes of the image.
TEST_F(ImsegSpecimenTest, FieldImagesComeBackAsNamedResults) {
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(call(312, &holder.list(), nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  size_t fields = 0;
  for (uint32_t i = 0; i < out->Count; ++i) {
    if (out->List[i].result_type != 17 || out->List[i].buffer == nullptr) continue;
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[i].buffer);
    for (uint32_t f = 0; f < info->nFields; ++f, ++fields) {
      const TDocVisualExtendedField& field = info->pArrayFields[f];
      EXPECT_EQ(std::string(field.FieldName), Get_FieldName_ByFieldType(field.wFieldType)) << field.wFieldType;
      EXPECT_EQ(field.Reserved2, 1u);
      ASSERT_GT(field.Buf_Length, 2);
      EXPECT_EQ(static_cast<uint8_t>(field.Buf_Text[0]), 0xFF) << "a JPEG image";
      EXPECT_EQ(static_cast<uint8_t>(field.Buf_Text[1]), 0xD8);
    }
  }
  EXPECT_GE(fields, 3u);
}

TEST_F(ImsegSpecimenTest, OriginalFieldImagesGoToTheTemporaryFolder) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("imseg-originals-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  FilesystemUtils::EnsureDir(folder.string());
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainerList* out = nullptr;
  ImSegStatic& engine = *ImSegStatic::instance();
  engine.saveOriginalFieldImage = 1;
  ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
  engine.saveOriginalFieldImage = 0;
  int images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".jpg") {
      ++images;
      EXPECT_FALSE(cv::imread(entry.path().string()).empty()) << entry.path();
    }
  EXPECT_EQ(images, static_cast<int>(description_["document"]["textRects"].size()))
      << "one source image per described field";
  EXPECT_EQ(textFields(out)["8"], "ERIKSSON") << "the export leaves the reading as it was";
  std::filesystem::remove_all(folder);
}

// Debug saving at level 3 with a sample path: each line leaves a folder with
// the field's sample information (the recogniser's key among it) and the
// expected text given by the request; the page's result goes beside the
// sample.
TEST_F(ImsegSpecimenTest, DebugDumpsCarryEachFieldsSampleInformation) {
  const std::string stamp = std::to_string(::getpid());
  const std::filesystem::path debug = std::filesystem::temp_directory_path() / ("imseg-debug-" + stamp);
  // The sample path names a folder below the private root of the user's
  // local data, pointed here at a scratch folder.
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("imseg-home-" + stamp);
  const char* keptHome = std::getenv("XDG_DATA_HOME");
  const std::string kept = keptHome != nullptr ? keptHome : "";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::string samplePath = "DEU/passport/1";
  const std::filesystem::path sample = home / "Tavrin" / "Logs" / samplePath;
  std::filesystem::remove_all(debug);
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(debug);
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainer path{};
  path.result_type = 71;
  path.buf_length = static_cast<uint32_t>(samplePath.size());
  path.buffer = reinterpret_cast<uint8_t*>(samplePath.data());
  holder.add(path);
  TResultContainer save{};
  save.result_type = 69;
  holder.add(save);
  ImSegStatic& engine = *ImSegStatic::instance();
  engine.saveDebugInfo = 3;
  engine.debugPath = SlashPath(debug.string());
  TResultContainerList* out = nullptr;
  const char* request =
      R"({"processParam": {"transId": 42, "customRestoredEtalons": {"8-1033": ["ERIKSSON"], "2-1033": "L898902C3"}}})";
  ASSERT_EQ(call(302, &holder.list(), request, &out), 0);
  engine.saveDebugInfo = 0;
  engine.debugPath = SlashPath();
  EXPECT_EQ(textFields(out)["8"], "ERIKSSON");

  std::map<int, std::string> etalonByType;
  int folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(debug)) {
    if (!entry.is_directory()) continue;
    ++folders;
    const Json::Value info = imseg_test::parseJson(fileText((entry.path() / "p_sampleInfo.txt").string()).c_str());
    ASSERT_TRUE(info.isObject()) << entry.path();
    EXPECT_EQ(info["samplePath"].asString(), samplePath);
    EXPECT_EQ(info["lcid"].asInt(), 1033);
    EXPECT_EQ(info["transId"].asInt(), 42);
    EXPECT_EQ(info["docId"].asInt(), 900001);
    EXPECT_EQ(info["topPriorityLcid"].asInt(), 1033);
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "p_fieldMask.txt"));
    if (std::filesystem::exists(entry.path() / "etalon.txt"))
      etalonByType[info["fieldType"].asInt()] = fileText((entry.path() / "etalon.txt").string());
  }
  EXPECT_GE(folders, 3) << "a folder per line read";
  EXPECT_EQ(etalonByType, (std::map<int, std::string>{{2, "L898902C3"}, {8, "ERIKSSON"}}))
      << "expected texts only where the request gives them";
  const Json::Value result = imseg_test::parseJson(fileText((sample / "VisualOcrCurrent.json").string()).c_str());
  std::string surname;
  for (const std::string& key : result.getMemberNames())
    if (key.rfind("8-1033|", 0) == 0) surname = result[key].asString();
  EXPECT_EQ(surname, "ERIKSSON") << "the page's result beside the sample";
  if (keptHome != nullptr)
    ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(debug);
  std::filesystem::remove_all(home);
}

// A PDF page: its own text items inside the fields are the values; the
// blank page image is not read.
TEST_F(ImsegSpecimenTest, PdfPagesTakeTheirTextItemsAsTheFieldsLines) {
  cv::Mat blank(page_.size(), CV_8UC1, cv::Scalar(255));
  imseg_test::RawPage image(blank, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  Json::Value truth = imseg_test::parseJson(fileText(kSpecimen + "specimen_td3.json"));
  const std::map<std::string, std::string> given = {
      {"document_number", "X1234567"}, {"surname", "NILSSON"}, {"given_names", "KARIN LISA"}};
  Json::Value items(Json::arrayValue);
  for (const Json::Value& f : truth["visualFields"]) {
    const auto value = given.find(f["name"].asString());
    if (value == given.end()) continue;
    Json::Value item;
    item["rect"]["x"] = f["rect"][0];
    item["rect"]["y"] = f["rect"][1];
    item["rect"]["width"] = f["rect"][2];
    item["rect"]["height"] = f["rect"][3];
    item["text"] = value->second;
    items.append(item);
  }
  Json::Value outside;
  outside["rect"]["x"] = 10;
  outside["rect"]["y"] = 10;
  outside["rect"]["width"] = 50;
  outside["rect"]["height"] = 20;
  outside["text"] = "HEADER";
  items.append(outside);
  std::string text = Json::FastWriter().write(items);
  TResultContainer pdf{};
  pdf.result_type = 46;
  pdf.buf_length = static_cast<uint32_t>(text.size() + 1);
  pdf.buffer = reinterpret_cast<uint8_t*>(text.data());
  holder.add(pdf);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
  auto values = textFields(out);
  EXPECT_EQ(values["8"], "NILSSON");
  EXPECT_EQ(values["9"], "KARIN LISA");
  EXPECT_EQ(values["2"], "X1234567");
  for (const auto& [type, value] : values) EXPECT_EQ(value.find("HEADER"), std::string::npos) << type;
}

// The page-wide Urdu line detector in its place: it is run once on the
// upright page and answers, for every field, one line where the described
// rectangle holds its text (8 pixels in from its left, top and bottom),
// and none in the topmost field (the document number); its detections are
// cleared once the page is read.
class WholeFieldLines : public imseg::ITextDetector {
 public:
  WholeFieldLines() : ITextDetector(nullptr) {}
  int32_t runModel(const cv::Mat& image) override {
    pages.push_back(image.size());
    return 0;
  }
  float threshold() const override { return 0.0f; }
  void clearDetections() override { ++cleared; }
  std::vector<cv::Vec4i> detectionToLine(const cv::Vec4i& corners, float scale) const override {
    asked.push_back(corners);
    if (corners[1] < 100) return {};
    const int width = corners[2] - corners[0], height = corners[3] - corners[1];
    auto scaled = [scale](int v) { return static_cast<int>(static_cast<float>(v) * scale); };
    return {cv::Vec4i(scaled(8), scaled(height - 8), scaled(width - 32), scaled(8))};
  }
  std::vector<cv::Size> pages;
  mutable std::vector<cv::Vec4i> asked;
  int cleared = 0;
};

TEST_F(ImsegSpecimenTest, UrduPagesTakeTheLinesOfThePageWideDetector) {
  ImSegStatic& engine = *ImSegStatic::instance();
  auto detector = std::make_shared<WholeFieldLines>();
  // The shipped detector loads first, so that the page's own loading of the
  // Urdu networks leaves the stand-in in its place.
  ASSERT_EQ(call(317, nullptr, R"({"lcidList": "1056"})"), 0);
  auto& detectors = engine.facade.detectors;
  const auto saved = detectors.find(10560) == detectors.end() ? nullptr : detectors[10560];
  detectors[10560] = detector;
  description_["document"]["lcidList"] = "1033,1056";
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
  if (saved)
    detectors[10560] = saved;
  else
    detectors.erase(10560);
  ASSERT_EQ(detector->pages.size(), 1u) << "one run on the page";
  EXPECT_EQ(detector->pages[0], page_.size());
  EXPECT_EQ(detector->asked.size(), description_["document"]["textRects"].size()) << "one question per field";
  EXPECT_EQ(detector->cleared, 1);
  auto values = textFields(out);
  EXPECT_TRUE(values["2"].empty()) << "no line detected, nothing read: " << values["2"];
  // The detected lines are looser than those of the line analysis; the
  // reading stays close.
  EXPECT_GE(imseg::longestCommonSubsequence(values["8"], std::string("ERIKSSON")), 7u) << values["8"];
  EXPECT_GE(imseg::longestCommonSubsequence(values["9"], std::string("ANNA MARIA")), 8u) << values["9"];
}

// The text-segmentation and font-classifier module in its place: a dark
// segmentation image (nothing widens) and font 5 for every line.
class FontModule : public moduleprocessgl::IProcessFunction {
 public:
  FontModule() : IProcessFunction({14603, 14604}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    holder.clear();
    if (input == nullptr || input->Count == 0 || output == nullptr) return 1;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(input->List[0].buffer);
    const cv::Mat rows = matFromRawImage(*raw);
    ++calls[command];
    if (command == 14603) {
      FreeRawImageBlocks(darkRaw);
      darkRaw = TRawImageContainer{};
      dark = cv::Mat(rows.size(), CV_8UC1, cv::Scalar(0));
      darkRaw = rawImageFromMat(dark, 0, 0);
      TResultContainer c{};
      c.result_type = 1;
      c.buf_length = sizeof(TRawImageContainer);
      c.buffer = reinterpret_cast<uint8_t*>(&darkRaw);
      holder.add(c);
      *output = &holder.list();
      return 1;
    }
    json = Json::Value(Json::objectValue);
    json["fontId"] = 5;
    TResultContainer c{};
    c.result_type = 45;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&json);
    holder.add(c);
    *output = &holder.list();
    return 0;
  }
  ~FontModule() override {
    holder.clear();
    FreeRawImageBlocks(darkRaw);
  }
  static inline std::map<int, int> calls;
  common::container::RclHolder holder;
  Json::Value json;
  cv::Mat dark;
  TRawImageContainer darkRaw{};
};

// The processing manager in its place: it answers its finish query with 1
// (finished) or 0 (running on).
class FinishQueryModule : public moduleprocessgl::IProcessFunction {
 public:
  FinishQueryModule() : IProcessFunction({12214}) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList**, char**) override {
    return answer;
  }
  static inline int answer = 0;
};

// A scenario that has finished stops the reading of the page's fields, and
// the log names the fields left; one that runs on leaves them read.
TEST_F(ImsegSpecimenTest, AFinishedScenarioStopsTheFields) {
  auto& o = common::modularity::ModuleOrchestrator::Instance();
  o.RegisterModule<FinishQueryModule>();
  const struct {
    int answer;
    const char* surname;
    bool logged;
  } cases[] = {{0, "ERIKSSON", false}, {1, "", true}};
  for (const auto& c : cases) {
    FinishQueryModule::answer = c.answer;
    imseg_test::RawPage image(page_, kPixelsPerMetre);
    common::container::RclHolder holder = pageHolder(image);
    TResultContainerList* out = nullptr;
    tavrin_test::LogCapture capture;
    ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
    EXPECT_EQ(textFields(out)["8"], c.surname) << c.answer;
    const std::vector<testlog::Captured> lines = capture.take();
    bool named = false;
    for (const testlog::Captured& line : lines)
      named = named || (line.message.find("the processing time-out expired") != std::string::npos &&
                        line.message.find("left unread (8-") != std::string::npos);
    EXPECT_EQ(named, c.logged) << c.answer;
  }
  o.UnregisterModule<FinishQueryModule>();
}

TEST_F(ImsegSpecimenTest, LinesOfAnotherFontFailTheGeometryCheck) {
  auto& o = common::modularity::ModuleOrchestrator::Instance();
  o.RegisterModule<FontModule>();
  FontModule::calls.clear();
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder = pageHolder(image);
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  // The key's presence asks for the font check, whatever its value.
  ASSERT_EQ(call(302, &holder.list(), R"({"processParam": {"generateLabelMe": false}})", &out, &text), 0);
  auto values = textFields(out);
  EXPECT_EQ(values["8"], "ERIKSSON") << "a dark segmentation leaves the lines as read";
  EXPECT_EQ(values["2"], "L898902C3");
  EXPECT_GE(FontModule::calls[14603], 3) << "every field's line is widened";
  EXPECT_GE(FontModule::calls[14604], 3) << "every field's line is classified";
  TResultContainerList* geometry = nullptr;
  ASSERT_EQ(call(319, nullptr, nullptr, &geometry), 0);
  ASSERT_NE(geometry, nullptr);
  ASSERT_EQ(geometry->Count, 1u);
  const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(geometry->List[0].buffer);
  ASSERT_EQ(checks->Count, 1);
  const TAuthenticityCheckResult* check = checks->List[0];
  EXPECT_EQ(+check->Result, 0) << "the description expects no font 5";
  bool fontElement = false;
  for (int32_t i = 0; i < check->Count; ++i) {
    const auto* element = static_cast<const TAuthenticityElement*>(check->List[i]);
    if (element->ElementDiagnose != 221) continue;
    fontElement = true;
    ASSERT_NE(element->AreaList, nullptr);
    EXPECT_GE(+element->AreaList->Count, 3) << "one area per line of another font";
  }
  EXPECT_TRUE(fontElement);
  o.UnregisterModule<FontModule>();
}

TEST_F(ImsegSpecimenTest, BadInputAnswersWithCodes) {
  TResultContainerList* out = nullptr;
  // A page without images: nothing to read, an empty output.
  common::container::RclHolder noImage;
  TResultContainer d{};
  d.result_type = 63;
  d.buf_length = description_.size();
  d.buffer = reinterpret_cast<uint8_t*>(&description_);
  noImage.add(d);
  ASSERT_EQ(call(302, &noImage.list(), nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Count, 0u);
  // A description without fields: no text fields.
  Json::Value empty;
  empty["document"]["number"] = 900002;
  empty["document"]["textRects"] = Json::Value(Json::arrayValue);
  imseg_test::RawPage image(page_, kPixelsPerMetre);
  common::container::RclHolder holder;
  holder.add(image.container());
  TResultContainer e{};
  e.result_type = 63;
  e.buf_length = 1;
  e.buffer = reinterpret_cast<uint8_t*>(&empty);
  holder.add(e);
  ASSERT_EQ(call(302, &holder.list(), nullptr, &out), 0);
  EXPECT_TRUE(textFields(out).empty());
  // An image path outside the allowed folder is not followed.
  ASSERT_EQ(call(302, &noImage.list(), R"({"imaging": {"filePath": "../../etc/passwd"}})", &out), 0);
  EXPECT_EQ(out->Count, 0u);
}

// The card-box test network: a box scoring 0.9 and one scoring 0.1.
std::shared_ptr<inference::InferenceRunnerORT> cardBoxesNetwork() {
  const std::string bytes = fileText(std::string(TAVRIN_TEST_DATA_DIR) + "/nn/imseg/BankCardBoxes.dat");
  nuvex::DnnHolder holder("imseg/BankCardBoxes.dat", "BankCard", "detector", 2, 1, 3);
  if (!nuvex::loadDnnHolderFromZip(holder, bytes)) return nullptr;
  return std::shared_ptr<inference::InferenceRunnerORT>(std::move(holder.runner));
}

TEST_F(ImsegModuleTest, LineDetectionKeepsTheDetectorsOwnThreshold) {
  initialise();
  auto network = cardBoxesNetwork();
  ASSERT_TRUE(network);
  // The validity-date detector keeps its own threshold for the card
  // reading, which never sets it.
  auto date = std::make_shared<imseg::bankcard::TextDetectorBankCardCommon>(network, cv::Size(64, 32));
  date->thresholdValue = 0.15f;
  auto& detectors = ImSegStatic::instance()->facade.detectors;
  const auto saved = detectors.find(10001) == detectors.end() ? nullptr : detectors[10001];
  detectors[10001] = date;
  cv::Mat card(64, 128, CV_8UC1, cv::Scalar(220));
  cv::rectangle(card, {20, 20, 80, 20}, cv::Scalar(30), cv::FILLED);
  imseg_test::RawPage image(card, kPixelsPerMetre);
  common::container::RclHolder holder;
  holder.add(image.container());
  struct Case {
    const char* request;
    Json::ArrayIndex detections;
  } cases[] = {
      {R"({"lcid": 10001, "minDetectProb": 5})", 2},
      {R"({"lcid": 10001, "minDetectProb": 95})", 0},
      {R"({"lcid": 10001, "minDetectProb": 12})", 1},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    ASSERT_EQ(call(316, &holder.list(), c.request, nullptr, &text), 0) << c.request;
    ASSERT_NE(text, nullptr);
    Json::Value found;
    std::istringstream(text) >> found;
    EXPECT_EQ(found.size(), c.detections) << c.request << ": " << text;
    EXPECT_FLOAT_EQ(date->threshold(), 0.15f) << "restored after " << c.request;
  }
  // The card reading's run sees the detector's threshold, not the request's.
  std::vector<imseg::Detection> afterwards;
  imseg::Detector::visit(*date, card, afterwards);
  EXPECT_EQ(afterwards.size(), 1u);
  if (saved)
    detectors[10001] = saved;
  else
    detectors.erase(10001);
}

}  // namespace

namespace {

TEST_F(ImsegSpecimenTest, LabelMeTextsOfThePagesLoadInTheLabelMeTool) {
  imseg_test::RawPage image0(page_, kPixelsPerMetre), image2(page_, kPixelsPerMetre);
  Candidate candidate0, candidate2;
  candidate0.one.ID = 900001;
  candidate2.one.ID = 900001;
  common::container::RclHolder holder;
  TResultContainer d{};
  d.result_type = 63;
  d.buf_length = description_.size();
  d.buffer = reinterpret_cast<uint8_t*>(&description_);
  holder.add(image0.container(0));
  holder.add(candidate0.container(0));
  holder.add(d);
  holder.add(image2.container(2));
  holder.add(candidate2.container(2));
  d.page_idx = 2;
  holder.add(d);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(call(302, &holder.list(), R"({"processParam": {"generateLabelMe": false}})", &out), 0);
  ASSERT_EQ(module_->labelMeTexts().count("900001"), 1u) << "the key counts, not its value";
  ASSERT_EQ(module_->labelMeTexts().count("900001_byDesc"), 1u);
  char* text = nullptr;
  ASSERT_EQ(call(320, &holder.list(), nullptr, nullptr, &text), 0);
  ASSERT_NE(text, nullptr);
  const Json::Value combined = imseg_test::parseJson(text);
  for (const char* name : {"labelMeText.json", "labelMeTextByDesc.json", "page2/labelMeText.json",
                           "page2/labelMeTextByDesc.json"})
    EXPECT_TRUE(combined[name].isObject()) << name;
  const Json::Value& lines = combined["labelMeText.json"];
  EXPECT_EQ(lines["imagePath"].asString(), "WHITE.JPG");
  EXPECT_EQ(lines["shapes"].size(), 9u) << "one line per field";
  EXPECT_EQ(combined["labelMeTextByDesc.json"]["shapes"].size(), 9u) << "one whole-field record per field";

  // The tool's own reader opens the document with the page image beside it.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("imseg_labelme-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  cv::imwrite((folder / "WHITE.JPG").string(), page_);
  std::ofstream(folder / "labelMeText.json") << module_->labelMeTexts().at("900001");
  const std::string reader = std::string(TAVRIN_SOURCE_DIR) + "/tests/imseg/labelme_load.py";
  if (std::system("/usr/bin/python3 -c 'import labelme.label_file' 2>/dev/null") != 0) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "the LabelMe tool (Debian's labelme) is not installed";
  }
  // The tool's numerical libraries would start a thread a core, which a
  // loaded machine may refuse; the reader needs none of them.
  EXPECT_EQ(std::system(("OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 " + reader + " " +
                         (folder / "labelMeText.json").string())
                            .c_str()),
            0);
  std::filesystem::remove_all(folder);

  // Forgetting the texts: 314 answers 1, 320 then names the pages with null.
  EXPECT_EQ(call(314, nullptr, nullptr), 1);
  EXPECT_TRUE(module_->labelMeTexts().empty());
  ASSERT_EQ(call(320, &holder.list(), nullptr, nullptr, &text), 0);
  EXPECT_TRUE(imseg_test::parseJson(text)["labelMeText.json"].isNull());
}

}  // namespace

namespace {

// The Urdu recogniser in its place: keeps the lines it is given and reads
// each as one letter alef.
class UrduLines : public imseg::ITextLinesVisitor {
 public:
  void visit(RichTextLines& lines) override {
    seen.push_back(lines.lineRects);
    sizes.push_back(lines.image.size());
    CTCHypoth alef;
    alef.symbol = 0x627;
    alef.character = u'\u0627';
    alef.probability = 0.9f;
    alef.label = 0;
    lines.lineSequences.assign(lines.lineRects.size(), {alef});
    lines.lineSteps.assign(lines.lineRects.size(), 4);
  }
  std::vector<std::vector<cv::Rect>> seen;
  std::vector<cv::Size> sizes;
};

// The shipped Urdu line detector through the whole page: a rendered Urdu
// page with one described field around each of its drawn lines. The
// detector runs on the page and the fields take their lines from it.
TEST_F(ImsegModuleTest, UrduFieldsTakeTheLinesOfTheShippedDetector) {
  initialise();
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/urdu_lines/";
  const cv::Mat page = cv::imread(folder + "page_0.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  const Json::Value cases = imseg_test::parseJson(fileText(folder + "outputs.json").c_str())["cases"];
  const Json::Value& lines = cases[0]["lines"];
  Json::Value document;
  document["number"] = 900002;
  document["dType"] = 11;
  document["lcidList"] = "1033,1056";
  auto nm = [](double pixels) { return static_cast<int64_t>(pixels / kPixelsPerMetre * 1e9); };
  int number = 1;
  for (const Json::Value& l : lines) {
    const int x = l[0].asInt() - 12, y = l[1].asInt() - 12, w = l[2].asInt() + 24, h = l[3].asInt() + 24;
    Json::Value r;
    r["number"] = number++;
    r["fieldType"] = 50 + number;
    r["lcid"] = 1056;
    r["lightType"] = 6;
    r["negative"] = 0;
    r["mask"] = "{STRING}";
    r["relRect"] = std::to_string(nm(x)) + "," + std::to_string(nm(page.rows - y)) + "," + std::to_string(nm(x + w)) +
                   "," + std::to_string(nm(page.rows - y - h));
    r["h"] = static_cast<Json::Int64>(nm(l[3].asInt()));
    document["textRects"].append(r);
  }
  Json::Value description;
  description["document"] = document;
  imseg_test::RawPage image(page, kPixelsPerMetre);
  Candidate candidate;
  candidate.one.ID = 900002;
  common::container::RclHolder holder;
  holder.add(image.container(0));
  holder.add(candidate.container(0));
  TResultContainer d{};
  d.result_type = 63;
  d.buf_length = description.size();
  d.buffer = reinterpret_cast<uint8_t*>(&description);
  holder.add(d);

  ImSegStatic& engine = *ImSegStatic::instance();
  auto urdu = std::make_shared<UrduLines>();
  auto& recognizers = engine.facade.recognizers;
  // The shipped Urdu networks loaded first, so that the page's own loading
  // leaves the stand-in alone and the shipped recogniser is put back after.
  ASSERT_EQ(call(317, nullptr, R"({"lcidList": "1056"})"), 0);
  const auto saved = recognizers.count(1056) != 0 ? recognizers[1056] : nullptr;
  recognizers[1056] = std::make_shared<imseg::Ensemble>();
  recognizers[1056]->m_recognizers = {urdu};
  // A field's recogniser key is the first language of the priority list its
  // mask names: the shipped list has Urdu first.
  ASSERT_FALSE(engine.facade.lcidPriority.empty());
  EXPECT_EQ(engine.facade.lcidPriority.front(), 1056);
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  const int answer = call(302, &holder.list(), nullptr, &out, &text);
  if (saved)
    recognizers[1056] = saved;
  else
    recognizers.erase(1056);
  ASSERT_EQ(answer, 0);
  ASSERT_NE(engine.facade.detectors.count(10560), 0u) << "the page loads the Urdu line detector";
  // The detector finds most drawn lines (about four in five on held-out
  // pages); each field it found a line in is read with that one line, whose
  // shape is the drawn line's with the recogniser's margin (a fifth of the
  // height above and below).
  ASSERT_GE(urdu->seen.size(), 4u) << "fields given a detected line";
  ASSERT_LE(urdu->seen.size(), static_cast<size_t>(lines.size()));
  for (size_t v = 0; v < urdu->seen.size(); ++v) {
    EXPECT_EQ(urdu->seen[v].size(), 1u) << "one line per field";
    const double seenRatio = static_cast<double>(urdu->sizes[v].width) / urdu->sizes[v].height;
    double closest = 1e9;
    for (const Json::Value& l : lines) {
      const double w = l[2].asDouble(), h = l[3].asDouble();
      closest = std::min(closest, std::abs(seenRatio / ((w + 0.4 * h) / (1.4 * h)) - 1.0));
    }
    EXPECT_LT(closest, 0.25) << "line " << v << ": " << urdu->sizes[v].width << "x" << urdu->sizes[v].height;
  }
  const auto values = textFields(out);
  EXPECT_EQ(values.size(), urdu->seen.size()) << "a value for every field read, none for the others";
  for (const auto& [type, value] : values) EXPECT_FALSE(value.empty()) << type;
  ASSERT_NE(text, nullptr);
  const Json::Value report = imseg_test::parseJson(text);
  for (const std::string& key : report.getMemberNames()) EXPECT_NE(key.find("-1056|"), std::string::npos) << key;
}

}  // namespace

namespace {

// The Urdu page road with the shipped networks: a rendered colour page of
// Urdu lines, one described Urdu field around each line. The page-wide line
// detector gives the fields their lines, the Urdu recogniser reads them from
// the colour field image, and the stored values are in reading order (right
// to left turned back) with the Urdu letter forms.
struct UrduPageReading {
  size_t fields = 0, withValue = 0, characters = 0, errors = 0;
  int exact = 0;
  double accuracy() const { return 1.0 - static_cast<double>(errors) / static_cast<double>(std::max<size_t>(characters, 1)); }
};

class UrduPageRoadTest : public ImsegModuleTest {
 protected:
  void readPage(const std::string& face, UrduPageReading& reading) {
    const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/urdu_text/";
    const cv::Mat page = cv::imread(folder + "page_" + face + ".png", cv::IMREAD_COLOR);
    ASSERT_FALSE(page.empty());
    const Json::Value lines = imseg_test::parseJson(fileText(folder + "page_" + face + ".json").c_str())["lines"];
    ASSERT_GE(lines.size(), 4u);
    Json::Value document;
    document["number"] = 900003;
    document["dType"] = 11;
    document["lcidList"] = "1056";
    auto nm = [](double pixels) { return static_cast<int64_t>(pixels / kPixelsPerMetre * 1e9); };
    std::map<std::string, std::u16string> truth;
    int number = 1;
    for (const Json::Value& l : lines) {
      const Json::Value& b = l["box"];
      const int x = b[0].asInt() - 16, y = b[1].asInt() - 16, w = b[2].asInt() + 32, h = b[3].asInt() + 32;
      Json::Value r;
      r["number"] = number;
      r["fieldType"] = 60 + number;
      truth[std::to_string(60 + number)] = Utf8ToWStr(l["text"].asString());
      ++number;
      r["lcid"] = 1056;
      r["lightType"] = 6;
      r["negative"] = 0;
      r["mask"] = "{STRING}";
      // Letters: Urdu letters have no case and count as capitals too.
      r["alphabet"]["67"] = "67";
      r["relRect"] = std::to_string(nm(x)) + "," + std::to_string(nm(page.rows - y)) + "," +
                     std::to_string(nm(x + w)) + "," + std::to_string(nm(page.rows - y - h));
      r["h"] = static_cast<Json::Int64>(nm(b[3].asInt()));
      document["textRects"].append(r);
    }
    Json::Value description;
    description["document"] = document;
    imseg_test::RawPage image(page, kPixelsPerMetre);
    Candidate candidate;
    candidate.one.ID = 900003;
    common::container::RclHolder holder;
    holder.add(image.container(0));
    holder.add(candidate.container(0));
    TResultContainer d{};
    d.result_type = 63;
    d.buf_length = description.size();
    d.buffer = reinterpret_cast<uint8_t*>(&description);
    holder.add(d);

    TResultContainerList* out = nullptr;
    char* text = nullptr;
    ASSERT_EQ(call(302, &holder.list(), nullptr, &out, &text), 0);
    ImSegStatic& engine = *ImSegStatic::instance();
    ASSERT_NE(engine.facade.detectors.count(10560), 0u) << "the page loads the Urdu line detector";
    ASSERT_NE(engine.facade.recognizers.count(1056), 0u) << "the page loads the Urdu recogniser";
    const auto values = textFields(out);
    reading.fields = truth.size();
    reading.withValue = values.size();
    for (const auto& [type, want] : truth) {
      auto found = values.find(type);
      const std::u16string got = found == values.end() ? std::u16string() : Utf8ToWStr(found->second);
      reading.characters += want.size();
      reading.errors += imseg_test::editDistance(got, want);
      reading.exact += got == want ? 1 : 0;
      // The Arabic kaf, heh and yeh never stand inside an Urdu word.
      for (size_t k = 0; k + 1 < got.size(); ++k)
        if (got[k + 1] != u' ')
          EXPECT_TRUE(got[k] != 0x0643 && got[k] != 0x0647 && got[k] != 0x064A) << type << " at " << k;
    }
    ASSERT_NE(text, nullptr);
    const Json::Value report = imseg_test::parseJson(text);
    for (const std::string& key : report.getMemberNames()) EXPECT_NE(key.find("-1056|"), std::string::npos) << key;
  }
};

TEST_F(UrduPageRoadTest, UrduPagesAreReadByTheShippedNetworks) {
  initialise();
  struct Case {
    const char* face;
    int minExact;        // of the six lines
    double minAccuracy;  // share of characters
  };
  // The page road cuts each line with a fifth of its height above and below,
  // more than the recogniser was trained with (its figures on held-out lines
  // cut by their ink box are higher): the shipped networks read the Naskh
  // page at 0.87 of characters (2 lines exact) and the Nastaliq page at 0.74
  // (1 exact).
  for (const Case& c : {Case{"naskh", 2, 0.8}, Case{"nastaliq", 1, 0.65}}) {
    SCOPED_TRACE(c.face);
    UrduPageReading reading;
    readPage(c.face, reading);
    std::printf("Urdu page (%s): %zu fields, %zu with a value, %d read exactly, %.3f of characters\n", c.face,
                reading.fields, reading.withValue, reading.exact, reading.accuracy());
    EXPECT_GE(reading.exact, c.minExact);
    EXPECT_GE(reading.accuracy(), c.minAccuracy);
  }
}

}  // namespace
