#include "mrz/MRZDetectorExt.h"
#include "procmgr/mrz_result_names.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/logger.h"
#include "common/log/start_failure.h"
#include "dochelpers/checks/check_digits.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "mrz/Geometry.h"
#include "mrz/LineNet.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/PitchReading.h"
#include "mrz/SymbolImage.h"
#include "results/rcl_holder.h"

namespace mrz_detector {
namespace {

constexpr const char* kTag = "MrzDetector";
// The name the start-failure line gives the module.
constexpr const char* kModuleName = "MRZ detector";
// The text field of the MRZ lines, and the validity bit of a field refused
// for its content.
constexpr uint32_t kMrzStringsField = 51;
constexpr int32_t kRefusedContent = 4;

Json::Value parseJson(const std::string& text) {
  Json::Value root;
  if (text.empty()) return root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) return Json::Value();
  return root;
}


}  // namespace

const char* detectorResultName(int32_t code) {
  // The module's own codes end at 11.
  return code >= 0 && code <= 11 ? processmanagerdefault::mrzResultCodeName(code) : "unknown result";
}

void configureDetector(DetectorSettings& settings, int32_t flags) {
  settings.flags = flags;
  settings.params = std::make_shared<MRZDetectorParams>();
  MRZDetectorParams& p = *settings.params;
  p.flipInput = (flags & 4) != 0;
  if (flags & 1) {
    p.mode = 1;
    p.maxCountDeviation = 1.5f;
    p.maxCombinations = 1;
  } else if (flags & 2) {
    p.mode = 2;
  } else if (flags & (8 | 32)) {
    p.mode = 8;
    p.maxCountDeviation = 1.5f;
    p.maxCombinations = 1;
  } else if (flags & 16) {
    p.mode = 16;
  } else {
    p.mode = 2;
  }
  settings.correct = true;
  settings.formats = {makeMrzFormat(2), makeMrzFormat(1), makeMrzFormat(0), makeMrzFormat(3)};
  settings.reportFunc = [](const TDocVisualExtendedInfo* text) {
    return mrz_error_corrector::writeMrzTextResultXml(text);
  };
  if (flags & 2) {
    settings.aggregate = false;
    settings.toContainers = 1;
  } else if (flags & 1) {
    settings.aggregate = true;
    settings.toContainers = 1;
  } else if (flags & 8) {
    settings.aggregate = true;
    settings.toContainers = 0;
  } else if (flags & 32) {
    settings.aggregate = true;
    settings.toContainers = 1;
  } else if (flags & 16) {
    settings.aggregate = false;
    settings.toContainers = 0;
  }
}

int32_t parseMrzFormatName(const std::string& name) {
  static const std::pair<const char*, int32_t> kNames[] = {{"1x30", 3}, {"3x30", 0}, {"2x36", 1}, {"2x44", 2},
                                                           {"1x6", 4},  {"2x30", 5}, {"2x38", 6}, {"3x38", 7}};
  for (const auto& [text, id] : kNames)
    if (name == text) return id;
  return 8;
}

int32_t parseMrzSize(const std::string& text) {
  if (text == "ID-1") return 0;
  if (text == "ID-2") return 1;
  if (text == "ID-3") return 2;
  throw std::invalid_argument("Invalid mrz size string");
}

std::vector<int32_t> readMrzFormatsFilter(const std::string& json) {
  const Json::Value root = parseJson(json);
  const Json::Value* filter = nullptr;
  if (root.isObject() && root["processParam"].isObject()) filter = &root["processParam"]["mrzFormatsFilter"];
  if (filter == nullptr || !filter->isArray()) return {3, 0, 1, 2};
  std::vector<int32_t> ids;
  for (const auto& v : *filter) {
    const int32_t id = parseMrzFormatName(v.isString() ? v.asString() : std::string());
    if (id != 8) ids.push_back(id);
  }
  return ids;
}

float robustMeanOfSteps(const std::vector<float>& values, size_t n) {
  if (values.empty()) return 0.0f;
  double mean = 0;
  for (float v : values) mean += v;
  mean /= static_cast<double>(values.size());
  std::vector<float> sorted = values;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [mean](float a, float b) { return std::fabs(a - mean) < std::fabs(b - mean); });
  if (n == 0 || n > sorted.size()) n = sorted.size();
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += sorted[i];
  return static_cast<float>(sum / static_cast<double>(n));
}

int smallImageEnlargement(int width, int height) {
  if (width <= 0 || height <= 0) return 1;
  return std::max(width, height) <= kPhotoImageSide ? kSmallImageEnlargement : 1;
}

int enlargementForPitch(float pitch) {
  if (!(pitch > 0.0f)) return 1;
  const double factor = std::ceil(static_cast<double>(kSymbolWidth) / static_cast<double>(pitch) - 1e-6);
  return static_cast<int>(std::clamp(factor, 1.0, static_cast<double>(kMostReadingEnlargement)));
}

cv::Mat enlargedForReading(const cv::Mat& image, int factor, double sharpening) {
  if (factor <= 1 || image.empty()) return image;
  cv::Mat big;
  cv::resize(image, big, cv::Size(), factor, factor, cv::INTER_CUBIC);
  if (sharpening <= 0) return big;
  cv::Mat soft;
  const double sigma = 0.5 * factor;
  cv::GaussianBlur(big, soft, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
  // big + k (big - soft), saturated to the image's range.
  cv::addWeighted(big, 1.0 + sharpening, soft, -sharpening, 0.0, big);
  return big;
}

CheckDigitTally reportedCheckDigits(common::container::RclHolder& output) {
  CheckDigitTally tally;
  bool reported = false;
  for (TResultContainer* c : output.findByType(7))
    if (c->buffer != nullptr) {
      reported = true;
      tally.all = reinterpret_cast<const TDocMRZTestQuality*>(c->buffer)->CHECK_SUMS == 1;
      break;
    }
  if (!reported) return tally;
  for (TResultContainer* c : output.findByType(3)) {
    if (c->buffer == nullptr) continue;
    const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; text->pArrayFields && i < text->nFields; ++i) {
      const TDocVisualExtendedField& f = text->pArrayFields[i];
      if (f.FieldType == kMrzStringsField && f.Buf_Text && f.Buf_Length > 0 &&
          fillerCheckDigitOverCharacters(std::string(f.Buf_Text, strnlen(f.Buf_Text, static_cast<size_t>(f.Buf_Length)))))
        tally.fillerCheckDigit = true;
      if (f.FieldType >= kDocumentNumberCheckDigit && f.FieldType <= kCompositeCheckDigit && f.Validity == 1)
        ++tally.verified;
      if (f.FieldType != kMrzStringsField && (f.Validity & kRefusedContent) != 0) tally.refusedContent = true;
    }
    break;
  }
  return tally;
}

