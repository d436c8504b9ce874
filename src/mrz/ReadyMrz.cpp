// MRZ text handed in ready: parsed and corrected, measured, re-validated
// after editing, and the text-recognition fallback of the detection run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "common/log/function_scope.h"
#include "common/threads/RequestScope.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/RequestPages.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzAreaDetector.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace mrz_detector {
namespace {

using common::container::RclHolder;

// The scan runs in list order, so the first of several fields of one type wins. An info without a
// field array gives null, and a hit points into info, so it lives no longer than info does.
const TDocVisualExtendedField* firstFieldOfType(const TDocVisualExtendedInfo& info, uint32_t type) {
  for (uint32_t i = 0; i < info.nFields && info.pArrayFields; ++i)
    if (info.pArrayFields[i].FieldType == type) return &info.pArrayFields[i];
  return nullptr;
}

// The page is passed apart from the source because callers choose it: text containers keep their
// own, the quality record gets 0 and the OCR input gets 1. The source buffer may be a local or be
// freed once this returns.
void appendOwnedCopy(RclHolder& output, const TResultContainer& source, uint32_t pageIndex) {
  TResultContainer copy{};
  copyResultContainer(&source, pageIndex, &copy);
  output.addOwned(copy);
}

// Containers without a buffer are passed over, so a caller that gets a non-null result can cast
// its buffer at once.
TResultContainer* firstWithBuffer(RclHolder& holder, uint32_t type) {
  for (TResultContainer* c : holder.findByType(type))
    if (c->buffer != nullptr) return c;
  return nullptr;
}

// The strings field built from a ready MRZ's text takes the symbols of the
// field it was read from (boxes and alternatives, which the correction and
// the measurement read) wherever a line holds as many of them, and its box.
void keepSymbolsOf(const TDocVisualExtendedField& given, TDocVisualExtendedInfo& built) {
  if (built.nFields == 0 || built.pArrayFields == nullptr) return;
  TDocVisualExtendedField& strings = built.pArrayFields[0];
  strings.FieldRect = given.FieldRect;
  if (given.StringsResult == nullptr || strings.StringsResult == nullptr) return;
  for (int32_t l = 0; l < strings.StringsCount && l < given.StringsCount; ++l) {
    const TStringResultSDK& from = given.StringsResult[l];
    TStringResultSDK& to = strings.StringsResult[l];
    // Symbols are matched by index, which holds only for lines of equal length. With 44 symbols
    // given and 43 built, the line keeps its built symbols, and the other lines are still tried.
    if (from.StringResult == nullptr || to.StringResult == nullptr || from.SymbolsCount != to.SymbolsCount) continue;
    for (uint32_t k = 0; k < to.SymbolsCount; ++k) to.StringResult[k] = from.StringResult[k];
  }
}

}  // namespace

// The candidate made here carries nothing but a format, since ready text has no detected area
// behind it. Without a field of type 35 the kind stays 3.
std::unique_ptr<TDocMRZTestQuality> makeTestQualityForReadyMrz(const TDocVisualExtendedInfo& text) {
  int32_t kind = 3;
  if (const auto* type = firstFieldOfType(text, 35))
    kind = parseMrzSize(type->Buf_Text ? std::string(type->Buf_Text) : std::string());
  static constexpr int32_t kFormatOfKind[] = {0, 1, 2, 3};
  MrzCandidate candidate;
  // The kind is used as an index into the four entries above, so parseMrzSize has to answer within
  // 0 to 3. A new kind needs an entry here too.
  candidate.format = makeMrzFormat(kFormatOfKind[kind]);
  return makeMrzTestQuality(&text, candidate);
}

