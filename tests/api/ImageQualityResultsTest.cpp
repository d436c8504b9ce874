// The focus and glare checks of a page as a host gets them: the main
// library loaded with dlopen rates held-out rendered pages (tests/data/
// quality) with its shipped image-quality networks during the host-image
// command, and the stored image-quality result (type 30) is read back as
// container, JSON and XML.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Lumtar40.h"

namespace {

using nlohmann::json;

// Passed as the last argument of the host-image command to ask for the two checks.
constexpr intptr_t kFocusGlareMask = 0x10000;
// These are the values of "type" by which Entry finds a check in the JSON list.
constexpr int32_t kGlares = 0, kFocus = 1;
// Used both for the single checks and for the verdict of the whole list.
constexpr int32_t kCheckError = 0, kCheckOk = 1;

// The types come from the header's declarations through decltype, so a changed signature reaches
// these pointers at compile time; dlsym itself knows no types. A null member means the function
// has not been bound.
struct Exports {
  decltype(&_Initialize) initialize = nullptr;
  decltype(&_Free) free = nullptr;
  decltype(&_ExecuteCommand) execute = nullptr;
  decltype(&_CheckResult) checkResult = nullptr;
  decltype(&_ResultTypeAvailable) available = nullptr;
  decltype(&_AllocRawImageContainer) allocImage = nullptr;
  decltype(&_FreeRawImageContainer) freeImage = nullptr;
};

// Answers false when the library does not export the name, and leaves the target null.
template <class Fn>
bool Bind(void* handle, const char* name, Fn& target) {
  target = reinterpret_cast<Fn>(::dlsym(handle, name));
  return target != nullptr;
}

class ImageQualityResultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process number keeps test processes running side by side apart. The environment is set
    // before the first dlopen, so the library finds the redirected folders from its first call on.
    root_ = std::filesystem::temp_directory_path() / ("tavrin-quality-results-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  void SetUp() override {
    // RTLD_NOW resolves the library's functions at once, so a missing dependency shows here with
    // the text of dlerror and not in the middle of a test. RTLD_LOCAL keeps its symbols away from
    // the test's own copies of linked libraries.
    handle_ = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/libLumtar40.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    ASSERT_TRUE(Bind(handle_, "_Initialize", lib_.initialize) && Bind(handle_, "_Free", lib_.free) &&
                Bind(handle_, "_ExecuteCommand", lib_.execute) && Bind(handle_, "_CheckResult", lib_.checkResult) &&
                Bind(handle_, "_ResultTypeAvailable", lib_.available) &&
                Bind(handle_, "_AllocRawImageContainer", lib_.allocImage) &&
                Bind(handle_, "_FreeRawImageContainer", lib_.freeImage));
    ASSERT_EQ(lib_.initialize(nullptr, 0), 0);
    // The host's start: parameters, reader list, connection (which loads the
    // image-quality networks).
    const char* params = R"({"processParam":{"scenario":"FullProcess"}})";
    // The address travels as an integer, so the text must stay alive for the length of the call.
    ASSERT_EQ(lib_.execute(ZOMA_Command_Set_ProcessParametersJson, reinterpret_cast<intptr_t>(params), 0), 0);
    lib_.execute(ZOMA_Command_Device_RefreshList, 0, 0);
    lib_.execute(ZOMA_Command_Device_Connect, 0, 0);
  }
  // Runs even if SetUp failed half-way, hence the tests for null. The image is released through
  // the library's own function, and both calls must come before dlclose, after which the bound
  // pointers lead nowhere.
  void TearDown() override {
    if (image_ != nullptr) lib_.freeImage(image_);
    if (lib_.free) lib_.free();
    if (handle_) ::dlclose(handle_);
  }

