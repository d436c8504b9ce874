/*
 * Measures how well a document's machine-readable zone is printed and placed, and grades the
 * measurements against reference values from the document description. Command 14402 runs the
 * checks in turn. Each one appends measured items or failed elements, then minimum tolerances are
 * applied, items are compared and written to a JSON report, and the elements become one
 * authenticity result. The report stays in the object between calls, so 14403 returns the text of
 * the last 14402 run. Command 14404 works apart from it, building statistics from the document
 * JSON and a request.
 */
#include "mrz/MrzQualityCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/images/image_content_checks.h"
#include "common/log/function_scope.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "mrz/MrzTypes.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/labelme.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

using common::container::RclHolder;

namespace {

// Values up to this count as zero, so a reference or tolerance that is absent and was read as 0
// switches its grading off.
constexpr float kEpsilon = 1.1920929e-7f;

// Numbers are written with at most five digits after the decimal point, and non-ASCII characters
// as escapes. An empty indentation puts the whole text on one line.
std::string writeJson(const Json::Value& value, bool compact) {
  Json::StreamWriterBuilder writer;
  if (compact) writer["indentation"] = "";
  writer["precision"] = 5;
  writer["precisionType"] = "decimal";
  writer["emitUTF8"] = false;
  return Json::writeString(writer, value);
}

// Returns the horizontal pixels per metre of the first page image that has a non-zero width and
// height. If none has, the value of the last image with a header stands. Callers take 0 as unknown
// and skip their check, since they divide by it.
int32_t pageResolution(RclHolder& input) {
  int32_t ppm = 0;
  for (TResultContainer* c : input.findByType(1)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
    if (raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) break;
  }
  return ppm;
}

// The clone gives the result its own pixels, independent of the input container's buffer. An empty
// image means no matching container had a buffer.
cv::Mat pageImage(RclHolder& input) {
  for (TResultContainer* c : input.findByTypeAndLights(1, {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006}))
    if (c->buffer) return matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer)).clone();
  return cv::Mat();
}

// Only the first text container is searched. The returned pointer leads into the input's own data,
// so it must not outlive the input; null means no field of type 51 was found.
const TDocVisualExtendedField* mrzStrings(RclHolder& input) {
  auto texts = input.findByType(3);
  if (texts.empty() || texts[0]->buffer == nullptr) return nullptr;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(texts[0]->buffer);
  for (uint32_t i = 0; i < info->nFields && info->pArrayFields; ++i)
    if (info->pArrayFields[i].FieldType == 51) return &info->pArrayFields[i];
  return nullptr;
}

const mrz_detector::ResultMRZDetector* detectorRecord(RclHolder& input) {
  auto found = input.findByType(87);
  if (found.empty() || found[0]->buffer == nullptr) return nullptr;
  return reinterpret_cast<const mrz_detector::ResultMRZDetector*>(found[0]->buffer);
}

// True only for a path of at least one character. This is stricter than the test in process(),
// which asks only whether a container of type 71 is present.
bool hasSamplePath(RclHolder& input) {
  auto paths = input.findByType(71);
  return !paths.empty() && paths[0]->buffer != nullptr && paths[0]->buffer[0] != 0;
}

}  // namespace

MrzQualityItem::MrzQualityItem(std::string n, int32_t c, const Json::Value& desc, const std::string& etalonKey,
                               const std::string& diffKey, int32_t m, int32_t divisor)
    : name(std::move(n)), code(c), multiplier(static_cast<float>(m)) {
  auto read = [&](const std::string& key) {
    if (key.empty() || !desc.isObject() || !desc[key].isNumeric()) return 0.0f;
    return static_cast<float>(desc[key].asDouble()) / static_cast<float>(divisor);
  };
  etalon = read(etalonKey);
  diffMax = read(diffKey);
}

// One positive value is enough: an item may have a tolerance without a reference, as
// distanceBetweenLines does, or a reference without a tolerance, as Font does.
bool MrzQualityItem::graded() const { return std::max(diffMax, etalon) > kEpsilon; }