bool fillerCheckDigitOverCharacters(const std::string& lines) {
  // Each check digit's place in its line and the places of its field (the
  // whole's covers the others' fields and digits).
  struct Check {
    size_t at, from, to;
  };
  const std::vector<std::string> split = mrz_error_corrector::splitAt(lines, '^');
  std::vector<Check> checks;
  size_t width = 0, line = 1;
  if (split.size() == 2 && split[0].size() == 44 && split[1].size() == 44) {
    width = 44;
    checks = {{9, 0, 9}, {19, 13, 19}, {27, 21, 27}};
    // A visa's line ends in optional data that no digit covers.
    if (lines[0] != 'V') checks.insert(checks.end(), {{42, 28, 42}, {43, 0, 43}});
  } else if (split.size() == 2 && split[0].size() == 36 && split[1].size() == 36) {
    width = 36;
    checks = {{19, 13, 19}, {27, 21, 27}};
  } else if (split.size() == 3 && split[0].size() == 30 && split[1].size() == 30 && split[2].size() == 30) {
    width = 30;
    checks = {{6, 0, 6}, {14, 8, 14}};
  }
  if (width == 0) return false;
  const std::string& second = split[line];
  for (const Check& c : checks) {
    if (second[c.at] != '<') continue;
    for (size_t k = c.from; k < c.to; ++k)
      if (second[k] != '<') return true;
  }
  return false;
}

bool takesFixedPitchReading(CheckDigitTally kept, bool keptCorrected, bool pitchFound, bool pitchCorrected) {
  if (!pitchFound || pitchCorrected) return false;
  return !kept.all || keptCorrected || kept.fillerCheckDigit;
}

bool keepsEnlargedReading(bool keptFound, CheckDigitTally kept, CheckDigitTally enlarged, bool enlargedMoreCertain) {
  if (!keptFound) return true;
  if (kept.all != enlarged.all) return enlarged.all;
  if (kept.all && kept.fillerCheckDigit != enlarged.fillerCheckDigit) return kept.fillerCheckDigit;
  if (kept.verified != enlarged.verified) return enlarged.verified > kept.verified;
  if (kept.all && kept.refusedContent != enlarged.refusedContent) return kept.refusedContent;
  return kept.all && enlargedMoreCertain;
}

namespace {

const TDocVisualExtendedField* reportedStrings(common::container::RclHolder& output) {
  for (TResultContainer* c : output.findByType(3)) {
    if (c->buffer == nullptr) continue;
    const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; text->pArrayFields && i < text->nFields; ++i)
      if (text->pArrayFields[i].FieldType == 51) return &text->pArrayFields[i];
    return nullptr;
  }
  return nullptr;
}

// True when both report the same MRZ text.
bool sameReportedText(common::container::RclHolder& first, common::container::RclHolder& second) {
  const TDocVisualExtendedField* a = reportedStrings(first);
  const TDocVisualExtendedField* b = reportedStrings(second);
  return a && b && a->Buf_Text && b->Buf_Text && std::strcmp(a->Buf_Text, b->Buf_Text) == 0;
}

}  // namespace

bool moreCertainWhereTheyDiffer(common::container::RclHolder& first, common::container::RclHolder& second) {
  const TDocVisualExtendedField* a = reportedStrings(first);
  const TDocVisualExtendedField* b = reportedStrings(second);
  if (!a || !b || !a->StringsResult || !b->StringsResult || a->StringsCount != b->StringsCount) return false;
  uint64_t sureA = 0, sureB = 0;
  bool differ = false;
  for (int32_t l = 0; l < a->StringsCount; ++l) {
    const TStringResultSDK& la = a->StringsResult[l];
    const TStringResultSDK& lb = b->StringsResult[l];
    if (la.SymbolsCount != lb.SymbolsCount || !la.StringResult || !lb.StringResult) return false;
    for (uint32_t s = 0; s < la.SymbolsCount; ++s) {
      const TSymbolResult& x = la.StringResult[s];
      const TSymbolResult& y = lb.StringResult[s];
      const uint32_t cx = x.CandidatesCount ? x.ListOfCandidates[0].SymbolCode : 0;
      const uint32_t cy = y.CandidatesCount ? y.ListOfCandidates[0].SymbolCode : 0;
      if (cx == cy) continue;
      differ = true;
      sureA += x.CandidatesCount ? x.ListOfCandidates[0].SymbolProbability : 0;
      sureB += y.CandidatesCount ? y.ListOfCandidates[0].SymbolProbability : 0;
    }
  }
  return differ && sureB > sureA;
}

// The characters a position of a layout allows: letters (and the filler)
// only 'A', digits (and the filler) only '9', either 'X'; 0 for a layout not
// judged. The positions of digits and of either are those the check digits
// cover (and the check digits themselves), but for a visa's optional data.
// The first line of two carries the document code, the issuing state and
// the name; the second the document number, the nationality, the dates, the
// sex and, for a visa, optional data to its end (else the optional data or
// the personal number with their check digits). The name is the third line
// of three.
char fieldKindAt(size_t lineCount, size_t length, bool visa, size_t line, size_t at) {
  auto in = [at](size_t from, size_t to) { return at >= from && at <= to; };
  if (lineCount == 2 && (length == 44 || length == 36)) {
    if (line == 0) return 'A';
    if (in(0, 8) || in(28, visa ? length - 1 : length == 44 ? 41 : 34)) return 'X';
    if (in(10, 12) || at == 20) return 'A';
    return '9';
  }
  if (lineCount == 3 && length == 30) {
    if (line == 2) return 'A';
    if (line == 0) return in(0, 4) ? 'A' : at == 14 ? '9' : 'X';
    if (in(0, 6) || in(8, 14) || at == 29) return '9';
    return in(15, 17) || at == 7 ? 'A' : 'X';
  }
  return 0;
}

bool correctedToVerify(common::container::RclHolder& output, const std::vector<std::vector<uint8_t>>& lines) {
  const TDocVisualExtendedField* strings = reportedStrings(output);
  if (!strings || !strings->Buf_Text || lines.empty()) return false;
  const std::string reported(strings->Buf_Text);
  size_t at = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) {
      if (at >= reported.size() || reported[at] != '^') return false;
      ++at;
    }
    for (size_t k = 0; k < lines[l].size(); ++k, ++at) {
      if (at >= reported.size()) return false;
      const char read = lines[l][k] ? static_cast<char>(lines[l][k]) : '<';
      if (read == reported[at]) continue;
      const char kind = fieldKindAt(lines.size(), lines[l].size(), reported[0] == 'V', l, k);
      if (kind == 'X' || (kind == '9' && !(read >= 'A' && read <= 'Z'))) return true;
    }
  }
  return false;
}

