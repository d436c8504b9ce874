// The forced bank card: the text detector's number line gives the page its
// resolution, and what the detector saw is written below the private debug
// root only when the debug images are on and the folder name stays inside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "common/files/PrivateFolders.h"
#include "docloc/classic/TextDetectorDebug.h"
#include "docloc/module/Bounds.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

using namespace docloc;
namespace fs = std::filesystem;

namespace {

std::string g_data;
std::string g_answer;
int g_calls = 0;

void answerFromDebugData(const char* name, char* answer) {
  const std::string path = g_data + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The text detector's command: answers the blocks set by the test.
class TextDetectorStandIn : public moduleprocessgl::IProcessFunction {
 public:
  TextDetectorStandIn() : IProcessFunction({316}) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList**, char** text) override {
    ++g_calls;
    if (text != nullptr) *text = g_answer.empty() ? nullptr : g_answer.data();
    return 0;
  }
};

// Four 4-digit groups (aspect 3, 40 px high) from x = 90 at y = 300: the
// line is 600 px wide, 66 mm on a card: 9090 pixels per metre.
std::string numberLine() {
  std::string text = "[";
  for (int i = 0, x = 90; i < 4; ++i, x += 160) {
    if (i) text += ",";
    text += R"({"x":)" + std::to_string(x) + R"(,"y":300,"width":120,"height":40,"prob":0.9})";
  }
  return text + R"(,{"x":90,"y":100,"width":300,"height":120,"prob":0.8}])";
}

// An ID-1 card at 9090 pixels per metre filling the image (778 x 491),
// handed over without a resolution.
struct CardPage {
  CardPage() {
    cv::Mat picture(491, 778, CV_8UC3, cv::Scalar(180, 150, 120));
    cv::rectangle(picture, {90, 300}, {690, 340}, cv::Scalar(40, 40, 40), cv::FILLED);
    raw = rawImageFromMat(picture, 0, 0);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~CardPage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

std::set<std::string> filesBelow(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) names.insert(fs::relative(it->path(), folder).generic_string());
  return names;
}

class ForcedCard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_data = TAVRIN_DATA_DIR;
    SetFilePathFunction(&answerFromDebugData);
    id = common::modularity::ModuleOrchestrator::Instance().RegisterModule<TextDetectorStandIn>();
  }
  static void TearDownTestSuite() {
    SetFilePathFunction(nullptr);
    common::modularity::ModuleOrchestrator::Instance().Unregister(id);
  }
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base = fs::temp_directory_path() / (std::string("docloc_textdebug_") + info->name() + "_" +
                                        std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "data");
    const char* kept = std::getenv("XDG_DATA_HOME");
    keptHome = kept ? kept : "";
    hadHome = kept != nullptr;
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    root = common::files::privateDebugRoot();
    g_answer = numberLine();
    g_calls = 0;
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    if (hadHome)
      ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(base);
  }
  int detect(const std::string& json) {
    out = nullptr;
    return module.process(511, &page.holder.list(), json.c_str(), &out, nullptr);
  }
  static std::string request(const std::string& folder) {
    std::string json = R"({"processParam":{"detectByNN":false,"forceDocID":643060834})";
    if (!folder.empty()) json += R"(,"resultOutFolder":")" + folder + "\"";
    return json + "}";
  }

  static inline int id = 0;
  fs::path base, root;
  std::string keptHome;
  bool hadHome = false;
  CardPage page;
  Bounds module;
  TResultContainerList* out = nullptr;
};

const TBoundsResult* firstPosition(const TResultContainerList* list) {
  for (uint32_t i = 0; list && i < list->Count; ++i)
    if (list->List[i].result_type == 85) return reinterpret_cast<const TBoundsResult*>(list->List[i].buffer);
  return nullptr;
}

}  // namespace