// Records the measurement whether or not it is graded, so values without a reference in the
// description still reach the report. A non-empty values list takes the place of valCurrent.
void MrzQualityItem::writeSampleInfo(Json::Value& sampleInfo) const {
  if (values.empty()) {
    sampleInfo[name] = valCurrent * multiplier;
  } else {
    Json::Value list(Json::arrayValue);
    for (float v : values)
      list.append(integer ? Json::Value(static_cast<int>(std::lround(v * multiplier))) : Json::Value(v * multiplier));
    sampleInfo[name] = list;
  }
  if (!info.isNull()) {
    Json::Value& target = sampleInfo[name + "Info"];
    for (const auto& key : info.getMemberNames()) target[key] = info[key];
  }
}

// Ungraded items leave no entry here. The fields of info are written last into the same object, so
// a key of the same name replaces one set above.
void MrzQualityItem::writeResult(Json::Value& resultByDesc) const {
  if (!graded()) return;
  Json::Value& r = resultByDesc[name];
  if (values.empty()) {
    r["valCurrent"] = valCurrent * multiplier;
  } else {
    Json::Value list(Json::arrayValue);
    for (float v : values)
      list.append(integer ? Json::Value(static_cast<int>(std::lround(v * multiplier))) : Json::Value(v * multiplier));
    r["valCurrent"] = list;
  }
  r["valEtalon"] =
      integer ? Json::Value(static_cast<int>(std::lround(multiplier * etalon))) : Json::Value(multiplier * etalon);
  // The share of the tolerance is given only when both numbers are above zero, which also keeps
  // the division defined. A diff of 0.003 against a diffMax of 0.002 gives 150.
  if (diffMax > kEpsilon && diff > kEpsilon) {
    r["diffMax"] = diffMax * multiplier;
    r["diff"] = diff * multiplier;
    r["diff % diffMax"] = diff * 100 / diffMax;
  }
  // Integer items are identifiers, for which a percentage of the reference has no meaning.
  if (etalon > kEpsilon && !integer) r["diff % Etalon"] = diff * 100 / etalon;
  r["status"] = status;
  if (info.isObject())
    for (const auto& key : info.getMemberNames()) r[key] = info[key];
  if (!status) resultByDesc["All"]["messages"].append("Wrong " + name);
}

MrzQualityCheck::MrzQualityCheck()
    : IProcessFunction({12205, 12209, 205, 206, 14400, 14401, 14402, 14403, 14404}),
      output_(std::make_unique<RclHolder>()) {
  // Callable with data read from a JSON text: 14402 reads page images (1),
  // the MRZ text result (3), the detector record (87), a sample path (71,
  // only whether it is empty) and the description as the reader builds
  // them, and answers a list of its own; 14400, 14401, 12205 and 12209 only
  // clear. 14403 and 14404 answer through the text slot alone, which the
  // request does not give: refused.
  DeclareCallable({14400, 14401, 14402, 12205, 12209});
}

MrzQualityCheck::~MrzQualityCheck() = default;

int MrzQualityCheck::process(int command, const TResultContainerList* input, const char* json,
                             TResultContainerList** output, char** outputText) {
  // The holder only refers to the caller's containers for the length of this call; results go into
  // output_, which belongs to the object.
  RclHolder in;
  if (input != nullptr) in.addReferencesFromList(input);
  switch (command) {
    case 205:
    case 206:
    case 12205:
    case 12209:
    case 14400:
    case 14401:
      output_->clear();
      outputText_.clear();
      return 0;
    case 14402: {
      // The report is reset here and not by the clearing commands above, so each run starts with
      // an empty one and 14403 can fetch it afterwards.
      report_ = Json::Value();
      outputText_.clear();
      const int result = processAllChecks(in, output);
      // The indented report is handed out only when the input has a container of type 71. The
      // pointer leads into outputText_ and holds until a later command changes that string.
      if (outputText != nullptr && !in.findByType(71).empty()) {
        outputText_ = writeJson(report_, false);
        *outputText = outputText_.data();
      }
      return result;
    }
    case 14403:
      if (outputText != nullptr) {
        outputText_ = writeJson(report_, true);
        *outputText = outputText_.data();
      }
      return 0;
    case 14404: {
      Json::Value description, request, statistics(Json::objectValue);
      rclhelp::getDocumentJson(in, description);
      if (json != nullptr && *json != '\0') {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // A request that does not parse is replaced by a null value, so no partly read content
        // reaches the statistics.
        if (!reader->parse(json, json + std::strlen(json), &request, nullptr)) request = Json::Value();
      }
      MrzQualityStatistics::build(description, request, statistics);
      if (outputText != nullptr) {
        outputText_ = writeJson(statistics, false);
        *outputText = outputText_.data();
      }
      return 0;
    }
    default:
      return 1;
  }
}

