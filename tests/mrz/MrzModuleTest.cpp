// The MRZ detector module by command: detection on rendered pages, frame
// confirmation, ready MRZ text and the module boundary.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "common/log/logger.h"
#include "mrz/Geometry.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/SymbolImage.h"
#include "MrzTestPages.h"
#include "procmgr/helpers/labelme.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

using namespace mrz_detector;
using common::container::RclHolder;

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

std::tm day2010() {
  std::tm t{};
  t.tm_year = 110;
  t.tm_mon = 0;
  t.tm_mday = 1;
  return t;
}

// A page as the reader hands it: rows stored bottom-up, White_Full light.
struct PageInput {
  explicit PageInput(const cv::Mat& topDown, uint32_t light = 6) {
    raw = rawImageFromMat(flipRows(topDown), 11811, 11811);
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~PageInput() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  RclHolder holder;
};

std::vector<const TResultContainer*> containers(const TResultContainerList* list) {
  std::vector<const TResultContainer*> out;
  for (uint32_t i = 0; list && i < list->Count; ++i) out.push_back(&list->List[i]);
  return out;
}

std::vector<uint32_t> types(const TResultContainerList* list) {
  std::vector<uint32_t> out;
  for (const auto* c : containers(list)) out.push_back(c->result_type);
  return out;
}

const TResultContainer* first(const TResultContainerList* list, uint32_t type) {
  for (const auto* c : containers(list))
    if (c->result_type == type) return c;
  return nullptr;
}

std::string mrzText(const TResultContainerList* list) {
  const TResultContainer* c = first(list, 3);
  if (c == nullptr) return {};
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == 51 && info->pArrayFields[i].Buf_Text) return info->pArrayFields[i].Buf_Text;
  return {};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "^" : "") + lines[i];
  return s;
}

// The detector record's quadrangle (stored, bottom-up rows) and the strings
// field with its first symbol (top-down) lie on the page's rendered MRZ,
// within `tol` pixels of its first and last characters' boxes.
void expectPlacedOnTheMrz(const TResultContainerList* out, const mrz_test::Page& page, float tol,
                          const std::string& label) {
  const TResultContainer* detector = first(out, 87);
  const TResultContainer* texts = first(out, 3);
  ASSERT_NE(detector, nullptr) << label;
  ASSERT_NE(texts, nullptr) << label;
  const auto* record = reinterpret_cast<const ResultMRZDetector*>(detector->buffer);
  const float rows = static_cast<float>(page.image.rows);
  const cv::Rect firstBox = page.boxes.front().front();
  const cv::Rect lastBox = page.boxes.back().back();
  EXPECT_NEAR(record->boundingQuadrangle[0], firstBox.x, tol) << label;
  EXPECT_NEAR(record->boundingQuadrangle[1], rows - firstBox.y, tol) << label;
  EXPECT_NEAR(record->boundingQuadrangle[4], lastBox.br().x, tol) << label;
  EXPECT_NEAR(record->boundingQuadrangle[5], rows - lastBox.br().y, tol) << label;
  const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(texts->buffer);
  const TDocVisualExtendedField& strings = text->pArrayFields[0];
  ASSERT_EQ(strings.FieldType, 51u) << label;
  EXPECT_NEAR(strings.FieldRect.left, firstBox.x, tol) << label;
  EXPECT_NEAR(strings.FieldRect.bottom, lastBox.br().y, tol) << label;
  const TRect symbol = strings.StringsResult[0].StringResult[0].SymbolRect;
  EXPECT_NEAR((symbol.left + symbol.right) / 2.0, firstBox.x + firstBox.width / 2.0, tol) << label;
  EXPECT_NEAR((symbol.top + symbol.bottom) / 2.0, firstBox.y + firstBox.height / 2.0, tol) << label;
}

class MrzModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&answerFromData);
    mrz_error_corrector::setMrzClock([] { return day2010(); });
    auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
    ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"));
  }
  static void TearDownTestSuite() {
    SetFilePathFunction(nullptr);
    mrz_error_corrector::setMrzClock(nullptr);
  }
  void SetUp() override { ASSERT_EQ(module.process(205, nullptr, nullptr, &out, nullptr), 0); }

  int run(int command, const TResultContainerList* input, const char* json = nullptr) {
    out = nullptr;
    return module.process(command, input, json, &out, nullptr);
  }

  // A rendered page read as the reader hands it: its exact lines, every check
  // digit verified, and the report on the MRZ within 0.6 of the first
  // character's height plus `slack` pixels.
  void expectReadExactlyAndPlaced(const std::string& args, float slack) {
    const mrz_test::Page& page = mrz_test::renderPage(args);
    ASSERT_FALSE(page.image.empty()) << args;
    PageInput input(page.image);
    ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << args;
    EXPECT_EQ(mrzText(out), joined(page.lines)) << args;
    const auto* quality = reinterpret_cast<const TDocMRZTestQuality*>(first(out, 7)->buffer);
    EXPECT_EQ(quality->CHECK_SUMS, 1) << args;
    const cv::Rect firstBox = page.boxes.front().front();
    expectPlacedOnTheMrz(out, page, 0.6f * static_cast<float>(firstBox.height) + slack, args);
  }

  MRZDetectorExt module;
  TResultContainerList* out = nullptr;
};

TEST_F(MrzModule, ReadsRenderedSpecimensWithTheirGeometry) {
  for (const char* layout : {"td3", "td1", "td2"}) {
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + layout + " --dpi 300");
    ASSERT_FALSE(page.image.empty()) << layout;
    PageInput input(page.image);
    ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << layout;
    EXPECT_EQ(types(out), (std::vector<uint32_t>{3, 87, 1, 61, 7})) << layout;
    EXPECT_EQ(mrzText(out), joined(page.lines)) << layout;
    const cv::Rect firstBox = page.boxes.front().front();
    const float tol = 0.6f * static_cast<float>(firstBox.height);
    expectPlacedOnTheMrz(out, page, tol, layout);
    if (HasFatalFailure()) return;
    const auto* record = reinterpret_cast<const ResultMRZDetector*>(first(out, 87)->buffer);
    EXPECT_EQ(record->MRZRowsNum, static_cast<int32_t>(page.lines.size()));
    const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(first(out, 3)->buffer);
    EXPECT_NEAR(text->pArrayFields[0].FieldRect.top, firstBox.y, tol) << layout;
    const auto* quality = reinterpret_cast<const TDocMRZTestQuality*>(first(out, 7)->buffer);
    EXPECT_EQ(quality->StrCount, static_cast<int32_t>(page.lines.size()));
    EXPECT_EQ(quality->Strings[0].SymbolsCount, static_cast<int32_t>(page.lines[0].size()));
    EXPECT_EQ(quality->CHECK_SUMS, 1) << layout;
  }
}

// The page turned by a quarter, a half and three quarters, as a page lying
// on its side or upside down is handed over: every character's box in the
// strings field lies on that character where the turned page prints it (its
// centre within 0.6 of a character's height of the printed one's, its long
// side across the line as the character's is).
// A new image: the rendered page is shared by the tests and stays as it is.
cv::Mat rotated(const cv::Mat& image, int code) {
  cv::Mat out;
  cv::rotate(image, out, code);
  return out;
}

TEST_F(MrzModule, SymbolBoxesLieOnTheCharactersOfATurnedPage) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const int W = page.image.cols, H = page.image.rows;
  struct Turn {
    int degrees;  // clockwise
    int code;     // cv::rotate's, -1 for none
  };
  for (const Turn turn : {Turn{0, -1}, Turn{90, cv::ROTATE_90_CLOCKWISE}, Turn{180, cv::ROTATE_180},
                          Turn{270, cv::ROTATE_90_COUNTERCLOCKWISE}}) {
    const std::string label = std::to_string(turn.degrees) + " degrees";
    cv::Mat turned = page.image;
    if (turn.code >= 0) turned = rotated(page.image, turn.code);
    // A printed box [x0, x1) x [y0, y1) of the upright page where the turned page prints it.
    auto turnedBox = [&](const cv::Rect& b) {
      switch (turn.degrees) {
        case 90: return cv::Rect(H - b.br().y, b.x, b.height, b.width);
        case 180: return cv::Rect(W - b.br().x, H - b.br().y, b.width, b.height);
        case 270: return cv::Rect(b.y, W - b.br().x, b.height, b.width);
        default: return b;
      }
    };
    PageInput input(turned);
    ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << label;
    ASSERT_EQ(mrzText(out), joined(page.lines)) << label;
    const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(first(out, 3)->buffer);
    const TDocVisualExtendedField& strings = text->pArrayFields[0];
    ASSERT_EQ(strings.FieldType, 51u) << label;
    ASSERT_EQ(strings.StringsCount, static_cast<int32_t>(page.lines.size())) << label;
    const float tol = 0.6f * static_cast<float>(page.boxes.front().front().height);
    const bool across = turn.degrees == 90 || turn.degrees == 270;
    for (size_t l = 0; l < page.lines.size(); ++l) {
      const TStringResultSDK& line = strings.StringsResult[l];
      ASSERT_EQ(line.SymbolsCount, page.boxes[l].size()) << label;
      for (size_t k = 0; k < page.boxes[l].size(); ++k) {
        if (page.boxes[l][k].area() == 0) continue;  // a filler the renderer drew no box for
        const cv::Rect truth = turnedBox(page.boxes[l][k]);
        const TRect r = line.StringResult[k].SymbolRect;
        const std::string at = label + ", line " + std::to_string(l) + ", character " + std::to_string(k);
        EXPECT_NEAR((r.left + r.right) / 2.0, truth.x + truth.width / 2.0, tol) << at;
        EXPECT_NEAR((r.top + r.bottom) / 2.0, truth.y + truth.height / 2.0, tol) << at;
        EXPECT_EQ(r.right - r.left < r.bottom - r.top, !across) << at;
      }
    }
  }
}

