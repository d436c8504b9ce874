/*
 * Builds and reshapes the data of an MRZ area: the layout of a format id, the grid of recognised
 * symbols with its quality figures, and the candidate with its image, blobs and frame. A
 * candidate's image, blob coordinates and frame shift describe one geometry, so cropping and
 * turning change them together. Recognised boxes can be turned back into blob lines, which
 * buildSymbolPolygons() maps through the frame into symbol polygons. Those polygons and the tight
 * polygon are what the fixed-layout record is filled from, so they must be up to date before
 * fillResultMRZDetector() runs.
 */
#include "mrz/MrzTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "mrz/Geometry.h"

namespace mrz_detector {

// The id is stored as given, even an unknown one. MrzCandidate relies on this: it asks for -1 to
// get the stricter minimum of 30 blobs and then sets the id to 2 itself.
MrzFormat makeMrzFormat(int32_t formatId) {
  MrzFormat f;
  f.formatId = formatId;
  f.minLineBlobs = 20;
  f.maxLineBlobs = 100;
  switch (formatId) {
    case 0: f.symbolsPerLine = 30; f.lineCount = 3; break;
    case 1: f.symbolsPerLine = 36; f.lineCount = 2; break;
    case 2: f.symbolsPerLine = 44; f.lineCount = 2; break;
    case 3: f.symbolsPerLine = 30; f.lineCount = 1; break;
    case 4:
      f.symbolsPerLine = 6;
      f.lineCount = 1;
      f.minLineBlobs = 5;
      f.maxLineBlobs = 12;
      break;
    case 5: f.symbolsPerLine = 30; f.lineCount = 2; break;
    case 6: f.symbolsPerLine = 38; f.lineCount = 2; break;
    case 7: f.symbolsPerLine = 38; f.lineCount = 3; break;
    default:
      f.symbolsPerLine = 44;
      f.lineCount = 2;
      f.minLineBlobs = 30;
      break;
  }
  return f;
}

namespace {
// Takes the first candidate as the best, so the list has to be ordered by confidence. A symbol
// without candidates counts as 0 and pulls the minimum and the mean down.
float bestConfidence(const RecognizedSymbol& s) { return s.candidates.empty() ? 0.0f : s.candidates[0].confidence; }
}  // namespace

// An unread symbol becomes a zero byte so that later positions stay in place; the text must
// therefore be handled by its size, not as a C string. Two lines of 44 give 89 characters with the
// separator.
std::string RecognitionResult::toText() const {
  std::string text;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l) text += '^';
    for (const auto& s : lines[l]) text += s.candidates.empty() ? '\0' : s.candidates[0].code;
  }
  return text;
}

// A grid that already fits keeps its symbols; otherwise all of them are replaced. Just the first
// line's length is compared, so lines are expected to be equally long. The filler carries one
// candidate with code 0, which makes candidates[0] valid in a fresh grid.
void RecognitionResult::reshape(const MrzCandidate& candidate) {
  const int n = candidate.format.lineCount;
  const int m = candidate.format.symbolsPerLine;
  if (static_cast<int>(lines.size()) == n && n > 0 && static_cast<int>(lines[0].size()) == m) return;
  RecognizedSymbol empty;
  empty.candidates.push_back(RecognitionCandidate{0, 0.0f});
  lines.assign(std::max(0, n), std::vector<RecognizedSymbol>(std::max(0, m), empty));
}

float RecognitionResult::minConfidence() const {
  if (lines.empty()) return 0.0f;
  float best = FLT_MAX;
  bool any = false;
  for (const auto& line : lines)
    for (const auto& s : line) {
      best = std::min(best, bestConfidence(s));
      any = true;
    }
  // Lines may exist yet hold no symbols; without the flag FLT_MAX would be returned as a
  // confidence.
  return any ? best : 0.0f;
}

float RecognitionResult::meanConfidence() const {
  double sum = 0;
  size_t n = 0;
  for (const auto& line : lines)
    for (const auto& s : line) {
      sum += bestConfidence(s);
      ++n;
    }
  return n ? static_cast<float>(sum / n) : 0.0f;
}

size_t RecognitionResult::firstLineLength() const { return lines.empty() ? 0 : lines[0].size(); }

// Appends to out without clearing it. The first line sets the width: shorter lines are padded with
// 0 and longer ones cut.
void RecognitionResult::lineTexts(std::vector<std::vector<uint8_t>>& out) const {
  const size_t width = firstLineLength();
  for (const auto& line : lines) {
    std::vector<uint8_t> bytes(width, 0);
    for (size_t i = 0; i < width && i < line.size(); ++i)
      bytes[i] = line[i].candidates.empty() ? 0 : static_cast<uint8_t>(line[i].candidates[0].code);
    out.push_back(std::move(bytes));
  }
}

