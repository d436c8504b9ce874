// List processing: every described text field of one page, layer by layer:
// masks prepared, images cut, text lines found by the line analysis,
// recognition through the facade, the best mask variant chosen and the
// text-field results assembled, with the per-line records of the page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/rect_list.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/fields/field_filters.h"
#include "dochelpers/masks/field_mask.h"
#include "imseg/BankCardLuhn.h"
#include "imseg/DocInfo.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/FieldAssembly.h"
#include "imseg/FieldProcessing.h"
#include "imseg/ImSegStatic.h"
#include "imseg/ImsegMultiTh.h"
#include "imseg/LineChecks.h"
#include "imseg/LineContainers.h"
#include "imseg/LineAnalysis.h"
#include "imseg/MaskNormalization.h"
#include "imseg/NetLoader.h"
#include "imseg/RecognitionDumps.h"
#include "imseg/SampleExport.h"
#include "imseg/ScriptFixes.h"
#include "imseg/ZoneErasing.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/helpers/geometry_helpers.h"
#include "procmgr/helpers/page_inputs.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/image_quality_records.h"
#include "results/result_container.h"

namespace {

namespace lg = common::log;

// The first seven constants are container types, used to find inputs on the page and to label the
// outputs; kNoDescription is a return value of processList, and the last two are keys into the
// options parsed from a field's mask.
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kVisualOcrExtended = 17;
constexpr uint32_t kInputImageQuality = 30;
constexpr uint32_t kPdfTextItems = 46;
constexpr uint32_t kFieldsSplitInfo = 52;
constexpr uint32_t kSaveDebugInfo = 69;
constexpr uint32_t kSamplePath = 71;
constexpr int32_t kNoDescription = -3001;
constexpr int32_t kOptionFrv = 10;
constexpr int32_t kOptionHard = 15;

// One unsigned comparison covers 643060834 and 643060835: a smaller id wraps round to a huge value
// and fails the test.
bool isBankCardId(int32_t id) { return static_cast<uint32_t>(id) - 643060834u < 2u; }

// The length is bounded by the array, so a mask that fills it without a terminator is read
// correctly.
std::string maskOf(const TDocFieldDesc& d) { return std::string(d.m_Mask, strnlen(d.m_Mask, sizeof d.m_Mask)); }

std::map<int32_t, std::string> maskOptions(const TDocFieldDesc& d) {
  std::string mask = maskOf(d);
  std::map<int32_t, std::string> options;
  ParseMaskFunctionList(mask, options);
  return options;
}

// The description's mask without the recogniser option block.
std::string recordMask(const TDocFieldDesc& d) {
  std::string mask = maskOf(d);
  const std::string block = "{_@DNN@}";
  // Each round shortens the mask, so both loops end. A block that holds nothing else disappears,
  // while "{_@DNN,x@}" keeps its remaining options as "{_@x@}".
  for (size_t at; (at = mask.find(block)) != std::string::npos;) mask.erase(at, block.size());
  const std::string opening = "{_@DNN,";
  for (size_t at; (at = mask.find(opening)) != std::string::npos;) mask.replace(at, opening.size(), "{_@");
  return mask;
}

bool boolParameter(const Json::Value& parameters, const char* key) {
  if (!parameters.isObject()) return false;
  const Json::Value& process = parameters["processParam"];
  // A boolean inside processParam wins over one at the top level, even when it is false; a value
  // of another type there is passed over and the top level decides.
  if (process.isObject() && process[key].isBool()) return process[key].asBool();
  return parameters[key].isBool() && parameters[key].asBool();
}

// Tests presence only, so a key given with the value false counts as present.
bool hasParameter(const Json::Value& parameters, const char* key) {
  if (!parameters.isObject()) return false;
  const Json::Value& process = parameters["processParam"];
  return (process.isObject() && process.isMember(key)) || parameters.isMember(key);
}

std::u16string lineText(const imseg::LineRecord& line) {
  std::u16string text;
  for (const imseg::SymbolRecord& s : line.symbols) {
    if (s.candidates.empty()) continue;
    const int32_t c = s.candidates.front().code;
    // This code stands for no character in the text and is left out, as are symbols without
    // candidates.
    if (c == 0x10ffff) continue;
    if (c >= 0x10000) {
      // Codes above the 16-bit range become a surrogate pair: 0x1F600 gives 0xD83D and 0xDE00.
      text += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      text += static_cast<char16_t>(c);
    }
  }
  // The joining needs neighbouring characters, so it runs on the complete line and not symbol by
  // symbol.
  return imseg::joinKoreanJamos(text);
}

int32_t recordOrientation(const TDocFieldDesc& d) {
  // The added degree absorbs small rounding below a quarter turn: 89.5 gives 90.5 / 90, cut to 1,
  // so 90. An angle of 45 gives 0.
  return static_cast<int32_t>(std::trunc((d.m_ProcParams.Orientation + 1.0f) / 90.0f)) * 90;
}

// The stamp document whose field is read again turned when it does not look
// like the registration stamp.
constexpr int32_t kStampDocument = 353160962;

// A reading without symbols has the mean 0, so in the comparison of the two stamp readings it
// loses to one with a positive mean.
double meanFirstProbability(const imseg::TextLinesData& data) {
  double sum = 0.0;
  size_t count = 0;
  for (const auto& line : data.lineSymbols)
    for (const imseg::SymbolCandidates& symbol : line)
      if (!symbol.empty()) {
        sum += symbol.front().probability;
        ++count;
      }
  return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

std::string samplePathText(common::container::RclHolder& page) {
  // The first container with a buffer decides. The text ends at its first zero byte or at
  // buf_length, so the buffer needs no terminator.
  for (TResultContainer* c : page.findByType(kSamplePath))
    if (c != nullptr && c->buffer != nullptr)
      return std::string(reinterpret_cast<const char*>(c->buffer), strnlen(reinterpret_cast<const char*>(c->buffer), c->buf_length));
  return std::string();
}

// The fields that share one layer, as indices into the description's field array. Once the images
// are loaded the list is cut to the fields that were kept, so entry f here belongs to entry f of
// the layer's fields; code that removes a field from one must remove it from the other.
struct LayerPlan {
  int32_t key = 0;
  std::vector<int32_t> fieldIndices;
};

}  // namespace

namespace imseg {

// Maps a line of the field image to a page box whose y values count up from the bottom of the
// page. The line must hold at least one symbol, because its first and last symbols span the box.
// Callers pass 0 or 90; a value other than 90 is handled as upright.
void linePageBox(int32_t orientation, const Field& field, const LineRecord& line, float scale, int32_t pageHeight,
                 FieldRecord& r) {
  const cv::Rect& page = field.info.pageRect;
  const float P = static_cast<float>(pageHeight);
  // A scale of zero or less is taken as 1, which keeps the divisions below defined.
  const float s = scale > 0.0f ? scale : 1.0f;
  const SymbolRecord& first = line.symbols.front();
  const SymbolRecord& last = line.symbols.back();
  // The box spanned by the first symbol's top-left and the last symbol's
  // bottom-right corner, rows counted from the bottom of the field image.
  const int32_t left = std::min(first.rect.left, last.rect.right);
  const int32_t lower = std::min(first.rect.top, last.rect.bottom);
  const float boxLeft = static_cast<float>(left) / s;
  const float boxLower = static_cast<float>(lower) / s;
  const float boxWidth = static_cast<float>(std::abs(last.rect.right - first.rect.left)) / s;
  const float boxHeight = static_cast<float>(std::abs(first.rect.top - last.rect.bottom)) / s;
  // At a quarter turn the image's rows run along the page's x and its columns down the page. For a
  // field at (100, 200) on a page 1000 high, scale 1, left 10, lower 10, width 100 and height 30,
  // x runs from 110 to 140 and y from 790 down to 690.
  if (orientation == 90) {
    r.x0 = static_cast<float>(page.x) + boxLower;
    r.x1 = r.x0 + boxHeight;
    r.y0 = P - static_cast<float>(page.y) - boxLeft;
    r.y1 = r.y0 - boxWidth;
  } else {
    r.x0 = static_cast<float>(page.x) + boxLeft;
    r.x1 = r.x0 + boxWidth;
    // Upright, for a 300 x 50 field at (100, 200) on the same page and the same box: y1 = 1000 -
    // (250 - 10) = 760 and y0 = 790, with x from 110 to 210.
    r.y1 = P - (static_cast<float>(page.y + page.height) - boxLower);
    r.y0 = r.y1 + boxHeight;
  }
  r.h = boxHeight;
}

void fillRecognitionSetup(const Field& field, const TDocFieldDesc& d, FieldRecognitionSetup& setup) {
  setup.maskText = maskOf(d);
  setup.properties.values = field.info.options;
  setup.lcidSet.clear();
  for (int32_t lcid : field.lcids) setup.lcidSet.insert(lcid);
  for (const MaskVariant& variant : field.variants)
    for (const MaskElement& element : variant.elements)
      for (int32_t lcid : element.lcids) setup.lcidSet.insert(lcid);
  // The description's own language is a fallback: it joins the set only when neither the field nor
  // an element of its mask variants names one.
  if (setup.lcidSet.empty()) setup.lcidSet.insert(d.wLCID);
  setup.allowedSymbols.clear();
  // The set serves membership tests and loses order and repeats; the list assigned after it keeps
  // the alphabet as the field holds it.
  setup.allowedSymbols.insert(field.alphabet.codes.begin(), field.alphabet.codes.end());
  setup.alphabet = field.alphabet.codes;
}

DumpContext fieldDumpContext(const ImSegStatic& engine, const TDocFieldDesc& d, bool hasSamplePath) {
  // With saving switched off or no debug folder set, the caller gets a default context, so it can
  // pass the result on without a test of its own.
  if (engine.saveDebugInfo == 0) return DumpContext();
  const std::string folder = engine.debugPath.ToString();
  if (folder.empty()) return DumpContext();
  std::vector<std::string> etalons;
  // Expected texts are looked up only at level 3 with a sample path present. The key joins field
  // type and language, so type 5 with language 1033 looks for "5-1033"; its value may be one
  // string or an array, whose other items are passed over.
  if (engine.saveDebugInfo == 3 && hasSamplePath && engine.customRestoredEtalons.isObject()) {
    const std::string key = std::to_string(d.wFieldType) + "-" + std::to_string(d.wLCID);
    const Json::Value& given = engine.customRestoredEtalons[key];
    if (given.isString()) etalons.push_back(given.asString());
    if (given.isArray())
      for (const Json::Value& text : given)
        if (text.isString()) etalons.push_back(text.asString());
  }
  return DumpContext(engine.debugPath.ToWString(), static_cast<uint8_t>(engine.saveDebugInfo), etalons);
}

// Settles the sample path from three sources in this order: the page's container, the
// description's JSON, the request. A path from the container is copied into the JSON; a path from
// one of the others is added to the page as a container, so that later tests for the container
// type see it.
void exchangeSamplePath(common::container::RclHolder& page, Json::Value& documentJson, const Json::Value& request,
                        std::string& path) {
  path.clear();
  if (page.hasType(kSamplePath)) {
    path = samplePathText(page);
    // A path the JSON already holds is kept, even when it differs from the container's.
    if (documentJson.isObject() && !documentJson.isMember("samplePath")) documentJson["samplePath"] = path;
    return;
  }
  const Json::Value& given = documentJson;  // read without adding members
  if (given.isObject() && given["samplePath"].isString())
    path = given["samplePath"].asString();
  else if (request.isObject() && request["samplePath"].isString())
    path = request["samplePath"].asString();
  if (!path.empty()) {
    TResultContainer c{};
    c.result_type = kSamplePath;
    // The length leaves out the terminator; samplePathText copes with that because it bounds its
    // read by buf_length.
    c.buf_length = static_cast<uint32_t>(path.size());
    c.buffer = reinterpret_cast<uint8_t*>(path.data());
    page.add(c);
  }
}

Json::Value fieldSampleInfo(const std::string& samplePath, const TDocFieldDesc& d, int32_t transId,
                            int32_t documentId) {
  Json::Value info(Json::objectValue);
  info["samplePath"] = samplePath;
  info["fieldType"] = d.wFieldType;
  info["lcid"] = d.wLCID;
  info["transId"] = transId;
  // Unsigned, as the database numbers its documents (the description keeps
  // the bits of numbers above the signed range).
  info["docId"] = static_cast<Json::UInt>(static_cast<uint32_t>(documentId));
  return info;
}

// Turns the page's text items into line records as recognition would leave them: items with their
// centre in the field are sorted and decoded, and each gives one line whose width is shared evenly
// by its characters, all with probability 1.
std::vector<LineRecord> pdfTextLines(const std::vector<rclhelp::PdfTextItem>& items, const cv::Rect& pageRect,
                                     float scale, int32_t imageRows) {
  const float s = scale > 0.0f ? scale : 1.0f;
  // Without a field image the row count comes from the page rectangle and the scale, because the
  // rows below are counted from the bottom and need a total.
  const int32_t rows = imageRows > 0 ? imageRows : static_cast<int32_t>(static_cast<float>(pageRect.height) * s);
  std::vector<const rclhelp::PdfTextItem*> inside;
  for (const rclhelp::PdfTextItem& item : items) {
    if (item.rect.width <= 0 || item.rect.height <= 0 || item.text.empty()) continue;
    // The sums are made in 64 bits so that large coordinates cannot overflow. The upper limits are
    // exclusive, so a centre on the border between two touching fields belongs to one of them
    // only.
    const int64_t cx = static_cast<int64_t>(item.rect.x) + item.rect.width / 2;
    const int64_t cy = static_cast<int64_t>(item.rect.y) + item.rect.height / 2;
    if (cx < pageRect.x || cx >= static_cast<int64_t>(pageRect.x) + pageRect.width || cy < pageRect.y ||
        cy >= static_cast<int64_t>(pageRect.y) + pageRect.height)
      continue;
    inside.push_back(&item);
  }
  // Reading order: an item starting below the middle of another comes after
  // it, items of one row from left to right.
  std::stable_sort(inside.begin(), inside.end(), [](const rclhelp::PdfTextItem* a, const rclhelp::PdfTextItem* b) {
    const int64_t middleA = static_cast<int64_t>(a->rect.y) + a->rect.height / 2;
    const int64_t middleB = static_cast<int64_t>(b->rect.y) + b->rect.height / 2;
    if (b->rect.y >= middleA) return true;
    if (a->rect.y >= middleB) return false;
    return a->rect.x < b->rect.x;
  });
  std::vector<LineRecord> lines;
  for (const rclhelp::PdfTextItem* item : inside) {
    std::vector<int32_t> codes;
    const std::u16string text = Utf8ToWStr(item->text);
    for (size_t i = 0; i < text.size(); ++i) {
      // A surrogate pair becomes one code and moves the index on by two units: 0xD83D with 0xDE00
      // gives 0x1F600. A surrogate without its partner stays as a code of its own.
      int32_t c = text[i];
      if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000)
        c = 0x10000 + ((c - 0xd800) << 10) + (text[++i] - 0xdc00);
      codes.push_back(c);
    }
    while (!codes.empty() && codes.back() == ' ') codes.pop_back();
    while (!codes.empty() && codes.front() == ' ') codes.erase(codes.begin());
    // A blank item makes no line, and since lineIndex is taken from the lines made so far, the
    // numbering stays without gaps.
    if (codes.empty()) continue;
    // Items lie with their centre in the field; their edges are clipped to
    // the field image.
    const double x0 = std::max<double>(0.0, static_cast<double>(item->rect.x) - pageRect.x);
    const double x1 = std::min<double>(pageRect.width, static_cast<double>(item->rect.x) + item->rect.width - pageRect.x);
    const double y0 = std::max<double>(0.0, static_cast<double>(item->rect.y) - pageRect.y);
    const double y1 =
        std::min<double>(pageRect.height, static_cast<double>(item->rect.y) + item->rect.height - pageRect.y);
    const float left = static_cast<float>(x0 * s);
    const float width = static_cast<float>((x1 - x0) * s);
    // Rows count from the bottom, so top is the larger number: with 100 rows, scale 1 and an item
    // from y 20 to 35, top is 80 and bottom 65.
    const int32_t top = rows - static_cast<int32_t>(y0 * s);
    const int32_t bottom = rows - static_cast<int32_t>(y1 * s);
    LineRecord line;
    // Edges are worked out from the line's start and not added up, so rounding does not pile up
    // and neighbours share an edge. Four characters on 50 pixels from 10 get the edges 10, 22, 35,
    // 47 and 60.
    const float step = width / static_cast<float>(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      SymbolRecord symbol;
      symbol.rect.left = static_cast<int32_t>(left + step * static_cast<float>(i));
      symbol.rect.right = static_cast<int32_t>(left + step * static_cast<float>(i + 1));
      symbol.rect.top = top;
      symbol.rect.bottom = bottom;
      symbol.lineIndex = static_cast<int32_t>(lines.size());
      symbol.candidates.push_back(Candidate{codes[i], 1.0f});
      line.symbols.push_back(std::move(symbol));
    }
    LineMetrics metrics;
    metrics.baseLineBottom() = bottom;
    metrics.baseLineTop() = top;
    line.metrics.push_back(metrics);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<cv::Rect> detectedLineRects(const ITextDetector& detector, const cv::Rect& pageRect, float scale) {
  // The field's rectangle is handed over as two corners in page pixels, while the lines that come
  // back are used as coordinates of the scaled field image.
  std::vector<cv::Rect> rects;
  const cv::Vec4i corners(pageRect.x, pageRect.y, pageRect.x + pageRect.width, pageRect.y + pageRect.height);
  for (const cv::Vec4i& line : detector.detectionToLine(corners, scale)) {
    // (left, upper row, right, lower row) with rows counted from the bottom
    // of the field image, as the field image's rows lie.
    const int32_t width = line[2] - line[0];
    const int32_t height = line[1] - line[3];
    // A line without width or height is dropped. The rectangle starts at the lower row number:
    // (10, 60, 110, 30) becomes x 10, y 30, 100 wide and 30 high.
    if (width > 0 && height > 0) rects.emplace_back(line[0], line[3], width, height);
  }
  return rects;
}

std::vector<cv::Rect> detectedFieldLines(const ITextDetector& detector, const cv::Rect& pageRect, float scale,
                                         const cv::Mat& image) {
  std::vector<LineRect> lines;
  for (const cv::Rect& r : detectedLineRects(detector, pageRect, scale))
    lines.push_back({r.x, r.y + r.height, r.x + r.width, r.y});
  orderLines(lines);
  clipLines(lines, image);
  // Clipping can leave a line without height; such lines are dropped here, so fewer rectangles
  // than detections may come back.
  std::vector<cv::Rect> rects;
  for (const LineRect& l : lines)
    if (l.top > l.bottom) rects.emplace_back(l.left, l.bottom, l.right - l.left, l.top - l.bottom);
  return rects;
}

namespace {

// The engine's parsed field as the source of mask fitting: the elements of
// its variants as tokens (a required element may not hold spaces), its
// alphabet and options, the engine's element constraints and mask
// normalisation. The languages the normalisation lists and the sub-fields
// name are gathered into `languages`.
class ParsedFieldMasks : public FieldMaskSource {
 public:
  // Both arguments are held by reference and must outlive this object; `languages` grows while the
  // mask fitting calls the methods below.
  ParsedFieldMasks(const Field& field, std::set<int64_t>& languages) : field_(field), languages_(languages) {}

  size_t variantCount() const override { return field_.variants.size(); }
  std::vector<MaskToken> parseVariant(size_t variant) const override {
    std::vector<MaskToken> tokens;
    for (const MaskElement& element : field_.variants[variant].elements) {
      MaskToken token;
      token.text = element.textString();
      token.symbols.insert(element.symbols.codes.begin(), element.symbols.codes.end());
      token.noSpace = element.required != 0;
      // Points into the field's own variants, so a token is valid only while these are left
      // unchanged. tokenConstraints reads the element through it.
      token.element = &element;
      tokens.push_back(std::move(token));
    }
    return tokens;
  }
  std::set<int64_t> symbolSet() const override {
    return std::set<int64_t>(field_.alphabet.codes.begin(), field_.alphabet.codes.end());
  }
  std::vector<int32_t> alphabet() const override { return field_.alphabet.codes; }
  FieldProperties properties() const override { return FieldProperties{field_.info.options}; }
  std::u16string normalizeMask(const std::u16string& mask, const std::set<int64_t>&) const override {
    std::set<int64_t> listed;
    std::u16string normalized = normalizeMaskText(mask, listed);
    // The method is const, but the set lies outside the object, so languages found during
    // normalisation reach the caller this way.
    languages_.insert(listed.begin(), listed.end());
    return normalized;
  }
  // The element's own constraints over its symbols; the element's symbol
  // sets are built from the field's alphabets already.
  ConstraintList tokenConstraints(const MaskToken& token, const std::set<int64_t>& symbols,
                                  const std::set<int64_t>&) const override {
    // A token that did not come from parseVariant has no element and therefore gets no
    // constraints.
    if (token.element == nullptr) return {};
    const std::vector<int64_t> codes(symbols.begin(), symbols.end());
    return elementConstraints(*token.element, codes, languages_);
  }

 private:
  const Field& field_;
  std::set<int64_t>& languages_;
};

}  // namespace

// Fits the field's mask to the number of lines found. A first setup, filled from the description,
// supplies the mask text and the starting languages; the setup returned is the one the fitting
// builds, with the gathered languages put in.
FieldRecognitionSetup buildFieldMaskInfo(const Field& field, const TDocFieldDesc& d, size_t lineCount,
                                         bool hardAbsent) {
  FieldRecognitionSetup described;
  fillRecognitionSetup(field, d, described);
  // A copy that the source adds to while the setup is built, which is why it can be moved into the
  // result only after that call.
  std::set<int64_t> languages = described.lcidSet;
  const ParsedFieldMasks source(field, languages);
  FieldRecognitionSetup setup = buildFieldRecognitionSetup(source, described.maskText, lineCount, hardAbsent);
  setup.lcidSet = std::move(languages);
  return setup;
}

// Chooses which layers are analysed when the reading loop arrives at `position`. With keys {3,
// 101, 7} and the order 1, 0, 2, position 0 gives {1} and position 1 gives {0, 2}.
std::vector<size_t> layersToAnalyse(const std::vector<int32_t>& keys, const std::vector<int64_t>& order,
                                    const std::vector<uint8_t>& analysed, size_t position) {
  std::vector<size_t> due;
  if (position >= order.size()) return due;
  const auto at = static_cast<size_t>(order[position]);
  // A layer already analysed gives an empty list, so none is analysed twice.
  if (at >= keys.size() || (at < analysed.size() && analysed[at] != 0)) return due;
  if (keys[at] >= 99) return {at};
  for (size_t p = position; p < order.size(); ++p) {
    const auto index = static_cast<size_t>(order[p]);
    if (index < keys.size() && (index >= analysed.size() || analysed[index] == 0)) due.push_back(index);
  }
  return due;
}

bool layerHasSmallText(const Layer& layer) {
  // One such field is enough: the answer holds for the whole layer, because its text height is
  // estimated once for all fields.
  for (const Field& field : layer.fields)
    if ((field.symbolClasses & 2u) != 0) return true;
  return false;
}

bool layerWidensHeightRange(const Layer& layer) {
  for (const Field& field : layer.fields)
    if ((field.symbolFlags & 0x30u) != 0) return true;
  return false;
}

std::vector<TRect> pageGlareAreas(common::container::RclHolder& page) {
  std::vector<TRect> glare;
  for (TResultContainer* c : page.findByType(kInputImageQuality)) {
    // The first image-quality container that holds a record, as the focus
    // check below takes it.
    if (c == nullptr || c->buffer == nullptr) continue;
    common::images::RectList areas;
    // Only the first container with a buffer counts, and areas from further ones are not added.
    areas.FromResult(reinterpret_cast<const TImageQualityCheckList*>(c->buffer));
    for (const cv::Rect& r : areas) glare.push_back(TRect{r.x, r.y, r.x + r.width, r.y + r.height});
    break;
  }
  return glare;
}

int32_t focusCheckResult(common::container::RclHolder& page) {
  constexpr uint32_t kFocusCheck = 8;
  for (TResultContainer* c : page.findByType(kInputImageQuality)) {
    // The list is read whatever the length field says: the image-quality
    // module writes its containers with length 8.
    if (c == nullptr || c->buffer == nullptr) continue;
    const auto* list = reinterpret_cast<const TImageQualityCheckList*>(c->buffer);
    // The list pointer and each entry may be null; both are tested before use.
    for (uint32_t i = 0; list->List != nullptr && i < list->Count; ++i)
      if (list->List[i] != nullptr && list->List[i]->type == kFocusCheck) return list->List[i]->result;
    // The first container with a buffer settles the answer: when it lacks this check the result is
    // 2, and further containers are not asked. processPage treats only 0 as a failed check.
    return 2;
  }
  return 2;
}

void reduceFieldTrashRuns(const TDocFieldDesc& description, Field& field) {
  // Fields whose mask does not contain the word keep repeated marks as they are.
  if (maskOf(description).find("TRASH") == std::string::npos) return;
  auto isTrash = [](const SymbolRecord& s) { return !s.candidates.empty() && s.candidates.front().code == 0x2020; };
  for (LineRecord& line : field.lines) {
    std::vector<SymbolRecord> kept;
    kept.reserve(line.symbols.size());
    for (SymbolRecord& symbol : line.symbols) {
      // The comparison is with the last symbol kept, so a run of any length shrinks to its first
      // mark: A, mark, mark, mark, B becomes A, mark, B.
      if (!kept.empty() && isTrash(kept.back()) && isTrash(symbol)) continue;
      kept.push_back(std::move(symbol));
    }
    line.symbols = std::move(kept);
  }
}

void loadBankCardNetworks(NetLoader* loader) {
  if (loader != nullptr) loader->load({10000, 10001, 10002, 10003, 10004}, true);
}

// Says which card fields need no reading. An empty filter skips none of the four types; the filter
// {493} skips 494, 25 and 595.
std::map<int32_t, bool> bankCardSkipMap(const std::vector<int32_t>& fieldTypesFilter,
                                        const TDocVisualExtendedInfo& ready) {
  std::map<int32_t, bool> skip;
  for (int32_t type : {493, 494, 25, 595})
    skip[type] = !fieldTypesFilter.empty() &&
                 std::find(fieldTypesFilter.begin(), fieldTypesFilter.end(), type) == fieldTypesFilter.end();
  // Fields that are ready are skipped whatever the filter says, so this must come after the
  // filter's answers, which it overwrites.
  for (uint32_t i = 0; i < ready.nFields; ++i) skip[static_cast<int32_t>(ready.pArrayFields[i].FieldType)] = true;
  return skip;
}

void deriveLayerHeights(Layer& layer) {
  // The products are cut, not rounded: a height of 25 gives a tenth of 2, a double of 50 and
  // seventy percent of 17.
  const int32_t H = layer.estimatedHeight;
  layer.tenthHeight = static_cast<int32_t>(0.1f * static_cast<float>(H));
  layer.doubleHeight = 2 * H;
  layer.seventyPercentHeight = static_cast<int32_t>(0.7 * static_cast<double>(H));
  layer.metrics.baseLineBottom() = static_cast<int32_t>(0.0f);
  layer.metrics.baseLineTop() = H;
}

// Adds one record for the whole field, marked by line index -1, and then one for each line with
// symbols. The y values count from the bottom of the page: a field at y 200 and 50 high on a page
// of 1000 has y0 800 and y1 750.
void appendFieldRecords(const TDocFieldDesc& d, const Field& field, float scale, int32_t pageHeight,
                        std::vector<FieldRecord>& records) {
  const int32_t orientation = recordOrientation(d);
  // Fields turned by another angle leave no records at all, not even the one of the whole field.
  if (orientation != 0 && orientation != 90) return;
  const cv::Rect& page = field.info.pageRect;
  const float P = static_cast<float>(pageHeight);
  FieldRecord whole;
  whole.x0 = static_cast<float>(page.x);
  whole.y0 = P - static_cast<float>(page.y);
  whole.x1 = static_cast<float>(page.x + page.width);
  whole.y1 = P - static_cast<float>(page.y + page.height);
  whole.fieldId = d.docID;
  whole.lineIndex = -1;
  whole.fieldType = d.wFieldType;
  whole.fieldLcid = d.wLCID;
  whole.angle = orientation;
  whole.fieldMask = recordMask(d);
  records.push_back(whole);
  int32_t index = 0;
  for (const LineRecord& line : field.lines) {
    if (line.symbols.empty()) continue;
    // The copy carries the field's id, type, language, angle and mask into the line's record; box,
    // index and text are then replaced.
    FieldRecord r = whole;
    linePageBox(orientation, field, line, scale, pageHeight, r);
    // Counts only lines with symbols, so it can be smaller than the line's index in the field when
    // empty lines come before it.
    r.lineIndex = index++;
    r.fieldValue = lineText(line);
    records.push_back(r);
  }
}

bool passesStampReference(const std::u16string& text) {
  static const std::u16string kReference = u"ЗАРЕГИСТРИРОВАН";
  // The reference has 15 letters, so the limit is 4.5 and five letters found in the right order
  // are enough, which leaves room for badly read stamps.
  return static_cast<double>(longestCommonSubsequence(text, kReference)) >= 0.3 * static_cast<double>(kReference.size());
}

}  // namespace imseg

ImSeg::ImSeg() : output(std::make_unique<common::container::RclHolder>()) {}

ImSeg::~ImSeg() {
  results.Clear();
  seriesResults.Clear();
}

// Reads one page: fields are grouped into layers, their images loaded, the layers put in order,
// and then each is analysed if still due, read, and turned into results before the next one is
// reached. Returns 1 when a layer has no text height, otherwise 0. The JSON text is written at the
// very end, so an early return leaves it untouched.
int32_t ImSeg::processPage(const Json::Value& parameters, imseg::description::DocInfoHolder& info,
                           common::container::RclHolder& page, std::string* json) {
  lg::function_scope scope("ImSeg::processList", lg::level::Info);
  ImSegStatic& engine = *ImSegStatic::instance();
  CDocInfo& description = *info.description;
  engine.currentDocumentId = info.documentId;

  // 2 is a page with its own text items, 0 one with raw images, 1 one with neither. The text items
  // are tested first, so a page that has both is read from its text.
  const int32_t pageKind = page.hasType(kPdfTextItems) ? 2 : page.hasType(kRawImage) ? 0 : 1;
  results.ClearFields();
  records.clear();
  rotated = false;
  pageHeight = 0;
  for (TResultContainer* c : page.findByType(kRawImage)) {
    if (c == nullptr || c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0) continue;
    // Bitmap heights are negative when the rows are stored top down, hence the absolute value. The
    // first usable image sets the height; without one it stays 0.
    pageHeight = std::abs(raw->bmi->bmiHeader.biHeight);
    break;
  }

  // The top bit of the description's flags word reserves the first result.
  if ((description.m_Reserved2 & 0x80000000u) != 0) {
    engine.reservedFieldFlag = 1;
    // This result takes index 0 before a field is added; the flag set with it is later handed to
    // the assembly of the results.
    results.AddField();
  } else {
    engine.reservedFieldFlag = 0;
  }

  series.keyMap.clear();
  series.keyList.clear();
  // The map keeps its keys sorted, and the layers are created by walking it. planByLayer is filled
  // by the same walk, so index i means the same layer in both.
  std::map<int32_t, LayerPlan> plans;
  std::vector<TDocFieldDesc*> perforated;
  for (int32_t i = 0; i < description.m_nFields; ++i) {
    TDocFieldDesc& d = description.m_pFields[i];
    if (d.m_Font.m_Type == 0) {
      // A field with status 0 is left out unless its mask carries this option, since reading it
      // may still yield zones to erase.
      if (d.status == 0 && maskOptions(d).count(kOptionFrv) == 0) continue;
      // A field without a layer number gets a key of its own, such as 107 for field 7, and
      // layersToAnalyse treats keys from 99 upwards as layers to analyse alone. This relies on the
      // description's own layer numbers staying below that.
      const int32_t key = d.m_Font.m_layer != 0 ? d.m_Font.m_layer : i + 100;
      plans[key].key = key;
      plans[key].fieldIndices.push_back(i);
    } else if (!engine.disablePerforationOCR) {
      // The keys are registered for fields with status 0 too, but only those with another status
      // are put on the list to be read.
      series.keyMap[d.m_type] = i;
      series.keyList.push_back(d.m_type);
      if (d.status != 0) perforated.push_back(&d);
    }
  }
  const bool bankCard = isBankCardId(info.documentId);
  if (bankCard) {
    // The three card keys are mapped to the positions 1, 2 and 3 and not to field indices.
    int32_t position = 1;
    for (uint32_t key : {493u, 494u, 595u}) {
      series.keyList.push_back(key);
      series.keyMap[key] = position++;
    }
  }
  // A page that failed its focus check keeps only confidently read fields.
  const bool confidentOnly = imseg::focusCheckResult(page) == 0;
  // Also decides about line analysis: bank cards and pages with their own text keep scale 1 and
  // are marked below to skip it.
  const bool scaling = !bankCard && pageKind != 2;

  std::vector<imseg::Layer> layers;
  for (auto& [key, plan] : plans) {
    scope.log("Layer = {}", key);
    imseg::Layer layer;
    layer.key = key;
    layer.symbolInfo = engine.symbolInfo;
    // The layer's first field supplies height and height variation for all of them.
    TDocFieldDesc& first = description.m_pFields[plan.fieldIndices.front()];
    const int32_t h = first.m_Font.m_HeightAbs;
    layer.targetHeight = h;
    // Images are only ever made smaller: a best height of 30 and a font height of 60 give scale
    // 0.5 and target height 30, while a font of 20 stays at its size.
    if (scaling && engine.BestSymbolH != 0 && engine.BestSymbolH < h) {
      layer.scale = static_cast<float>(engine.BestSymbolH) / static_cast<float>(h);
      layer.targetHeight = static_cast<int32_t>(static_cast<float>(h) * layer.scale);
    }
    // No field has been read at this point, so the whole page ends without text, not just this
    // layer.
    if (layer.targetHeight == 0) {
      scope.log(lg::level::Warning, "layer {} has no text height; the page stops here", key);
      return 1;
    }
    layer.varHeight = first.m_Font.m_VarHeight;
    std::vector<int32_t> kept;
    for (int32_t index : plan.fieldIndices) {
      TDocFieldDesc& d = description.m_pFields[index];
      imseg::Field field;
      field.description = &d;
      layer.longSpaces = std::max<int32_t>(layer.longSpaces, d.m_Font.m_LongSpace);
      if (d.m_Font.m_HeightAbs != 0) imseg::prepareFieldMasks(d, field, engine.matchTextFieldMask != 0);
      scope.log(lg::level::Debug, "load image for field {}-{}", d.wFieldType, d.wLCID);
      // A page without images is described, not read: its fields keep no
      // image.
      if (pageKind != 1) {
        int32_t resolution = 0;
        // A field whose images cannot be loaded is left out of both the layer and `kept`, so the
        // two lists stay parallel.
        if (imseg::loadFieldImages(d, field.info, layer.scale, &resolution, false, page)) continue;
      }
      std::set<std::pair<uint16_t, int32_t>> pairs;
      field.collectTypeLcidKeys(pairs);
      std::set<std::pair<int32_t, int32_t>> wide;
      for (const auto& p : pairs) wide.emplace(p.first, p.second);
      // A mask that names no type and language is filtered by the description's own pair.
      if (wide.empty()) wide.emplace(d.wFieldType, d.wLCID);
      if (!PassesFieldFilters(engine.filters.fieldTypesFilter, engine.filters.lcidFilter,
                              engine.filters.lcidIgnoreFilter, wide))
        continue;
      layer.fields.push_back(std::move(field));
      kept.push_back(index);
    }
    // Cut to the fields really loaded; from here on index f selects a field and its description
    // together.
    plan.fieldIndices = kept;
    if (!scaling) layer.skipAnalysis = 1;
    layers.push_back(std::move(layer));
  }

  // The layers stay where they are and only this list of indices is reordered, so `analysed`,
  // `linesFound` and planByLayer can go on using the layer index.
  std::vector<int64_t> order;
  for (size_t i = 0; i < layers.size(); ++i) order.push_back(static_cast<int64_t>(i));
  imseg::orderLayers(layers, order);
  // Zones painted out of every field image before it is read: those of the
  // binding, then the lines of fields whose value is to be removed.
  std::vector<cv::Rect> eraseZones = imseg::zonesFromBindResult(&page.list());
  // The pointers refer to elements of `plans`, which must not lose entries while they are in use.
  std::vector<const LayerPlan*> planByLayer;
  for (const auto& [key, plan] : plans) planByLayer.push_back(&plan);

  const bool labelMe = hasParameter(parameters, "generateLabelMe");
  bool urdu = false;
  {
    const Json::Value& document =
        info.documentJson.isObject() ? std::as_const(info.documentJson)["document"] : Json::Value::null;
    if (document.isObject() && document["lcidList"].isString())
      for (int32_t lcid : imseg::languagesToLoad(document["lcidList"].asString())) urdu = urdu || lcid == 1056;
  }
  // The Urdu line detector reads the whole page once; its lines serve the
  // fields with a language.
  std::shared_ptr<imseg::ITextDetector> urduDetector;
  // Starts at a value other than 0, so a missing detector counts as a failed run and the ordinary
  // line analysis is used.
  int32_t urduCode = 4;
  if (urdu) {
    const auto found = engine.facade.detectors.find(10560);
    if (found != engine.facade.detectors.end() && found->second) {
      urduDetector = found->second;
      const cv::Mat image =
          rclhelp::getRawImageMatByLights(&page.list(), {6, 8388608, 4, 2, 32, 4194304, 67108870});
      cv::Mat upright;
      // The page image is turned over vertically before the detector sees it, as the code holds
      // images with their rows bottom up.
      if (!image.empty()) cv::flip(image, upright, 0);
      urduCode = urduDetector->runModel(upright);
      scope.log(lg::level::Debug, "Urdu line detector: {}", urduCode);
    }
  }
  const bool urduLines = urdu && urduCode == 0;
  const bool samples = page.hasType(kSamplePath);
  const std::vector<rclhelp::PdfTextItem> pdfItems =
      pageKind == 2 ? rclhelp::getPdfTextItems(page) : std::vector<rclhelp::PdfTextItem>();
  Json::Value fieldImages(Json::arrayValue);
  Json::Value layersJson(Json::objectValue);
  // Line analysis of a layer: the fields' contrast and keys, their text
  // lines, and in the export modes the samples or images of its fields.
  std::vector<uint8_t> analysed(layers.size(), 0);
  std::vector<int32_t> layerKeys;
  for (const imseg::Layer& layer : layers) layerKeys.push_back(layer.key);
  std::vector<uint8_t> linesFound(layers.size(), 0);
  auto analyseLayer = [&](size_t layerIndex) {
    // Set before the work starts, so an empty layer also counts as done and is not chosen again.
    analysed[layerIndex] = 1;
    imseg::Layer& layer = layers[layerIndex];
    const LayerPlan& plan = *planByLayer[layerIndex];
    if (layer.fields.empty()) return;
    // Fields without contrast are skipped; a contrast range below the
    // engine's minimum leaves a field without masks, so it yields no text.
    for (size_t f = 0; f < layer.fields.size(); ++f) {
      imseg::Field& field = layer.fields[f];
      const TDocFieldDesc& d = description.m_pFields[plan.fieldIndices[f]];
      // Erasing comes before the contrast test, so that a field whose only print lay in an erased
      // zone is judged by what remains.
      if (!eraseZones.empty()) imseg::eraseZonesOnField(eraseZones, layer.scale, field);
      if (!layer.skipAnalysis) {
        const imseg::FieldContrast contrast =
            imseg::fieldContrast(field.info.images[0], d.m_Font.m_HeightRel, engine.dinRange);
        if (contrast == imseg::FieldContrast::None) {
          scope.log(lg::level::Debug, "field {}-{} has no contrast", d.wFieldType, d.wLCID);
          field.skipped = 1;
          continue;
        }
        if (contrast == imseg::FieldContrast::Narrow) {
          scope.log(lg::level::Debug, "field {}-{}: contrast range below {}", d.wFieldType, d.wLCID,
                    engine.dinRange);
          // The empty variant list is itself the mark: line analysis, recognition and assembly
          // each test it and pass the field by.
          field.variants.clear();
          continue;
        }
      }
      // emplace succeeds only for a new key, so the first field that uses a key owns it and the
      // key list gets no repeats here.
      if (!field.variants.empty())
        for (uint32_t key : imseg::collectElementKeys(field.variants.front()))
          if (series.keyMap.emplace(key, plan.fieldIndices[f]).second) series.keyList.push_back(key);
    }

    // Text lines of every field of the layer.
    if (!layer.skipAnalysis) {
      imseg::FieldStrings strings;
      // One entry per field, left empty for fields that are passed by, so that f means the same
      // field in strings, images and layer.
      strings.fields.resize(layer.fields.size());
      std::vector<std::vector<cv::Mat*>> images(layer.fields.size());
      for (size_t f = 0; f < layer.fields.size(); ++f) {
        imseg::Field& field = layer.fields[f];
        if (field.info.images.size() < 2 || field.info.images[1].empty()) {
          field.skipped = 1;
          continue;
        }
        if (field.skipped || field.variants.empty()) continue;
        imseg::analyzeStrings(field.info.images[1], layer, field.info, engine, strings.fields[f]);
        // Every image of the field is collected, so that straightening moves them alike and they
        // still match afterwards. The pointers lead into the field's own list, which must not
        // change its size before deskewFields has run.
        for (cv::Mat& m : field.info.images)
          if (!m.empty()) images[f].push_back(&m);
      }
      // The skew is estimated from the layer's fields together and removed first; text height and
      // lines are then sought on the straightened images.
      imseg::estimateSkew(strings, engine, layer);
      imseg::deskewFields(strings, images);
      std::vector<std::vector<imseg::LineRect>> lines;
      // The wider range stays for the layers and pages read after this one.
      if (imseg::layerWidensHeightRange(layer)) engine.heightRangeFactor = 1.5f;
      const bool smallText = imseg::layerHasSmallText(layer);
      imseg::estimateLayerTextHeight(smallText, strings, layer, engine);
      layer.status = imseg::detectLines(strings, layer, engine, smallText, lines);
      // Clears a failure of the ordinary analysis, because fields with a language take their lines
      // from the detector instead.
      if (urduLines) layer.status = 0;
      if (layer.status == 0) {
        for (size_t f = 0; f < layer.fields.size(); ++f) {
          imseg::Field& field = layer.fields[f];
          if (field.skipped) continue;
          if (urduLines && description.m_pFields[plan.fieldIndices[f]].wLCID != 0) {
            imseg::setLinesFromRects(
                field, imseg::detectedFieldLines(*urduDetector, field.info.pageRect, layer.scale, field.info.images[0]));
            continue;
          }
          // With the status cleared above, the list of lines can be shorter than the list of
          // fields.
          if (f >= lines.size()) continue;
          const cv::Mat& image = field.info.images[0];
          // Lines are sorted and clipped to the image before the choice of the expected number is
          // made, so the choice works on ordered lines inside the image; extents are set last, for
          // the lines that remain.
          imseg::orderLines(lines[f]);
          imseg::clipLines(lines[f], image);
          const int32_t expected =
              imseg::expectedLineCount(info.documentId, description.m_pFields[plan.fieldIndices[f]], field);
          // Nothing on a page asks for the two-zone choice of two lines, so it
          // stays off here; a field expecting two lines keeps all its lines.
          imseg::selectLines(lines[f], expected, image, false);
          imseg::setLineExtents(lines[f], image, field.info.weightThreshold);
          std::vector<cv::Rect> rects;
          for (const imseg::LineRect& r : lines[f]) rects.push_back(imseg::lineToImageRect(r, image.rows));
          imseg::setLinesFromRects(field, rects);
        }
        // Tells the reading loop that this layer has lines. Layers without this mark that did not
        // skip the analysis have their fields emptied there.
        linesFound[layerIndex] = 1;
      }
    }
    // Export modes: 1 saves a sample of each field, 2 puts the field's image into the results.
    // Layers that went through analysis are not recognised afterwards.
    if (mode == 1 || mode == 2) {
      for (size_t f = 0; f < layer.fields.size(); ++f) {
        imseg::Field& field = layer.fields[f];
        TDocFieldDesc& d = description.m_pFields[plan.fieldIndices[f]];
        if (field.info.images.empty() || field.info.images[0].empty()) continue;
        if (mode == 1) {
          imseg::exportFieldSample(&page.list(), field.info.images[0], description, d,
                                   layer.estimatedHeight != 0 ? layer.estimatedHeight : layer.targetHeight);
        } else {
          // The value of such a result is the JPEG data itself, not text, and its rectangle is the
          // field's place on the page.
          std::vector<uint8_t> bytes;
          cv::imencode(".jpg", field.info.images[0], bytes);
          TDocVisualExtendedField* r = results.AddField();
          if (r == nullptr) continue;
          setFieldTypeAndName(*r, d.m_type, "");
          r->FieldRect = TRect{field.info.pageRect.x, field.info.pageRect.y,
                               field.info.pageRect.x + field.info.pageRect.width,
                               field.info.pageRect.y + field.info.pageRect.height};
          r->Reserved2 = 1;
          r->SetValueBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        }
      }
    }
  };

  for (size_t position = 0; position < order.size(); ++position) {
    const size_t layerIndex = static_cast<size_t>(order[position]);
    imseg::Layer& layer = layers[layerIndex];
    const LayerPlan& plan = *planByLayer[layerIndex];
    if (layer.fields.empty()) continue;
    // Without images or text items there is nothing to read, so the page yields only a description
    // of its layers as JSON.
    if (pageKind == 1) {
      imseg::appendFieldsInfo(layer, layersJson);
      continue;
    }
    // A single-field layer is analysed alone; the first font layer reached
    // analyses every layer left, so that the font layers share one analysis
    // before any of them is read.
    if (!analysed[layerIndex])
      for (size_t index : imseg::layersToAnalyse(layerKeys, order, analysed, position))
        analyseLayer(index);
    // Only analysed layers stop here; those that skip the analysis, such as the ones of bank
    // cards, go on to recognition in these modes too.
    if ((mode == 1 || mode == 2) && !layer.skipAnalysis) continue;

    if (layer.status == 0 || layer.skipAnalysis || labelMe) {
      imseg::deriveLayerHeights(layer);
      if (engine.saveOriginalFieldImage != 0)
        for (size_t f = 0; f < layer.fields.size(); ++f)
          imseg::exportOriginalFieldImage(layer.fields[f].info.images[0], description,
                                          description.m_pFields[plan.fieldIndices[f]], layer.fields[f]);
    }

    const float scale = layer.scale;
    for (size_t f = 0; f < layer.fields.size(); ++f) {
      imseg::Field& field = layer.fields[f];
      TDocFieldDesc& d = description.m_pFields[plan.fieldIndices[f]];
      if (rclhelp::isProcMgrFinished()) {
        // The processing manager's time-out expired: the layer's other
        // fields are not read (the manager, which answered, marks its result
        // as cut short). They keep no lines, so they yield no text of the
        // lines found before recognition.
        std::string left;
        for (size_t rest = f; rest < layer.fields.size(); ++rest) {
          const TDocFieldDesc& skipped = description.m_pFields[plan.fieldIndices[rest]];
          left += fmt::format("{}{}-{}", left.empty() ? "" : ", ", skipped.wFieldType, skipped.wLCID);
          layer.fields[rest].lines.clear();
        }
        scope.log(lg::level::Warning, "the processing time-out expired: {} field(s) of layer {} left unread ({})",
                  layer.fields.size() - f, layer.key, left);
        // Ends only the reading of this layer. Fields read before are still assembled below, and a
        // later layer with fields meets the same check.
        break;
      }
      const bool failedLayer = !layer.skipAnalysis && !linesFound[layerIndex];
      if (failedLayer || field.skipped || field.variants.empty()) {
        field.lines.clear();
        // A field that cannot be read still leaves the record of its whole area, just without
        // lines.
        imseg::appendFieldRecords(d, field, scale, pageHeight, records);
        continue;
      }
      imseg::TextLinesData data;
      if (pageKind == 2) {
        // The page's own text: its items inside the field are the lines.
        const int32_t rows = field.info.images.empty() ? 0 : field.info.images[0].rows;
        field.lines = imseg::pdfTextLines(pdfItems, field.info.pageRect, scale, rows);
      } else {
        data.image = field.info.images[0];
        data.whiteImage = field.info.images.size() > 2 ? field.info.images[2] : cv::Mat();
        if (layer.skipAnalysis) {
          // Without line analysis the whole field image is handed over as one line.
          data.lineRects = {cv::Rect(0, 0, data.image.cols, data.image.rows)};
        } else {
          for (const imseg::LineRecord& line : field.lines) {
            if (line.symbols.empty()) continue;
            const imseg::RecordRect& r = line.symbols.front().rect;
            // The recogniser wants a margin above and below the text.
            const int32_t height = std::abs(r.top - r.bottom);
            const int32_t margin = static_cast<int32_t>(std::lround(0.2 * height));
            cv::Rect lineRect(r.left - margin, std::min(r.top, r.bottom) - margin, r.right - r.left + 2 * margin,
                              height + 2 * margin);
            lineRect &= cv::Rect(0, 0, data.image.cols, data.image.rows);
            if (!lineRect.empty()) data.lineRects.push_back(lineRect);
          }
        }
        // Mode 3 returns the field images next to the text. The image is turned over first because
        // its rows lie bottom up, and is sent as JPEG in base64.
        if (mode == 3 && !data.image.empty()) {
          cv::Mat flipped;
          cv::flip(data.image, flipped, 0);
          std::vector<uint8_t> bytes;
          cv::imencode(".jpg", flipped, bytes);
          static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
          std::string base64;
          // Three bytes give four characters, and missing bytes at the end are shown by "=": the
          // single byte 0x4D becomes "TQ==".
          for (size_t i = 0; i < bytes.size(); i += 3) {
            uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
            if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size()) v |= bytes[i + 2];
            base64 += kAlphabet[(v >> 18) & 63];
            base64 += kAlphabet[(v >> 12) & 63];
            base64 += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
            base64 += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
          }
          Json::Value item(Json::objectValue);
          item["type"] = d.wFieldType;
          item["lcid"] = d.wLCID;
          item["data"] = base64;
          fieldImages.append(item);
        }
        // Built only now because the fitting needs the number of lines that are really handed to
        // recognition.
        imseg::FieldRecognitionSetup setup = imseg::buildFieldMaskInfo(
            field, d, data.lineRects.size(), field.info.options.count(kOptionHard) == 0);
        // The dump context of the field and, with a sample path, the field's
        // sample information (with the recogniser's key) given to the dumps.
        const imseg::DumpContext context = imseg::fieldDumpContext(engine, d, samples);
        std::string debugText;
        if (samples) {
          Json::Value sampleInfo = imseg::fieldSampleInfo(samplePathText(page), d, engine.transId, info.documentId);
          sampleInfo["topPriorityLcid"] = engine.facade.getTopPriorityLcid(setup);
          rclhelp::jsonToString(sampleInfo, debugText, true);
        }
        std::vector<int32_t> language(field.lcids.begin(), field.lcids.end());
        // A field without languages of its own is read with the description's language.
        if (language.empty()) language.push_back(d.wLCID);
        if (bankCard) {
          imseg::loadBankCardNetworks(engine.loader.get());
          // The networks are requested before the reading that follows, which also receives the
          // map of card fields it may leave out.
          engine.facade.recognizeBankCard(data, language, setup, debugText, context, field, info.documentId,
                                          imseg::bankCardSkipMap(engine.filters.fieldTypesFilter, series.readyList));
        } else {
          engine.facade.recognize(data, language, setup, debugText, context, field);
          if (info.documentId == kStampDocument && !imseg::passesStampReference(imseg::fieldText(data))) {
            // The stamp may lie upside down: read it turned by half a turn.
            const imseg::TextLinesData first = data;
            imseg::TextLinesData turned;
            turned.image = imseg::rotateByQuarterTurns(first.image, 2);
            turned.whiteImage = imseg::rotateByQuarterTurns(first.whiteImage, 2);
            for (const cv::Rect& r : first.lineRects)
              turned.lineRects.emplace_back(first.image.cols - r.x - r.width, first.image.rows - r.y - r.height, r.width,
                                            r.height);
            engine.facade.recognize(turned, language, setup, debugText, context, field);
            if (imseg::passesStampReference(imseg::fieldText(turned))) {
              // Only a turned reading that matches the reference reports the page as rotated,
              // which later becomes "isRotateNeed" in the JSON.
              rotated = true;
              data = turned;
            } else if (meanFirstProbability(first) < meanFirstProbability(turned)) {
              // Neither reading matches, so the higher mean probability decides and a tie keeps
              // the first. The page is not reported as rotated in this case.
              data = turned;
            } else {
              data = first;
            }
          }
        }
        imseg::setLinesFromSequences(field, data.lineSymbols, data.image.rows);
      }
      // The third image comes from the field when it has one, otherwise from the recognition data;
      // on a page read from its text items the latter is empty.
      const cv::Mat& white = field.info.images.size() > 2 ? field.info.images[2] : data.whiteImage;
      if (!white.empty()) {
        if ((labelMe || samples || !alignGroups.empty()) && !urdu)
          imseg::widenLineEnds(field.lines, white, imseg::moduleSegmentation());
        const auto textRect = info.textRectsByNumber.find(d.docID);
        // 0 means that no font is expected: the JSON has no entry for this field, or its fontID is
        // not an integer.
        const int32_t expectedFont = textRect != info.textRectsByNumber.end() && textRect->second.isObject() &&
                                             std::as_const(textRect->second)["fontID"].isInt()
                                         ? std::as_const(textRect->second)["fontID"].asInt()
                                         : 0;
        if (labelMe || samples || expectedFont != 0)
          checkFonts(d, field, scale, expectedFont, imseg::moduleFontClassifier());
      }
      // The records are taken before runs of marks are shortened, so they hold the full text while
      // the results are built from the shortened one.
      imseg::appendFieldRecords(d, field, scale, pageHeight, records);
      imseg::reduceFieldTrashRuns(d, field);
      // Zones are painted out while a layer is analysed, so those added here reach only layers
      // whose analysis is still to come.
      if (field.info.options.count(kOptionFrv) != 0)
        for (const cv::Rect& zone : imseg::lineEraseZones(field, scale)) eraseZones.push_back(zone);
    }

    // Assembly follows in a loop of its own, after the layer's fields have been read, and covers
    // at most the first 100 of them.
    for (size_t f = 0; f < layer.fields.size() && f < 100; ++f) {
      imseg::Field& field = layer.fields[f];
      TDocFieldDesc& d = description.m_pFields[plan.fieldIndices[f]];
      // A field without text leaves a result only when its description asks for empty ones.
      if (field.lines.empty() || field.variants.empty()) {
        if (d.m_Font.m_emptyFieldToResult) imseg::addEmptyFieldResult(field, d.m_lightType, results);
        continue;
      }
      // `process` returns true when no variant fits. The index it leaves in the field is checked
      // as well before it selects a variant.
      const bool none = process(d, field);
      if (none || field.chosenVariant < 0 || field.chosenVariant >= static_cast<int32_t>(field.variants.size())) {
        if (d.m_Font.m_emptyFieldToResult) imseg::addEmptyFieldResult(field, d.m_lightType, results);
        continue;
      }
      const int32_t imageRows = field.info.images.empty() ? 0 : field.info.images[0].rows;
      // A result other than 0 is handled like a field without text, so the empty result is added
      // here too if it is wanted.
      if (imseg::assembleFieldResults(field, field.variants[static_cast<size_t>(field.chosenVariant)], d, results,
                                      engine.filters, engine.reservedFieldFlag, imageRows, scale,
                                      confidentOnly) != 0 &&
          d.m_Font.m_emptyFieldToResult)
        imseg::addEmptyFieldResult(field, d.m_lightType, results);
    }
    // With a number filter set, each layer that gets this far also adds the joined text of its
    // fields as one result of type 9999.
    if (engine.filters.numberFilter != -1) {
      std::string joined;
      for (const imseg::Field& field : layer.fields) joined += imseg::fieldText(field);
      results.AddTextField(joined, 9999, 50, std::string());
    }
  }