// The containers of an output, each as its type and the bytes it holds (the
// MRZ text, the detector record, image rows), for comparing two answers.
std::vector<std::pair<uint32_t, std::string>> answerOf(const TResultContainerList* list) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const auto* c : containers(list)) {
    std::string bytes;
    if (c->result_type == 3) {
      bytes = mrzText(list);
    } else if (c->result_type == 1 && c->buffer) {
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
      bytes.assign(reinterpret_cast<const char*>(&raw->bmi->bmiHeader), sizeof(BITMAPINFOHEADER));
      bytes.append(reinterpret_cast<const char*>(raw->bits), raw->bmi->bmiHeader.biSizeImage);
    } else if (c->buffer && c->result_type != 7) {
      bytes.assign(reinterpret_cast<const char*>(c->buffer), c->buf_length);
    }
    out.emplace_back(c->result_type, bytes);
  }
  return out;
}

TEST_F(MrzModule, APageHandedOverAgainGetsTheSameAnswer) {
  const mrz_test::Page& td3 = mrz_test::renderPage("--specimen td3 --dpi 300");
  const mrz_test::Page& td1 = mrz_test::renderPage("--specimen td1 --dpi 300");
  // A colour scan of the page.
  cv::Mat colour;
  cv::cvtColor(td3.image, colour, cv::COLOR_GRAY2BGR);
  PageInput white(colour);
  ASSERT_EQ(run(2401, &white.holder.list()), kRecognizedConfidently);
  const auto firstAnswer = answerOf(out);
  ASSERT_EQ(mrzText(out), joined(td3.lines));
  // The same page again, alone and with its grey companion as the pipeline
  // adds it: the same answer, whether it is detected again or given again.
  ASSERT_EQ(run(2401, &white.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(answerOf(out), firstAnswer);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  PageInput both(colour);
  TRawImageContainer greyRaw = rawImageFromMat(flipRows(grey), 11811, 11811);
  TResultContainer g{};
  g.result_type = 1;
  g.light = 0x2000000;
  g.buf_length = 8;
  g.buffer = reinterpret_cast<uint8_t*>(&greyRaw);
  both.holder.add(g);
  ASSERT_EQ(run(2401, &both.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(answerOf(out), firstAnswer);
  FreeRawImageBlocks(greyRaw);
  // Another page, or the same page with other parameters: answers of their
  // own, not the kept one; then the first page's again.
  PageInput other(td1.image);
  ASSERT_EQ(run(2401, &other.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(mrzText(out), joined(td1.lines));
  run(2401, &white.holder.list(), R"({"processParam":{"mrzFormatsFilter":["1x30"]}})");
  EXPECT_NE(mrzText(out), joined(td3.lines));
  ASSERT_EQ(run(2401, &white.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(answerOf(out), firstAnswer);
}

// Pages handed over in turn, again, and changed: an answer is given again
// only for the same pixels, resolution, command and parameters (those of the
// request and those the corrector holds), and is then the first one exactly;
// any change is detected afresh.
TEST_F(MrzModule, RecentPagesAreGivenTheirAnswersAgainAndChangedOnesAreDetected) {
  const mrz_test::Page& td3 = mrz_test::renderPage("--specimen td3 --dpi 300");
  const mrz_test::Page& td1 = mrz_test::renderPage("--specimen td1 --dpi 300");
  cv::Mat touched = td3.image.clone();
  touched.at<uint8_t>(touched.rows / 2, touched.cols / 2) ^= 0x01;
  PageInput a(td3.image), b(td1.image), aTouched(touched), aFromDevice(td3.image);
  const uint32_t device[2] = {1, 0};
  TResultContainer d{};
  d.result_type = 82;
  d.buf_length = sizeof(device);
  d.buffer = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(device));
  aFromDevice.holder.add(d);
  const char* allFormats = R"({"processParam":{"mrzFormatsFilter":["1x30","3x30","2x36","2x44"]}})";
  const char* oneFormat = R"({"processParam":{"mrzFormatsFilter":["2x44"]}})";
  struct Step {
    const char* label;
    int command;
    PageInput* page;
    const char* json;
    bool detected;
    const char* sameAs;  // the step whose answer this one must give exactly
  };
  const Step steps[] = {
      {"A", 2401, &a, nullptr, true, nullptr},
      {"B", 2401, &b, nullptr, true, nullptr},
      {"A again", 2401, &a, nullptr, false, "A"},
      {"B again", 2401, &b, nullptr, false, "B"},
      {"A with its formats named", 2401, &a, allFormats, true, nullptr},
      // The corrector now holds the named formats' parameters.
      {"A under the corrector's new parameters", 2401, &a, nullptr, true, nullptr},
      {"A with its formats named again", 2401, &a, allFormats, false, "A with its formats named"},
      {"A under them again", 2401, &a, nullptr, false, "A under the corrector's new parameters"},
      {"A, one pixel changed", 2401, &aTouched, nullptr, true, nullptr},
      {"A with its device's resolution", 2401, &aFromDevice, nullptr, true, nullptr},
      {"A by the ID-1 command", 2405, &a, nullptr, true, nullptr},
      {"A with one format", 2401, &a, oneFormat, true, nullptr},
      {"A with one format again", 2401, &a, oneFormat, false, "A with one format"},
  };
  std::map<std::string, std::pair<int, std::vector<std::pair<uint32_t, std::string>>>> answers;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    const size_t before = module.detectionsRun();
    const int status = run(step.command, &step.page->holder.list(), step.json);
    EXPECT_EQ(module.detectionsRun(), before + (step.detected ? 1 : 0));
    answers[step.label] = {status, answerOf(out)};
    if (step.sameAs) {
      ASSERT_TRUE(answers.count(step.sameAs));
      EXPECT_EQ(status, answers[step.sameAs].first);
      EXPECT_EQ(answerOf(out), answers[step.sameAs].second);
    }
  }
  // What was given again is what the page reads as.
  EXPECT_EQ(answers["A again"].first, kRecognizedConfidently);
  EXPECT_EQ(answers["B again"].first, kRecognizedConfidently);
  run(2401, &b.holder.list());
  EXPECT_EQ(mrzText(out), joined(td1.lines));
  run(2401, &a.holder.list());
  EXPECT_EQ(mrzText(out), joined(td3.lines));
}

// A colour page is read from the grey image its rows give: the answer is
// the one its grey image alone gets, for a page read as it is and for one
// small enough to be read enlarged as well.
TEST_F(MrzModule, AColourPageGetsTheAnswerOfItsGreyImage) {
  MRZDetectorExt fresh;
  TResultContainerList* started = nullptr;
  ASSERT_EQ(fresh.process(205, nullptr, nullptr, &started, nullptr), 0);
  for (const char* args :
       {"--specimen td3 --dpi 300", "--specimen td3 --dpi 70 --blur 0.5", "--specimen td1 --dpi 90 --blur 0.5"}) {
    SCOPED_TRACE(args);
    const mrz_test::Page& page = mrz_test::renderPage(args);
    // A tinted, noisy colour scan: its three planes differ, so its grey
    // image is a conversion of its own.
    cv::Mat colour;
    cv::cvtColor(page.image, colour, cv::COLOR_GRAY2BGR);
    cv::Mat tint(colour.size(), CV_8UC3);
    cv::RNG(67).fill(tint, cv::RNG::UNIFORM, 0, 40);
    colour = colour * 0.8 + tint;
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    PageInput white(colour);
    ASSERT_EQ(run(2401, &white.holder.list()), kRecognizedConfidently);
    const auto fromColour = answerOf(out);
    // The grey page read by a module of its own, so that it is detected
    // afresh, not given the colour page's answer again.
    PageInput greyOnly(grey, 0x2000000);
    const size_t before = fresh.detectionsRun();
    TResultContainerList* freshOut = nullptr;
    ASSERT_EQ(fresh.process(2401, &greyOnly.holder.list(), nullptr, &freshOut, nullptr), kRecognizedConfidently);
    EXPECT_EQ(fresh.detectionsRun(), before + 1);
    EXPECT_EQ(answerOf(freshOut), fromColour);
  }
}

TEST_F(MrzModule, AggregatedCommandsConfirmOnTheSecondFrame) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  PageInput input(page.image);
  // 2402 hands the result to the report function only.
  EXPECT_EQ(run(2402, &input.holder.list()), kNotConfirmed);
  EXPECT_EQ(out->Count, 0u);
  EXPECT_EQ(run(2402, &input.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(out->Count, 0u);
  // A new document forgets the history; 2406 reports into containers.
  EXPECT_EQ(run(12205, nullptr), 0);
  EXPECT_EQ(run(2406, &input.holder.list()), kNotConfirmed);
  EXPECT_EQ(out->Count, 0u);
  EXPECT_EQ(run(2406, &input.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(types(out), (std::vector<uint32_t>{3, 87, 1, 61, 7}));
  EXPECT_EQ(mrzText(out), joined(page.lines));
}

TEST_F(MrzModule, CommandsWithoutWorkAndTheClassifierLifecycle) {
  EXPECT_EQ(run(9999, nullptr), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Count, 0u);
  EXPECT_EQ(run(12209, nullptr), 0);
  EXPECT_EQ(run(2401, nullptr, ""), kNothingToDo);
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  PageInput input(page.image);
  EXPECT_EQ(run(206, nullptr), 0);
  EXPECT_EQ(run(2401, &input.holder.list()), kNoClassifier);
  // Reload the formats released by 206 the way the tests provide them.
  auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
  ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"));
  EXPECT_EQ(run(205, nullptr), 0);
  // No image of a searched light.
  PageInput ultraviolet(page.image, 128);
  EXPECT_EQ(run(2401, &ultraviolet.holder.list()), kNoGoodImage);
}

constexpr const char* kTd3 =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10";

TEST_F(MrzModule, ReadyMrzIsParsedMeasuredAndRevalidated) {
  const std::string json = std::string("{\"processParam\":{\"mrzStrings\":\"") + kTd3 + "\"}}";
  EXPECT_EQ(run(2407, nullptr, ""), 2);
  ASSERT_EQ(run(2407, nullptr, json.c_str()), 0);
  EXPECT_EQ(types(out), (std::vector<uint32_t>{3, 7}));
  EXPECT_EQ(mrzText(out), kTd3);
  const auto* quality = reinterpret_cast<const TDocMRZTestQuality*>(first(out, 7)->buffer);
  EXPECT_EQ(quality->StrCount, 2);
  EXPECT_EQ(quality->Strings[0].SymbolsCount, 44);
  EXPECT_EQ(quality->Strings[0].FieldCount, 12);
  EXPECT_EQ(quality->DOC_FORMAT, 2);

  // 2408 keeps only the measurement; without input it has nothing to do.
  RclHolder keep;
  keep.addCopiesFromList(out);
  EXPECT_EQ(run(2408, nullptr, json.c_str()), 2);
  RclHolder textOnly;
  textOnly.add(*keep.findByType(3)[0]);
  ASSERT_EQ(run(2408, &textOnly.list()), 0);
  EXPECT_EQ(types(out), (std::vector<uint32_t>{7}));

  // 2412: a field edited into a wrong value gets its validity back from the
  // MRZ the edited fields make.
  auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(keep.findByType(3)[0]->buffer);
  for (uint32_t i = 0; i < info->nFields; ++i) info->pArrayFields[i].Validity = 0;
  ASSERT_EQ(run(2412, &textOnly.list()), 0);
  const auto* checked = reinterpret_cast<const TDocVisualExtendedInfo*>(first(out, 3)->buffer);
  int valid = 0;
  for (uint32_t i = 0; i < checked->nFields; ++i) valid += checked->pArrayFields[i].FieldType != 51 && checked->pArrayFields[i].Validity == 1;
  EXPECT_GT(valid, 0);
  EXPECT_EQ(run(2412, nullptr), 2);
}

// A ready MRZ handed in as a text result with its symbols is corrected with
// them: their boxes reach the corrected result and the measurement.
TEST_F(MrzModule, ReadyMrzTextResultKeepsItsSymbols) {
  TDocVisualExtendedInfo* text = mrz_error_corrector::makeMrzStringsResult(kTd3);
  TDocVisualExtendedField& strings = text->pArrayFields[0];
  for (int32_t l = 0; l < strings.StringsCount; ++l)
    for (uint32_t k = 0; k < strings.StringsResult[l].SymbolsCount; ++k) {
      TSymbolResult& symbol = strings.StringsResult[l].StringResult[k];
      const int32_t x = 40 + 24 * static_cast<int32_t>(k), y = 500 + 50 * l;
      symbol.SymbolRect = TRect{x, y, x + 20, y + 36};
    }
  TResultContainer c{};
  c.result_type = 3;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(text);
  RclHolder input;
  input.add(c);
  ASSERT_EQ(run(2407, &input.list()), 0);
  EXPECT_EQ(mrzText(out), kTd3);
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(first(out, 3)->buffer);
  const TDocVisualExtendedField* read = nullptr;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == 51) read = &info->pArrayFields[i];
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->StringsCount, 2);
  const TRect box = read->StringsResult[1].StringResult[5].SymbolRect;
  EXPECT_EQ(box.left, 40 + 24 * 5);
  EXPECT_EQ(box.top, 550);
  const auto* quality = reinterpret_cast<const TDocMRZTestQuality*>(first(out, 7)->buffer);
  EXPECT_EQ(quality->Strings[0].StringBorders.left, 40);
  EXPECT_EQ(quality->Strings[0].StringBorders.right, 40 + 24 * 43 + 20);
  mrz_error_corrector::freeMrzTextResult(text);
}

// The corrected result of a text result handed in stays on its page and
// under its light.
TEST_F(MrzModule, ReadyMrzCorrectedKeepsThePageAndLightOfItsText) {
  TDocVisualExtendedInfo* text = mrz_error_corrector::makeMrzStringsResult(kTd3);
  TResultContainer c{};
  c.result_type = 3;
  c.light = 24;
  c.page_idx = 1;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(text);
  RclHolder input;
  input.add(c);
  RclHolder output;
  ASSERT_EQ(mrz_detector::processReadyMRZ(input, "", true, output), kRecognizedConfidently);
  const auto corrected = output.findByType(3);
  ASSERT_EQ(corrected.size(), 1u);
  EXPECT_EQ(corrected[0]->page_idx, 1u);
  EXPECT_EQ(corrected[0]->light, 24u);
  EXPECT_EQ(mrzText(&output.list()), kTd3);
  mrz_error_corrector::freeMrzTextResult(text);
}

TEST_F(MrzModule, UnknownMrzSizeIsAnsweredAtTheModuleBoundary) {
  TDocVisualExtendedInfo* text = mrz_error_corrector::makeMrzStringsResult(kTd3);
  TDocVisualExtendedField* size = mrz_error_corrector::appendEmptyField(*text);
  size->FieldType = 35;
  size->Buf_Text = new char[5];
  std::memcpy(size->Buf_Text, "ID-4", 5);
  size->Buf_Length = 5;
  TResultContainer c{};
  c.result_type = 3;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(text);
  // Handed in the way the host hands records in.
  std::unique_ptr<TResultContainer> hosted(makeHostResultContainerCopy(&c, 0));
  RclHolder input;
  input.addOwned(*hosted);
  out = nullptr;
  EXPECT_EQ(module.process(2408, &input.list(), nullptr, &out, nullptr), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Count, 0u);
  mrz_error_corrector::freeMrzTextResult(text);
  EXPECT_THROW(parseMrzSize("ID-1 "), std::invalid_argument);
  EXPECT_EQ(parseMrzSize("ID-3"), 2);
}

TEST(MrzDetectorSettings, FlagsGiveModesAndReporting) {
  struct Row {
    int32_t flags, mode;
    bool flip, aggregate;
    int32_t toContainers;
    float deviation;
  };
  for (const Row& r : {Row{6, 2, true, false, 1, 4.5f}, Row{12, 8, true, true, 0, 1.5f}, Row{36, 8, true, true, 1, 1.5f},
                       Row{2, 2, false, false, 1, 4.5f}, Row{16, 16, false, false, 0, 4.5f},
                       Row{8, 8, false, true, 0, 1.5f}}) {
    DetectorSettings s;
    configureDetector(s, r.flags);
    EXPECT_EQ(s.params->mode, r.mode) << r.flags;
    EXPECT_EQ(s.params->flipInput, r.flip) << r.flags;
    EXPECT_EQ(s.aggregate, r.aggregate) << r.flags;
    EXPECT_EQ(s.toContainers, r.toContainers) << r.flags;
    EXPECT_FLOAT_EQ(s.params->maxCountDeviation, r.deviation) << r.flags;
    ASSERT_EQ(s.formats.size(), 4u);
    EXPECT_EQ(s.formats[0].formatId, 2);
  }
  EXPECT_EQ(readMrzFormatsFilter(""), (std::vector<int32_t>{3, 0, 1, 2}));
  EXPECT_EQ(readMrzFormatsFilter(R"({"processParam":{"mrzFormatsFilter":["2x44","foo"]}})"),
            (std::vector<int32_t>{2}));
  EXPECT_TRUE(readMrzFormatsFilter(R"({"processParam":{"mrzFormatsFilter":[]}})").empty());
  EXPECT_EQ(parseMrzFormatName("3x38"), 7);
  EXPECT_EQ(std::string(detectorResultName(12)), "unknown result");
}

TEST(MrzDetectorSettings, RobustMeanIgnoresOutlyingSteps) {
  EXPECT_FLOAT_EQ(robustMeanOfSteps({10, 10, 10, 10, 40}, 2), 10.0f);
  EXPECT_FLOAT_EQ(robustMeanOfSteps({1, 3}, 0), 2.0f);
  EXPECT_FLOAT_EQ(robustMeanOfSteps({}, 3), 0.0f);
}

}  // namespace

namespace {

TEST_F(MrzModule, ReadsTheCardAccessNumberOfARenderedCard) {
  const mrz_test::Page& rendered = mrz_test::renderPage("--doc td1 --line 472983 --dpi 300");
  ASSERT_FALSE(rendered.image.empty());
  // The number printed in the lower right band of the card, where it is
  // searched; its place in the MRZ corner is left blank.
  cv::Mat card = rendered.image.clone();
  const cv::Rect digits(rendered.boxes[0].front().x - 8, rendered.boxes[0].front().y - 8,
                        rendered.boxes[0].back().br().x - rendered.boxes[0].front().x + 16,
                        rendered.boxes[0].back().br().y - rendered.boxes[0].front().y + 16);
  const cv::Rect target(card.cols - digits.width - 60, digits.y, digits.width, digits.height);
  rendered.image(digits).copyTo(card(target));
  card(digits).setTo(card.at<uint8_t>(digits.y - 4, digits.br().x + 20));
  PageInput input(card);
  // Without a document position only the whole-image command searches.
  EXPECT_EQ(run(2404, &input.holder.list()), kNoDetection);
  ASSERT_EQ(run(2409, &input.holder.list()), kRecognizedConfidently);
  ASSERT_EQ(types(out), (std::vector<uint32_t>{3}));
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[0].buffer);
  ASSERT_EQ(info->nFields, 1u);
  EXPECT_EQ(info->pArrayFields[0].FieldType, 159u);
  EXPECT_STREQ(info->pArrayFields[0].Buf_Text, "472983");
  EXPECT_EQ(info->pArrayFields[0].StringsResult[0].SymbolsCount, 6u);
}

}  // namespace

#include "mrz/MrzQualityCheck.h"

namespace {

// References written from the renderer's ICAO 9303 layout of a TD3 page at
// 300 dpi: the MRZ width and height between the outer symbol edges.
std::string td3Description(const mrz_test::Page& page) {
  const double ppmm = 11811.0 / 1000.0;
  const cv::Rect f = page.boxes.front().front(), l = page.boxes.back().back();
  const double widthMm = (l.br().x - f.x) / ppmm, heightMm = (l.br().y - f.y) / ppmm;
  return "{\"document\":{\"dMRZWidth\":" + std::to_string(widthMm * 10) + ",\"dMRZWidthDiff\":10,\"dMRZHeight\":" +
         std::to_string(heightMm * 10) + ",\"dMRZHeightDiff\":5}}";
}

class MrzQuality : public MrzModule {
 protected:
  // The page read by 2401, with the description, handed to 14402. The
  // render's paper is flat white, which the background check takes for a
  // reflection on the MRZ; a printed page's paper is `paper` (a little
  // darker, with a seeded grain) unless the flat render is asked for.
  int check(const mrz_test::Page& page, const std::string& description, std::string samplePath = "",
            bool paper = true) {
    cv::Mat image = page.image.clone();
    if (paper) {
      cv::Mat grain(image.size(), CV_MAKETYPE(CV_32F, image.channels()));
      cv::RNG rng(2027);
      rng.fill(grain, cv::RNG::NORMAL, 0.0, 3.0);
      cv::Mat level;
      image.convertTo(level, grain.type(), 235.0 / 255.0);
      cv::Mat(level + grain).convertTo(image, page.image.type());
    }
    PageInput input(image);
    EXPECT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently);
    RclHolder holder;
    holder.addCopiesFromList(out);
    holder.removeByType(1);
    holder.addCopiesFromList(&input.holder.list());
    if (!samplePath.empty()) {
      TResultContainer path{};
      path.result_type = 71;
      path.buf_length = static_cast<uint32_t>(samplePath.size() + 1);
      path.buffer = reinterpret_cast<uint8_t*>(samplePath.data());
      TResultContainer pathCopy{};
      copyResultContainer(&path, 0, &pathCopy);
      holder.addOwned(pathCopy);
    }
    std::string text = description;
    TResultContainer d{};
    d.result_type = 68;
    d.buf_length = static_cast<uint32_t>(text.size());
    d.buffer = reinterpret_cast<uint8_t*>(text.data());
    TResultContainer copy{};
    copyResultContainer(&d, 0, &copy);
    holder.addOwned(copy);
    TResultContainerList* result = nullptr;
    const int code = quality.process(14402, &holder.list(), nullptr, &result, nullptr);
    elements.clear();
    if (result != nullptr && result->Count == 1) {
      EXPECT_EQ(result->List[0].result_type, 20u);
      const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(result->List[0].buffer);
      EXPECT_EQ(list->Count, 1);
      EXPECT_EQ(list->List[0]->Type, 0x800000);
      for (int i = 0; i < list->List[0]->Count; ++i)
        elements.push_back(*static_cast<const TAuthenticityElement*>(list->List[0]->List[i]));
    }
    return code;
  }
  MrzQualityCheck quality;
  std::vector<TAuthenticityElement> elements;
};

TEST_F(MrzQuality, SizeAtTheReferencesPassesAndTenPercentLargerFails) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  const std::string description = td3Description(page);
  ASSERT_EQ(check(page, description), 0);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].ElementResult, 1);
  EXPECT_EQ(elements[0].ElementDiagnose, 1);
  EXPECT_EQ(elements[0].ElementType, 3);
  const Json::Value& report = quality.report();
  EXPECT_TRUE(report["resultByDesc"]["All"]["status"].asBool());
  EXPECT_TRUE(report["resultByDesc"]["MrzW"]["status"].asBool());
  EXPECT_TRUE(report["resultByDesc"]["MrzH"]["status"].asBool());
  EXPECT_EQ(report["sampleInfo"]["version"].asInt(), 2);
  EXPECT_TRUE(report["sampleInfo"].isMember("SymbolPosMulti"));
  EXPECT_FALSE(report["resultByDesc"].isMember("Font"));  // no font reference

  // The same page printed 10 % larger, read at the same resolution.
  const mrz_test::Page& larger = mrz_test::renderPage("--specimen td3 --dpi 330");
  ASSERT_EQ(check(larger, description), 0);
  std::vector<int> failed;
  for (const auto& e : elements)
    if (e.ElementResult == 0) failed.push_back(e.ElementDiagnose);
  EXPECT_NE(std::find(failed.begin(), failed.end(), 202), failed.end());
  EXPECT_NE(std::find(failed.begin(), failed.end(), 203), failed.end());
  EXPECT_FALSE(quality.report()["resultByDesc"]["All"]["status"].asBool());

  // 14403 hands out the report compactly; no detector record answers 2.
  char* text = nullptr;
  TResultContainerList* none = nullptr;
  EXPECT_EQ(quality.process(14403, nullptr, nullptr, &none, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text).find('\n'), std::string::npos);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(quality.process(14402, &empty, nullptr, &none, nullptr), 2);
  EXPECT_EQ(quality.process(14999, &empty, nullptr, &none, nullptr), 1);
}

TEST_F(MrzQuality, SampleModeAddsTheMrzShapeReadBackAsAPolygon) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  const std::string description = td3Description(page);
  ASSERT_EQ(check(page, description), 0);
  EXPECT_FALSE(quality.report().isMember("labelMeMrz"));

  ASSERT_EQ(check(page, description, "samples/td3/0001"), 0);
  const Json::Value& labelMe = quality.report()["labelMeMrz"];
  EXPECT_EQ(labelMe["imageHeight"].asInt(), page.image.rows);
  EXPECT_EQ(labelMe["imageWidth"].asInt(), page.image.cols);
  EXPECT_EQ(labelMe["imagePath"].asString(), "WHITE.JPG");
  ASSERT_EQ(labelMe["shapes"].size(), 1u);
  EXPECT_EQ(labelMe["shapes"][0]["label"].asString(), "MRZ2");
  std::vector<std::vector<cv::Point>> polygons;
  ASSERT_EQ(rclhelp::readLabelMeShapes(labelMe, polygons, "MRZ2"), 0);
  ASSERT_EQ(polygons.size(), 1u);
  ASSERT_EQ(polygons[0].size(), 4u);
  // The polygon, in rows from the top, holds the printed symbols of both
  // lines.
  const cv::Rect bounds = cv::boundingRect(polygons[0]);
  const cv::Rect tolerant(bounds.x - 4, bounds.y - 4, bounds.width + 8, bounds.height + 8);
  size_t symbols = 0;
  for (const auto& line : page.boxes)
    for (const cv::Rect& box : line) {
      const cv::Point centre(box.x + box.width / 2, box.y + box.height / 2);
      EXPECT_TRUE(tolerant.contains(centre)) << centre;
      ++symbols;
    }
  EXPECT_GT(symbols, 0u);
  EXPECT_LT(bounds.height, page.image.rows / 4);

  // 14403 hands out the same shapes.
  char* text = nullptr;
  TResultContainerList* none = nullptr;
  ASSERT_EQ(quality.process(14403, nullptr, nullptr, &none, &text), 0);
  EXPECT_NE(std::string(text).find("\"labelMeMrz\""), std::string::npos);
}

// A flat white ground around the MRZ (a reflection, here the render's own
// paper) fails the background check, and only that check.
TEST_F(MrzQuality, AFlatWhiteGroundAroundTheMrzFailsTheBackground) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  const std::string description = td3Description(page);
  ASSERT_EQ(check(page, description, "", false), 0);
  std::vector<int> failed;
  for (const auto& e : elements)
    if (e.ElementResult == 0) failed.push_back(e.ElementDiagnose);
  EXPECT_EQ(failed, std::vector<int>{201});
  const Json::Value& all = quality.report()["resultByDesc"]["All"];
  EXPECT_FALSE(all["status"].asBool());
  ASSERT_TRUE(all["messages"].isArray());
  EXPECT_EQ(all["messages"][0].asString(), "Wrong background!");
}

