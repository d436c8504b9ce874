// Document geometry from the MRZ.
#include "dochelpers/mrz/mrz_geometry.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// Finds where a whole document lies in an image from the symbols of its MRZ.
// CalcDocumentBoundsFromMrz builds a box around the MRZ from the symbol rectangles, moves it onto
// the image through the detector's quadrangle, and lays out the same box with the document outline
// in millimetres. The perspective transform between the two boxes then carries the outline onto
// the image. Transforms pair points by position, so the MRZ boxes share one order: top left, top
// right, bottom right, bottom left. Helpers report missing input as an empty list or zeros, which
// the driver turns into status 3.
constexpr uint32_t kResultMrzText = 3;
constexpr uint32_t kResultMrzDetector = 87;
constexpr uint16_t kFieldMrzStrings = 51;

using Points = std::vector<cv::Point2f>;

const TDocVisualExtendedField* StringsField(const TDocVisualExtendedInfo& text) {
  for (uint32_t i = 0; i < text.nFields && text.pArrayFields != nullptr; ++i) {
    if (text.pArrayFields[i].wFieldType == kFieldMrzStrings) return &text.pArrayFields[i];
  }
  return nullptr;
}

// The lines of the MRZ strings field; empty without one or when the first or
// last line has no symbols.
struct MrzLines {
  const TStringResultSDK* first = nullptr;
  const TStringResultSDK* last = nullptr;
  int32_t count = 0;
  // Null marks the whole struct as unusable, and callers test this one member. The pointers refer
  // into the text result and are valid as long as it is.
  const TDocVisualExtendedField* field = nullptr;
};

bool HasSymbols(const TStringResultSDK& line) { return line.SymbolsCount > 0 && line.StringResult != nullptr; }

MrzLines LinesOf(const TDocVisualExtendedInfo& text) {
  MrzLines lines;
  const TDocVisualExtendedField* field = StringsField(text);
  if (field == nullptr || field->StringsCount <= 0 || field->StringsResult == nullptr) return lines;
  const TStringResultSDK& first = field->StringsResult[0];
  const TStringResultSDK& last = field->StringsResult[field->StringsCount - 1];
  // A line in the middle may still lack symbols, so code that walks all the lines has to test each
  // of them.
  if (!HasSymbols(first) || !HasSymbols(last)) return lines;
  lines.first = &first;
  lines.last = &last;
  lines.count = field->StringsCount;
  lines.field = field;
  return lines;
}

const TRect& FirstRect(const TStringResultSDK& line) { return line.StringResult[0].SymbolRect; }
const TRect& LastRect(const TStringResultSDK& line) { return line.StringResult[line.SymbolsCount - 1].SymbolRect; }
// The first candidate is taken as the symbol's reading.
uint32_t CodeOf(const TSymbolResult& s) { return s.ListOfCandidates[0].SymbolCode; }
bool IsDigitCode(uint32_t code) { return code >= '0' && code <= '9'; }
// Differences of coordinates are taken in floats: a rectangle read from
// outside may hold any two int32 values, whose int difference overflows.
float Span(int32_t from, int32_t to) { return static_cast<float>(to) - static_cast<float>(from); }
float Height(const TRect& r) { return Span(r.top, r.bottom); }
float CentreX(const TRect& r) { return (static_cast<float>(r.left) + static_cast<float>(r.right)) / 2.0f; }

// The four corner symbols, with the one-line swap rule applied.
struct Corners {
  // s1 and s2 are the first and last symbols of the first line, s3 and s4 those of the last line.
  TRect s1, s2, s3, s4;
  bool upsideDown;
};

// Needs lines with a non-null field. With several lines, a last symbol left of the first means the
// text is upside down, and callers pick other corners. A single line has its ends swapped into
// left-to-right order instead and is not flagged, because s3 and s4 then repeat s1 and s2.
Corners CornerSymbols(const MrzLines& lines) {
  Corners c{FirstRect(*lines.first), LastRect(*lines.first), FirstRect(*lines.last), LastRect(*lines.last), false};
  if (lines.count == 1) {
    if (c.s2.left < c.s1.left) std::swap(c.s1, c.s2);
    c.s3 = c.s1;
    c.s4 = c.s2;
  } else {
    c.upsideDown = c.s2.left < c.s1.left;
  }
  return c;
}