namespace {

// A field covered by a check digit: its line, its places [from, to) and
// its check digit's place; whether it holds a date.
struct CheckedField {
  size_t line, from, to, check;
  bool date;
};

std::vector<CheckedField> checkedFieldsOf(size_t lineCount, size_t length, bool visa) {
  if (lineCount == 3 && length == 30)
    return {{0, 5, 14, 14, false}, {1, 0, 6, 6, true}, {1, 8, 14, 14, true}};
  if (lineCount != 2 || (length != 44 && length != 36)) return {};
  std::vector<CheckedField> fields{{1, 0, 9, 9, false}, {1, 13, 19, 19, true}, {1, 21, 27, 27, true}};
  if (length == 44 && !visa) fields.push_back({1, 28, 42, 42, false});
  return fields;
}

// A field's text (its places and its check digit) as read: well formed
// and verifying its check digit.
bool fieldVerifiesAsRead(const std::string& text, bool date) {
  if (text.size() < 2) return false;
  const std::string body = text.substr(0, text.size() - 1);
  const char check = text.back();
  if (check < '0' || check > '9') return false;
  if (date) {
    if (body.size() != 6) return false;
    for (char c : body)
      if (c < '0' || c > '9') return false;
    const int month = (body[2] - '0') * 10 + (body[3] - '0');
    const int day = (body[4] - '0') * 10 + (body[5] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  } else {
    size_t end = body.find('<');
    if (end == 0) return false;
    if (end == std::string::npos) end = body.size();
    for (size_t k = 0; k < body.size(); ++k) {
      const char c = body[k];
      if (k < end ? !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) : c != '<') return false;
    }
  }
  return CalcMrzCheckDigit(body) == check - '0';
}

}  // namespace

std::vector<std::string> fieldsReadElsewhere(const std::vector<std::string>& reported,
                                             const std::vector<std::string>& read,
                                             const std::vector<std::vector<std::string>>& others) {
  if (reported.empty() || reported.size() != read.size() || reported[0].empty()) return {};
  const size_t length = reported[0].size();
  for (size_t l = 0; l < reported.size(); ++l)
    if (reported[l].size() != length || read[l].size() != length) return {};
  const std::vector<CheckedField> fields = checkedFieldsOf(reported.size(), length, reported[0][0] == 'V');
  auto fieldText = [](const std::string& line, const CheckedField& f) {
    return line.substr(f.from, f.to - f.from) + line[f.check];
  };
  std::vector<std::string> out = read;
  bool taken = false;
  for (const CheckedField& f : fields) {
    const std::string given = fieldText(reported[f.line], f);
    if (given == fieldText(read[f.line], f)) continue;
    std::string found;
    bool several = false;
    for (const auto& other : others) {
      if (other.size() != reported.size() || other[f.line].size() != length) continue;
      const std::string text = fieldText(other[f.line], f);
      if (text == given || !fieldVerifiesAsRead(text, f.date)) continue;
      if (!found.empty() && found != text) several = true;
      found = text;
    }
    if (found.empty() || several) continue;
    out[f.line].replace(f.from, f.to - f.from, found, 0, f.to - f.from);
    out[f.line][f.check] = found.back();
    taken = true;
  }
  return taken ? out : std::vector<std::string>{};
}

namespace {

int32_t shrunk(int32_t v, int factor) {
  return static_cast<int32_t>(std::lround(static_cast<double>(v) / factor));
}

void shrinkRect(TRect& r, int factor) {
  r = TRect{shrunk(r.left, factor), shrunk(r.top, factor), shrunk(r.right, factor), shrunk(r.bottom, factor)};
}

void shrinkPoint(POINT& p, int factor) {
  p.x = shrunk(p.x, factor);
  p.y = shrunk(p.y, factor);
}

}  // namespace

void shrinkReportedGeometry(common::container::RclHolder& output, int factor) {
  if (factor <= 1) return;
  const float f = static_cast<float>(factor);
  TResultContainerList& list = output.list();
  for (uint32_t i = 0; list.List && i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    if (c.buffer == nullptr) continue;
    if (c.result_type == 3) {
      auto* text = reinterpret_cast<TDocVisualExtendedInfo*>(c.buffer);
      for (uint32_t k = 0; text->pArrayFields && k < text->nFields; ++k) {
        TDocVisualExtendedField& field = text->pArrayFields[k];
        shrinkRect(field.FieldRect, factor);
        for (int32_t l = 0; field.StringsResult && l < field.StringsCount; ++l) {
          TStringResultSDK& line = field.StringsResult[l];
          for (uint32_t s = 0; line.StringResult && s < line.SymbolsCount; ++s)
            shrinkRect(line.StringResult[s].SymbolRect, factor);
        }
      }
    } else if (c.result_type == static_cast<uint32_t>(kResultTypeMrzDetector)) {
      auto* record = reinterpret_cast<ResultMRZDetector*>(c.buffer);
      for (float& v : record->boundingQuadrangle) v /= f;
      const int32_t rows = std::clamp(record->MRZRowsNum, 0, TResultMRZDetector::kMaxRows);
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t n = std::clamp(record->MRZRows[r].length, 0, TMRZDetectorRow::kMaxSymbols);
        for (int32_t s = 0; s < n; ++s)
          for (float& v : record->MRZRows[r].symbols[s]) v /= f;
      }
    } else if (c.result_type == 61) {
      auto* position = reinterpret_cast<TDocumentPosition*>(c.buffer);
      position->Width = shrunk(position->Width, factor);
      position->Height = shrunk(position->Height, factor);
      for (POINT* p : {&position->Center, &position->LeftTop, &position->LeftBottom, &position->RightTop,
                       &position->RightBottom})
        shrinkPoint(*p, factor);
    } else if (c.result_type == 7) {
      auto* quality = reinterpret_cast<TDocMRZTestQuality*>(c.buffer);
      const int32_t lines = std::clamp(quality->StrCount, 0, TDocMRZTestQuality::kMaxStrings);
      for (int32_t l = 0; l < lines; ++l) {
        TMRZQualityString& line = quality->Strings[l];
        shrinkRect(line.StringBorders, factor);
        const int32_t n = std::clamp(line.SymbolsCount, 0, TMRZQualityString::kMaxSymbols);
        for (int32_t s = 0; s < n; ++s) shrinkRect(line.SymbolsEstimations[s].SymbolBounds, factor);
      }
    }
  }
}

bool isUnstableRecognition(common::container::RclHolder& output) {
  auto texts = output.findByType(3);
  if (texts.empty() || texts[0]->buffer == nullptr) return false;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(texts[0]->buffer);
  const TDocVisualExtendedField* strings = nullptr;
  for (uint32_t i = 0; i < info->nFields && info->pArrayFields; ++i)
    if (info->pArrayFields[i].FieldType == 51) {
      strings = &info->pArrayFields[i];
      break;
    }
  if (strings == nullptr || strings->StringsResult == nullptr) return false;
  int counter = 0;
  for (int32_t l = 0; l < strings->StringsCount; ++l) {
    const TStringResultSDK& line = strings->StringsResult[l];
    if (line.StringResult == nullptr || line.SymbolsCount < 2) continue;
    std::vector<float> dx, dy;
    for (uint32_t i = 1; i < line.SymbolsCount; ++i) {
      const TRect& a = line.StringResult[i - 1].SymbolRect;
      const TRect& b = line.StringResult[i].SymbolRect;
      dx.push_back((b.left + b.right) / 2.0f - (a.left + a.right) / 2.0f);
      dy.push_back((b.top + b.bottom) / 2.0f - (a.top + a.bottom) / 2.0f);
    }
    const size_t n = line.SymbolsCount / 2;
    const float rx = robustMeanOfSteps(dx, n);
    const float ry = robustMeanOfSteps(dy, n);
    const float tolerance = 0.3f * std::sqrt(rx * rx + ry * ry);
    for (size_t i = 0; i < dx.size(); ++i)
      if (std::fabs(dx[i] - rx) > tolerance || std::fabs(dy[i] - ry) > tolerance) ++counter;
  }
  return counter > 1;
}

}  // namespace mrz_detector