TEST(MrzQualityItems, MinimumDeviationsAndFailedElementsOncePerCode) {
  Json::Value desc;
  desc["dMRZWidth"] = 1120;
  desc["dMRZWidthDiff"] = 1;
  std::vector<MrzQualityItem> items{MrzQualityItem("MrzW", 202, desc, "dMRZWidth", "dMRZWidthDiff", 1000, 10000),
                                    MrzQualityItem("SymbolPosDiffX", 0, desc, "", "", 1, 1)};
  MrzQualityCheck::applyMinimumDeviations(items);
  EXPECT_FLOAT_EQ(items[0].diffMax, 0.0015f);
  EXPECT_FALSE(items[1].graded());
  std::vector<TAuthenticityElement> elements;
  MrzQualityCheck::addFailedElement(elements, 202);
  MrzQualityCheck::addFailedElement(elements, 202);
  MrzQualityCheck::addFailedElement(elements, 201);
  EXPECT_EQ(elements.size(), 2u);
}

}  // namespace

namespace {

Json::Value parsed(const char* text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text, text + std::strlen(text), &v, nullptr);
  return v;
}

TEST(MrzQualityStatistics, ReferencesFromSamplesOrDescriptionGradeTheSamples) {
  EXPECT_EQ(MrzQualityStatistics::formatShare(3, 4), "75% (3 from 4 (diff = 1))");
  // Identical samples: no deviation, tight enough to switch on.
  Json::Value report;
  MrzQualityStatistics::build(Json::Value(), parsed(R"({"list":[
      {"caption":"a","description":{"MrzW":112.0,"MrzH":7.0,"Font":[3,3],"version":2}},
      {"caption":"b","description":{"MrzW":112.0,"MrzH":7.0,"Font":[3,3],"version":2}}]})"), report);
  EXPECT_EQ(report["sampleCount"].asInt(), 2);
  EXPECT_DOUBLE_EQ(report["values"]["MrzW"]["devMax"].asDouble(), 0.0);
  EXPECT_EQ(report["values"]["Font"]["mean"].asInt(), 3);
  EXPECT_FALSE(report["values"]["Font"].isMember("type"));
  EXPECT_TRUE(report["values"]["autoEnable"].asBool());
  // Descriptors without samples get no reference values.
  EXPECT_FALSE(report["values"].isMember("distanceBetweenLines"));
  EXPECT_FALSE(report["values"].isMember("SymbolPosMulti"));

  // References from the description: tenths of a millimetre.
  Json::Value description;
  description["document"] = parsed(R"({"dMRZWidth":1120,"dMRZWidthDiff":15,"dMRZHeight":70,"dMRZHeightDiff":5,
      "dMRZSymbolPos":0,"dMRZSymbolPosDiff":50,"dMRZDistanceBetweenLines":50,"dMRZFontID":3})");
  report = Json::Value();
  MrzQualityStatistics::build(description, parsed(R"({"list":[
      {"caption":"good","description":{"MrzW":112.1,"MrzH":7.0,"Font":[3,3]}},
      {"caption":"wide","description":{"MrzW":114.0,"MrzH":7.0,"Font":[3,3]}},
      {"caption":"worse","description":{"MrzW":114.0,"MrzH":9.0,"Font":[3,2]}},
      {"caption":"forged","group":7,"description":{"MrzW":120.0,"MrzH":7.0,"Font":[3]}}]})"), report);
  EXPECT_EQ(report["samples"]["good"].asInt(), 1);
  EXPECT_EQ(report["samples"]["wide"].asInt(), 4);
  EXPECT_EQ(report["samples"]["forged"].asInt(), 6);
  EXPECT_EQ(report["stat"]["*All"].asString(), "33.333332% (1 from 3 (diff = 2))");
  ASSERT_EQ(report["errors"].size(), 2u);
  EXPECT_EQ(report["errors"][0]["*Sample"].asString(), "worse");  // errorSum 12 before 4
  EXPECT_EQ(report["errors"][0]["Font"].asString(), "3 != 0");
  EXPECT_EQ(report["errors"][1]["*Sample"].asString(), "wide");
  EXPECT_FALSE(report["errors"][1].isMember("errorSum"));
  // A descriptor without an etalon key has its allowed deviation only.
  EXPECT_FALSE(report["values"]["distanceBetweenLines"].isMember("mean"));
}

