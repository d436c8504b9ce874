#include "imseg/FacadeDNNOCR.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "imseg/ConfidenceVouter.h"
#include "imseg/Correctors.h"
#include "imseg/CtcStage.h"
#include "imseg/ImgNormalizer.h"
#include "imseg/LineContainers.h"
#include "imseg/MaskAligner.h"
#include "imseg/NetLoader.h"
#include "imseg/PostCorrectors.h"
#include "modularity/ModuleOrchestrator.h"

namespace imseg {
namespace {

namespace lg = common::log;

bool personalDataRemoved() { return lg::get_logger()->depersonalize.load(); }

std::string utf8Of(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int32_t decimalOption(const FieldProperties& options, int32_t key) {
  if (!options.has(key)) return 0;
  try {
    return std::stoi(options.text(key));
  } catch (const std::exception&) {
    return 0;
  }
}

float minimumSymbolProbability(const TextLinesData& data) {
  if (data.lineSymbols.empty()) return 0.0f;
  float minimum = 100.0f;
  for (const auto& line : data.lineSymbols)
    for (const SymbolCandidates& symbol : line)
      if (!symbol.empty()) minimum = std::min(minimum, symbol.front().probability);
  return minimum;
}

bool withoutPosition(const CTCHypoth& s) { return s.symbol == kNullSymbol || s.label == UINT64_MAX; }

}  // namespace

std::vector<int64_t> buildAllowedSymbols(const FieldRecognitionSetup& maskInfo) {
  std::vector<int64_t> out(maskInfo.allowedSymbols.begin(), maskInfo.allowedSymbols.end());
  if (!maskInfo.maskText.empty() && maskInfo.maskText.find('W') != std::string::npos)
    out.insert(out.begin(), {0x2116, 0x4E});
  return out;
}

int32_t FacadeDNNOCR::getTopPriorityLcid(const FieldRecognitionSetup& maskInfo) const {
  const FieldProperties& options = maskInfo.properties;
  if (options.has(maskoption::kBankCardNumber)) return 10000;
  if (options.has(maskoption::kBankCardDate)) return 10001;
  if (options.has(maskoption::kBankCardName)) return 10002;
  if (options.has(maskoption::kBankCard)) return 10003;
  const std::set<int64_t>& set = maskInfo.lcidSet;
  if (set.empty() || (set.size() == 1 && *set.begin() == 0)) return 0;
  for (int32_t lcid : lcidPriority)
    if (set.count(lcid) != 0) return lcid;
  return static_cast<int32_t>(*set.begin());
}

void FacadeDNNOCR::ensureLoaded(uint32_t key) {
  if (recognizers.count(key) != 0) return;
  Json::Value request(Json::objectValue);
  request["lcidList"] = std::to_string(key);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, request);
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  if (orchestrator.IsCommandAvailable(317)) {
    orchestrator.Call(317, nullptr, text.c_str(), nullptr, nullptr);
  } else if (loader != nullptr) {
    loader->load({static_cast<int32_t>(key)}, true);
  }
}

void FacadeDNNOCR::recognize(TextLinesData& data, const std::vector<int32_t>& fieldLanguage,
                             const FieldRecognitionSetup& maskInfo, std::string& debugText, const DumpContext& context,
                             Field& field) {
  lg::function_scope scope("imseg::FacadeDNNOCR::recognize", lg::level::Info);
  lg::function_scope_guard guard(scope);
  const auto key = static_cast<uint32_t>(getTopPriorityLcid(maskInfo));
  ensureLoaded(key);
  std::vector<int64_t> symbols = buildAllowedSymbols(maskInfo);
  RichTextLines lines(data, std::vector<int64_t>(symbols), context, key);
  if (field.description != nullptr)
    scope.log("field_type = {}, lcid = {}", field.description->wFieldType, field.description->wLCID);
  recognizeInternal(lines, fieldLanguage, maskInfo, debugText, field, key, true);

  const FieldProperties& options = maskInfo.properties;
  if (options.has(maskoption::kSplitDnn) && maskInfo.lcidSet.size() == 2 && lines.lineSequences.size() == 1 &&
      !options.text(maskoption::kSplitDnn).empty()) {
    const std::vector<int64_t> lcids(maskInfo.lcidSet.begin(), maskInfo.lcidSet.end());
    CTCSequence merged = recognizeSplitPart(lines.lineSequences[0], options.text(maskoption::kSplitDnn), key, lcids,
                                            fieldLanguage, maskInfo, debugText, context, symbols, data, field);
    if (!merged.empty()) lines.lineSequences = {std::move(merged)};
  }
  buildOutputLines(lines, data);
  // Recognised texts are personal data: debug level only, and never while
  // the logger removes personal data.
  if (!personalDataRemoved()) scope.log(lg::level::Debug, "recognition result = '{}'", utf8Of(fieldText(data)));
  scope.log("min symbol prob = {}", minimumSymbolProbability(data));
}

void FacadeDNNOCR::recognizeInternal(RichTextLines& lines, const std::vector<int32_t>& fieldLanguage,
                                     const FieldRecognitionSetup& maskInfo, std::string& debugText, Field& field,
                                     uint32_t key, bool useMaskAligner) {
  lg::function_scope scope("imseg::FacadeDNNOCR::recognizeInternal", lg::level::Info);
  lg::function_scope_guard guard(scope);
  if (field.description != nullptr && field.description->m_ProcParams.Positive > 1) lines.polarityOpen = true;
  auto found = recognizers.find(key);
  if (found == recognizers.end() || !found->second) return;
  Ensemble& ensemble = *found->second;
  for (const auto& recogniser : ensemble.m_recognizers)
    if (auto ctc = std::dynamic_pointer_cast<CTCDNN>(recogniser)) ctc->lineMasks = maskInfo.lineMasks;
  if (lines.lineRects.empty() || ensemble.m_recognizers.empty()) return;
  auto first = std::dynamic_pointer_cast<CTCDNN>(ensemble.m_recognizers.front());
  const int32_t rotation = decimalOption(maskInfo.properties, maskoption::kRotateText);
  const int32_t language =
      key == 1066 && !fieldLanguage.empty() ? fieldLanguage.front() : static_cast<int32_t>(key);
  const std::pair<int32_t, int32_t> size = first ? std::make_pair(first->inputWidth, first->inputHeight)
                                                 : std::make_pair(0, 32);
  const std::pair<int32_t, int32_t> version = first ? first->networkVersion() : std::make_pair(0, 0);
  auto normaliser = std::make_shared<ImgNormalizer>(size, language, version, rotation);
  std::shared_ptr<IPostCorrector> postCorrector = createPostCorrector(maskInfo.properties);
  Corrector corrector(static_cast<int32_t>(key), maskInfo.lineMasks, maskInfo.properties);
  // The vouter keeps nothing of its own: neither the key nor the debug text
  // changes how it votes the variants.
  SeqConfidenceVouter vouter;
  lines.dumpInputs(maskInfo.maskText, debugText);

  scope.log(lg::level::Debug, "ImgNormalizer begin");
  normaliser->visit(lines);
  scope.log(lg::level::Debug, "ImgNormalizer end");
  scope.log(lg::level::Debug, "Recognition begin");
  ensemble.visit(lines);
  scope.log(lg::level::Debug, "Recognition end");
  scope.log(lg::level::Debug, "Corrector begin");
  corrector.visit(lines);
  scope.log(lg::level::Debug, "Corrector end");
  scope.log(lg::level::Debug, "Vouter begin");
  vouter.visit(lines);
  scope.log(lg::level::Debug, "Vouter end");
  if (useMaskAligner) {
    scope.log(lg::level::Debug, "Mask aligner begin");
    if (maskInfo.stringsOnly) {
      Seq2MaskAlignerLineBreaksDoesNotMatter aligner(maskInfo);
      aligner.visit(lines);
    } else {
      Seq2MaskAligner aligner(maskInfo);
      aligner.visit(lines);
    }
    scope.log(lg::level::Debug, "Mask aligner end");
  } else {
    for (size_t i = 0; i < lines.lineSequences.size() && i < lines.lineContexts.size(); ++i)
      lines.lineContexts[i].writeOutputs(lines.lineSequences[i]);
  }
  scope.log(lg::level::Debug, "Postcorrector begin");
  postCorrector->visit(lines);
  scope.log(lg::level::Debug, "Postcorrector end");
  calculateOriginalCoordinates(lines);
}

void FacadeDNNOCR::calculateOriginalCoordinates(RichTextLines& lines) const {
  lg::function_scope scope("imseg::FacadeDNNOCR::calculateOriginalCoordinates", lg::level::Debug);
  lg::function_scope_guard guard(scope);
  for (size_t i = 0; i < lines.lineSequences.size(); ++i) {
    scope.log("process line {}", i);
    CTCSequence& line = lines.lineSequences[i];
    if (line.empty() || i >= lines.lineRects.size() || i >= lines.normalizedImages.size()) continue;
    const cv::Rect& r = lines.lineRects[i];
    const cv::Mat& image = lines.normalizedImages[i];
    const int32_t W = image.cols, H = image.rows;
    const int32_t p = i < lines.lineOffsets.size() ? lines.lineOffsets[i] : 0;
    const bool sourceOk = r.width > 0 && r.height > 0 && static_cast<float>(r.width) * r.height >= 1.1920929e-7f;
    const bool targetOk = W - p > 0 && H > 0;
    if (!sourceOk || !targetOk) continue;  // no transform: the line keeps its boxes
    const double sx = static_cast<double>(r.width) / (W - p), sy = static_cast<double>(r.height) / H;
    const int32_t s = i < lines.lineSteps.size() ? lines.lineSteps[i] : 0;
    const int32_t q = H / 4;
    const size_t n = line.size();
    // Symbols without a position take their neighbours' extents.
    for (size_t k = 0; k < n; ++k) {
      CTCHypoth& h = line[k];
      if (!withoutPosition(h)) continue;
      if (k == 0 && n >= 2) {
        h.extentBefore = line[1].extentBefore, h.extentAfter = line[1].extentAfter;
      } else if (k + 1 == n && n >= 2) {
        h.extentBefore = line[k - 1].extentBefore, h.extentAfter = line[k - 1].extentAfter;
      } else if (n >= 3 && k > 0 && k + 1 < n) {
        h.extentBefore = static_cast<int32_t>(line[k - 1].extentBefore + line[k + 1].extentBefore) / 2;
        h.extentAfter = static_cast<int32_t>(line[k - 1].extentAfter + line[k + 1].extentAfter) / 2;
        h.column = (line[k - 1].column + line[k + 1].column) / 2;
      }
    }
    std::vector<cv::Rect> boxes(n);
    for (size_t k = 0; k < n; ++k) {
      const CTCHypoth& h = line[k];
      const int64_t t = static_cast<int64_t>(h.column);
      int64_t x0 = s * t - (h.extentBefore + 1) * s;
      x0 = std::min<int64_t>(x0, W - 1);
      int64_t x1 = x0 + s * (h.extentBefore + h.extentAfter + 2) + q;
      x1 = std::min<int64_t>(x1, W);
      const int64_t left = std::max<int64_t>(x0, 0);
      cv::Rect box(static_cast<int>(left), 0, static_cast<int>(x1 - left), H);
      if (box.width <= 0 || box.height <= 0) box = cv::Rect();
      boxes[k] = box;
    }
    const cv::Rect bounds(0, 0, W, H);
    auto clip = [&bounds](cv::Rect& b) {
      b &= bounds;
      if (b.width <= 0 || b.height <= 0) b = cv::Rect();
    };
    if (n >= 1) {
      refineSymbolEdge(boxes[0], image, true, s * static_cast<int32_t>(line[0].column));
      clip(boxes[0]);
      refineSymbolEdge(boxes[n - 1], image, false, -1);
      clip(boxes[n - 1]);
    }
    for (size_t k = 0; k < n; ++k) {
      const cv::Rect& b = boxes[k];
      const double fx0 = r.x + b.x * sx, fy0 = r.y + b.y * sy;
      const double fx1 = r.x + (b.x + b.width) * sx, fy1 = r.y + (b.y + b.height) * sy;
      line[k].rect = cv::Rect(static_cast<int>(std::trunc(fx0)), static_cast<int>(std::trunc(fy0)),
                              static_cast<int>(std::trunc(fx1 - fx0)), static_cast<int>(std::trunc(fy1 - fy0)));
    }
  }
}

ColumnInkProbe::ColumnInkProbe(const cv::Mat& image) {
  if (image.empty()) return;
  const int m = static_cast<int>(std::trunc(0.2 * image.rows));
  if (image.rows - 2 * m <= 0) return;
  image.rowRange(m, image.rows - m).convertTo(band, CV_32F);
}

float ColumnInkProbe::operator()(int32_t column) const {
  if (band.empty() || column < 0 || column >= band.cols) return 0.0f;
  const int count = static_cast<int>(std::trunc(0.1 * band.rows));
  if (count == 0) return 0.0f;
  std::vector<float> values(static_cast<size_t>(band.rows));
  for (int r = 0; r < band.rows; ++r) values[static_cast<size_t>(r)] = band.at<float>(r, column);
  std::partial_sort(values.begin(), values.begin() + count, values.end());
  float sum = 0.0f;
  for (int k = 0; k < count; ++k) sum += values[static_cast<size_t>(k)];
  return sum / static_cast<float>(count);
}

void refineSymbolEdge(cv::Rect& box, const cv::Mat& image, bool left, int32_t hint) {
  if (box.width <= 0 || box.height <= 0) return;
  const ColumnInkProbe probe(image);
  int32_t c = box.x + box.width / 2;
  if (hint >= 0) c = (hint + c) / 2;
  const int32_t d = left ? -1 : 1;
  const int32_t stop = left ? 0 : std::min(image.cols - 1, box.x + 2 * box.width);
  if ((d < 0 && c < stop) || (d > 0 && c > stop)) return;
  constexpr float kInk = -0.25f;
  const int32_t limit = box.width / 2;
  int32_t k = 0;
  for (int32_t j = 0, col = c; col != stop && j < limit; ++j, col += d) {
    if (probe(col) < kInk) {
      k = j;
      break;
    }
  }
  for (int32_t col = c + d * k; col != stop && (d < 0 ? col > stop : col < stop); col += d) {
    if (probe(col) > kInk) {
      if (left) {
        box.width = std::max(0, box.x + box.width - col);
        box.x = col;
      } else {
        box.width = std::max(0, col - box.x);
      }
      return;
    }
  }
}

void cutLineAtSeparator(TextLinesData& data, const CTCHypoth& separator, bool after) {
  if (data.lineRects.empty()) return;
  const cv::Rect line = data.lineRects.front();
  const cv::Rect& sep = separator.rect;
  cv::Rect part;
  if (after) {
    const int x = std::max(line.x, sep.x + sep.width);
    part = cv::Rect(x, line.y, std::max(0, line.x + line.width - x), line.height);
  } else {
    const int right = std::min(line.x + line.width, sep.x);
    part = cv::Rect(line.x, line.y, std::max(0, right - line.x), line.height);
  }
  data.lineRects = {part};
  const cv::Rect whole(0, 0, data.image.cols, data.image.rows);
  if (after && sep.x > 0) {
    const int width = static_cast<int>(std::trunc((sep.x + sep.width) + 0.3 * sep.width));
    eraseRegions(data.image, whole, {cv::Rect(0, 0, width, data.image.rows)}, 0);
  } else {
    eraseRegions(data.image, whole, {sep}, 0);
  }
}

CTCSequence FacadeDNNOCR::recognizeSplitPart(const CTCSequence& line, const std::string& separator, uint32_t key,
                                             const std::vector<int64_t>& lcids,
                                             const std::vector<int32_t>& fieldLanguage,
                                             const FieldRecognitionSetup& maskInfo, std::string& debugText,
                                             const DumpContext& context, const std::vector<int64_t>& symbols,
                                             const TextLinesData& data, Field& field) {
  const size_t m = separator.size();
  if (m == 0 || line.size() < m) return {};
  size_t p = line.size();
  for (size_t i = 0; i + m <= line.size() && p == line.size(); ++i) {
    bool match = true;
    for (size_t j = 0; j < m && match; ++j)
      match = (line[i + j].symbol & 0xFF) == static_cast<unsigned char>(separator[j]);
    if (match) p = i;
  }
  if (p == line.size()) return {};
  std::vector<int64_t> others;
  for (int64_t lcid : lcids)
    if (lcid != static_cast<int64_t>(key)) others.push_back(lcid);
  if (others.empty()) return {};
  const auto second = static_cast<uint32_t>(others.front());
  ensureLoaded(second);
  if (maskInfo.lineConstraints.empty() || maskInfo.lineConstraints[0].empty() ||
      maskInfo.lineConstraints[0][0].empty())
    return {};
  const ConstraintList& alternative = maskInfo.lineConstraints[0][0];
  std::optional<size_t> ik, is;
  for (size_t i = 0; i < alternative.size(); ++i) {
    if (!ik && alternative[i].lcid == static_cast<int32_t>(key)) ik = i;
    if (!is && alternative[i].lcid == static_cast<int32_t>(second)) is = i;
  }
  if (!is) return {};
  const bool after = ik && *ik < *is;
  std::vector<int64_t> secondSymbols;
  for (int64_t code : symbols)
    if (alternative[*is].allowed.count(static_cast<uint64_t>(code)) != 0) secondSymbols.push_back(code);
  std::sort(secondSymbols.begin(), secondSymbols.end());
  // The second pass cuts and paints a copy: the field's own image and line
  // rectangle stay whole for the lines stored after it.
  TextLinesData cut = data;
  cut.image = data.image.clone();
  cutLineAtSeparator(cut, line[p], after);
  RichTextLines secondLines(cut, std::move(secondSymbols), context, second);
  recognizeInternal(secondLines, fieldLanguage, maskInfo, debugText, field, second, false);
  if (secondLines.lineSequences.empty() || secondLines.lineSequences.front().empty()) return {};
  CTCSequence added = secondLines.lineSequences.front();
  CTCSequence out;
  if (after) {
    size_t drop = 0;
    if (added.size() >= m) {
      bool starts = true;
      for (size_t j = 0; j < m && starts; ++j) starts = added[j].symbol == static_cast<int8_t>(separator[j]);
      if (starts) drop = m;
    }
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(drop));
    if (!added.empty() && added.front().probability < 0.75f) added.erase(added.begin());
    out.assign(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(p + m));
    out.insert(out.end(), added.begin(), added.end());
  } else {
    out = added;
    out.insert(out.end(), line.begin() + static_cast<std::ptrdiff_t>(p), line.end());
  }
  return out;
}

}  // namespace imseg