using namespace mrz_detector;
using common::container::RclHolder;

namespace {

struct PassImages {
  cv::Mat infrared, white, grey;
  int32_t resolution = 0;
};

PassImages selectPassImages(RclHolder& input) {
  PassImages images;
  const std::vector<std::vector<uint32_t>> lights = {
      {24, 0x1000000, 8, 16}, {6, 0x800000, 2, 4}, {0x2000000}};
  cv::Mat* targets[] = {&images.infrared, &images.white, &images.grey};
  for (size_t k = 0; k < 3; ++k) {
    auto found = input.findByTypeAndLights(1, lights[k]);
    for (TResultContainer* c : found) {
      if (c->buffer == nullptr) continue;
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
      cv::Mat m = matFromRawImage(*raw);
      if (m.empty()) continue;
      *targets[k] = m;
      // The mean in 64 bits: a header from outside may hold any two values.
      const auto r = static_cast<int32_t>(
          (int64_t{raw->bmi->bmiHeader.biXPelsPerMeter} + raw->bmi->bmiHeader.biYPelsPerMeter) / 2);
      if (r != 0) images.resolution = r;
      break;
    }
  }
  bool device = false;
  for (TResultContainer* c : input.findByType(82)) {
    if (c->buffer == nullptr) continue;
    uint32_t first = 0;
    std::memcpy(&first, c->buffer, sizeof(first));
    device = first != 0 && first != 0xFFFFFFFFu;
    break;
  }
  if (!device) images.resolution = 0;
  return images;
}

struct DetectionPass {
  cv::Mat image;
  std::vector<std::pair<int32_t, float>> pairs;
  int32_t extractionType = 0;
  // The image is held top row first, as the detection reads it.
  bool topFirst = false;
};

DetectionPass makePass(const cv::Mat& image, int32_t type) {
  DetectionPass p{image, {}, type};
  if (type == 1)
    p.pairs = {{-20, 1.0f}, {0, 0.25f}, {-20, 0.25f}};
  else
    p.pairs = {{0, 1.0f}};
  return p;
}

}  // namespace

int MRZDetectorExt::searchCan(int32_t mode, RclHolder& input, const cv::Mat& infrared, const cv::Mat& grey,
                              int32_t resolution, RclHolder& output) {
  auto logger = common::log::get_logger();
  RclHolder local;
  local.addReferencesFromList(&input.list());
  TDocumentPosition whole{};
  if (mode == 7) {
    whole.Width = grey.cols;
    whole.Height = grey.rows;
    whole.Center = POINT{static_cast<int32_t>(grey.cols * 0.5), static_cast<int32_t>(grey.rows * 0.5)};
    whole.Angle = 180.0f;
    whole.LeftTop = POINT{0, 0};
    whole.LeftBottom = POINT{0, grey.rows};
    whole.RightTop = POINT{grey.cols, 0};
    whole.RightBottom = POINT{grey.cols, grey.rows};
    TResultContainer c{};
    c.result_type = 85;
    c.buf_length = sizeof(whole);
    c.buffer = reinterpret_cast<uint8_t*>(&whole);
    local.add(c);
  }
  const TDocumentPosition* bounds = nullptr;
  for (TResultContainer* c : local.findByType(85))
    if (c->buffer != nullptr) {
      bounds = reinterpret_cast<const TDocumentPosition*>(c->buffer);
      break;
    }
  if (bounds == nullptr) {
    logger->log(kTag, common::log::level::Info, "TBoundsResult is empty, CAN detection impossible");
    return kNoDetection;
  }
  const std::vector<cv::Point2f> corners = {
      cv::Point2f(static_cast<float>(bounds->LeftTop.x), static_cast<float>(bounds->LeftTop.y)),
      cv::Point2f(static_cast<float>(bounds->LeftBottom.x), static_cast<float>(bounds->LeftBottom.y)),
      cv::Point2f(static_cast<float>(bounds->RightBottom.x), static_cast<float>(bounds->RightBottom.y)),
      cv::Point2f(static_cast<float>(bounds->RightTop.x), static_cast<float>(bounds->RightTop.y))};
  // A position read from outside may put its corners anywhere in the int32
  // range; the search windows and their crops are measured in image pixels,
  // so a document reaching farther than the image's own size beyond it is
  // no document of this image.
  const cv::Size pageSize(std::max(infrared.cols, grey.cols), std::max(infrared.rows, grey.rows));
  for (const cv::Point2f& c : corners)
    if (c.x < -static_cast<float>(pageSize.width) || c.x > 2.0f * static_cast<float>(pageSize.width) ||
        c.y < -static_cast<float>(pageSize.height) || c.y > 2.0f * static_cast<float>(pageSize.height)) {
      logger->log(kTag, common::log::level::Info, "the document position lies beyond the image");
      return kNoDocumentBounds;
    }
  const cv::RotatedRect rect = cv::minAreaRect(corners);
  if (static_cast<double>(rect.size.width) * rect.size.height < 2.220446e-16) return kNoDocumentBounds;
  cv::Point2f p[4];
  rect.points(p);
  logger->log(kTag, common::log::level::Info, "document bound rect = {} {} {} {} {} {} {} {}", p[0].x, p[0].y, p[1].x,
              p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
  MrzAreaDetector detector(settings_.params, core_.hasTrees() ? &core_ : nullptr);
  std::string digits;
  if (!infrared.empty()) detectCanInDocument(detector, infrared, static_cast<float>(resolution), rect, digits);
  if (digits.empty() && !grey.empty())
    detectCanInDocument(detector, grey, static_cast<float>(resolution), rect, digits);
  if (digits.empty()) return kNoDetection;
  return fillCANRecognitionOutput(digits, output);
}

MRZDetectorExt::MRZDetectorExt()
    : IProcessFunction({205, 206, 2400, 2401, 2402, 2403, 2404, 2405, 2406, 2407, 2408, 2409, 2410, 2411, 2412,
                        12205, 12209}),
      output_(std::make_unique<RclHolder>()) {
  core_.aggregator.confirmationCount = 2;
  // Callable with data read from a JSON text: the detection and ready-MRZ
  // commands read page images (1), text results (3), the device type (82)
  // as the reader builds them and the text as JSON parameters, and answer
  // a list of their own; 12205 and 12209 only clear the frame history.
  // 2400, the start under the module's own code, is refused: without a
  // classifier it loads one from archives among the list's byte arrays.
  DeclareCallable({2401, 2402, 2403, 2404, 2405, 2406, 2407, 2408, 2409, 2410, 2411, 2412, 12205, 12209});
  // The detection commands answer with the detector's codes: 8 for an MRZ
  // read confidently, 9 for one read with a low score (the processing
  // road reads both); each is the work done only with the read in the
  // output (the old interface answers 8 for an empty read too, a low score
  // may leave nothing). An aggregating run (2402, 2406, 2411) answers 12
  // while its frames have not confirmed the text yet: the frame is taken,
  // the series goes on. The card access number (2404, 2409) is read only
  // with 8. The ready-MRZ commands (2407, 2408, 2412) answer 0.
  DeclareSuccessWithOutput({2401, 2402, 2403, 2405, 2406, 2410, 2411},
                           {kRecognizedConfidently, kRecognizedUnconfidently});
  DeclareGoingOn({2402, 2406, 2411}, {kNotConfirmed});
  DeclareSuccessWithOutput({2404, 2409}, {kRecognizedConfidently});
}

MRZDetectorExt::~MRZDetectorExt() = default;

int MRZDetectorExt::process(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** /*outputText*/) {
  output_->clear();
  int result = 1;
  try {
    result = dispatch(command, input, json ? std::string(json) : std::string());
  } catch (const std::invalid_argument& e) {
    // A ready MRZ of an unknown size: answered here so the caller still gets
    // the (empty) output list.
    common::log::get_logger()->log(kTag, common::log::level::Error, "{}", e.what());
    output_->clear();
    result = 2;
  }
  if (output != nullptr) *output = &output_->list();
  return result;
}

int MRZDetectorExt::dispatch(int command, const TResultContainerList* input, const std::string& json) {
  RclHolder in;
  if (input != nullptr) in.addReferencesFromList(input);
  auto run = [&](int32_t flags, int32_t mode) {
    configureDetector(settings_, flags);
    return runDetection(mode, in, json, *output_);
  };
  switch (command) {
    case 205:
    case 2400: {
      auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
      mrz_error_corrector::MrzCorrectorInfo::init(*info, "");
      auto formats = info->formats();
      if (!formats || formats->descriptions.empty()) {
        std::string reason = mrz_error_corrector::archiveProblem();
        if (reason.empty()) reason = "the MRZ format descriptions did not load; run scripts/install.sh";
        common::log::report_start_failure(kModuleName, reason);
        return 2;
      }
      kept_.clear();
      if (core_.readClassifier(input) == 0) return 0;
      const std::string where = FilesystemUtils::GetPath(kClassifierFileName, true);
      common::log::report_start_failure(
          kModuleName, where.empty() ? std::string("the data file \"") + kClassifierFileName +
                                           "\" is not in the installation folder nor beside the library; "
                                           "run scripts/install.sh"
                                     : std::string("the data file \"") + kClassifierFileName + "\" (" + where +
                                           ") cannot be read as the MRZ symbol classifier; run scripts/install.sh");
      return 2;
    }
    case 206:
      kept_.clear();
      correctorParams_.clear();
      core_.clear();
      core_.aggregator.clear();
      mrz_error_corrector::MrzCorrectorInfo::instance(true);
      return 0;
    case 2401:
    case 2403:
      return run(6, 1);
    case 2402:
      return run(12, 1);
    case 2406:
      return run(36, 1);
    case 2404:
      return run(6, 2);
    case 2409:
      return run(6, 7);
    case 2405:
      return run(6, 3);
    case 2407:
      if (input == nullptr && json.empty()) return 2;
      return run(2, 5) == kRecognizedConfidently ? 0 : 2;
    case 2408:
      if (input == nullptr) return 2;
      return run(2, 6) == kRecognizedConfidently ? 0 : 2;
    case 2412:
      if (input == nullptr) return 2;
      return run(2, 8) == kRecognizedConfidently ? 0 : 2;
    case 2410:
      return oldInterface(16, input);
    case 2411:
      return oldInterface(8, input);
    case 12205:
    case 12209:
      core_.aggregator.clear();
      return 0;
    default:
      return 1;
  }
}

int MRZDetectorExt::oldInterface(int32_t flags, const TResultContainerList* input) {
  common::log::get_logger()->log(kTag, common::log::level::Info, "Singleton::process old interface called");
  DetectorSettings local;
  configureDetector(local, flags);
  local.reportFunc = nullptr;
  local.toContainers = 1;
  cv::Mat image;
  RclHolder in;
  if (input != nullptr) in.addReferencesFromList(input);
  auto raws = in.findByType(1);
  if (!raws.empty() && raws[0]->buffer != nullptr)
    image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(raws[0]->buffer));
  RclHolder temporary;
  std::vector<std::vector<uint8_t>> lines;
  const int status = detectAndRecognize(core_, local, image, 0.0f, lines, temporary);
  for (uint32_t type : {3u, 87u})
    for (TResultContainer* c : temporary.findByType(type)) {
      TResultContainer copy{};
      copyResultContainer(c, c->page_idx, &copy);
      output_->addOwned(copy);
    }
  return status;
}