// Measures how uneven the symbol grid is, 0 being perfectly regular: standard deviation over mean
// of the distances between box corners, averaged over neighbours in a line and symbols of equal
// index in adjacent lines. Distances 8 and 12 have mean 10 and deviation 2, thus 0.2; with
// perfectly even line distances the result is 0.1.
double RecognitionResult::spacingSpread() const {
  constexpr double kLargest = 3.4028234663852886e38;
  if (lines.empty()) return kLargest;
  double sa = 0, qa = 0;
  size_t na = 0;
  for (const auto& line : lines)
    for (size_t i = 1; i < line.size(); ++i) {
      const double d = std::hypot(line[i].box.x - line[i - 1].box.x, line[i].box.y - line[i - 1].box.y);
      sa += d;
      qa += d * d;
      ++na;
    }
  // Without a line of two symbols there is no spacing to measure: the worst value.
  if (na == 0) return kLargest;
  const double ma = sa / na;
  const double va = qa / na - ma * ma;
  if (va < 0 || ma == 0) return kLargest;
  double sc = 0, qc = 0;
  size_t nc = 0;
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    if (lines[j].empty()) continue;
    const size_t k = std::min(lines[j].size(), lines[j + 1].size());
    for (size_t i = 0; i < k; ++i) {
      const double d =
          std::hypot(lines[j][i].box.x - lines[j + 1][i].box.x, lines[j][i].box.y - lines[j + 1][i].box.y);
      sc += d;
      qc += d * d;
      ++nc;
    }
  }
  // A single line has no distances across lines, so the spread along it stands alone.
  if (nc == 0) return std::sqrt(va) / ma;
  const double mc = sc / nc;
  const double vc = qc / nc - mc * mc;
  if (vc >= 0 && mc != 0) return (std::sqrt(va) / ma + std::sqrt(vc) / mc) / 2;
  return kLargest;
}

// Image, frame and symbolPolygons keep their old scale. Blobs are shared pointers, so other
// holders of the same blobs see the change too.
float MrzCandidate::scale(float factor) {
  for (auto& p : polygon) p *= factor;
  for (auto& p : tightPolygon) p *= factor;
  for (auto& line : blobLines)
    for (auto& b : line) {
      b->x *= factor;
      b->y *= factor;
      b->radius *= factor;
      for (auto& p : b->points) p *= factor;
    }
  symbolWidth *= factor;
  symbolHeight *= factor;
  return symbolWidth;
}

void MrzCandidate::buildSymbolPolygons() {
  symbolPolygons.clear();
  for (const auto& line : blobLines) {
    std::vector<std::vector<cv::Point2f>> polys;
    for (const auto& b : line) {
      std::vector<cv::Point2f> mapped;
      frame.mapPoints(b->points, mapped);
      polys.push_back(std::move(mapped));
    }
    symbolPolygons.push_back(std::move(polys));
  }
}

// Cuts the image to the rectangle spanned by corner 0 of the first symbol and corner 2 of the
// last, then moves boxes, blobs and frame shift along. It returns with nothing changed if there
// are no such corners or the rectangle misses the image.
void MrzCandidate::cropToSymbols(RecognitionResult& result) {
  if (blobLines.empty() || blobLines.front().empty() || blobLines.back().empty() || image.empty()) return;
  const Blob& first = *blobLines.front().front();
  const Blob& last = *blobLines.back().back();
  if (first.points.size() < 1 || last.points.size() < 3) return;
  const int ax = static_cast<int>(first.points[0].x), ay = static_cast<int>(first.points[0].y);
  const int bx = static_cast<int>(last.points[2].x), by = static_cast<int>(last.points[2].y);
  const int left = std::min(ax, bx), right = std::max(ax, bx), top = std::min(ay, by), bottom = std::max(ay, by);
  const int W = image.cols, H = image.rows;
  // Splits the rectangle into the part inside the image and borders to be replicated: for width
  // 100, left -5 and right 110 give columns 0 to 100 with borders of 5 and 10, in total the wanted
  // 115.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = right > W - 1 ? W : right, y1 = bottom > H - 1 ? H : bottom;
  const int lb = left < 0 ? -left : 0, tb = top < 0 ? -top : 0;
  const int rb = right > W - 1 ? right - W : 0, bb = bottom > H - 1 ? bottom - H : 0;
  if (x1 <= x0 || y1 <= y0) return;
  cv::Mat cut;
  cv::copyMakeBorder(image(cv::Rect(x0, y0, x1 - x0, y1 - y0)), cut, tb, std::max(0, bb), lb, std::max(0, rb),
                     cv::BORDER_REPLICATE);
  // Trims the width to a multiple of 4, taken from both sides: 115 loses 1 column on the left and
  // 2 on the right. The clone below makes the rows contiguous again after colRange.
  const int r = cut.cols % 4;
  if (r != 0 && cut.cols > r) cut = cut.colRange(r / 2, cut.cols - (r - r / 2));
  image = cut.clone();
  // The move follows the crop's corner: left at 20 shifts by -20, left at -5 by +5 because of the
  // added border.
  const int dx = lb > 0 ? lb : -x0;
  const int dy = tb > 0 ? tb : -y0;
  for (auto& line : result.lines)
    for (auto& s : line) {
      s.box.x += dx;
      s.box.y += dy;
    }
  for (auto& line : blobLines)
    for (auto& b : line) {
      b->x += dx;
      b->y += dy;
      for (auto& p : b->points) p += cv::Point2f(static_cast<float>(dx), static_cast<float>(dy));
    }
  frame.shift -= cv::Point2f(dx * frame.scale, dy * frame.scale);
}

