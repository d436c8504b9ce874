/*
 * Moves recognised text between its forms: candidate sequences or plain rectangles become a
 * field's line records, and line records become UTF-8 text or per-layer lists. Both routes into
 * line records take their language from the same helper and store rectangles with top as the
 * larger row number. The layer collectors copy nothing: they hand out pointers into the fields'
 * own vectors, so a list must be collected again after lines, images or fields are rebuilt.
 */
#include "imseg/FieldModel.h"

#include <algorithm>

#include "common/text/UtfConvert.h"

namespace imseg {

namespace {

// A substring search, so a definition naming STRINGS passes through "STRING" as well.
bool namesTextSubField(const MaskElement& element) {
  const std::string definition = element.definition();
  return definition.find("STRING") != std::string::npos || definition.find("WORD") != std::string::npos;
}

}  // namespace

std::vector<int32_t> hypothesisCodes(const SymbolRecord& symbol, float threshold) {
  std::vector<int32_t> codes;
  for (const Candidate& candidate : symbol.candidates)
    if (candidate.probability >= threshold) codes.push_back(candidate.code);
  return codes;
}

// Adds to whatever the set already holds, so one set can gather the keys of several fields; pairs
// repeated between variants fold into one.
void Field::collectTypeLcidKeys(std::set<std::pair<uint16_t, int32_t>>& keys) const {
  for (const MaskVariant& variant : variants)
    for (const MaskElement& element : variant.elements) {
      if (!element.required) continue;
      for (size_t i = 0; i < element.lcids.size(); ++i) {
        keys.insert({element.fieldType, element.lcids[i]});
        if (element.languagesJoined) break;
      }
    }
}

bool isTextLikeField(const Field& field) {
  if (field.description != nullptr) {
    // These four types decide the answer alone; the mask variants are not looked at.
    const uint16_t type = field.description->wFieldType;
    if (type == 6 || type == 17 || type == 39 || type == 69) return true;
  }
  // Without this flag a field with no token at all would pass, because the loop would find nothing
  // to reject.
  bool anyToken = false;
  for (const MaskVariant& variant : field.variants)
    for (const MaskElement& element : variant.elements) {
      if (!element.isToken) continue;
      anyToken = true;
      if (!namesTextSubField(element)) return false;
    }
  return anyToken;
}

int32_t Layer::collectLines(std::vector<LineRecord*>& out) {
  out.clear();
  for (Field& field : fields)
    for (LineRecord& line : field.lines) out.push_back(&line);
  return 0;
}

int32_t Layer::collectLinesWithFields(std::vector<std::pair<LineRecord*, Field*>>& out) {
  out.clear();
  for (Field& field : fields)
    for (LineRecord& line : field.lines) out.emplace_back(&line, &field);
  return 0;
}

int32_t Layer::collectTextLines(std::vector<LineRecord*>& out) {
  out.clear();
  for (Field& field : fields) {
    if (!isTextLikeField(field)) continue;
    for (LineRecord& line : field.lines) out.push_back(&line);
  }
  return 0;
}

std::vector<std::vector<const cv::Mat*>> collectFieldImages(const Layer& layer) {
  std::vector<std::vector<const cv::Mat*>> out;
  for (const Field& field : layer.fields) {
    std::vector<const cv::Mat*> images;
    for (const cv::Mat& image : field.info.images)
      if (!image.empty() && image.data != nullptr) images.push_back(&image);
    // Pushed even when empty, so that index i of the result stays the index of the field in the
    // layer.
    out.push_back(std::move(images));
  }
  return out;
}

std::string fieldText(const Field& field) {
  if (field.lines.empty()) return {};
  std::u16string text;
  for (size_t i = 0; i < field.lines.size(); ++i) {
    if (i > 0) text.push_back(u'^');
    for (const SymbolRecord& symbol : field.lines[i].symbols) {
      // A symbol without candidates becomes U+0000 rather than being left out, so the later
      // symbols keep their positions.
      const uint32_t code = symbol.candidates.empty() ? 0 : static_cast<uint32_t>(symbol.candidates.front().code);
      // UTF-16 needs a surrogate pair above 0xFFFF. For 0x1F600 the offset is 0xF600: its upper
      // bits 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00.
      if (code > 0xFFFF && code <= 0x10FFFF) {
        text.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(code));
      }
    }
  }
  // Two lines without symbols give exactly "^" and count as no text; three give "^^", which is
  // returned.
  if (text == u"^") return {};
  return UncheckedWStrToUtf8(text);
}