  // The detector belongs to the engine and outlives the page, so its lines are removed before
  // another page can meet them.
  if (urduDetector) urduDetector->clearDetections();
  // "saveLinesDetections" is read with the settings, but the page's line
  // rectangles are not dumped: this system has no line-dump writer whose
  // file layout a reader could rely on.
  // The card's text is split into its typed fields before the glare marks,
  // so that those fields carry the empty-value bit like every other.
  if (bankCard) imseg::splitBankCardText(results, engine.filters.fieldTypesFilter);
  {
    // Glare areas of the page's image-quality result mark the fields they
    // cover.
    const std::vector<TRect> glare = imseg::pageGlareAreas(page);
    std::map<uint32_t, int32_t> marked;
    for (const auto& [key, covered] : imseg::findGlareFields(description, glare, results, 0.2f))
      marked[key] = covered ? 1 : 0;
    imseg::markResultFlags(results, marked);
  }
  if (pageKind == 1) {
    if (json != nullptr) rclhelp::jsonToString(layersJson, *json, true);
  } else {
    // Perforated fields were only collected at the start; they are read here, when the results of
    // the printed fields are complete, and before the JSON is made from all of them.
    imseg::readPerforatedFields(perforated, page, results);
    imseg::fixBelarusianByRussian(results);
    if (json != nullptr) {
      Json::Value out(Json::objectValue);
      FieldTextsToJson(results, out);
      if (!fieldImages.empty()) out["fieldImages"] = fieldImages;
      // Present only when it is true, so a reader must take its absence as false.
      if (rotated) out["isRotateNeed"] = true;
      rclhelp::jsonToString(out, *json, false, 3);
    }
  }
  (void)labelMe;
  return 0;
}

// Notes the font of each classified line under the field's id and adds a failed check for a line
// whose font differs from the expected one.
void ImSeg::checkFonts(const TDocFieldDesc& d, const imseg::Field& field, float scale, int32_t expectedFont,
                       const imseg::FontSource& classify) {
  const std::vector<imseg::LineFont> found = imseg::classifyLineFonts(field.lines, field.info.images[0], classify);
  std::vector<int32_t>& list = fonts[d.docID];
  for (const imseg::LineFont& font : found) {
    list.push_back(font.fontId);
    // Lines without a recognised font (id 0 or less) are listed but raise no check. With an
    // expected font of 0, any recognised font does.
    if (font.fontId <= 0 || font.fontId == expectedFont) continue;
    FieldRecord box;
    // The box is in page coordinates, with y counted from the bottom; angles other than 90 are
    // mapped as upright.
    imseg::linePageBox(recordOrientation(d) == 90 ? 90 : 0, field, field.lines[font.lineIndex], scale, pageHeight, box);
    TextCheckRecord check;
    check.passed = 0;
    check.code = 221;
    check.rect = TRect{static_cast<int32_t>(box.x0), static_cast<int32_t>(box.y0), static_cast<int32_t>(box.x1),
                       static_cast<int32_t>(box.y1)};
    checks.push_back(check);
  }
}

// Entry point for one page: finds the description, settles the sample path, loads the networks,
// reads the page and publishes results and field information. Returns kNoDescription without a
// description, otherwise 0, even when the page stopped early. `out` and `json` may be null.
int32_t ImSeg::processList(const TResultContainerList* input, const char* parameters, TResultContainerList** out,
                           const char** json) {
  lg::function_scope scope("ImSeg::processList", lg::level::Info);
  // The previous call's output goes first, so a call that fails hands out no old list.
  output->clear();
  if (out != nullptr) *out = nullptr;
  common::container::RclHolder page(input);
  ImSegStatic& engine = *ImSegStatic::instance();
  const std::string parameterText = parameters == nullptr ? std::string() : std::string(parameters);
  imseg::description::DocInfoHolder info;
  if (imseg::description::getDocInfo(page, parameterText, info, series.documentId, engine.filters,
                                     engine.checkRequiredTextFields != 0) != 0 ||
      info.description == nullptr) {
    // A page without a description also ends the series, so the next page starts without its
    // document id or keys.
    series.reset();
    scope.log(lg::level::Warning, "no document description: {}", kNoDescription);
    return kNoDescription;
  }
  alignGroups.clear();
  imseg::readAlignGroups(info.documentJson, alignGroups);
  const Json::Value request = rclhelp::jsonFromCString(parameters);
  if (boolParameter(request, "returnFieldsImages")) mode = 3;

  // The sample path, between the containers and the description.
  std::string samplePath;
  // Must come before processPage, which decides by the container type whether sample information
  // is wanted.
  imseg::exchangeSamplePath(page, info.documentJson, request, samplePath);

  const Json::Value& document =
      info.documentJson.isObject() ? std::as_const(info.documentJson)["document"] : Json::Value::null;
  if (document.isObject() && document["lcidList"].isString()) {
    // The networks for the document's languages are requested here, before any field is read.
    const std::vector<int32_t> lcids = imseg::languagesToLoad(document["lcidList"].asString());
    if (engine.loader) engine.loader->load(lcids, true);
  }

  // Debug saving asks for the page's JSON text even when the caller does
  // not.
  const bool saveDebug = page.hasType(kSaveDebugInfo);
  std::string localJson;
  // The caller's request comes first and uses the member text, which outlives the call; for debug
  // saving alone a local string is enough. A null pointer means that no text is built.
  std::string* jsonOut = json != nullptr ? &jsonText : saveDebug ? &localJson : nullptr;
  const int32_t body = processPage(request, info, page, jsonOut);
  // An early stop is only logged: what was gathered up to then is still published below.
  if (body != 0) scope.log(lg::level::Warning, "the page stopped early: {}", body);

  // When glare is not to influence validity, bit 0x80 is cleared in every result: 0x81 becomes
  // 0x01.
  if (!engine.updateOCRValidityByGlare)
    for (uint32_t i = 0; i < results.nFields; ++i) results.pArrayFields[i].Validity &= ~0x80;
  if (isBankCardId(info.documentId)) {
    for (uint32_t i = 0; i < results.nFields; ++i) {
      TDocVisualExtendedField& f = results.pArrayFields[i];
      if (std::strcmp(f.FieldName, "Bank Card Number") != 0) continue;
      // The check works on a copy, whose deleter clears its contents before freeing it, and so the
      // field stays as it is until a result is at hand.
      auto copy = std::shared_ptr<TDocVisualExtendedField>(new TDocVisualExtendedField{},
                                                           [](TDocVisualExtendedField* p) {
                                                             p->Clear();
                                                             delete p;
                                                           });
      copy->CopyFrom(&f);
      std::shared_ptr<TDocVisualExtendedField> checked = ImSegDNN::bankcard::Luhn({copy}, ImSegDNN::bankcard::kSingle);
      // An empty answer leaves the field unchanged. Only the first field with this name is
      // checked.
      if (checked) f.CopyFrom(checked.get());
      break;
    }
  }
  TResultContainer fields{};
  fields.result_type = kVisualOcrExtended;
  fields.buf_length = sizeof(TDocVisualExtendedInfo);
  // The container is set up over the member `results`, not over a copy made here; the next page
  // clears that member.
  fields.buffer = reinterpret_cast<uint8_t*>(&results);
  output->add(fields);
  // The list belongs to this object, so the caller may use it only until the next call or the
  // object's end.
  if (out != nullptr) *out = &output->list();

  scope.log("Fields info generate start");
  fieldsInfo.clear();
  imseg::buildFieldsInfo(*info.description, fieldsInfo);
  // An empty text adds no container, so a reader must allow for its absence.
  if (!fieldsInfo.empty()) {
    TResultContainer c{};
    c.result_type = kFieldsSplitInfo;
    c.buf_length = static_cast<uint32_t>(fieldsInfo.size());
    c.buffer = reinterpret_cast<uint8_t*>(fieldsInfo.data());
    output->add(c);
    if (out != nullptr) *out = &output->list();
  }
  scope.log("Fields info generate stop");
  if (saveDebug) imseg::dumpRecognitionDebug(&page.list(), jsonOut != nullptr ? *jsonOut : std::string());
  // Points into the member text, so the caller must copy it before the next call changes it.
  if (json != nullptr) *json = jsonText.c_str();
  scope.log("recognized nFields = {}", results.nFields);
  return 0;
}