// Samples of another shape (an entry that is no object, a value that is no
// number) are read as missing, in collecting the statistics as in grading.
TEST(MrzQualityStatistics, SamplesOfAnotherShapeReadAsMissing) {
  Json::Value report;
  ASSERT_NO_THROW(MrzQualityStatistics::build(Json::Value(), parsed(R"({"list":[5,"x",
      {"caption":"a","description":{"MrzW":112.0,"MrzH":"7","Font":["3",3]}},
      {"caption":"b","description":{"MrzW":112.0,"MrzH":7.0,"Font":[3]}}]})"), report));
  EXPECT_EQ(report["sampleCount"].asInt(), 2);
  EXPECT_DOUBLE_EQ(report["values"]["MrzH"]["mean"].asDouble(), 7.0);
  EXPECT_EQ(report["values"]["Font"]["mean"].asInt(), 3);
  EXPECT_EQ(report["samples"]["b"].asInt(), 1);
  // Graded, the text reads as a missing height: 0, far from 7.
  EXPECT_EQ(report["samples"]["a"].asInt(), 4);
}

}  // namespace

#include "modularity/ModuleOrchestrator.h"

namespace {

// Stands in for the text-recognition module: answers command 302 with the
// text it was given, in the ft_Other field of a Visual_OCR_Extended result.
class TextReaderStandIn : public moduleprocessgl::IProcessFunction {
 public:
  TextReaderStandIn() : IProcessFunction({302}) {}
  int process(int, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    requests.push_back(json ? json : "");
    inputs = input ? input->Count : 0;
    holder.clear();
    TDocVisualExtendedInfo* info = mrz_error_corrector::makeMrzStringsResult("X");
    info->pArrayFields[0].FieldType = 50;
    delete[] info->pArrayFields[0].Buf_Text;
    info->pArrayFields[0].Buf_Text = new char[answer.size() + 1];
    std::memcpy(info->pArrayFields[0].Buf_Text, answer.c_str(), answer.size() + 1);
    info->pArrayFields[0].Buf_Length = static_cast<int32_t>(answer.size() + 1);
    TResultContainer c{};
    c.result_type = 17;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(info);
    std::unique_ptr<TResultContainer> hosted(makeHostResultContainerCopy(&c, 0));
    holder.addOwned(*hosted);
    mrz_error_corrector::freeMrzTextResult(info);
    if (output) *output = &holder.list();
    return 0;
  }
  std::string answer;
  std::vector<std::string> requests;
  uint32_t inputs = 0;
  RclHolder holder;
};

TEST_F(MrzModule, UncheckedMrzIsReadAgainByTheTextReader) {
  // The specimen with a wrong document-number check digit.
  const std::string line2 = "L898902C35UTO7408122F1204159ZE184226B<<<<<10";
  const mrz_test::Page& page =
      mrz_test::renderPage("--doc td3 --line 'P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<' --line '" + line2 + "'");
  ASSERT_FALSE(page.image.empty());
  auto standIn = std::make_shared<TextReaderStandIn>();
  standIn->answer = std::string(kTd3).replace(44, 1, "");  // lines without the separator
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const uint64_t id = 0x5eed302;
  ASSERT_TRUE(orchestrator.Register(standIn, id, "TextReaderStandIn", {}));
  PageInput input(page.image);
  const int code = run(2401, &input.holder.list(), R"({"processParam":{"mrzByOcr":true}})");
  orchestrator.Unregister(id);
  EXPECT_EQ(code, kRecognizedConfidently);
  ASSERT_EQ(standIn->requests.size(), 1u);
  EXPECT_EQ(standIn->requests[0], "{\"processParam\":{\"ocrFree\":{\"lcid\": 0,\"mask\":\"" + std::string(44, 's') +
                                      "^" + std::string(44, 's') + "\"}}}");
  EXPECT_EQ(standIn->inputs, 2u);
  EXPECT_EQ(mrzText(out), kTd3);  // the reading that checks out replaced the first
}

}  // namespace