int MRZDetectorExt::runDetection(int32_t mode, RclHolder& input, const std::string& json, RclHolder& output) {
  auto logger = common::log::get_logger();
  logger->log(kTag, common::log::level::Info, "Process start with command = {}", mode);
  if (input.list().Count == 0 && json.empty()) return kNothingToDo;

  Json::Value root;
  auto params51 = input.findByType(51);
  if (!params51.empty() && params51[0]->buffer != nullptr)
    root = *reinterpret_cast<const Json::Value*>(params51[0]->buffer);
  else
    root = parseJson(json);
  Json::StreamWriterBuilder writer;
  const std::string keyParams = root.isNull() ? std::string() : Json::writeString(writer, root);
  if (!root.isNull()) {
    const Json::Value& pp =
        root.isObject() && root.isMember("processParam") ? std::as_const(root)["processParam"] : root;
    mrz_error_corrector::MrzCorrectorInfo::instance()->setProcessParams(ProcessParams::fromJson(pp));
    correctorParams_ = keyParams;
  }
  const Json::Value& pp = root.isObject() ? std::as_const(root)["processParam"] : Json::Value::nullSingleton();
  const int32_t detectMode = pp.isObject() && pp["mrzDetectMode"].isInt() ? pp["mrzDetectMode"].asInt() : 0;
  const bool byOcr = pp.isObject() && pp["mrzByOcr"].isBool() && pp["mrzByOcr"].asBool();

  if (mode == 5 || mode == 6) return processReadyMRZ(input, json, mode == 5, output);
  if (mode == 8) return validateReadyMrzFields(input, output);
  if (core_.state != Singleton::Ready) return kNoClassifier;

  const std::vector<int32_t> filter = readMrzFormatsFilter(keyParams);
  settings_.formats.clear();
  for (int32_t id : filter)
    if (mode != 3 || id == 0 || id == 3 || id == 5) settings_.formats.push_back(makeMrzFormat(id));
  if (mode == 3 && filter.empty()) settings_.formats = {makeMrzFormat(3), makeMrzFormat(0)};

  PassImages images = selectPassImages(input);
  if (!images.white.empty() && images.white.channels() == 1) {
    if (images.grey.empty()) images.grey = images.white;
    images.white = cv::Mat();
  }
  // A single pass of the grey image, with the detection reading its rows
  // top first, reads the grey image with its rows flipped: that image is made
  // here, with the grey image's fingerprint in the same pass (for a colour
  // page straight from the colour image, the grey image as the host's rows
  // lie not being made at all). The passes, the fingerprint and the enlarged
  // readings below read the same pixels as from the grey image.
  cv::Mat greyTopFirst;
  uint64_t greyFingerprint = 0;
  const bool onePassTopFirst = images.infrared.empty() && mode != 2 && mode != 7 && detectMode == 0 && !byOcr &&
                               settings_.params && settings_.params->flipInput;
  if (onePassTopFirst && !images.white.empty() && images.grey.empty() && images.white.type() == CV_8UC3) {
    greyTopFirst = greyWithRowsFlipped(images.white, core_.flipStore, &greyFingerprint);
  } else {
    if (!images.white.empty() && images.grey.empty()) cv::cvtColor(images.white, images.grey, cv::COLOR_BGR2GRAY);
    if (onePassTopFirst && !images.grey.empty())
      greyTopFirst = flipRows(images.grey, core_.flipStore, &greyFingerprint);
  }
  if (images.infrared.empty() && images.white.empty() && images.grey.empty() && greyTopFirst.empty())
    return kNoGoodImage;
  if (mode == 2 || mode == 7) return searchCan(mode, input, images.infrared, images.grey, images.resolution, output);

  // What the passes below read: the grey image (the white one split into
  // planes only with a detection mode), the infrared one, the resolution and
  // the parameters (which with the run mode select the formats).
  std::vector<uint64_t> key{static_cast<uint64_t>(mode), static_cast<uint64_t>(settings_.flags),
                            static_cast<uint64_t>(detectMode), byOcr ? 1u : 0u,
                            static_cast<uint64_t>(images.resolution),
                            greyTopFirst.empty() ? imageFingerprint(images.grey) : greyFingerprint,
                            imageFingerprint(images.infrared), detectMode != 0 ? imageFingerprint(images.white) : 0};
  // An aggregating run depends on the frames before it: never given again.
  const bool keepable = !settings_.aggregate;
  if (!keepable) kept_.clear();
  // A request without parameters runs under those the corrector was last
  // given: they are part of what the run looked at.
  auto given = std::find_if(kept_.begin(), kept_.end(), [&](const KeptDetection& k) {
    return k.key == key && k.params == keyParams && k.correctorParams == correctorParams_;
  });
  if (keepable && given != kept_.end()) {
    logger->log(kTag, common::log::level::Info, "the same images as a recent detection: its answer is given again");
    output.addCopiesFromList(&given->output->list());
    // The latest used first: the one kept longest unused goes first.
    std::rotate(kept_.begin(), given, std::next(given));
    return kept_.front().status;
  }
  ++detectionsRun_;

  std::vector<DetectionPass> passes;
  if (!greyTopFirst.empty()) {
    passes.push_back(makePass(greyTopFirst, 0));
    passes.back().topFirst = true;
  } else if ((settings_.flags & 0x12) && !images.white.empty() && images.white.channels() > 2) {
    passes.push_back(makePass(images.grey, 0));
    if (detectMode != 0) {
      std::vector<cv::Mat> planes;
      cv::split(images.white, planes);
      passes.push_back(makePass(planes[2], 0));
      passes.push_back(makePass(planes[0], 0));
      passes.push_back(makePass(images.grey, detectMode));
    }
  }
  if (passes.empty() && !images.grey.empty()) {
    passes.push_back(makePass(images.grey, 0));
    if (detectMode != 0) passes.push_back(makePass(images.grey, detectMode));
  }
  if (!images.infrared.empty()) passes.insert(passes.begin(), makePass(images.infrared, 0));

  settings_.correct = true;
  settings_.areaPitch = 0.0f;
  // Reads the passes in turn until one gives lines; the image read is
  // returned (null when none gave any). With `record` the areas each pass
  // and extraction setting detected are kept there too (a copy, one after
  // the other in the order read); with `replay` a pass and setting whose
  // areas were kept there, detected alike, is read from them rather than
  // detected again.
  auto readPasses = [&](const std::vector<DetectionPass>& list, std::vector<std::vector<uint8_t>>& lines,
                        RclHolder& into, int& status, std::vector<DetectedAreas>* record = nullptr,
                        std::vector<DetectedAreas>* replay = nullptr) -> const cv::Mat* {
    status = kNoDetection;
    size_t read = 0;
    for (const DetectionPass& pass : list) {
      for (const auto& [offset, factor] : pass.pairs) {
        settings_.params->extractionOffset = offset;
        settings_.params->maxAreaFactor = factor;
        settings_.params->extractionType = pass.extractionType;
        const size_t at = read++;
        if (core_.readClassifier(nullptr) != 0) {
          status = kNoClassifier;
        } else {
          DetectedAreas areas;
          if (replay && at < replay->size() && detectsAlike((*replay)[at].given, *settings_.params)) {
            areas = std::move((*replay)[at]);
          } else {
            // Kept areas read the bytes of a store of their own.
            cv::Mat own;
            detectAreas(core_, settings_, pass.image, static_cast<float>(images.resolution), pass.topFirst,
                        record ? own : core_.flipStore, areas);
            if (record) record->push_back(copyOfDetectedAreas(areas));
          }
          status = recognizeAreas(core_, settings_, areas, lines, into);
        }
        if (!lines.empty() && isUnstableRecognition(into)) {
          into.clear();
          status = kNoDetection;
          lines.clear();
          continue;
        }
        if (!lines.empty()) return &pass.image;
      }
    }
    return nullptr;
  };
  auto readByOcr = [&](const cv::Mat* found, RclHolder& into, int& status) {
    if (!found || !byOcr) return;
    for (TResultContainer* c : into.findByType(3)) {
      if (c->buffer == nullptr) continue;
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
      for (uint32_t i = 0; i < info->nFields; ++i)
        if (info->pArrayFields[i].FieldType == 51) {
          if (info->pArrayFields[i].Validity > 1) status = recognizeByOcr(*found, into);
          break;
        }
      break;
    }
  };
  const cv::Mat& first = passes.empty() ? images.grey : passes.front().image;
  const int enlargement = images.resolution == 0 ? smallImageEnlargement(first.cols, first.rows) : 1;
  // The fixed-pitch readings of the passes (of a small image, of the
  // enlarged passes only, where its zones are found whole): the first that
  // verifies is kept aside, in the image's own pixels, for when no reading
  // of the forests verifies, or none verifies but by a guess of the
  // corrector. One that verifies only by a guess gives way to a later one
  // that verifies as read, and is itself never reported
  // (takesFixedPitchReading).
  RclHolder pitchRead;
  bool pitchReadFound = false;
  bool pitchReadCorrected = false;
  RclHolder pitchSink;
  settings_.pitchReads = settings_.aggregate || enlargement > 1 ? nullptr : &pitchSink;
  struct SinkScope {
    DetectorSettings& settings;
    ~SinkScope() { settings.pitchReads = nullptr; }
  } sinkScope{settings_};
  auto keepPitchRead = [&](int scale) {
    if ((!pitchReadFound || pitchReadCorrected) && pitchSink.list().Count > 0 && reportedCheckDigits(pitchSink).all) {
      const bool corrected = correctedToVerify(pitchSink, settings_.pitchReadLines);
      if (!pitchReadFound || !corrected) {
        if (scale > 1) shrinkReportedGeometry(pitchSink, scale);
        pitchRead.clear();
        pitchRead.addCopiesFromList(&pitchSink.list());
        pitchReadFound = true;
        pitchReadCorrected = corrected;
      }
    }
    pitchSink.clear();
    settings_.pitchReadLines.clear();
    settings_.pitchReads = (pitchReadFound && !pitchReadCorrected) || settings_.aggregate ? nullptr : &pitchSink;
  };
  // Of a small image read more than once: each reading's lines as read,
  // and the one kept (its image, area and read, the factor it was enlarged
  // by), for fieldsReadElsewhere.
  struct Reading {
    ReportedReading reported;
    std::vector<std::vector<uint8_t>> lines;
    int factor = 1;
  };
  std::vector<std::vector<std::vector<uint8_t>>> readingLines;
  Reading keptReading;
  bool keptReadingFound = false;
  ReportedReading lastReading;
  const bool keepReadings = enlargement > 1 && !settings_.aggregate && !byOcr;
  struct ReadingScope {
    DetectorSettings& settings;
    ~ReadingScope() { settings.lastReading = nullptr; }
  } readingScope{settings_};
  settings_.lastReading = keepReadings ? &lastReading : nullptr;
  int status = kNoDetection;
  std::vector<std::vector<uint8_t>> lines;
  const cv::Mat* found = readPasses(passes, lines, output, status);
  keepPitchRead(1);
  // The reading kept, its image copied (the flow's store holds the next
  // reading's).
  auto keepReading = [&](const std::vector<std::vector<uint8_t>>& read, int factor) {
    keptReading = Reading{ReportedReading{lastReading.working.clone(), std::move(lastReading.candidate),
                                          std::move(lastReading.result), std::move(lastReading.detected)},
                          read, factor};
    keptReadingFound = true;
  };
  if (keepReadings && found) {
    readingLines.push_back(lines);
    keepReading(lines, 1);
  }
  readByOcr(found, output, status);

  // A small image is read again enlarged and sharpened, and when that finds
  // an MRZ whose check digits do not all verify (or verify only by a guess
  // of the corrector) and leaves no settled reading, enlarged without
  // sharpening as well. A photograph-sized image is read enlarged without sharpening when
  // its first reading gave nothing settled: sharpening would give a noisy
  // image of that size many more blobs to weigh. A reading replaces the one
  // kept as keepsEnlargedReading decides and is brought back to the image's
  // own pixels. Images of a known resolution and aggregated frames are read
  // as given.
  CheckDigitTally kept = found ? reportedCheckDigits(output) : CheckDigitTally{};
  bool keptFound = found != nullptr;
  // A reading whose check digits verify only after the corrector guessed
  // characters of it (correctedToVerify) is no settled reading: the blur or
  // the glare that made the classifier miss one character may have made it
  // miss another that the guess covers up, and the check digits of a guess
  // verify by chance more often than those of a reading that verifies as
  // read. A settled reading verifies every check digit without a guess, and
  // none of them by a filler read over a field of characters
  // (fillerCheckDigitOverCharacters): the corrector lets such a filler
  // verify, but it is what the blur or a glare left of the digit.
  bool keptCorrected = found && kept.all && correctedToVerify(output, lines);
  auto settled = [&] { return kept.all && !keptCorrected && !kept.fillerCheckDigit; };
  // Reads the passes enlarged `factor` times; true when that found an MRZ
  // whose check digits do not all verify, or verify only by a guess. With
  // `smallForest` the zones of small characters are read by the
  // small-character forest.
  //
  // The detection does not depend on the forest that reads: the areas the
  // main forest's reading detected on the passes enlarged and sharpened as
  // the small-character forest's reading will read them are kept, with the
  // enlarged passes, and that reading reads them again without enlarging
  // and detecting afresh.
  const bool small = std::max(first.cols, first.rows) <= kSmallImageSide;
  const double smallForestSharpening = small ? kEnlargedSharpening : 0.0;
  struct EnlargedDetections {
    int factor = 0;
    double sharpening = 0.0;
    std::vector<DetectionPass> passes;
    std::vector<DetectedAreas> areas;
  };
  std::optional<EnlargedDetections> enlargedKept;
  auto readEnlarged = [&](int factor, double sharpening, bool smallForest) {
    const EnlargedReading enlargedReading(core_, smallForest ? factor : 1);
    std::optional<EnlargedDetections> taken;
    if (enlargedKept && enlargedKept->factor == factor && enlargedKept->sharpening == sharpening) {
      taken = std::move(enlargedKept);
      enlargedKept.reset();
    }
    const bool keep = !taken && !smallForest && factor == enlargement && sharpening == smallForestSharpening &&
                      core_.mayHaveSmallForest();
    std::vector<DetectionPass> enlarged;
    if (taken) {
      enlarged = std::move(taken->passes);
    } else {
      for (const DetectionPass& pass : passes) {
        DetectionPass big = pass;
        big.image = enlargedForReading(pass.topFirst ? flipRows(pass.image) : pass.image, factor, sharpening);
        big.topFirst = false;
        enlarged.push_back(std::move(big));
      }
    }
    std::vector<DetectedAreas> detected;
    RclHolder second;
    int secondStatus = kNoDetection;
    std::vector<std::vector<uint8_t>> secondLines;
    const cv::Mat* secondFound = nullptr;
    {
      struct EnlargementScope {
        DetectorSettings& settings;
        ~EnlargementScope() { settings.pitchEnlargement = 1; }
      } enlargementScope{settings_};
      settings_.pitchEnlargement = factor;
      secondFound = readPasses(enlarged, secondLines, second, secondStatus, keep ? &detected : nullptr,
                               taken ? &taken->areas : nullptr);
    }
    keepPitchRead(factor);
    readByOcr(secondFound, second, secondStatus);
    if (keep) enlargedKept = EnlargedDetections{factor, sharpening, std::move(enlarged), std::move(detected)};
    if (!secondFound) return false;
    if (keepReadings) readingLines.push_back(secondLines);
    const CheckDigitTally tally = reportedCheckDigits(second);
    const bool secondCorrected = tally.all && correctedToVerify(second, secondLines);
    const bool asSure = keptFound && tally.all && kept.all && tally.verified == kept.verified;
    if (keepsEnlargedReading(keptFound, kept, tally, asSure && moreCertainWhereTheyDiffer(output, second))) {
      logger->log(kTag, common::log::level::Info, "read enlarged {} times{}{}", factor,
                  sharpening > 0 ? " and sharpened" : "", smallForest ? " by the small-character forest" : "");
      shrinkReportedGeometry(second, factor);
      output.clear();
      output.addCopiesFromList(&second.list());
      status = secondStatus;
      kept = tally;
      keptFound = true;
      keptCorrected = secondCorrected;
      if (keepReadings) keepReading(secondLines, factor);
    } else if (keptCorrected && tally.all && !secondCorrected && sameReportedText(output, second)) {
      // The kept reading's guess is what this reading read as it is.
      keptCorrected = false;
    }
    return !tally.all || secondCorrected;
  };
  // When no reading so far is settled, the image is read enlarged once more
  // with its zones of small characters read by the small-character forest
  // (sharpened as the first enlarged reading was), so that a page the main
  // forest reads in full reads exactly as it did.
  if (enlargement > 1 && (small || !settled()) && !settings_.aggregate && !passes.empty()) {
    const bool plain = small ? readEnlarged(enlargement, kEnlargedSharpening, false) && !settled() : true;
    if (plain) readEnlarged(enlargement, 0.0, false);
    if (!settled() && core_.readSmallClassifier(nullptr))
      readEnlarged(enlargement, small ? kEnlargedSharpening : 0.0, true);
    // An MRZ found at a character pitch the enlarged image still reads from
    // too few pixels, and left without a settled reading (nor a fixed-pitch
    // one kept aside that verifies as read), is read once more enlarged as
    // far as its pitch asks (enlargementForPitch): once, sharpened as a small
    // image's first enlarged reading is and by the small-character forest
    // when there is one, its areas read at their fixed pitch as well.
    const int reach = enlargementForPitch(settings_.areaPitch);
    const bool pitchSettled = pitchReadFound && !pitchReadCorrected;
    if (!settled() && !pitchSettled && reach > enlargement)
      readEnlarged(reach, small ? kEnlargedSharpening : 0.0, core_.readSmallClassifier(nullptr));
  }
  // The reading kept, reported again as `result` now reads it: taken when
  // every check digit then verifies without a guess.
  auto reportKeptAgain = [&](const RecognitionResult& result, const char* why) {
    RclHolder again;
    reportRecognition(settings_, keptReading.reported.working, keptReading.reported.candidate, result, again);
    if (keptReading.factor > 1) shrinkReportedGeometry(again, keptReading.factor);
    std::vector<std::vector<uint8_t>> againLines;
    result.lineTexts(againLines);
    const CheckDigitTally tally = reportedCheckDigits(again);
    if (!tally.all || tally.fillerCheckDigit || correctedToVerify(again, againLines)) return false;
    logger->log(kTag, common::log::level::Info, why);
    output.clear();
    output.addCopiesFromList(&again.list());
    kept = tally;
    keptCorrected = false;
    return true;
  };
  auto reportedLines = [&] {
    std::vector<std::string> lines;
    if (const TDocVisualExtendedField* strings = reportedStrings(output); strings && strings->Buf_Text)
      lines = mrz_error_corrector::splitAt(strings->Buf_Text, '^');
    return lines;
  };
  // A reading kept that verifies only by a guess of the corrector, with no
  // fixed-pitch reading to give way to, is reported again with the fields
  // it guessed as other readings read them (fieldsReadElsewhere), when
  // every check digit then verifies without a guess.
  if (keptReadingFound && kept.all && keptCorrected && !kept.fillerCheckDigit &&
      !takesFixedPitchReading(kept, keptCorrected, pitchReadFound, pitchReadCorrected)) {
    auto textOf = [](const std::vector<std::vector<uint8_t>>& l) {
      std::vector<std::string> out;
      for (const auto& line : l) {
        std::string t;
        for (uint8_t c : line) t += c ? static_cast<char>(c) : '<';
        out.push_back(std::move(t));
      }
      return out;
    };
    const std::vector<std::string> read = textOf(keptReading.lines);
    std::vector<std::vector<std::string>> others;
    for (const auto& l : readingLines)
      if (l != keptReading.lines) others.push_back(textOf(l));
    const std::vector<std::string> taken = fieldsReadElsewhere(reportedLines(), read, others);
    RecognitionResult& result = keptReading.reported.result;
    bool fits = !taken.empty() && result.lines.size() == taken.size();
    for (size_t l = 0; fits && l < taken.size(); ++l) fits = result.lines[l].size() == taken[l].size();
    if (fits) {
      for (size_t l = 0; l < taken.size(); ++l)
        for (size_t k = 0; k < taken[l].size(); ++k) {
          if (taken[l][k] == read[l][k]) continue;
          auto& cands = result.lines[l][k].candidates;
          auto at = std::find_if(cands.begin(), cands.end(),
                                 [&](const RecognitionCandidate& c) { return c.code == taken[l][k]; });
          if (cands.empty()) cands.push_back({taken[l][k], 0.0f});
          else if (at != cands.end()) std::swap(cands.front().code, at->code);
          else {
            cands.back().code = cands.front().code;
            cands.front().code = taken[l][k];
          }
        }
      reportKeptAgain(result, "fields the corrector guessed taken as other readings read them");
    }
  }
  // No check digit covers a name, and confusions can cancel under the
  // weights: the characters of a settled reading kept (of an image read
  // enlarged) that the line network and the fixed pitch both read otherwise,
  // on the area as detected, are taken as they read them
  // (takeCharactersReadAlike) when every check digit still verifies.
  if (keptReadingFound && settled() && !takesFixedPitchReading(kept, keptCorrected, pitchReadFound, pitchReadCorrected)) {
    if (const MrzLineNet* net = core_.readLineNet(nullptr); net && !keptReading.reported.detected.image.empty()) {
      MrzCandidate byNetArea = keptReading.reported.detected, atPitchArea = keptReading.reported.detected;
      RecognitionResult byNet, atPitch;
      RecognitionResult taken = keptReading.reported.result, byNetAlone = taken;
      const std::vector<std::string> lines = reportedLines();
      // The fixed pitch, the dearer read, only once the network gives a
      // character to take.
      if (readAreaByLineNet(*net, byNetArea, byNet) && takeCharactersReadAlike(byNet, byNet, lines, byNetAlone) &&
          readCandidateAtFixedPitch(atPitchArea, atPitch) && takeCharactersReadAlike(byNet, atPitch, lines, taken))
        reportKeptAgain(taken, "characters taken as the line network and the fixed pitch read them");
    }
  }
  // When no reading verifies every check digit, or none but by a guess, a
  // fixed-pitch reading kept aside is reported as takesFixedPitchReading
  // decides (brought back to the image's own pixels when read enlarged).
  if (takesFixedPitchReading(kept, keptCorrected, pitchReadFound, pitchReadCorrected)) {
    logger->log(kTag, common::log::level::Info, "read at the fixed pitch of its layout");
    output.clear();
    output.addCopiesFromList(&pitchRead.list());
    status = kRecognizedConfidently;
  }
  logger->log(kTag, common::log::level::Info, "Process end");
  if (!keepable) return status;
  try {
    auto answer = std::make_unique<RclHolder>();
    answer->addCopiesFromList(&output.list());
    if (answer->list().Count == output.list().Count) {
      if (kept_.size() >= kKeptDetections) kept_.pop_back();
      kept_.insert(kept_.begin(), KeptDetection{std::move(key), keyParams, correctorParams_, status, std::move(answer)});
    }
  } catch (const std::exception& e) {
    // An answer that cannot be copied is simply not kept.
    logger->log(kTag, common::log::level::Warning, "detection answer not kept: {}", e.what());
  }
  return status;
}