  // Processes the scene as the page of a new document; the host-image
  // command's answer.
  int32_t ProcessScene(const char* sample) {
    const cv::Mat scene = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/quality/" + sample, cv::IMREAD_COLOR);
    EXPECT_FALSE(scene.empty()) << sample;
    // ASSERT macros need a function returning void, so the helper records the failure with EXPECT
    // and answers -1 itself. An unreadable file gives an empty matrix, not an exception.
    if (scene.empty()) return -1;
    width_ = scene.cols;
    height_ = scene.rows;
    // Lets a test process several scenes in turn with one image held at a time.
    if (image_ != nullptr) lib_.freeImage(image_);
    image_ = nullptr;
    EXPECT_EQ(lib_.allocImage(&image_, scene.cols, scene.rows, 24, 11811), 0);
    if (image_ == nullptr) return -1;
    // Rows are padded to a multiple of four bytes: 1001 pixels take 3003 bytes, and (3003 + 3) / 4
    // * 4 gives 3004.
    const size_t stride = (static_cast<size_t>(scene.cols) * 3 + 3) / 4 * 4;
    // Row y goes to position rows - 1 - y. Just the pixel bytes are copied, as the padding is no
    // part of the scene's row.
    for (int y = 0; y < scene.rows; ++y)  // stored bottom row first
      std::memcpy(image_->bits + stride * static_cast<size_t>(scene.rows - 1 - y), scene.ptr(y),
                  static_cast<size_t>(scene.cols) * 3);
    TResultContainer page{};
    page.result_type = ZOMA_ResultType_RawImage;
    page.light = 6;
    page.buf_length = sizeof(TRawImageContainer);
    page.buffer = reinterpret_cast<uint8_t*>(image_);
    // The list and the page live on the stack and point to the fixture's image, which is enough
    // because the command is finished when execute returns.
    TResultContainerList list{1, &page};
    // Earlier results go first, so what a test reads back stems from this scene.
    lib_.execute(ZOMA_Command_ClearResults, 0, 0);
    return lib_.execute(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), kFocusGlareMask);
  }

  // The JSON text comes in the field named XML_buffer and is bounded by its length, not by a
  // terminator. A missing result gives null and malformed text a discarded value; neither is an
  // object, so callers test is_object before reading members.
  json QualityJson() {
    TResultContainer* c = lib_.checkResult(ZOMA_ResultType_InputImageQuality, 0, LUMTAR_OUTPUT_JSON, 0);
    if (c == nullptr || c->XML_buffer == nullptr) return json();
    return json::parse(std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length), nullptr, false);
  }
  std::string QualityXml() {
    TResultContainer* c = lib_.checkResult(ZOMA_ResultType_InputImageQuality, 0, LUMTAR_OUTPUT_XML, 0);
    if (c == nullptr || c->XML_buffer == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length);
  }
  // Counts matches that do not overlap, going on behind each hit. The piece must not be empty, or
  // the search would stay in place.
  static size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
  }
  // The entry of the JSON list with the check type.
  static json Entry(const json& list, int32_t type) {
    // The list must contain "List", since operator[] on a const object requires the key. Entries
    // without a type get -1 and match nothing; if none matches, the null returned fails the
    // caller's is_object.
    for (const json& e : list["List"])
      if (e.is_object() && e.value("type", -1) == type) return e;
    return json();
  }

  Exports lib_;
  void* handle_ = nullptr;
  // Owned by the fixture; released before the next scene and in TearDown.
  TRawImageContainer* image_ = nullptr;
  // Size of the last scene in pixels, the bounds for the glare rectangles.
  int width_ = 0, height_ = 0;
  static std::filesystem::path root_;
};

std::filesystem::path ImageQualityResultsTest::root_;