// Web-size images: characters 5 to 8 px high are read from the image
// enlarged, and what is reported lies on the image as handed over.
TEST_F(MrzModule, SmallImagesAreReadEnlargedWithTheirOwnGeometry) {
  for (const char* layout : {"td3", "td1", "td2"})
    for (const char* dpi : {"70", "90"}) {
      const std::string args = std::string("--specimen ") + layout + " --dpi " + dpi + " --blur 0.5";
      const mrz_test::Page& page = mrz_test::renderPage(args);
      ASSERT_FALSE(page.image.empty()) << args;
      ASSERT_EQ(smallImageEnlargement(page.image.cols, page.image.rows), kSmallImageEnlargement) << args;
      PageInput input(page.image);
      ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << args;
      EXPECT_EQ(mrzText(out), joined(page.lines)) << args;
      const cv::Rect firstBox = page.boxes.front().front();
      const float tol = 0.6f * static_cast<float>(firstBox.height) + 1.0f;
      expectPlacedOnTheMrz(out, page, tol, args);
      if (HasFatalFailure()) return;
      const auto* quality = reinterpret_cast<const TDocMRZTestQuality*>(first(out, 7)->buffer);
      EXPECT_EQ(quality->CHECK_SUMS, 1) << args;
      // The quality record's line borders are the width of the first line.
      const TRect border = quality->Strings[0].StringBorders;
      EXPECT_NEAR(border.right - border.left, page.boxes.front().back().br().x - firstBox.x, 2 * tol) << args;
      const auto* position = reinterpret_cast<const TDocumentPosition*>(first(out, 61)->buffer);
      EXPECT_NEAR(position->LeftTop.x, firstBox.x, tol) << args;
      EXPECT_LE(position->RightBottom.x, page.image.cols) << args;
      EXPECT_LE(position->LeftTop.y, page.image.rows) << args;
    }
}

// The small-character forest reads a small image only where no reading by
// the main forest verified every check digit: the small pages the main
// forest reads in full read as they did, without the forest even being read
// (it is read at the first reading that needs it).
TEST_F(MrzModule, TheSmallCharacterForestLeavesWhatTheMainOneVerified) {
  for (const char* layout : {"td3", "td1", "td2"})
    for (const char* dpi : {"70", "90"}) {
      const std::string args = std::string("--specimen ") + layout + " --dpi " + dpi + " --blur 0.5";
      const mrz_test::Page& page = mrz_test::renderPage(args);
      ASSERT_FALSE(page.image.empty()) << args;
      PageInput input(page.image);
      ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << args;
      EXPECT_EQ(mrzText(out), joined(page.lines)) << args;
      EXPECT_FALSE(module.core().hasSmallForest()) << args;
    }
}

// Characters 6 to 7 px high under a blur of a whole pixel run together on
// the image as given and when only enlarged; enlarged and sharpened they
// stand apart and every layout reads exactly.
TEST_F(MrzModule, SmallBlurredImagesAreReadEnlargedAndSharpened) {
  for (const char* layout : {"td3", "td2", "td1"}) {
    expectReadExactlyAndPlaced(std::string("--specimen ") + layout + " --dpi 80 --blur 1.0", 1.0f);
    if (HasFatalFailure()) return;
  }
}

// Characters 5 px high, blurred, that no reading of the forests verifies
// (the symbols run together or the zone's lines are refused): the zone is
// read at its layout's fixed pitch, every check digit verifies and the
// report lies on the MRZ as the forests' reports do.
TEST_F(MrzModule, TinyZonesNoForestVerifiesAreReadAtTheirFixedPitch) {
  for (const char* args : {"--specimen td3 --dpi 48 --blur 0.7 --noise 3 --seed 11",
                           "--specimen td2 --dpi 52 --blur 0.7 --noise 3 --seed 12",
                           "--specimen td1 --dpi 48 --blur 0.7 --noise 3 --seed 13"}) {
    expectReadExactlyAndPlaced(args, 1.5f);
    if (HasFatalFailure()) return;
  }
}

// Small zones, blurred, whose reads went wrong on one field: a TD2 at 52 dpi
// whose fixed-pitch read took the issuing state and the nationality for
// codes no table knows, a U read as a W and an O as a D (the known codes
// their cells nearly read are taken, and the read verifies where a wrong one
// of the forests was reported), and a TD3 at 56 dpi whose forests' read took
// the state's R for a filler (the cells judge the unknown code at its boxes).
// Both read exactly.
TEST_F(MrzModule, SmallZonesReadExactlyWhereACodeMisledTheRead) {
  for (const char* args :
       {"--doc td2 --line 'I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<' --line 'VFL47HVUT5POL6811026F3505193<<<<<<<8'"
        " --dpi 52 --blur 0.9 --noise 3 --seed 6",
        "--doc td3 --line 'V<FRASMITH<<ANA<<<<<<<<<<<<<<<<<<<<<<<<<<<<<' --line 'XBXJ7C8MM7ESP8407122M2505211<<<<<<<<<<<<<<<<'"
        " --dpi 56 --blur 0.7 --noise 3 --seed 5"}) {
    expectReadExactlyAndPlaced(args, 1.5f);
    if (HasFatalFailure()) return;
  }
}