// Each failure code appears at most once: a second failure with the same code leaves the list as
// it is.
void MrzQualityCheck::addFailedElement(std::vector<TAuthenticityElement>& elements, int32_t code) {
  for (const auto& e : elements)
    if (e.ElementDiagnose == code && e.ElementResult == 0) return;
  TAuthenticityElement e{};
  e.ElementResult = 0;
  e.ElementDiagnose = static_cast<uint16_t>(code);
  elements.push_back(e);
}

// Raises tolerances that are too tight to a floor and never lowers one. For MrzW, a stored 10
// becomes 0.001 and is raised to 0.0015. Ungraded items are skipped, because a floor would make
// them graded without any reference from the description. It has to run before the items are
// compared.
void MrzQualityCheck::applyMinimumDeviations(std::vector<MrzQualityItem>& items) {
  static const std::map<std::string, float> kTable = {
      {"MrzW", 0.0015f}, {"MrzH", 0.0005f}, {"distanceBetweenLines", 0.5f}, {"SymbolPosMulti", 0.0005f}};
  for (auto& item : items) {
    if (!item.graded()) continue;
    auto it = kTable.find(item.name);
    if (it != kTable.end() && it->second > item.diffMax) item.diffMax = it->second;
  }
}

void MrzQualityCheck::dpiControl(RclHolder& input, const Json::Value& desc, std::vector<MrzQualityItem>& items) {
  common::log::function_scope fs("MrzQualityCheck::dpiControl");
  common::log::function_scope_guard guard(fs);
  const int32_t ppm = pageResolution(input);
  // Both measurements are divided by the resolution, so without one no item is added.
  if (ppm == 0) return;
  MrzQualityItem w("MrzW", 202, desc, "dMRZWidth", "dMRZWidthDiff", 1000, 10000);
  w.valCurrent = MRZAnalyze::resolutionFromMrzWidth(&input.list()) / static_cast<float>(ppm);
  items.push_back(w);
  MrzQualityItem h("MrzH", 203, desc, "dMRZHeight", "dMRZHeightDiff", 1000, 10000);
  float height = 0.0f;
  {
    common::log::function_scope hs("MRZAnalyze::resolutionFromMrzHeight");
    common::log::function_scope_guard hsGuard(hs);
    if (const auto* record = detectorRecord(input)) {
      const float* q = record->boundingQuadrangle;
      // Averages the vertical distance between points 0 and 2 and that between points 1 and 3.
      // With y values 0, 10, 60 and 50 this is (60 + 40) / 2 = 50, so the two unequal distances of
      // a tilted area balance out. Without a detector record the height stays 0 and the item is
      // still added.
      height = (std::fabs(q[1] - q[5]) + std::fabs(q[3] - q[7])) * 0.5f;
    }
    hs.log("result: {}", height);
  }
  h.valCurrent = height / static_cast<float>(ppm);
  items.push_back(h);
}