// An empty list passes, so callers that need points must check the size as well.
bool AllFinite(const Points& points) {
  return std::all_of(points.begin(), points.end(),
                     [](const cv::Point2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Computes the perspective transform that takes the four points of one box to those of the other
// and applies it to further points. A missing box gives an empty list rather than an OpenCV error,
// so callers can pass on the results of other helpers unchecked.
Points Carried(const Points& from, const Points& to, const Points& points) {
  if (from.size() != 4 || to.size() != 4 || points.empty()) return {};
  const cv::Mat h = cv::getPerspectiveTransform(from, to);
  Points out;
  cv::perspectiveTransform(points, out, h);
  return out;
}

// A missing container and one without a buffer look the same to the caller.
const TResultContainer* FirstWithBuffer(const TResultContainerList* list, uint32_t type) {
  const TResultContainer* c = TResultContainerList::Find(list, type);
  return (c != nullptr && c->buffer != nullptr) ? c : nullptr;
}

// The eight floats are x, y pairs. Their order has to match that of MrzTextBoxCorners, since
// Carried matches the two lists by position.
Points DetectorCorners(const TResultMRZDetector& detector) {
  const float* q = detector.boundingQuadrangle;
  return {{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}};
}

// Height sum, count and wide-width sum, count of a walk over the symbol
// positions, every line at each position, until four wide symbols are seen.
struct Sample {
  float heights = 0.0f;
  int32_t visited = 0;
  float widths = 0.0f;
  int32_t wide = 0;
  float Height() const { return visited == 0 ? 0.0f : heights / static_cast<float>(visited); }
  float HalfWidth() const { return wide == 0 ? 0.0f : widths / static_cast<float>(wide) / 2.0f; }
};

// Adds the symbols at one position of every line and returns false as soon as the fourth wide
// symbol is counted, which ends the walk even in the middle of a position.
bool Visit(const TDocVisualExtendedField& field, uint32_t position, float ratio, Sample& sample) {
  for (int32_t l = 0; l < field.StringsCount; ++l) {
    const TStringResultSDK& line = field.StringsResult[l];
    if (!HasSymbols(line) || position >= line.SymbolsCount) continue;
    const TSymbolResult& symbol = line.StringResult[position];
    const uint32_t code = CodeOf(symbol);
    // The ratio is letter height over digit height, so a digit 20 high at ratio 0.95 counts as a
    // letter 19 high.
    sample.heights += Height(symbol.SymbolRect) * (IsDigitCode(code) ? ratio : 1.0f);
    ++sample.visited;
    // These symbols are left out of the mean width but have already been counted in the height.
    if (code != '1' && code != 'F' && code != 'I') {
      sample.widths += Span(symbol.SymbolRect.left, symbol.SymbolRect.right);
      if (++sample.wide == 4) return false;
    }
  }
  return true;
}

}  // namespace

// Takes the outer edges of the four corner symbols. The points come out in the same order on the
// coordinate axes for both orientations: in upside-down text the last line is on top and its last
// symbol is at the left, so s4 supplies the top left corner.
std::vector<cv::Point2f> MrzTextBoxCorners(const TDocVisualExtendedInfo& text) {
  const MrzLines lines = LinesOf(text);
  if (lines.field == nullptr) return {};
  const Corners c = CornerSymbols(lines);
  auto p = [](int32_t x, int32_t y) { return cv::Point2f(static_cast<float>(x), static_cast<float>(y)); };
  if (!c.upsideDown) {
    return {p(c.s1.left, c.s1.top), p(c.s2.right, c.s2.top), p(c.s4.right, c.s4.bottom), p(c.s3.left, c.s3.bottom)};
  }
  return {p(c.s4.left, c.s4.top), p(c.s3.right, c.s3.top), p(c.s1.right, c.s1.bottom), p(c.s2.left, c.s2.bottom)};
}

// Compares a digit with a non-digit next to it in the same line, so a gradual change of scale
// along the line hardly affects the quotient.
float DigitHeightRatio(const TDocVisualExtendedField& strings, float defaultRatio) {
  float sum = 0.0f;
  int32_t count = 0;
  for (int32_t l = 0; l < strings.StringsCount && strings.StringsResult != nullptr; ++l) {
    const TStringResultSDK& line = strings.StringsResult[l];
    if (!HasSymbols(line)) continue;
    for (uint32_t i = 1; i < line.SymbolsCount; ++i) {
      const TSymbolResult& a = line.StringResult[i - 1];
      const TSymbolResult& b = line.StringResult[i];
      const bool aDigit = IsDigitCode(CodeOf(a));
      if (aDigit == IsDigitCode(CodeOf(b))) continue;
      const float digit = Height((aDigit ? a : b).SymbolRect);
      // A digit without height would cause a division by zero.
      if (digit == 0.0f) continue;
      sum += Height((aDigit ? b : a).SymbolRect) / digit;
      ++count;
    }
  }
  // The test is on the sum, not the count. Quotients are near 1, so about three pairs are needed:
  // two of 0.95 add up to 1.9 and give the default, three add up to 2.85 and give 0.95.
  return sum > 2.0f ? sum / static_cast<float>(count) : defaultRatio;
}

// Builds the box from averages near both ends of the lines instead of the corner symbols' own
// sizes, so a narrow or badly cut end symbol does not shift an edge. MrzImageCorners carries this
// box onto the image, and MrzBlockMetrics measures its height.
std::vector<cv::Point2f> MrzMarginBoxCorners(const TDocVisualExtendedInfo& text) {
  const MrzLines lines = LinesOf(text);
  if (lines.field == nullptr) return {};
  const TDocVisualExtendedField& field = *lines.field;
  const float ratio = DigitHeightRatio(field, 0.95f);
  Sample front, back;
  // The body is empty because Visit does the work in the condition. Positions run over the first
  // line's length; shorter lines are skipped inside Visit.
  for (uint32_t p = 0; p < lines.first->SymbolsCount && Visit(field, p, ratio, front); ++p) {
  }
  // Stopping at 1 keeps the unsigned index from wrapping below zero, so position 0 is not sampled
  // from this end. LinesOf guarantees at least one symbol, so the starting value cannot wrap
  // either.
  for (uint32_t p = lines.first->SymbolsCount - 1; p >= 1 && Visit(field, p, ratio, back); --p) {
  }
  const float hF = front.Height(), wF = front.HalfWidth();
  const float hB = lines.first->SymbolsCount < 2 ? 0.0f : back.Height();
  const float wB = lines.first->SymbolsCount < 2 ? 0.0f : back.HalfWidth();
  const Corners c = CornerSymbols(lines);
  auto bottom = [](const TRect& r) { return static_cast<float>(r.bottom); };
  // Upper corners lie a mean height above the symbol's bottom, and side edges half a mean width
  // from its centre. A symbol from 100 to 104 has its centre at 102, so with a half width of 8 the
  // left edge falls at 94.
  if (!c.upsideDown) {
    return {{CentreX(c.s1) - wF, bottom(c.s1) - hF},
            {CentreX(c.s2) + wB, bottom(c.s2) - hB},
            {CentreX(c.s4) + wB, bottom(c.s4)},
            {CentreX(c.s3) - wF, bottom(c.s3)}};
  }
  // The symbols are assigned to corners as in MrzTextBoxCorners, which keeps the two boxes matched
  // point by point.
  return {{CentreX(c.s4) - wF, bottom(c.s4) - hF},
          {CentreX(c.s3) + wB, bottom(c.s3) - hB},
          {CentreX(c.s1) + wB, bottom(c.s1)},
          {CentreX(c.s2) - wF, bottom(c.s2)}};
}

// The tight text box and the detector's quadrangle describe the same block in two coordinate
// systems. The transform between them then moves the margin box; without usable text lines the
// result is empty.
std::vector<cv::Point2f> MrzImageCorners(const TResultMRZDetector& detector,
                                         const TDocVisualExtendedInfo& text) {
  return Carried(MrzTextBoxCorners(text), DetectorCorners(detector), MrzMarginBoxCorners(text));
}

// Returns the mean height of all symbols and the mean vertical gap between neighbouring lines.
// Lines without symbols are dropped first, so the lines on either side of one are treated as
// neighbours.
std::pair<float, float> MrzSymbolMetrics(const TDocVisualExtendedInfo& text) {
  const TDocVisualExtendedField* field = StringsField(text);
  if (field == nullptr || field->StringsResult == nullptr) return {0.0f, 0.0f};
  std::vector<const TStringResultSDK*> lines;
  float heights = 0.0f;
  int64_t symbols = 0;
  for (int32_t l = 0; l < field->StringsCount; ++l) {
    const TStringResultSDK& line = field->StringsResult[l];
    if (!HasSymbols(line)) continue;
    lines.push_back(&line);
    for (uint32_t i = 0; i < line.SymbolsCount; ++i) heights += Height(line.StringResult[i].SymbolRect);
    symbols += line.SymbolsCount;
  }
  const float h = symbols == 0 ? 0.0f : heights / static_cast<float>(symbols);
  if (lines.size() < 2) return {h, 0.0f};
  const bool upsideDown = LastRect(*lines[0]).left < FirstRect(*lines[0]).left;
  float gaps = 0.0f;
  int64_t count = 0;
  for (size_t l = 0; l + 1 < lines.size(); ++l) {
    const TStringResultSDK& a = *lines[l];
    const TStringResultSDK& b = *lines[l + 1];
    // Symbols are paired by position as far as the shorter line reaches.
    for (uint32_t i = 0; i < std::min(a.SymbolsCount, b.SymbolsCount); ++i) {
      const TRect& ra = a.StringResult[i].SymbolRect;
      const TRect& rb = b.StringResult[i].SymbolRect;
      // In upside-down text the next line lies above this one, so the gap runs from its bottom to
      // this line's top. Upright, a bottom of 100 and a next top of 112 add 12; overlapping lines
      // add a negative amount.
      gaps += upsideDown ? Span(rb.bottom, ra.top) : Span(ra.bottom, rb.top);
      ++count;
    }
  }
  return {h, count == 0 ? 0.0f : gaps / static_cast<float>(count)};
}

// Returns the letter height and the line gap that MrzDocumentTemplate scales to millimetres.
// Unlike MrzSymbolMetrics, the gap is derived from the margin box, not measured between symbols.
std::pair<float, float> MrzBlockMetrics(const TDocVisualExtendedInfo& text) {
  const MrzLines lines = LinesOf(text);
  if (lines.field == nullptr) return {0.0f, 0.0f};
  float letters = 0.0f, all = 0.0f;
  int64_t letterCount = 0, allCount = 0, rows = 0;
  for (int32_t l = 0; l < lines.field->StringsCount; ++l) {
    const TStringResultSDK& line = lines.field->StringsResult[l];
    if (!HasSymbols(line)) continue;
    ++rows;
    for (uint32_t i = 0; i < line.SymbolsCount; ++i) {
      const float h = Height(line.StringResult[i].SymbolRect);
      all += h;
      ++allCount;
      if (CodeOf(line.StringResult[i]) == '<') continue;
      letters += h;
      ++letterCount;
    }
  }
  // A block of nothing but "<" falls back to the mean of all symbols. That count cannot be zero,
  // because LinesOf requires symbols in the first line.
  const float h = letterCount > 0 ? letters / static_cast<float>(letterCount) : all / static_cast<float>(allCount);
  // One row has no gap, and the division by rows - 1 below needs at least two.
  if (rows < 2 || h <= 0.0f) return {h, 0.0f};
  const Points box = MrzMarginBoxCorners(text);
  // Averaging the left and right edges evens out a slight tilt or taper.
  const float boxHeight =
      static_cast<float>((cv::norm(box[3] - box[0]) + cv::norm(box[2] - box[1])) / 2.0);
  // What the rows leave free is shared among the gaps between them. A box 100 high with 3 rows of
  // 20 leaves 40 for two gaps, so the gap is 20.
  return {h, (boxHeight - static_cast<float>(rows) * h) / static_cast<float>(rows - 1)};
}

// The pitch runs from one character to the next, so 30 characters cover 29 pitches plus the width
// of the last symbol.
float MrzSpanMm(int32_t characters) {
  return static_cast<float>(characters - 1) * kMrzPitchMm + kMrzSymbolWidthMm;
}

void MrzDocumentTemplate(int32_t kind, float symbolHeight, float lineGap, std::vector<cv::Point2f>& mrz,
                         std::vector<cv::Point2f>& document) {
  // Both outlines start as four zero points, so an unknown kind leaves a template of zero width.
  // The caller recognises it by that and can still index the corners.
  mrz.assign(4, cv::Point2f(0, 0));
  document.assign(4, cv::Point2f(0, 0));
  // The MRZ spans and block heights are those of the printed characters
  // (pitch, letter box) rather than the nominal MRZ-area figures of the
  // document standards: measured against the MRZ the reader finds, the page
  // and the resolution then come within 1 % on rendered specimens.
  float width = 0, height = 0, span = 0, bottom = 0, top = 0;
  // The line gap in millimetres, a symbol being a letter's box high.
  const float gap = symbolHeight != 0.0f ? kMrzLetterHeightMm * lineGap / symbolHeight : 0.0f;
  // Places the rows around a fixed centre height above the document's lower edge, so a larger gap
  // extends the block equally up and down.
  auto block = [&](float centre, int32_t rows) {
    const float h = static_cast<float>(rows) * kMrzLetterHeightMm + static_cast<float>(rows - 1) * gap;
    bottom = centre - h / 2.0f;
    top = centre + h / 2.0f;
  };
  switch (kind) {
    case kMrzKindId1:
      width = 85.6f, height = 54.0f, span = MrzSpanMm(30);
      block(11.5f, 3);
      break;
    case kMrzKindId2:
      width = 105.0f, height = 74.0f, span = MrzSpanMm(36);
      block(12.575f, 2);
      break;
    case kMrzKindId3:
    case kMrzKindId3Spread:
      // The spread is two pages of 88 mm, one above the other. The block keeps its distance from
      // the bottom edge, so it lies on the lower page.
      width = 125.0f, height = kind == kMrzKindId3 ? 88.0f : 176.0f, span = MrzSpanMm(44);
      block(12.575f, 2);
      break;
    case kMrzKindId1OneLine:
      // A single row has no gap to allow for, so its bottom and top are fixed.
      width = 85.6f, height = 54.0f, span = MrzSpanMm(30), bottom = 5.795f, top = 8.745f;
      break;
    default:
      return;
  }
  // The MRZ is centred across the document's width.
  const float left = (width - span) / 2.0f, right = (width + span) / 2.0f;
  // Heights count upwards from the lower edge, so the larger y belongs to the top and comes first.
  mrz = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  document = {{0, height}, {width, height}, {width, 0}, {0, 0}};
}

// Shrinks the document outline by one margin, taken from the height and used on all four sides. At
// ratio 0.8 a height of 54 gives (54 - 43.2) / 2 = 5.4. The points run top left, bottom left,
// bottom right, top right, unlike the template outlines; a kind without a case, such as the
// spread, gives four zero points.
std::vector<cv::Point2f> InsetDocumentCorners(int32_t kind, float ratio) {
  float width = 0, height = 0;
  switch (kind) {
    case kMrzKindId1:
    case kMrzKindId1OneLine: width = 85.6f, height = 54.0f; break;
    case kMrzKindId2: width = 105.0f, height = 74.0f; break;
    case kMrzKindId3: width = 125.0f, height = 88.0f; break;
    default: return Points(4, cv::Point2f(0, 0));
  }
  const float m = (height - ratio * height) / 2.0f;
  return {{m, height - m}, {m, m}, {width - m, m}, {width - m, height - m}};
}

std::vector<cv::Point2f> ScaledDocumentRegionFromMrz(const std::vector<cv::Point2f>& templateMrz,
                                                     const std::vector<cv::Point2f>& imageMrz, int32_t kind,
                                                     float bottomRatio, float topRatio) {
  const Points q = InsetDocumentCorners(kind, bottomRatio);
  const Points r = InsetDocumentCorners(kind, topRatio);
  // Upper corners come from the top ratio and lower ones from the bottom ratio, so the two margins
  // can differ.
  return Carried(templateMrz, imageMrz, {r[0], q[1], q[2], r[3]});
}

// Returns 3 when either result is absent or no usable transform exists. The output arguments are
// written after the last such return, so a failure leaves them as they were. Pages are appended to
// whatever the list already holds.
int32_t CalcDocumentBoundsFromMrz(const TResultContainerList* list, std::vector<cv::Point2f>& templateMrz,
                                  std::vector<cv::Point2f>& imageMrz, std::vector<MrzDocumentPage>& pages,
                                  int32_t& resolution) {
  const TResultContainer* detectorContainer = FirstWithBuffer(list, kResultMrzDetector);
  const TResultContainer* textContainer = FirstWithBuffer(list, kResultMrzText);
  if (detectorContainer == nullptr || textContainer == nullptr) return 3;
  // The container type used in the search decides what the buffer is read as, so each type number
  // and its cast belong together.
  const auto& detector = *reinterpret_cast<const TResultMRZDetector*>(detectorContainer->buffer);
  const auto& text = *reinterpret_cast<const TDocVisualExtendedInfo*>(textContainer->buffer);

  const Points onImage = MrzImageCorners(detector, text);
  // The block's metrics are taken from the letters and the margin box rather
  // than from the mean of every symbol box: the filler "<" is lower, and the
  // margin box is what the template's block stands for.
  const auto [h, g] = MrzBlockMetrics(text);
  // A one-row MRZ in this format needs a template of its own, because the three-row block would
  // put it at the wrong height.
  const int32_t kind = (detector.MRZFormat == kMrzKindId1 && detector.MRZRowsNum == 1) ? kMrzKindId1OneLine
                                                                                         : detector.MRZFormat;
  Points mrzTemplate, documentTemplate;
  MrzDocumentTemplate(kind, h, g, mrzTemplate, documentTemplate);
  const float templateWidth = mrzTemplate[1].x - mrzTemplate[0].x;
  // Without symbols or without a template for the format no transform can be
  // formed.
  if (onImage.size() != 4 || !AllFinite(onImage) || templateWidth <= 0.0f) return 3;
  const Points corners = Carried(mrzTemplate, onImage, documentTemplate);
  if (!AllFinite(corners)) return 3;

  Points spreadCorners;
  // A passport page also gets the outline of the open double page, carried by the same MRZ box.
  if (detector.MRZFormat == kMrzKindId3) {
    Points spreadMrz, spreadDocument;
    MrzDocumentTemplate(kMrzKindId3Spread, h, g, spreadMrz, spreadDocument);
    spreadCorners = Carried(spreadMrz, onImage, spreadDocument);
  }
  imageMrz = onImage;
  templateMrz = mrzTemplate;
  // The page carries the detector's format, so a one-line MRZ is reported under its base format
  // rather than the template kind.
  pages.push_back(MrzDocumentPage{corners, detector.MRZFormat});
  if (!spreadCorners.empty()) pages.push_back(MrzDocumentPage{spreadCorners, kMrzKindId3Spread});
  const float topEdge = static_cast<float>(cv::norm(onImage[1] - onImage[0]));
  // Pixels per metre along the top edge: 880 pixels over a template width of 88 mm give 10000.
  resolution = static_cast<int32_t>(topEdge * 1000.0f / templateWidth);
  return 0;
}