// TD1 pages at 50 and 65 dpi (capitals 4.5 to 6 px high), blurred: the
// forests read a letter of the name (an S, a K) as a filler, its strokes run
// together by the blur; the reference cells give it back, and the pages
// read exactly.
TEST_F(MrzModule, NameLettersReadAsFillersAreGivenBack) {
  const std::string lines = "--doc td1 --line 'I<D<<SMCXCKSPS0<<<<<<<<<<<<<<<' --line '4103046<2509242ESP<<<<<<<<<<<2'"
                            " --line 'KOWALSKI<<OLGA<<<<<<<<<<<<<<<<' --blur 0.7 --noise 3";
  for (const char* page : {" --dpi 50 --seed 1", " --dpi 65 --seed 3"}) {
    expectReadExactlyAndPlaced(lines + page, 1.5f);
    if (HasFatalFailure()) return;
  }
}

namespace {

// A photographed page of the page generator (gen_mrz_pages.py --photo, its
// page `index` of seed `seed`): its grey image and its true lines (no image
// when the generator failed).
struct PhotoPage {
  cv::Mat grey;
  std::vector<std::string> lines;
};

PhotoPage generatedPhoto(int seed, int index) {
  const std::string dir =
      testing::TempDir() + "mrzphoto_" + std::to_string(::getpid()) + "_" + std::to_string(seed);
  char name[32];
  std::snprintf(name, sizeof name, "photo_%04d", index);
  const std::string base = dir + "/" + name;
  const std::string script = std::string(TAVRIN_DATA_DIR) + "/../scripts/gen_mrz_pages.py";
  const std::string cmd = "/usr/bin/python3 " + mrz_test::quote(script) + " " + mrz_test::quote(dir) +
                          " --count 0 --photo " + std::to_string(index + 1) + " --seed " + std::to_string(seed) +
                          " > /dev/null && /usr/bin/python3 -c 'import cv2, sys; cv2.imwrite(sys.argv[2], "
                          "cv2.cvtColor(cv2.imread(sys.argv[1]), cv2.COLOR_BGR2GRAY))' " +
                          mrz_test::quote(base + ".bmp") + " " + mrz_test::quote(base + ".pgm");
  PhotoPage page;
  if (std::system(cmd.c_str()) == 0) {
    page.grey = mrz_test::readPgm(base + ".pgm");
    std::ifstream js(base + ".json");
    const nlohmann::json j = nlohmann::json::parse(js, nullptr, false);
    if (!j.is_discarded())
      for (const auto& l : j["lines"]) page.lines.push_back(l.get<std::string>());
  }
  std::filesystem::remove_all(dir);
  return page;
}

}  // namespace

// Photographed passports, characters 11 px high under a blur of 0.85 px and
// JPEG artefacts: read as given, a 0 and an 8 of the personal number come
// out as an O and a P, and the corrector makes its check digit verify by a
// guess (the last 0 for a D); on the other a 0 reads as a C, and the guess
// is a Q. Such a reading is no settled one: the page is read enlarged as
// well, where every character reads as printed.
TEST_F(MrzModule, AReadingThatVerifiesOnlyByAGuessIsReadAgainEnlarged) {
  for (int seed : {7, 19}) {
    const PhotoPage page = generatedPhoto(seed, 2);
    ASSERT_FALSE(page.grey.empty()) << seed;
    ASSERT_EQ(page.lines.size(), 2u) << seed;
    ASSERT_EQ(smallImageEnlargement(page.grey.cols, page.grey.rows), kSmallImageEnlargement) << seed;
    PageInput input(page.grey);
    ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << seed;
    EXPECT_EQ(mrzText(out), joined(page.lines)) << seed;
  }
}

// A photographed ID card whose characters the image enlarged twice still
// holds in too few pixels: seed 17's page 1, capitals 7.5 px high (a pitch
// of about 7.5 px) under glare. Enlarged twice, its document number's B reads
// as an 8 and its 0 as a B, a reading whose check digits verify only by a
// guess of the corrector; read again at the enlargement its pitch asks
// (three times), every character reads as printed.
TEST_F(MrzModule, AZoneOfSmallPitchIsReadEnlargedAsFarAsItsPitchAsks) {
  const PhotoPage page = generatedPhoto(17, 1);
  ASSERT_FALSE(page.grey.empty());
  ASSERT_EQ(page.lines.size(), 2u);
  ASSERT_EQ(smallImageEnlargement(page.grey.cols, page.grey.rows), kSmallImageEnlargement);
  PageInput input(page.grey);
  ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(mrzText(out), joined(page.lines));
}

// Photographed pages of characters 6-7 px high: seed 11's page 26, an ID
// card of two lines of 36 whose second line glare and a hologram leave a
// few grey levels off the paper, where no forest reading separates the
// symbols; and seed 29's page 2, a passport 387 px wide whose forest
// readings leave a dozen characters wrong. The fixed pitch finds no cells
// that verify on either; the line network reads the area as detected,
// every check digit verifying as read.
TEST_F(MrzModule, ZonesNeitherTheForestsNorTheFixedPitchReadAreReadByTheLineNetwork) {
  for (const auto& [seed, index] : {std::pair{11, 26}, std::pair{29, 2}}) {
    const PhotoPage page = generatedPhoto(seed, index);
    ASSERT_FALSE(page.grey.empty()) << seed;
    ASSERT_EQ(page.lines.size(), 2u) << seed;
    PageInput input(page.grey);
    ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << seed;
    EXPECT_EQ(mrzText(out), joined(page.lines)) << seed;
    const TResultContainer* quality = first(out, 7);
    ASSERT_NE(quality, nullptr) << seed;
    EXPECT_EQ(reinterpret_cast<const TDocMRZTestQuality*>(quality->buffer)->CHECK_SUMS, 1) << seed;
  }
}

// A photographed visa (seed 67's page 13) whose forest and fixed-pitch
// readings verify only by a guess of the corrector: its document number
// read with a 0 for its O, the check digit 9 guessed a 1 to fit. The line
// network's read of the area verifies as read and takes the guessed
// fixed-pitch reading's place, and so is reported.
TEST_F(MrzModule, AFixedPitchReadingThatVerifiesByAGuessGivesWayToTheLineNetworks) {
  const PhotoPage page = generatedPhoto(67, 13);
  ASSERT_FALSE(page.grey.empty());
  ASSERT_EQ(page.lines.size(), 2u);
  PageInput input(page.grey);
  ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently);
  EXPECT_EQ(mrzText(out), joined(page.lines));
}

// Photographed documents whose forest readings verify every check digit
// with a character wrong: a letter of the name, which no check digit covers
// (seed 41's page 1, ID card, DUOONT for DUPONT; seed 79's page 1, MAATIN
// for MARTIN), a Q for a 6 in a passport's document number, which the check
// digit cannot tell apart (seed 43's page 7), and a passport number whose 0
// and Q read as an O and a 0, look-alikes that cancel under the weights
// (seed 59's page 7). The line network and the fixed pitch both read the
// characters as printed, on the area as detected, and they are taken.
TEST_F(MrzModule, ACharacterTheLineNetworkAndTheFixedPitchReadAlikeIsTaken) {
  for (const auto& [seed, index] : {std::pair{41, 1}, std::pair{79, 1}, std::pair{43, 7}, std::pair{59, 7}}) {
    const PhotoPage page = generatedPhoto(seed, index);
    ASSERT_FALSE(page.grey.empty()) << seed;
    PageInput input(page.grey);
    ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << seed;
    EXPECT_EQ(mrzText(out), joined(page.lines)) << seed;
  }
}

// Whether the corrector guessed for a check digit: the reported lines
// against the read ones (a character left unread counts as a filler).
TEST(MrzDetectorSettings, TheCorrectorGuessedWhereItChangedACharacterItsFieldAllows) {
  const std::string reported =
      "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  std::vector<std::vector<uint8_t>> read(1);
  for (char c : reported)
    if (c == '^')
      read.emplace_back();
    else
      read.back().push_back(static_cast<uint8_t>(c));
  ASSERT_EQ(read.size(), 3u);
  std::unique_ptr<TDocVisualExtendedInfo, mrz_error_corrector::MrzTextResultDeleter> text(
      mrz_error_corrector::makeMrzStringsResult(reported));
  ASSERT_NE(text, nullptr);
  TResultContainer record{};
  record.result_type = 3;
  record.buffer = reinterpret_cast<uint8_t*>(text.get());
  RclHolder output;
  output.add(record);
  const struct {
    size_t line, at;
    uint8_t code;
    bool corrected;
  } cases[] = {
      {0, 0, 'I', false},   // as read
      {0, 14, '9', true},   // a check digit guessed
      {1, 2, '7', true},    // ... a digit of a date
      {0, 7, 'B', true},    // a letter of the document number made a digit
      {1, 19, 'O', true},   // a digit of optional data made a letter
      {0, 12, 0, true},     // a character of the document number left unread
      {1, 20, 0, false},    // ... of optional data, reported as the filler it stands for
      {1, 3, 'B', false},   // a letter of a date made a digit
      {1, 6, 'I', false},   // ... of a check digit
      {2, 6, '0', false},   // a digit of a name made a letter
      {2, 0, 'F', false},   // a letter of the name changed: no check digit covers it
      {1, 16, 'C', false},  // ... of the nationality
  };
  for (const auto& c : cases) {
    std::vector<std::vector<uint8_t>> lines = read;
    lines[c.line][c.at] = c.code;
    EXPECT_EQ(correctedToVerify(output, lines), c.corrected) << c.line << " " << c.at;
  }
  EXPECT_FALSE(correctedToVerify(output, {}));  // nothing read
  RclHolder none;
  EXPECT_FALSE(correctedToVerify(none, read));  // nothing reported
}