// A text container in the input takes precedence over the JSON, which is read when there is none.
// The output is cleared before the input is looked at, so the two must be different holders, and
// earlier output is lost even when kBadCommand comes back.
int processReadyMRZ(RclHolder& input, const std::string& json, bool correct, RclHolder& output) {
  common::log::function_scope fs("MRZDetectorProcess::processReadyMRZ");
  common::log::function_scope_guard guard(fs);
  output.clear();
  if (input.list().Count == 0 && json.empty()) return kBadCommand;
  output.removeByType(3);
  // The corrector grows a text result with its own allocation, so it works on
  // a result made here, which the output list then copies: the strings field
  // of a text result handed in, with its symbols (the fields parsed from it
  // are made anew by the correction).
  TDocVisualExtendedInfo* built = nullptr;
  // The text result the built one replaces: its page, light and list index
  // go with the result, as with the plain copy. Null for text from the JSON.
  const TResultContainer* given = nullptr;
  auto texts = input.findByType(3);
  if (!texts.empty()) {
    const TDocVisualExtendedField* strings =
        texts[0]->buffer ? firstFieldOfType(*reinterpret_cast<const TDocVisualExtendedInfo*>(texts[0]->buffer), 51)
                         : nullptr;
    // Rebuilding needs the strings field with its text. Without it, or when no correction is asked
    // for, the container is copied as it came and built stays null, which skips the correction
    // below.
    if (correct && strings != nullptr && strings->Buf_Text != nullptr) {
      given = texts[0];
      built = mrz_error_corrector::makeMrzStringsResult(strings->Buf_Text);
      keepSymbolsOf(*strings, *built);
    } else
      appendOwnedCopy(output, *texts[0], texts[0]->page_idx);
  } else {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Missing or malformed JSON is no error at this point: the root becomes a null value, the
    // strings become empty, and a result is still built from that empty text.
    if (json.empty() || !reader->parse(json.data(), json.data() + json.size(), &root, nullptr)) root = Json::Value();
    // The wrapper is optional: {"processParam":{"mrzStrings":"A^B"}} and {"mrzStrings":"A^B"} give
    // the same text. The explicit Json::Value copies the member first, so root is not overwritten
    // from a part of itself, and the const access adds no member.
    if (root.isObject() && root.isMember("processParam")) root = Json::Value(std::as_const(root)["processParam"]);
    const std::string strings = root.isObject() && std::as_const(root)["mrzStrings"].isString()
                                    ? std::as_const(root)["mrzStrings"].asString()
                                    : std::string();
    built = mrz_error_corrector::makeMrzStringsResult(strings);
  }
  if (built != nullptr) {
    fs.log("parse ready mrz start");
    if (correct) {
      const ProcessParams params = mrz_error_corrector::MrzCorrectorInfo::instance()->processParams();
      mrz_error_corrector::correctMrzTextResult(built, &params);
    }
    // This container merely borrows built for the copy. For text from the JSON its light, list
    // index and page stay zero.
    TResultContainer source{};
    source.result_type = 3;
    source.buf_length = 12;
    source.buffer = reinterpret_cast<uint8_t*>(built);
    if (given != nullptr) {
      source.light = given->light;
      source.list_idx = given->list_idx;
      source.page_idx = given->page_idx;
    }
    // The corrector builds its text results the way every result record is
    // built, so the usual copy keeps every field and symbol.
    appendOwnedCopy(output, source, source.page_idx);
    // The free has to follow the copy, since source.buffer still points to built. From here on the
    // pointer just tells which path was taken and must not be read through.
    mrz_error_corrector::freeMrzTextResult(built);
  }
  TResultContainer* text = firstWithBuffer(output, 3);
  if (text == nullptr) return kBadCommand;
  auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(text->buffer);
  // The path that built a result has already logged its start, so this covers the plain copy and
  // each run logs the start once.
  if (built == nullptr) fs.log("parse ready mrz start");
  fs.log("parse ready mrz finish, nFields = {}", info->nFields);
  if (info->nFields > 0) {
    // The measurement reads the text inside the output list, so it has to run before that text may
    // be removed below.
    auto quality = makeTestQualityForReadyMrz(*info);
    if (quality) {
      TResultContainer source{};
      source.result_type = 7;
      source.buf_length = 8;
      source.buffer = reinterpret_cast<uint8_t*>(quality.get());
      appendOwnedCopy(output, source, 0);
    }
    // Without correction the text was needed just for the measurement, so the caller gets the
    // quality record alone. This comes last because info points into the removed container. A text
    // with no fields never gets here and stays in the output.
    if (!correct) output.removeByType(3);
  }
  return kRecognizedConfidently;
}

// Edited field values are written back over the MRZ lines at the place each was read from, which
// gives a text that can be parsed again. Where two fields overlap, the later one wins. Without a
// strings field the result is empty.
std::string collectMrzLinesForCorrection(const TDocVisualExtendedInfo& text) {
  const TDocVisualExtendedField* strings = firstFieldOfType(text, 51);
  if (strings == nullptr || strings->Buf_Text == nullptr) return std::string();
  std::vector<std::string> lines = mrz_error_corrector::splitAt(strings->Buf_Text, '^');
  for (uint32_t i = 0; i < text.nFields; ++i) {
    const TDocVisualExtendedField& f = text.pArrayFields[i];
    if (f.FieldType == 51 || f.FieldType == 35) continue;
    if (f.Reserved3 == 0 && f.FieldType != 0) continue;
    const size_t line = f.Reserved3 & 0xFFFF;
    const size_t pos = f.Reserved3 >> 16;
    if (line >= lines.size() || pos >= lines[line].size() || f.Buf_Text == nullptr || f.Buf_Length < 1) continue;
    std::string value = f.Buf_Text;
    // The MRZ writes a blank as a filler, so an edited "ANNA MARIA" has to become "ANNA<MARIA"
    // before it is compared or written.
    std::replace(value.begin(), value.end(), ' ', '<');
    // The length is cut at the end of the line. With Buf_Length 10 at position 40 of a
    // 44-character line, min(9, 4) gives 4, so a long value cannot lengthen the line.
    const size_t length = std::min<size_t>(static_cast<size_t>(f.Buf_Length - 1), lines[line].size() - pos);
    if (value != lines[line].substr(pos, length)) lines[line].replace(pos, length, value.substr(0, length));
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "^" : "") + lines[i];
  return joined;
}