TEST_F(ImageQualityResultsTest, ASharpPageStoresBothChecksPassed) {
  ASSERT_EQ(ProcessScene("sharp.jpg"), 0);
  ASSERT_EQ(lib_.available(ZOMA_ResultType_InputImageQuality), 1);
  const TResultContainer* stored = lib_.checkResult(ZOMA_ResultType_InputImageQuality, 0, LUMTAR_OUTPUT_CONTAINER, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->page_idx, 0u);

  const json root = QualityJson();
  ASSERT_TRUE(root.is_object()) << "no JSON text";
  EXPECT_EQ(root["result_type"], 30);
  const json& list = root["ImageQualityCheckList"];
  ASSERT_TRUE(list.is_object()) << root.dump();
  EXPECT_EQ(list["Count"], 2);
  EXPECT_EQ(list["result"], kCheckOk) << list.dump();
  ASSERT_EQ(list["List"].size(), 2u);
  // Looked up by type, so the order of the two entries does not matter.
  const json focus = Entry(list, kFocus), glares = Entry(list, kGlares);
  ASSERT_TRUE(focus.is_object()) << list.dump();
  ASSERT_TRUE(glares.is_object()) << list.dump();
  for (const json* e : {&focus, &glares})
    for (const char* key : {"type", "result", "featureType", "probability", "mean", "std_dev"})
      EXPECT_TRUE(e->contains(key)) << key << " in " << e->dump();
  EXPECT_EQ(focus["result"], kCheckOk);
  EXPECT_EQ(focus["featureType"], 0);
  // The focus check's mean and deviation are the network's smaller and
  // larger logit, its probability the confidence.
  EXPECT_LE(focus["mean"].get<double>(), focus["std_dev"].get<double>()) << focus.dump();
  EXPECT_GE(focus["probability"].get<int>(), 50);
  EXPECT_LE(focus["probability"].get<int>(), 100);
  EXPECT_FALSE(focus.contains("areas"));
  EXPECT_EQ(glares["result"], kCheckOk);
  EXPECT_EQ(glares["mean"], 0);
  EXPECT_EQ(glares["std_dev"], 0);
  EXPECT_FALSE(glares.contains("areas")) << "no glare, no area list";

  const std::string xml = QualityXml();
  EXPECT_NE(xml.find("DOC_IMAGE_QUALITY"), std::string::npos) << xml;
  // The closing bracket makes this count plain opening tags. "<areas" is left open, so it would
  // also find a tag with attributes.
  EXPECT_EQ(Occurrences(xml, "<Image_Quality_Check>"), 2u) << xml;
  EXPECT_EQ(Occurrences(xml, "<areas"), 0u) << xml;
}

TEST_F(ImageQualityResultsTest, AGlaringPageStoresTheGlareAreasAndTheFailedVerdict) {
  // The library answers the host-image command with its own code for a
  // failed quality verdict; the results stay stored either way.
  ProcessScene("glare.jpg");
  const json root = QualityJson();
  ASSERT_TRUE(root.is_object()) << "no JSON text";
  const json& list = root["ImageQualityCheckList"];
  EXPECT_EQ(list["Count"], 2);
  // One failed check is enough to fail the whole list. The focus verdict of this page is
  // deliberately left open below; just its presence is checked.
  EXPECT_EQ(list["result"], kCheckError) << list.dump();
  const json glares = Entry(list, kGlares);
  ASSERT_TRUE(glares.is_object()) << list.dump();
  EXPECT_EQ(glares["result"], kCheckError);
  EXPECT_GT(glares["probability"].get<int>(), 0);
  ASSERT_TRUE(glares.contains("areas")) << glares.dump();
  const json& areas = glares["areas"];
  ASSERT_GE(areas["Count"].get<int>(), 1) << areas.dump();
  ASSERT_EQ(areas["List"].size(), areas["Count"].get<size_t>());
  // The rectangles are in pixels of the input picture: not empty, with left and top from 0 and
  // right and bottom at most the width and height.
  for (const json& r : areas["List"]) {
    EXPECT_LE(0, r["left"].get<int>()) << r.dump();
    EXPECT_LT(r["left"].get<int>(), r["right"].get<int>()) << r.dump();
    EXPECT_LE(r["right"].get<int>(), width_) << r.dump();
    EXPECT_LE(0, r["top"].get<int>()) << r.dump();
    EXPECT_LT(r["top"].get<int>(), r["bottom"].get<int>()) << r.dump();
    EXPECT_LE(r["bottom"].get<int>(), height_) << r.dump();
  }
  const json focus = Entry(list, kFocus);
  ASSERT_TRUE(focus.is_object()) << list.dump();
  EXPECT_EQ(focus["type"], kFocus);
  const std::string xml = QualityXml();
  EXPECT_EQ(Occurrences(xml, "<Image_Quality_Check>"), 2u) << xml;
  // The XML has to list as many rectangles as the JSON, whatever number the network found.
  EXPECT_EQ(Occurrences(xml, "<RECT"), areas["Count"].get<size_t>()) << xml;
}

}  // namespace
