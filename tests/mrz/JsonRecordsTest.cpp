// The MRZ detector, the MRZ quality check and the image sorter on containers
// as the container-list JSON reader builds them from a host's request (the
// custom module request hands them on as they are): rectangles, positions
// and resolutions may hold any int32 value there. Every case is answered as
// the module answers such a page, and no difference or size the modules
// take of those values leaves its type (the sanitizer build reports one
// that does).
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "mrz/ImageSorter.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzQualityCheck.h"
#include "results/codecs/base64.h"
#include "results/json/container_list_json.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using nlohmann::json;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr const char* kTd3 =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10";

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// A grey raw image of bars under `light`, with `ppm` pixels per metre both
// ways, in the JSON form the reader builds its header and rows from.
json rawImage(uint32_t light, int32_t ppm, int32_t width = 400, int32_t height = 300) {
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(height));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i % stride) / 8 % 2 ? 220 : 40);
  const json header = {{"biSize", 40},        {"biWidth", width},         {"biHeight", height},
                       {"biPlanes", 1},       {"biBitCount", 8},          {"biSizeImage", rows.size()},
                       {"biXPelsPerMeter", ppm}, {"biYPelsPerMeter", ppm}};
  return {{"result_type", 1},
          {"light", light},
          {"page_idx", 0},
          {"RawImageContainer",
           {{"bmi", {{"bmiHeader", header}}}, {"bits", Base64Encoder(rows.data(), rows.size()).Result()}}}};
}

json rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// An MRZ text result: the strings field over the whole int32 range, its
// symbols' boxes from one end of the range to the other.
json wideMrzText() {
  const json symbol = {{"SymbolRect", rect(kMin, kMax, kMax, kMin)},
                       {"CandidatesCount", 1},
                       {"ListOfCandidates", json::array({{{"SymbolCode", 'P'}, {"SymbolProbability", 99}}})}};
  const json line = {{"StringResult", json::array({symbol, symbol, symbol})}};
  const json strings = {{"FieldType", 51},
                        {"wFieldType", 51},
                        {"FieldRect", rect(kMin, kMax, kMax, kMin)},
                        {"StringsResult", json::array({line, line})},
                        {"Buf_Text", kTd3},
                        {"Validity", 1}};
  const json other = {{"FieldType", 2}, {"FieldRect", rect(kMax, kMin, kMin, kMax)}, {"Buf_Text", "ERIKSSON"}};
  return {{"result_type", 3},
          {"page_idx", 0},
          {"DocVisualExtendedInfo", {{"nFields", 2}, {"pArrayFields", json::array({strings, other})}}}};
}

json mrzDetectorRecord() {
  const json corners = json::array({kMin, kMax, kMax, kMax, kMax, kMin, kMin, kMin});
  const json row = {{"length", 3}, {"symbols", json::array({{{"boundingRect", corners}}})}};
  return {{"result_type", 87},
          {"page_idx", 0},
          {"ResultMRZDetector",
           {{"MRZFormat", 2}, {"boundingQuadrangle", corners}, {"MRZRowsNum", 2}, {"MRZRows", json::array({row, row})}}}};
}

// A document position whose corners lie at the ends of the int32 range.
json farPosition() {
  const auto point = [](int32_t x, int32_t y) { return json{{"x", x}, {"y", y}}; };
  return {{"result_type", 85},
          {"page_idx", 0},
          {"DocumentPosition",
           {{"docFormat", 0}, {"Width", kMax}, {"Height", kMax}, {"Angle", 45.0}, {"Center", point(kMax, kMin)},
            {"LeftTop", point(kMin, kMax)}, {"RightTop", point(kMax, kMax)}, {"RightBottom", point(kMax, kMin)},
            {"LeftBottom", point(kMin, kMin)}}}};
}

json deviceRecord() { return {{"result_type", 82}, {"DeviceType", {{"devType", 0x1000000C}, {"devId", 7}}}}; }