// The edited fields are merged into the lines, the lines are parsed anew, and the validity found
// there is carried over by field type. The field texts stay as edited. If the parse gives nothing,
// the copied validities remain and the status is the same.
int validateReadyMrzFields(RclHolder& input, RclHolder& output) {
  output.clear();
  if (input.list().Count == 0) return kBadCommand;
  auto texts = input.findByType(3);
  if (!texts.empty()) appendOwnedCopy(output, *texts[0], texts[0]->page_idx);
  TResultContainer* text = firstWithBuffer(output, 3);
  if (text == nullptr) return kBadCommand;
  auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(text->buffer);
  const auto parsed = mrz_error_corrector::createMrzTextResult(collectMrzLinesForCorrection(*info));
  if (parsed) {
    for (uint32_t i = 0; i < info->nFields; ++i) {
      TDocVisualExtendedField& f = info->pArrayFields[i];
      if (f.FieldType == 51) continue;
      // Several fields of one type all take the validity of the first parsed one. A field whose
      // type the parse did not produce keeps what it had.
      if (const auto* same = firstFieldOfType(*parsed, f.FieldType)) f.Validity = same->Validity;
    }
  }
  return kRecognizedConfidently;
}

// The polygon's first three points must run bottom left, bottom right, top right of the text,
// because they are mapped to those corners of an upright crop. With fewer than four points out is
// left as it was.
void cropQuadrangle(const cv::Mat& image, const std::vector<cv::Point>& polygon, float margin, cv::Mat& out) {
  if (polygon.size() < 4) return;
  cv::RotatedRect r = cv::minAreaRect(polygon);
  float w = r.size.width;
  float h = r.size.height;
  // The height grows first, and the width then uses the grown height. For 100 by 20 and a margin
  // of 0.33, h becomes 26.6 and w becomes 100 + 0.33 * 26.6 = 108.8. The centre stays, so each
  // side gets half.
  h = h + margin * std::min(w, h);
  w = w + margin * std::min(w, h);
  r.size = cv::Size2f(w, h);
  const float longSide = std::max(w, h);
  const float shortSide = std::min(w, h);
  cv::Point2f corners[4];
  r.points(corners);
  std::vector<cv::Point2f> source;
  // Each point is replaced by the nearest corner of the enlarged rectangle, which keeps the
  // polygon's order, and with it the reading direction, whatever order points() uses. Three pairs
  // are what an affine transform takes.
  for (const cv::Point& p : polygon) {
    size_t best = 0;
    double bestDistance = 1e300;
    for (size_t k = 0; k < 4; ++k) {
      const double d = std::hypot(corners[k].x - p.x, corners[k].y - p.y);
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    source.push_back(corners[best]);
    if (source.size() == 3) break;
  }
  const cv::Point2f target[3] = {{0, shortSide}, {longSide, shortSide}, {longSide, 0}};
  const cv::Mat transform = cv::getAffineTransform(source.data(), target);
  // Where the margin reaches past the image, the edge pixels are repeated, so no artificial dark
  // border appears beside the text.
  cv::warpAffine(image, out, transform,
                 cv::Size(static_cast<int>(std::lround(longSide)), static_cast<int>(std::lround(shortSide))),
                 cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

// The area already found in output is cropped, read by the OCR module, and its text sent through
// processReadyMRZ. The present reading is replaced only by a valid one, yet the status returned is
// that of the parse in either case.
int recognizeByOcr(const cv::Mat& image, RclHolder& output) {
  common::log::function_scope fs("MRZDetectorProcess::recognizeByOcr");
  common::log::function_scope_guard guard(fs);
  if (image.empty()) return kNoGoodImage;
  TResultContainer* detector = firstWithBuffer(output, kResultTypeMrzDetector);
  if (detector == nullptr) return kNoDetection;
  const auto* record = reinterpret_cast<const ResultMRZDetector*>(detector->buffer);
  std::vector<cv::Point> polygon;
  for (int i = 0; i < 4; ++i)
    polygon.emplace_back(static_cast<int>(record->boundingQuadrangle[2 * i]),
                         static_cast<int>(record->boundingQuadrangle[2 * i + 1]));
  cv::Mat crop;
  cropQuadrangle(image, polygon, 0.33f, crop);
  if (crop.empty()) return kNoDetection;

  RclHolder ocrInput;
  TRawImageContainer raw = rawImageFromMat(crop, 0, 0);
  TResultContainer rawContainer{};
  rawContainer.result_type = 1;
  rawContainer.light = 6;
  rawContainer.buf_length = 8;
  rawContainer.buffer = reinterpret_cast<uint8_t*>(&raw);
  appendOwnedCopy(ocrInput, rawContainer, 1);
  // The holder has its own copy by now, so the blocks made for raw can go.
  FreeRawImageBlocks(raw);
  TOneCandidate candidate{};
  candidate.ID = 1;
  candidate.P = 1.0;
  TResultContainer candidateContainer{};
  candidateContainer.result_type = 9;
  candidateContainer.buf_length = 8;
  candidateContainer.buffer = reinterpret_cast<uint8_t*>(&candidate);
  appendOwnedCopy(ocrInput, candidateContainer, 1);

  std::string mask;
  if (TResultContainer* text = firstWithBuffer(output, 3)) {
    const auto* strings = firstFieldOfType(*reinterpret_cast<const TDocVisualExtendedInfo*>(text->buffer), 51);
    if (strings && strings->Buf_Text) {
      const auto lines = mrz_error_corrector::splitAt(strings->Buf_Text, '^');
      // Each known character becomes one 's' and the line breaks stay, so "ABC^DE" gives "sss^ss".
      // The OCR is thus told the line lengths of the earlier reading.
      for (size_t i = 0; i < lines.size(); ++i) mask += (i ? "^" : "") + std::string(lines[i].size(), 's');
    }
  }
  if (mask.empty()) mask = "{STRINGS}";
  const std::string request =
      "{\"processParam\":{\"ocrFree\":{\"lcid\": 0,\"mask\":" + Json::valueToQuotedString(mask.c_str()) + "}}}";
  TResultContainerList* ocrOutput = nullptr;
  // The crop may be of a host request's page, which the processing road
  // hands on: the text reader on one image may take it.
  const common::threads::RequestScope::Declare word(common::modularity::TakesRequestPages);
  const int called = common::modularity::ModuleOrchestrator::Instance().Call(302, &ocrInput.list(), request.c_str(),
                                                                           &ocrOutput, nullptr);
  fs.log("ePC_ImSeg_Process result {}", called);
  std::string ocrText;
  RclHolder ocrResults;
  if (ocrOutput != nullptr) ocrResults.addReferencesFromList(ocrOutput);
  // The loop ends at the first container with a buffer, whether or not it holds a field of type
  // 50.
  for (TResultContainer* c : ocrResults.findByType(17)) {
    if (c->buffer == nullptr) continue;
    if (const auto* other = firstFieldOfType(*reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer), 50))
      if (other->Buf_Text) ocrText = other->Buf_Text;
    break;
  }
  ocrText.erase(std::remove(ocrText.begin(), ocrText.end(), ' '), ocrText.end());
  // A failed call ends here as well: its code is just logged, and without output the text stays
  // empty.
  if (ocrText.empty()) {
    fs.log("empty ocr result!");
    return kNoDetection;
  }
  Json::Value strings;
  strings["mrzStrings"] = ocrText;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  RclHolder temporary;
  // The result goes to a holder of its own, so the reading in output survives until the new one
  // has proved valid.
  const int status = processReadyMRZ(ocrResults, Json::writeString(writer, strings), true, temporary);
  // The OCR output carries no MRZ text container, so the parse reads the
  // JSON text; keep only a reading whose check digits agree.
  TResultContainer* parsed = firstWithBuffer(temporary, 3);
  const TDocVisualExtendedField* field =
      parsed ? firstFieldOfType(*reinterpret_cast<const TDocVisualExtendedInfo*>(parsed->buffer), 51) : nullptr;
  if (field != nullptr && field->Validity == 1) {
    fs.log("replace mrz result with ocr");
    // The text and its quality record are replaced together, since a record left behind would
    // describe the old text.
    output.removeByType(3);
    output.removeByType(7);
    for (uint32_t i = 0; i < temporary.list().Count; ++i)
      appendOwnedCopy(output, temporary.list().List[i], temporary.list().List[i].page_idx);
  }
  return status;
}

}  // namespace mrz_detector