// The number line gives the resolution; with it the whole image is an ID-1
// card. Another document number leaves the text detector alone.
TEST_F(ForcedCard, NumberLineGivesTheResolution) {
  ASSERT_EQ(detect(request("")), 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(module.cardNumber.ccType, 4444);
  EXPECT_EQ(module.textResolution, static_cast<int32_t>(600.0f * 1000.0f / 66.0f));
  const TBoundsResult* found = firstPosition(out);
  ASSERT_NE(found, nullptr);
  const TBoundsResult p = *found;
  EXPECT_EQ(p.docFormat, 0);
  EXPECT_EQ(p.ObjArea, 100);
  EXPECT_EQ(p.Width, 778);

  g_calls = 0;
  ASSERT_EQ(detect(R"({"processParam":{"detectByNN":false,"forceDocID":467925016}})"), 0);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(module.textResolution, 0);
  // No number line among the blocks: no resolution.
  g_answer = R"([{"x":10,"y":10,"width":50,"height":300,"prob":0.9}])";
  ASSERT_EQ(detect(request("")), 0);
  EXPECT_EQ(module.textResolution, 0);
}

// With the debug images on, the five files go into "<root>/<name>/cc",
// the made folders private to the user.
TEST_F(ForcedCard, DebugFilesBelowTheRoot) {
  fs::create_directories(root);
  ASSERT_EQ(module.process(521, &page.holder.list(), nullptr, nullptr, nullptr), 0);  // debug images on
  ASSERT_EQ(detect(request("runs/first")), 0);
  const fs::path folder = root / "runs" / "first" / "cc";
  EXPECT_EQ(filesBelow(base), (std::set<std::string>{"data/Tavrin/Logs/runs/first/cc/etalon_.json",
                                                     "data/Tavrin/Logs/runs/first/cc/textCCNumber.jpg",
                                                     "data/Tavrin/Logs/runs/first/cc/textDetector.json",
                                                     "data/Tavrin/Logs/runs/first/cc/textWordsAll.jpg",
                                                     "data/Tavrin/Logs/runs/first/cc/textWordsFiltered.jpg"}));
  for (const fs::path& made : {root / "runs", root / "runs" / "first", folder}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  std::ifstream answer(folder / "textDetector.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(answer), {}), g_answer);
  std::ifstream etalonFile(folder / "etalon_.json");
  Json::Value etalon;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), etalonFile, &etalon, nullptr));
  EXPECT_EQ(etalon["ccType"].asInt(), 4444);
  EXPECT_EQ(etalon["w"].asInt(), 600);
  EXPECT_EQ(etalon["center"]["x"].asInt(), 390);

  // The drawings: the rows turned over (stored bottom-up), the number line's
  // rectangle drawn in the card-number image only.
  const cv::Mat all = cv::imread((folder / "textWordsAll.jpg").string());
  const cv::Mat filtered = cv::imread((folder / "textWordsFiltered.jpg").string());
  const cv::Mat number = cv::imread((folder / "textCCNumber.jpg").string());
  ASSERT_EQ(all.size(), cv::Size(778, 491));
  auto green = [](const cv::Mat& m, int x, int y) {
    const cv::Vec3b v = m.at<cv::Vec3b>(y, x);
    return v[1] > v[0] + 40 && v[1] > v[2] + 40;  // the writer blurs a line one pixel wide
  };
  EXPECT_TRUE(green(all, 90, 150));        // the large block, kept by nothing but "all"
  EXPECT_FALSE(green(filtered, 90, 150));
  EXPECT_TRUE(green(filtered, 250, 300));  // a group's left side
  EXPECT_FALSE(green(filtered, 400, 300)); // between two groups only the line rectangle
  EXPECT_TRUE(green(number, 400, 300));

  // The edge case: an empty answer writes no detector answer, the rest stays.
  fs::remove_all(root / "runs");
  g_answer.clear();
  ASSERT_EQ(detect(request("runs")), 0);
  EXPECT_EQ(filesBelow(root / "runs" / "cc"),
            (std::set<std::string>{"etalon_.json", "textCCNumber.jpg", "textWordsAll.jpg", "textWordsFiltered.jpg"}));
}

// Nothing is written with the debug images off, without an existing root,
// for a folder name that leaves the root or into a folder others may write
// to; the detection goes on.
TEST_F(ForcedCard, RefusedFoldersWriteNothing) {
  ASSERT_EQ(detect(request("off")), 0);  // the debug images are off by default
  EXPECT_TRUE(filesBelow(base).empty());
  ASSERT_EQ(module.process(521, &page.holder.list(), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(detect(request("noroot")), 0);  // the root is not made here
  EXPECT_TRUE(filesBelow(base).empty());
  EXPECT_FALSE(fs::exists(root));

  fs::create_directories(root);
  fs::create_directories(base / "outside");
  fs::create_directory_symlink(base / "outside", root / "link");
  fs::create_directories(root / "shared");
  fs::permissions(root / "shared", fs::perms::group_write, fs::perm_options::add);
  const std::string names[] = {"..",   "../escape",   "a/../../escape", "a/..", (base / "outside").string(),
                               "link", "link/deeper", "shared",         "shared/sub"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(detect(request(name)), 0);
    EXPECT_EQ(module.textResolution, 9090);
    EXPECT_TRUE(filesBelow(base).empty());
    EXPECT_FALSE(fs::exists(base / "outside" / "deeper"));
    EXPECT_FALSE(fs::exists(base / "data" / "Tavrin" / "escape"));
  }
  EXPECT_TRUE(textDetectorDebugFolder(root, "").empty());
  EXPECT_TRUE(textDetectorDebugFolder(root, "/tmp").empty());
  EXPECT_TRUE(textDetectorDebugFolder("", "run").empty());
  EXPECT_EQ(textDetectorDebugFolder(root, "a/./b"), root / "a" / "b" / "cc");
  // A page without a white image: the JSON is written, the drawings are not.
  common::container::RclHolder none;
  EXPECT_FALSE(saveTextDetectorDebug(root, "none", &none.list(), CardNumberResult{}, {}, {}, nullptr));
  EXPECT_EQ(filesBelow(root / "none"), (std::set<std::string>{"cc/etalon_.json"}));
}