// Empty lines are kept, so line and symbol indexes still match those of the result. The blobs are
// new objects; radius and id carry no measurement.
void MrzCandidate::rebuildBlobLines(const RecognitionResult& result) {
  blobLines.clear();
  for (const auto& line : result.lines) {
    std::vector<BlobPtr> blobs;
    for (const auto& s : line) {
      auto b = std::make_shared<Blob>();
      b->points = rectCorners(s.box);
      b->x = (b->points[0].x + b->points[2].x) / 2;
      b->y = (b->points[0].y + b->points[2].y) / 2;
      b->radius = 0;
      b->id = -1;
      b->probability = s.candidates.empty() ? 0.0f : s.candidates[0].confidence;
      blobs.push_back(std::move(b));
    }
    blobLines.push_back(std::move(blobs));
  }
}

void MrzCandidate::rotate180() {
  frame.set(frame.angle + static_cast<float>(CV_PI), frame.width, frame.height);
  const int W = image.cols, H = image.rows;
  const float D = static_cast<float>(frame.diagonal);
  // The margin on one side becomes that on the other: diagonal 500, width 300 and shift 80 give
  // 120, and a second turn gives 80 again.
  frame.shift.x = D - W - frame.shift.x;
  frame.shift.y = D - H - frame.shift.y;
  reorderQuadrangle(tightPolygon);
  reorderQuadrangle(polygon);
  for (auto& line : blobLines) {
    // Mirroring reverses the reading order within a line, and reversing the lines below restores
    // top to bottom. The sort afterwards settles lines whose blobs were not strictly ordered by x.
    std::reverse(line.begin(), line.end());
    for (auto& b : line) {
      b->x = W - 1 - b->x;
      b->y = H - 1 - b->y;
      if (b->points.size() == 4) {
        for (auto& p : b->points) p = cv::Point2f(W - 1 - p.x, H - 1 - p.y);
        reorderQuadrangle(b->points);
      }
    }
    std::stable_sort(line.begin(), line.end(), [](const BlobPtr& a, const BlobPtr& b) { return a->x < b->x; });
  }
  std::reverse(blobLines.begin(), blobLines.end());
  if (!image.empty()) cv::flip(image, image, -1);
}

// Polygons, symbolPolygons and format survive, so fillResultMRZDetector() still works afterwards.
void MrzCandidate::clear() {
  image.release();
  blobLines.clear();
  lineParams.clear();
}

void fillResultMRZDetector(const MrzCandidate& candidate, ResultMRZDetector& out) {
  // Rows, symbols and corners that are not filled below must read as 0 in the fixed-size record.
  std::memset(&out, 0, sizeof(out));
  switch (candidate.format.formatId) {
    case 0: case 3: case 5: out.MRZFormat = 0; break;
    case 1: out.MRZFormat = 1; break;
    case 2: out.MRZFormat = 2; break;
    default: out.MRZFormat = -1; break;
  }
  for (size_t i = 0; i < 4 && i < candidate.tightPolygon.size(); ++i) {
    out.boundingQuadrangle[2 * i] = candidate.tightPolygon[i].x;
    out.boundingQuadrangle[2 * i + 1] = candidate.tightPolygon[i].y;
  }
  out.MRZRowsNum = static_cast<int32_t>(candidate.symbolPolygons.size());
  for (size_t r = 0; r < 3 && r < candidate.symbolPolygons.size(); ++r) {
    const auto& row = candidate.symbolPolygons[r];
    out.MRZRows[r].length = static_cast<int32_t>(std::min<size_t>(row.size(), TMRZDetectorRow::kMaxSymbols));
    for (size_t s = 0; s < TMRZDetectorRow::kMaxSymbols && s < row.size(); ++s)
      for (size_t p = 0; p < 4 && p < row[s].size(); ++p) {
        out.MRZRows[r].symbols[s][2 * p] = row[s][p].x;
        out.MRZRows[r].symbols[s][2 * p + 1] = row[s][p].y;
      }
  }
}

}  // namespace mrz_detector