// Needs no reference from the description: a bright histogram peak in the widened field box is a
// failure by itself, written straight to the report and the elements.
void MrzQualityCheck::backgroundControl(RclHolder& input, std::vector<TAuthenticityElement>& elements,
                                        Json::Value& report) {
  common::log::function_scope fs("MrzQualityCheck::backgroundControl");
  common::log::function_scope_guard guard(fs);
  const cv::Mat image = pageImage(input);
  if (image.empty()) return;
  const TDocVisualExtendedField* field = mrzStrings(input);
  if (field == nullptr) return;
  const TRect r = field->FieldRect;
  if (r.right == r.left || r.bottom == r.top) return;
  // In 64 bits: the field's rectangle may come from outside with any int32
  // values; the margin box is then clipped to the image.
  const int64_t g = (int64_t{r.bottom} - r.top) / 3;
  const int64_t x0 = std::max<int64_t>(0, r.left - g), x1 = std::min<int64_t>(image.cols, r.right + g);
  // The field's y values count upwards from the lower edge of the image, so they are turned over
  // here. With 1000 rows, top 100 and bottom 160, the margin is 20 and the box runs from row 820
  // to row 920.
  const int64_t y0 = std::max<int64_t>(0, image.rows - int64_t{r.bottom} - g);
  const int64_t y1 = std::min<int64_t>(image.rows, image.rows - int64_t{r.top} + g);
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
  const cv::Rect margin(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  if (common::images::HasBrightHistogramPeak(&input.list(), margin)) {
    report["resultByDesc"]["All"]["messages"].append("Wrong background!");
    addFailedElement(elements, 201);
  }
}

void MrzQualityCheck::symbolPositionControl(RclHolder& input, const Json::Value& desc,
                                            std::vector<MrzQualityItem>& items) {
  common::log::function_scope fs("MrzQualityCheck::symbolPositionControl");
  common::log::function_scope_guard guard(fs);
  const int32_t ppm = pageResolution(input);
  if (ppm == 0) return;
  const auto* record = detectorRecord(input);
  if (record == nullptr) return;
  // The counts in the record are clamped before they serve as array bounds, here for the rows and
  // below for the symbols of a row.
  const int lines = std::clamp(record->MRZRowsNum, 0, 3);
  std::vector<std::vector<cv::Point2f>> centres(static_cast<size_t>(lines));
  std::vector<float> pitch(static_cast<size_t>(lines), 0.0f);
  bool any = false;
  for (int j = 0; j < lines; ++j) {
    const TMRZDetectorRow& row = record->MRZRows[j];
    const int n = std::clamp(row.length, 0, TMRZDetectorRow::kMaxSymbols);
    for (int s = 0; s < n; ++s) {
      const float* q = row.symbols[s];
      centres[j].emplace_back((q[0] + q[2] + q[4] + q[6]) / 4, (q[1] + q[3] + q[5] + q[7]) / 4);
    }
    // The mean step between neighbouring centres, from the outermost two: 44 symbols spanning 860
    // pixels give 20. A line of a single symbol keeps 0, which also avoids a division by zero.
    if (n > 1) pitch[j] = std::fabs(centres[j].front().x - centres[j].back().x) / static_cast<float>(n - 1);
    any |= n > 0;
  }
  if (!any) return;
  // Converts pixels to millimetres: at 10000 pixels per metre one pixel is 0.1 mm.
  const float scale = 1000.0f / static_cast<float>(ppm);
  // The first line sets how many columns are examined; symbols of longer lines beyond that are not
  // read.
  const size_t N = lines > 0 ? centres[0].size() : 0;
  if (lines == 3 && N > 0) {
    double sum = 0;
    size_t n = 0;
    // Compares, column by column, the gap between lines one and two with the gap between lines two
    // and three, and averages the differences. Gaps of 50 and 53 pixels at 0.1 mm per pixel add
    // 0.3. Columns missing from any of the three lines end the loop.
    for (size_t i = 0; i < N && i < centres[1].size() && i < centres[2].size(); ++i, ++n)
      sum += std::fabs(std::fabs(centres[0][i].y - centres[1][i].y) - std::fabs(centres[1][i].y - centres[2][i].y)) *
             scale;
    // There is no reference key, so the reference is 0 and the measured unevenness itself is
    // compared with the tolerance.
    MrzQualityItem d("distanceBetweenLines", 204, desc, "", "dMRZDistanceBetweenLines", 1, 10000);
    d.valCurrent = n ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
    items.push_back(d);
  }
  float column = 0, dx = 0, dy = 0;
  for (size_t i = 0; i < N; ++i) {
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (int k = 0; k < lines; ++k) {
      // Lines shorter than the first are read as far as they go.
      if (i >= centres[k].size()) continue;
      lo = std::min(lo, centres[k][i].x);
      hi = std::max(hi, centres[k][i].x);
      // Needs a neighbour on both sides, so the first and last symbols of a line are not judged
      // for spacing by themselves.
      if (i > 0 && i + 1 < N && i + 1 < centres[k].size()) {
        const auto& c = centres[k];
        // The two neighbours should lie two mean steps apart. With a pitch of 20 and neighbours at
        // x 100 and 143, the deviation is 3. The larger dx and dy over all lines are kept.
        dx = std::max(dx, std::fabs(c[i + 1].x - c[i - 1].x - 2 * pitch[k]));
        dy = std::max(dy, std::fabs(c[i + 1].y - c[i].y) + std::fabs(c[i - 1].y - c[i].y));
      }
    }
    // The widest horizontal spread of one column's centres across the lines, which grows when
    // lines are shifted against each other.
    if (hi >= lo) column = std::max(column, hi - lo);
  }
  const float values[3] = {column * scale, dx * scale, dy * scale};
  const char* names[3] = {"SymbolPosDiffInColumn", "SymbolPosDiffX", "SymbolPosDiffY"};
  for (int i = 0; i < 3; ++i) {
    // Without keys these three can never be graded, so they show up in the sample information only
    // and their code 0 is not used.
    MrzQualityItem item(names[i], 0, desc, "", "", 1, 1);
    item.valCurrent = values[i];
    items.push_back(item);
  }
  MrzQualityItem multi("SymbolPosMulti", 200, desc, "dMRZSymbolPos", "dMRZSymbolPosDiff", 1, 100);
  // The worst of the three deviations is the one that is graded, so a single large one is enough
  // to fail.
  multi.valCurrent = std::max({values[0], values[1], values[2]});
  items.push_back(multi);
}

void MrzQualityCheck::fontTypeCheck(RclHolder& input, const Json::Value& desc, std::vector<MrzQualityItem>& items) {
  common::log::function_scope fs("MrzQualityCheck::fontTypeCheck");
  common::log::function_scope_guard guard(fs);
  items.emplace_back("Font", 205, desc, "dMRZFontID", "", 1, 1);
  // This reference points into the vector, so nothing may be added to items while it is in use.
  MrzQualityItem& font = items.back();
  font.integer = true;
  // Reading fonts is skipped when nothing would use the outcome: neither a reference font nor a
  // sample path is given. The item stays in the list without values.
  if (!font.graded() && !hasSamplePath(input)) return;
  const cv::Mat image = pageImage(input);
  if (image.empty()) return;
  const TDocVisualExtendedField* field = mrzStrings(input);
  if (field == nullptr || field->StringsResult == nullptr) return;
  const float rows = static_cast<float>(image.rows);
  for (int32_t s = 0; s < field->StringsCount; ++s) {
    const TStringResultSDK& line = field->StringsResult[s];
    if (line.SymbolsCount == 0 || line.StringResult == nullptr) continue;
    const TRect f = line.StringResult[0].SymbolRect;
    const TRect l = line.StringResult[line.SymbolsCount - 1].SymbolRect;
    // Converted to float before subtracting, so extreme coordinates cannot overflow an integer.
    const float W = static_cast<float>(l.right) - static_cast<float>(f.left);
    const float H = static_cast<float>(f.bottom) - static_cast<float>(f.top);
    const float m = 0.2f * H;
    // A line wider or higher than the page (symbol boxes from outside may
    // hold any values) is no line of it: its strip is not made.
    if (W <= 0 || H <= 0 || W > static_cast<float>(image.cols) || 1.4f * H > rows) continue;
    // The strip reaches from the first symbol to the last with a fifth of the symbol height added
    // above and below, hence 1.4 times the height: 30 pixels give a strip of 42. Each end follows
    // the bottom of its own symbol, so a sloping line comes out level.
    const cv::Point2f from[4] = {{static_cast<float>(f.left), rows - f.bottom - m},
                                 {static_cast<float>(l.right), rows - l.bottom - m},
                                 {static_cast<float>(l.right), rows - l.bottom - m + 1.4f * H},
                                 {static_cast<float>(f.left), rows - f.bottom - m + 1.4f * H}};
    const cv::Point2f to[4] = {{0, 0}, {W, 0}, {W, 1.4f * H}, {0, 1.4f * H}};
    cv::Mat strip;
    cv::warpPerspective(image, strip, cv::getPerspectiveTransform(from, to, cv::DECOMP_LU),
                        cv::Size(static_cast<int>(W), static_cast<int>(1.4f * H)), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, 0);
    // Turns the strip upside down by reversing its rows, which is the form the font reader is
    // given.
    cv::flip(strip, strip, 0);
    int32_t id = 0;
    // A zero return together with a positive id counts as a font read; other lines add no value.
    if (!common::images::GetFontIdOfImage(strip, &id) && id > 0) font.values.push_back(static_cast<float>(id));
  }
  // One line with a different font fails the item. When no line could be read, the loop leaves the
  // status unchanged.
  if (font.graded())
    for (float v : font.values)
      if (std::fabs(std::round(v) - font.etalon) > kEpsilon) font.status = false;
}

int MrzQualityCheck::processAllChecks(RclHolder& input, TResultContainerList** output) {
  common::log::function_scope fs("MrzQualityCheck::processAllChecks");
  common::log::function_scope_guard guard(fs);
  // Cleared first, so a caller sees null whenever the function returns early.
  if (output != nullptr) *output = nullptr;
  if (input.findByType(87).empty()) return 2;
  Json::Value documentJson;
  rclhelp::getDocumentJsonOrParse(input, nullptr, documentJson);
  // The const access matters: looking up a missing key then yields null instead of inserting it.
  // With a null description every item reads 0 for its references and stays ungraded.
  const Json::Value desc = documentJson.isObject() ? std::as_const(documentJson)["document"] : Json::Value();

  std::vector<TAuthenticityElement> elements;
  backgroundControl(input, elements, report_);
  std::vector<MrzQualityItem> items;
  dpiControl(input, desc, items);
  symbolPositionControl(input, desc, items);
  fontTypeCheck(input, desc, items);
  applyMinimumDeviations(items);
  for (auto& item : items) {
    // The font is left out because its status was settled line by line in fontTypeCheck; a numeric
    // distance between font ids would say nothing.
    if (item.name != "Font" && item.graded()) {
      item.diff = std::fabs(item.etalon - item.valCurrent);
      // A deviation equal to the tolerance already fails. With a reference of 0.125 and a
      // tolerance of 0.0015, a measured 0.127 differs by 0.002 and fails.
      if (item.diffMax <= item.diff) item.status = false;
    }
    item.writeSampleInfo(report_["sampleInfo"]);
    if (item.graded()) {
      item.writeResult(report_["resultByDesc"]);
      if (!item.status) addFailedElement(elements, item.code);
    }
  }
  report_["sampleInfo"]["version"] = 2;
  if (hasSamplePath(input)) rclhelp::addLabelMeMrzShapes(input, report_["labelMeMrz"]);
  fs.log("results count: {}", elements.size());
  // Without failures a single passing element is added, so the result never has an empty list.
  if (elements.empty()) {
    TAuthenticityElement ok{};
    ok.ElementResult = 1;
    ok.ElementDiagnose = 1;
    elements.push_back(ok);
  }
  const TDocVisualExtendedField* field = mrzStrings(input);
  for (auto& e : elements) {
    e.ElementType = 3;
    // Every element gets the rectangle of the whole field, whichever check it came from.
    if (field != nullptr) e.ElementRect = field->FieldRect;
  }
  // The result record is built with the result model's allocation, so the
  // output holder owns and frees it as it is.
  auto* check = new TAuthenticityCheckResult{};
  check->Type = 0x800000;
  check->Count = static_cast<int32_t>(elements.size());
  check->List = results::NewArray<void*>(elements.size());
  // The elements are copied to the heap because the local vector ends with this function.
  for (size_t i = 0; i < elements.size(); ++i) check->List[i] = new TAuthenticityElement(elements[i]);
  check->UpdateResult();
  fs.log("common check result: {}", check->Result);
  // Read only after UpdateResult() above has run on the complete list of elements.
  report_["resultByDesc"]["All"]["status"] = check->Result != 0;
  auto* list = new TAuthenticityCheckList{1, results::NewArray<TAuthenticityCheckResult*>(1)};
  list->List[0] = check;
  // Drops the previous run's result, so a list handed out earlier must no longer be used.
  output_->clear();
  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  // Ownership of the list, with the check and its elements, passes to the holder here; nothing in
  // this function may free them afterwards.
  output_->addOwned(c);
  // The caller receives a pointer to the holder's own list, which it must not free and which holds
  // only until the next clearing or checking command.
  if (output != nullptr) *output = &output_->list();
  return 0;
}