// The field's first language wins, then the description's, and 0 stands when neither is there.
static int32_t lineLanguage(const Field& field) {
  if (!field.lcids.empty()) return field.lcids.front();
  return field.description != nullptr ? field.description->wLCID : 0;
}

// Packs the non-empty lines to the front and cuts the rest. Sequences of 4, 0 and 7 positions give
// two records: index 0 goes to record 0 and index 2 to record 1.
void setLinesFromSequences(Field& field, const LineSymbols& lines, int32_t imageHeight) {
  field.lines.resize(lines.size());
  const FieldInfoBlock info = field.info;
  size_t out = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    LineRecord& record = field.lines[out];
    // The resize keeps records of an earlier reading, so each is reset before use; otherwise its
    // old metrics would survive.
    record = LineRecord{};
    record.lcid = lineLanguage(field);
    classicToRecognizedSymbols(lines[i], record, info, imageHeight);
    ++out;
  }
  field.lines.resize(out);
}

// The single symbol has a place but no candidates, so fieldText turns such a line into one U+0000.
static LineRecord recordFromRect(const cv::Rect& rect, int32_t lcid) {
  LineRecord record;
  SymbolRecord symbol;
  // Rows as given: the rectangle's own bottom row is its larger y.
  symbol.rect = {rect.x, rect.y + rect.height, rect.x + rect.width, rect.y};
  symbol.altRect = symbol.rect;
  record.symbols.push_back(symbol);
  LineMetrics metrics;
  metrics.top() = rect.y;
  metrics.bottom() = rect.y + rect.height;
  metrics.baseLineTop() = rect.y;
  metrics.baseLineBottom() = rect.y + rect.height;
  record.metrics.push_back(metrics);
  record.lcid = lcid;
  return record;
}

void setLinesFromRects(Field& field, const std::vector<cv::Rect>& rects) {
  field.lines.clear();
  for (const cv::Rect& rect : rects) field.lines.push_back(recordFromRect(rect, lineLanguage(field)));
}

// Appends without clearing the lines already there. Image 0 must exist in the vector; if it is an
// empty matrix, the line has zero size.
void addWholeImageLine(Field& field) {
  const cv::Mat& image = field.info.images[0];
  field.lines.push_back(recordFromRect(cv::Rect(0, 0, image.cols, image.rows), lineLanguage(field)));
}

void classicToRecognizedSymbols(const std::vector<SymbolCandidates>& positions, LineRecord& line,
                                const FieldInfoBlock& info, int32_t height) {
  line.symbols.resize(positions.size());
  // Only the presence of option 2 counts here; its text is not read.
  const bool preferZero = info.options.count(2) != 0;
  for (size_t p = 0; p < positions.size(); ++p) {
    SymbolRecord& symbol = line.symbols[p];
    symbol.candidates.clear();
    // Works on a copy because the swap below reorders the candidates.
    SymbolCandidates candidates = positions[p];
    if (candidates.empty()) continue;
    // The first candidate's rectangle serves the whole symbol. It must be read before the swap,
    // which could put another candidate's rectangle behind this reference.
    const cv::Rect& r = candidates.front().rect;
    symbol.rect = {r.x, r.y + r.height, r.x + r.width, r.y};
    // With height 100, a rectangle at y 20 and 30 high gets top 80 and bottom 50. Unflipped it has
    // top 50 and bottom 20, so top is the larger number either way.
    if (height != 0) {
      symbol.rect.top = height - r.y;
      symbol.rect.bottom = height - (r.y + r.height);
    }
    symbol.altRect = symbol.rect;
    symbol.useAltRect = 1;
    // The whole candidates change places, probability included: 'O' at 0.9 before '0' at 0.4
    // becomes '0' at 0.4 first, so the list need no longer be sorted by probability.
    if (preferZero && candidates.front().code == 'O') {
      for (size_t k = 1; k < candidates.size(); ++k)
        if (candidates[k].code == '0') {
          std::swap(candidates[0], candidates[k]);
          break;
        }
    }
    for (const SymbolCandidate& c : candidates) {
      symbol.candidates.push_back({c.code, c.probability, 0, 0, 0});
      // A space in first place stays the only candidate; a space further down the list does not
      // stop the copying.
      if (c.code == ' ' && symbol.candidates.size() == 1) break;
    }
  }
}

}  // namespace imseg