// Two dark strokes one pixel apart, blurred: enlarged plainly the gap
// between them stays nearly as dark as they are; sharpened it opens up,
// while the paper and the ink far from any edge keep their levels.
TEST(MrzDetectorSettings, EnlargingSharpensWhatBlurRanTogether) {
  cv::Mat page(24, 24, CV_8U, cv::Scalar(200));
  page.colRange(8, 10).setTo(40);
  page.colRange(11, 13).setTo(40);
  page.rowRange(0, 4).setTo(200);
  page.rowRange(16, 24).colRange(0, 24).setTo(40);
  cv::GaussianBlur(page, page, cv::Size(), 0.9);
  const cv::Mat same = enlargedForReading(page, 1, kEnlargedSharpening);
  EXPECT_EQ(same.data, page.data);
  const cv::Mat plain = enlargedForReading(page, 2, 0.0);
  const cv::Mat sharp = enlargedForReading(page, 2, kEnlargedSharpening);
  ASSERT_EQ(plain.size(), cv::Size(48, 48));
  ASSERT_EQ(sharp.size(), cv::Size(48, 48));
  ASSERT_EQ(sharp.type(), CV_8U);
  cv::Mat cubic;
  cv::resize(page, cubic, cv::Size(), 2, 2, cv::INTER_CUBIC);
  EXPECT_EQ(cv::norm(plain, cubic, cv::NORM_INF), 0.0);
  // Across the strokes at mid height: stroke, gap, stroke (enlarged columns).
  const int row = 20;
  auto depth = [&](const cv::Mat& m) {
    const int stroke = std::max(m.at<uchar>(row, 17), m.at<uchar>(row, 23));
    return static_cast<int>(m.at<uchar>(row, 21)) - stroke;
  };
  EXPECT_GT(depth(sharp), depth(plain) + 30) << "gap " << int(sharp.at<uchar>(row, 21)) << " / "
                                              << int(plain.at<uchar>(row, 21));
  EXPECT_NEAR(sharp.at<uchar>(row, 40), plain.at<uchar>(row, 40), 2);  // paper
  EXPECT_NEAR(sharp.at<uchar>(44, 20), plain.at<uchar>(44, 20), 2);    // ink
}

TEST(MrzDetectorSettings, EnlargedReadingReplacesTheKeptOneByItsCheckDigits) {
  const CheckDigitTally none{}, allFour{4, true}, allFive{5, true}, twoFailing{2, false}, oneFailing{1, false};
  // The same with a field refused for its content (a digit in a name).
  const CheckDigitTally allFourRefused{4, true, true}, allFiveRefused{5, true, true},
      twoFailingRefused{2, false, true};
  // The same with a filler check digit over a field of characters.
  const CheckDigitTally allFourFiller{4, true, false, true}, allFiveFiller{5, true, false, true};
  const struct {
    bool keptFound;
    CheckDigitTally kept, enlarged;
    bool moreCertain, replaces;
  } cases[] = {
      {false, none, oneFailing, false, true},       // nothing kept yet
      {true, twoFailing, allFour, false, true},     // every check digit verifies only enlarged
      {true, allFour, twoFailing, true, false},     // ... only as kept, however certain
      {true, allFour, allFive, false, true},        // more verify, both verifying all
      {true, allFive, allFour, true, false},
      {true, oneFailing, twoFailing, false, true},  // more verify, both failing one
      {true, twoFailing, oneFailing, true, false},
      {true, allFour, allFour, true, true},         // as many: the more certain
      {true, allFour, allFour, false, false},
      {true, twoFailing, twoFailing, true, false},  // both failing as many: kept
      // Both verifying all as many: the one whose fields hold what they may,
      // however certain the other.
      {true, allFourRefused, allFour, false, true},
      {true, allFour, allFourRefused, true, false},
      {true, allFourRefused, allFourRefused, true, true},  // both refused: the more certain
      {true, allFourRefused, allFourRefused, false, false},
      {true, allFourRefused, allFive, false, true},        // check digits first
      {true, allFour, allFiveRefused, false, true},
      {true, allFiveRefused, allFour, false, false},
      {true, twoFailingRefused, twoFailing, false, false},  // both failing: kept
      // Both verifying all: the one without a filler check digit over a
      // field of characters, however few verify or certain the other is.
      {true, allFiveFiller, allFour, false, true},
      {true, allFour, allFiveFiller, true, false},
      {true, allFourFiller, allFourFiller, true, true},    // both: the more certain
      {true, allFourFiller, allFourFiller, false, false},
      {true, allFourFiller, twoFailing, true, false},      // a failing one stays behind
  };
  for (const auto& c : cases)
    EXPECT_EQ(keepsEnlargedReading(c.keptFound, c.kept, c.enlarged, c.moreCertain), c.replaces)
        << c.keptFound << " " << c.kept.verified << c.kept.all << c.kept.refusedContent << " " << c.enlarged.verified
        << c.enlarged.all << c.enlarged.refusedContent << " " << c.moreCertain;
}

// The fixed-pitch reading kept aside replaces the forests' reading when it
// verifies as read and that one does not verify, or verifies only by a
// guess; a fixed-pitch reading that verifies only by a guess replaces none.
TEST(MrzDetectorSettings, FixedPitchReadingReplacesAFailingOrGuessedOne) {
  const CheckDigitTally none{}, allFour{4, true}, twoFailing{2, false}, allFourRefused{4, true, true},
      allFourFiller{4, true, false, true};
  const struct {
    CheckDigitTally kept;
    bool keptCorrected, pitchFound, pitchCorrected, takes;
  } cases[] = {
      {allFourFiller, false, true, false, true},   // a filler check digit vouches for nothing
      {allFourFiller, false, false, false, false},
      {allFourFiller, false, true, true, false},   // ... nor does a guess
      {none, false, false, false, false},          // nothing read at the pitch
      {twoFailing, false, false, false, false},
      {allFour, true, false, false, false},        // a guess, but no pitch reading
      {none, false, true, false, true},            // the forests read nothing
      {twoFailing, false, true, false, true},      // ... or fail a check digit
      {twoFailing, false, true, true, false},      // ... but not by a guessed one
      {none, false, true, true, false},
      {allFour, false, true, false, false},        // both settled: the forests'
      {allFourRefused, false, true, false, false},
      {allFour, false, true, true, false},         // a settled reading against a guess
      {allFour, true, true, false, true},          // a guess against a settled reading
      {allFourRefused, true, true, false, true},
      {allFour, true, true, true, false},          // two guesses: the forests'
  };
  for (const auto& c : cases)
    EXPECT_EQ(takesFixedPitchReading(c.kept, c.keptCorrected, c.pitchFound, c.pitchCorrected), c.takes)
        << c.kept.verified << c.kept.all << c.kept.refusedContent << " " << c.keptCorrected << " " << c.pitchFound
        << " " << c.pitchCorrected;
}

namespace {

// The tally of a reported reading made of a text record and a quality
// record whose check sums are `checkSums`.
CheckDigitTally tallyOf(TDocVisualExtendedInfo* text, bool checkSums) {
  TDocMRZTestQuality quality{};
  quality.CHECK_SUMS = checkSums ? 1 : 0;
  TResultContainer textRecord{}, qualityRecord{};
  textRecord.result_type = 3;
  textRecord.buffer = reinterpret_cast<uint8_t*>(text);
  qualityRecord.result_type = 7;
  qualityRecord.buffer = reinterpret_cast<uint8_t*>(&quality);
  RclHolder output;
  output.add(textRecord);
  output.add(qualityRecord);
  return reportedCheckDigits(output);
}

}  // namespace

// A reported reading's tally: its verified check digits, and whether a text
// field other than the lines' own was refused for its content.
TEST(MrzDetectorSettings, ReportedTallyTellsAFieldRefusedForItsContent) {
  const struct {
    int32_t digitValidity, nameValidity;
    int verified;
    bool refused;
  } cases[] = {
      {1, 1, 1, false},  // every field sound
      {1, 0, 1, false},  // a field not checked
      {1, 4, 1, true},   // a digit in a name
      {2, 6, 0, true},   // ... beside a failing check digit
      {2, 2, 0, false},  // a check digit failing only
      {1, 8, 1, false},  // an expired date is no refused content
  };
  for (const auto& c : cases) {
    std::unique_ptr<TDocVisualExtendedInfo, mrz_error_corrector::MrzTextResultDeleter> text(
        mrz_error_corrector::makeMrzStringsResult(kTd3));
    ASSERT_NE(text, nullptr);
    text->pArrayFields[0].Validity = 12;  // the lines' field sums up the others' problems
    TDocVisualExtendedField* digit = mrz_error_corrector::appendEmptyField(*text);
    digit->FieldType = kDocumentNumberCheckDigit;
    digit->Validity = c.digitValidity;
    TDocVisualExtendedField* name = mrz_error_corrector::appendEmptyField(*text);
    name->FieldType = 25;
    name->Validity = c.nameValidity;
    const CheckDigitTally tally = tallyOf(text.get(), c.digitValidity == 1);
    EXPECT_EQ(tally.verified, c.verified) << c.digitValidity << " " << c.nameValidity;
    EXPECT_EQ(tally.all, c.digitValidity == 1) << c.digitValidity << " " << c.nameValidity;
    EXPECT_EQ(tally.refusedContent, c.refused) << c.digitValidity << " " << c.nameValidity;
    EXPECT_FALSE(tally.fillerCheckDigit) << c.digitValidity << " " << c.nameValidity;
  }
  // A filler read at the document number's check digit is told from the
  // reported lines, whatever the corrector made of it.
  std::string filler = kTd3;
  filler[45 + 9] = '<';
  std::unique_ptr<TDocVisualExtendedInfo, mrz_error_corrector::MrzTextResultDeleter> text(
      mrz_error_corrector::makeMrzStringsResult(filler));
  ASSERT_NE(text, nullptr);
  const CheckDigitTally tally = tallyOf(text.get(), true);
  EXPECT_TRUE(tally.all);
  EXPECT_TRUE(tally.fillerCheckDigit);
}