// The containers of a request's "List" as the reader builds them.
struct Request {
  explicit Request(const std::vector<json>& containers) {
    EXPECT_TRUE(JsonToContainerList(json{{"List", containers}}.dump(), holder));
    EXPECT_EQ(holder.list().Count, containers.size());
  }
  const TResultContainerList* list() { return &holder.list(); }
  RclHolder holder;
};

class JsonRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&answerFromData);
    auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
    ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"));
  }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }
  void SetUp() override { ASSERT_EQ(detector.process(205, nullptr, nullptr, &out, nullptr), 0); }

  MRZDetectorExt detector;
  TResultContainerList* out = nullptr;
};

std::vector<uint32_t> typesOf(const TResultContainerList* list) {
  std::vector<uint32_t> types;
  for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) types.push_back(list->List[i].result_type);
  return types;
}

// The card-number search reads the document's place from its position: one
// whose corners lie far beyond the page is no document of it.
TEST_F(JsonRecords, ACardNumberSearchRefusesADocumentFarBeyondThePage) {
  for (const json& page : {rawImage(6, 11811), rawImage(24, 11811)}) {
    Request request(std::vector<json>{page, farPosition()});
    EXPECT_EQ(detector.process(2404, request.list(), nullptr, &out, nullptr), mrz_detector::kNoDocumentBounds)
        << page["light"];
  }
}

// Each command of the MRZ detector that reads pages, text results and a
// device record as a request carries them, and the quality check and the
// image sorter after it, on the same extreme values.
TEST_F(JsonRecords, ExtremeRectanglesAndResolutionsAreAnswered) {
  struct Case {
    const char* name;
    std::vector<json> containers;
  };
  const std::vector<Case> cases = {
      {"a device's page of the largest resolution", {rawImage(6, kMax), deviceRecord()}},
      {"a device's infrared page of the smallest resolution", {rawImage(24, kMin), deviceRecord()}},
      {"a page, a text result and a detector record over the whole range",
       {rawImage(6, 11811), wideMrzText(), mrzDetectorRecord()}},
      {"a text result over the whole range", {wideMrzText()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int command : {2401, 2404, 2405, 2407, 2408, 2409, 2410, 2412}) {
      SCOPED_TRACE(command);
      Request request(c.containers);
      const int result = detector.process(command, request.list(), nullptr, &out, nullptr);
      EXPECT_GE(result, 0);
      EXPECT_LE(result, mrz_detector::kNotConfirmed);
    }
  }
  // The ready MRZ is parsed and measured whatever its symbols' boxes hold
  // (the command answers 0 for a confident reading).
  Request text(std::vector<json>{wideMrzText()});
  ASSERT_EQ(detector.process(2407, text.list(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(typesOf(out), (std::vector<uint32_t>{3, 7}));

  // The quality check measures the MRZ's background, size and symbols on
  // the page: one authenticity result.
  MrzQualityCheck quality;
  Request checked(std::vector<json>{rawImage(6, kMax), wideMrzText(), mrzDetectorRecord()});
  TResultContainerList* result = nullptr;
  ASSERT_EQ(quality.process(14402, checked.list(), nullptr, &result, nullptr), 0);
  EXPECT_EQ(typesOf(result), (std::vector<uint32_t>{20}));

  // The sorter compares the lights within the MRZ's field and measures the
  // page's margins in millimetres of the page's resolution.
  for (int32_t ppm : {kMax, kMin, 11811}) {
    SCOPED_TRACE(ppm);
    CImageSorter sorter;
    Request sorted(std::vector<json>{rawImage(6, ppm), rawImage(24, ppm), rawImage(128, ppm), wideMrzText()});
    TResultContainerList* codes = nullptr;
    EXPECT_EQ(sorter.process(14502, sorted.list(), R"({"bottomBorderMM":2147483647,"sideMaxDiffMM":-2147483648})",
                             &codes, nullptr),
              0);
    EXPECT_EQ(typesOf(codes), (std::vector<uint32_t>{110}));
  }
}

}  // namespace