// A filler at a check digit vouches for nothing where its field holds
// characters (the corrector lets it verify): in a zone of two lines of 44
// any check digit's, in zones of two lines of 36 and three of 30 a date's
// (a long document number goes on past a filler there).
TEST(MrzDetectorSettings, AFillerCheckDigitOverCharactersIsTold) {
  const std::string name = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  const std::string visa = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  const std::string line = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  // `line` with the character at `at` made `c`.
  auto with = [&](size_t at, char c, std::string l = "") {
    if (l.empty()) l = line;
    l[at] = c;
    return l;
  };
  const std::string noPersonal = "L898902C36UTO7408122F1204159<<<<<<<<<<<<<<<2";
  const struct {
    const char* what;
    std::string lines;
    bool filler;
  } cases[] = {
      {"every check digit a digit", name + "^" + line, false},
      {"the document number's", name + "^" + with(9, '<'), true},
      {"the birth's", name + "^" + with(19, '<'), true},
      {"the expiry's", name + "^" + with(27, '<'), true},
      {"the personal number's", name + "^" + with(42, '<'), true},
      {"the whole's", name + "^" + with(43, '<'), true},
      {"an empty personal number's", name + "^" + noPersonal, false},
      {"an empty personal number's, its whole's too", name + "^" + with(43, '<', noPersonal), true},
      {"a visa's expiry", visa + "^" + with(27, '<', noPersonal), true},
      {"a visa's optional data ends in fillers", visa + "^" + with(43, '<', noPersonal), false},
      {"an empty document number", name + "^" + "<<<<<<<<<<UTO7408122F1204159<<<<<<<<<<<<<<<2", false},
      {"two lines of 36, a long document number", "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<^D23145890<UTO7408122F1204159<<<<<<<6",
       false},
      {"two lines of 36, the birth's", "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<^D231458907UTO740812<F1204159<<<<<<<6",
       true},
      {"two lines of 36, the expiry's", "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<^D231458907UTO7408122F120415<<<<<<<<6",
       true},
      {"two lines of 36, a birth date left out", "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<^D231458907UTO<<<<<<<F1204159<<<<<<<6",
       false},
      {"three lines of 30, a long document number",
       "I<UTOD23145890<AB12<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", false},
      {"three lines of 30, the birth's",
       "I<UTOD231458907<<<<<<<<<<<<<<<^740812<F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", true},
      {"three lines of 30, the expiry's",
       "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F120415<UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", true},
      {"one line", line, false},
      {"a second line cut short", name + "^" + line.substr(0, 30), false},
  };
  for (const auto& c : cases) EXPECT_EQ(fillerCheckDigitOverCharacters(c.lines), c.filler) << c.what;
}

// A reading whose check digits verify only by the corrector's guess takes
// a guessed field from the other readings of the image that read it as it
// verifies: one text of them only, well formed, other than the one
// reported, and only for a field the corrector changed. The first cases
// are a visa photographed at 6 px a capital (an O guessed for the 0 of a
// number whose E was read as a C) and a card of two lines of 36 (a birth
// date's check digit made to fit the date misread).
TEST(MrzDetectorSettings, FieldsTheCorrectorGuessedAreTakenFromOtherReadings) {
  using Lines = std::vector<std::string>;
  const std::string visa = "V<D<<LAURENT<<SOFIE<JAMES<<<<<<<<<<<<<<<<<<<";
  const std::string visaReported = "UOU9OCJN23NGA4605067F2910024<<<<<<<<<<<<<<<<";
  const std::string visaRead = "UOU90CJN23NGA4605067T2910024<<<<<<<<<<<<<<<<";
  const std::string visaTaken = "UOU90EJN23NGA4605067T2910024<<<<<<<<<<<<<<<<";
  const std::string numberRight = "UOU90EJN23NGA4605067F2110024<<<<<<<<<<<<<<<<";
  const std::string numberAsKept = "UOU90CJN23NGA4605067F29T0024<<<<<<<<<<<<<<<<";
  const std::string otherNumber = "UOU90EJM20NGA4605067F2910024<<<<<<<<<<<<<<<<";
  const std::string fillerInside = "UOU<0EJN20NGA4605067F2910024<<<<<<<<<<<<<<<<";
  const std::string card = "I<ITAMARTIN<<INGRID<ANNA<<<<<<<<<<<<";
  const std::string cardReported = "SBQ5JSPJA7JPN8606268M2812106<<<<<<<8";
  const std::string cardRead = "SBQ5JSPJA7JPN8606262M28T2106<<<<<<<8";
  const std::string td1Reported = "I<UTOD231458907<<<<<<<<<<<<<<<";
  const std::string td1Read = "I<UTOD23145B907<<<<<<<<<<<<<<<";
  const std::string td1Second = "7408122F1204159UTO<<<<<<<<<<<6";
  const std::string td1Name = "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  const struct {
    const char* what;
    Lines reported, read;
    std::vector<Lines> others;
    Lines expected;
  } cases[] = {
      {"the number another reading read with its E", {visa, visaReported}, {visa, visaRead},
       {{visa, numberRight}, {visa, numberAsKept}}, {visa, visaTaken}},
      {"the same number from two readings", {visa, visaReported}, {visa, visaRead},
       {{visa, numberRight}, {visa, numberRight}}, {visa, visaTaken}},
      {"two numbers that verify", {visa, visaReported}, {visa, visaRead}, {{visa, numberRight}, {visa, otherNumber}},
       {}},
      {"a number with a filler inside", {visa, visaReported}, {visa, visaRead}, {{visa, fillerInside}}, {}},
      {"a number the corrector left as read", {visa, numberRight}, {visa, numberRight}, {{visa, otherNumber}}, {}},
      {"no other reading", {visa, visaReported}, {visa, visaRead}, {}, {}},
      {"the birth date another reading read with its 4", {card, cardReported}, {card, cardRead},
       {{card, "SBQ5JSPJA7JPN8406262M2A<21C6<<<<<<<8"}, {card, "SBQ5JSPJA7JPN8606262M2U1210C<<<<<<<8"},
        {card, "SBQ5JSPJA7JPN8406262M281210O<<<<<<<8"}},
       {card, "SBQ5JSPJA7JPN8406262M28T2106<<<<<<<8"}},
      {"a birth date that is no date (its 13th month)", {card, cardReported}, {card, cardRead},
       {{card, "SBQ5JSPJA7JPN8613268M2812106<<<<<<<8"}}, {}},
      {"a check digit read as a letter", {card, cardReported}, {card, cardRead},
       {{card, "SBQ5JSPJA7JPN840626ZM2812106<<<<<<<8"}}, {}},
      {"a card of three lines: its number", {td1Reported, td1Second, td1Name}, {td1Read, td1Second, td1Name},
       {{"I<UTOD231458804<<<<<<<<<<<<<<<", td1Second, td1Name}}, {"I<UTOD231458804<<<<<<<<<<<<<<<", td1Second, td1Name}},
      {"another reading of other lines", {card, cardReported}, {card, cardRead},
       {{card, "SBQ5JSPJA7JPN8406262M2812106<<<<<<<8", card}}, {}},
      {"lines read not as reported", {card, cardReported}, {card}, {{card, "SBQ5JSPJA7JPN8406262M2812106<<<<<<<8"}},
       {}},
      {"a layout not judged", {"I<UTOD231458907<<<<<<<<<<<<<<<"}, {"I<UTOD23145B907<<<<<<<<<<<<<<<"},
       {{"I<UTOD231458804<<<<<<<<<<<<<<<"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldsReadElsewhere(c.reported, c.read, c.others), c.expected) << c.what;
}

TEST(MrzDetectorSettings, OnlySmallImagesAreEnlarged) {
  const struct {
    int width, height, factor;
  } cases[] = {{270, 170, kSmallImageEnlargement},
               {kSmallImageSide, 400, kSmallImageEnlargement},
               {400, kPhotoImageSide, kSmallImageEnlargement},
               {400, kPhotoImageSide + 1, 1},
               {1240, 874, 1},
               {0, 0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(smallImageEnlargement(c.width, c.height), c.factor) << c.width << "x" << c.height;
}

// The enlargement an MRZ's pitch asks: the pitch brought up to the width of
// the symbol cut-outs, rounded up, within 1 and kMostReadingEnlargement.
TEST(MrzDetectorSettings, APitchAsksTheEnlargementThatBringsItToTheCutOutWidth) {
  const struct {
    float pitch;
    int factor;
  } cases[] = {{0.0f, 1},
               {-3.0f, 1},
               {std::numeric_limits<float>::quiet_NaN(), 1},
               {2.0f, kMostReadingEnlargement},
               {6.0f, 4},
               {7.4f, 3},
               {static_cast<float>(kSymbolWidth) / 3.0f, 3},
               {11.0f, 2},
               {12.0f, 2},
               {static_cast<float>(kSymbolWidth), 1},
               {40.0f, 1}};
  for (const auto& c : cases) EXPECT_EQ(enlargementForPitch(c.pitch), c.factor) << c.pitch;
}

// Glare over the upper half of a letter of a TD1 name (the last A of ANNA)
// leaves it a tenth to a third of its contrast: the letter's blob holds only
// its lower half, which the forest reads as an M. Read again from the box
// of the line's characters, the letter reads as the A it is.
TEST_F(MrzModule, ALetterHalfTakenByGlareIsReadFromTheLinesBox) {
  const std::string lines = "--doc td1 --line 'I<FRAM72J6B4L11<<<<<<<<<<<<<<<' --line '4312138F2511270AUS<<<<<<<<<<<8'"
                            " --line 'TANAKA<<ANNA<<<<<<<<<<<<<<<<<<' --blur 0.6 --noise 3 --seed 2";
  const struct {
    const char* dpi;
    double washedShare, contrast;
  } cases[] = {{"90", 0.45, 0.2}, {"100", 0.45, 0.3}, {"120", 0.55, 0.3}, {"150", 0.45, 0.3}};
  for (const auto& c : cases) {
    const std::string args = lines + " --dpi " + c.dpi;
    const mrz_test::Page& page = mrz_test::renderPage(args);
    ASSERT_FALSE(page.image.empty()) << args;
    cv::Mat image = page.image.clone();
    const cv::Rect letter = page.boxes[2][11];
    const int pad = std::max(1, letter.height / 6);
    cv::Mat washed = image(cv::Rect(letter.x - pad, letter.y - pad, letter.width + 2 * pad,
                                    static_cast<int>(letter.height * c.washedShare) + pad));
    washed.convertTo(washed, -1, c.contrast, 255 * (1 - c.contrast));
    PageInput input(image);
    ASSERT_EQ(run(2401, &input.holder.list()), kRecognizedConfidently) << args;
    EXPECT_EQ(mrzText(out), joined(page.lines)) << args;
  }
}
