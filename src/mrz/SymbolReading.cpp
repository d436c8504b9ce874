// Symbol images, orientation search and classification of single symbols.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "mrz/Geometry.h"
#include "mrz/MrzRecognizer.h"

namespace mrz_detector {

MrzRecognizer::MrzRecognizer(int32_t mode) : owner(new Singleton()), ownsOwner(true) {
  if (mode & 1 || mode & 8) minScore = 0.2f;
}

MrzRecognizer::MrzRecognizer(int32_t mode, Singleton* borrowed) : owner(borrowed), ownsOwner(false) {
  if (mode & 1 || mode & 8) minScore = 0.2f;
}

MrzRecognizer::~MrzRecognizer() {
  if (ownsOwner) delete owner;
}

float bestConfidenceOf(const RecognizedSymbol& s) { return s.candidates.empty() ? 0.0f : s.candidates[0].confidence; }

namespace {
float bestOf(const Answers& a) { return a.empty() ? 0.0f : a[0].confidence; }
bool isOneOf(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }
// Whether applyOrientation changes an image turned by this code.
bool flipsImage(int32_t code) { return code == 2 || code == 3 || code == 4; }
}  // namespace

void classifySymbolImage(const MrzRecognizer& r, const cv::Mat& image, Answers& out) {
  out.clear();
  if (!r.owner || !r.owner->hasTrees() || image.empty()) {
    out.push_back({0, 0.0f});
    return;
  }
  std::vector<std::pair<int8_t, float>> votes;
  r.owner->classify(symbolFeatures(image), votes);
  for (const auto& [c, p] : votes) out.push_back({static_cast<char>(c), p});
}

void applyOrientation(cv::Mat& image, int32_t code) {
  if (image.empty()) return;
  switch (code) {
    case 2: cv::flip(image, image, 0); break;
    case 3: cv::flip(image, image, -1); break;
    case 4:
      cv::flip(image, image, 0);
      cv::flip(image, image, -1);
      break;
    default: break;
  }
}

namespace {
// classifyWithOrientation of an image left as it is. Only a known way up
// that flips the image changes it in place (a sought one reads copies of its
// own); the other reads need no copy.
void classifyLeavingImage(const MrzRecognizer& r, int32_t& orientation, const cv::Mat& image,
                          const std::vector<int32_t>& orientations, Answers& out) {
  cv::Mat work = flipsImage(orientation) ? image.clone() : image;
  classifyWithOrientation(r, orientation, work, orientations, out);
}
}  // namespace

void classifyWithOrientation(const MrzRecognizer& r, int32_t& orientation, cv::Mat& image,
                             const std::vector<int32_t>& orientations, Answers& out) {
  if (image.empty()) {
    out.assign(1, {'X', 0.0f});
    orientation = 0;
    return;
  }
  if (orientation != 0) {
    applyOrientation(image, orientation);
    classifySymbolImage(r, image, out);
    return;
  }
  out.clear();
  float best = -FLT_MAX;
  for (int32_t code : orientations) {
    // Read in place for a code that leaves the image as it is.
    cv::Mat copy = flipsImage(code) ? image.clone() : image;
    applyOrientation(copy, code);
    Answers a;
    classifySymbolImage(r, copy, a);
    const float d = bestOf(a);
    if ((best == -FLT_MAX || std::fabs(d - best) > r.orientationMargin) && d > best) {
      out = a;
      orientation = code;
      best = d;
    }
  }
  if (!out.empty() && isOneOf(out[0].code, "069IMNOSW")) orientation = 0;
}

int32_t extractSymbol(const MrzRecognizer& r, const MrzCandidate& c, size_t line, size_t index, int32_t& orientation,
                      const std::vector<int32_t>& orientations, cv::Mat& image, cv::Rect& box,
                      RecognizedSymbol& symbol) {
  const Blob& b = *c.blobLines[line][index];
  cv::Point p0, p2;
  if (b.points.size() >= 3) {
    p0 = cv::Point(static_cast<int>(std::lround(b.points[0].x)), static_cast<int>(std::lround(b.points[0].y)));
    p2 = cv::Point(static_cast<int>(std::lround(b.points[2].x)), static_cast<int>(std::lround(b.points[2].y)));
  } else {
    const int rr = static_cast<int>(std::lround(b.radius));
    p0 = cv::Point(static_cast<int>(std::lround(b.x)) - rr, static_cast<int>(std::lround(b.y)) - rr);
    p2 = cv::Point(static_cast<int>(std::lround(b.x)) + rr, static_cast<int>(std::lround(b.y)) + rr);
  }
  const cv::Rect start = p2.x >= p0.x ? cv::Rect(p0.x, p0.y, p2.x - p0.x, p2.y - p0.y)
                                      : cv::Rect(p2.x, p2.y, p0.x - p2.x, p0.y - p2.y);
  const cv::Size2f expected(c.symbolWidth, c.symbolHeight);
  box = start;
  extractSymbolImage(r.extraction, box, c.image, image, expected, true, false);
  Answers answers;
  int32_t o = orientation;
  classifyLeavingImage(r, o, image, orientations, answers);
  if (answers.empty() || bestOf(answers) < r.acceptConfidence) {
    const bool variants[2][2] = {{false, false}, {true, true}};
    // The symbol image is the equalised cut of the candidate image under the
    // refined box (nothing for an empty box), so a variant refined to a box
    // already read is the same image: its answer, the same as before, cannot
    // beat the best one and is not read again.
    cv::Rect read[3] = {box};
    size_t readCount = 1;
    for (const auto& v : variants) {
      cv::Rect b2 = start;
      cv::Mat img2;
      extractSymbolImage(r.extraction, b2, c.image, img2, expected, v[0], v[1]);
      if (std::find(read, read + readCount, b2) != read + readCount) continue;
      read[readCount++] = b2;
      int32_t o2 = orientation;
      Answers a2;
      classifyLeavingImage(r, o2, img2, orientations, a2);
      if (!a2.empty() && bestOf(a2) > bestOf(answers)) {
        answers = a2;
        box = b2;
        image = img2;
        o = o2;
      }
    }
  }
  orientation = o;
  symbol.candidates = answers;
  symbol.profile.clear();
  symbol.box = box;
  return orientation;
}

void extractSymbolAt(const MrzRecognizer& r, RecognizedSymbol& symbol, const cv::Rect& box, const MrzCandidate& c,
                     cv::Mat& image) {
  const cv::Size2f expected(c.symbolWidth, c.symbolHeight);
  const std::vector<int32_t> none;
  cv::Rect boxA = box;
  cv::Mat a;
  extractSymbolImage(r.extraction, boxA, c.image, a, expected, true, false);
  Answers ansA, ansB;
  int32_t oa = Upright, ob = Upright;
  classifyLeavingImage(r, oa, a, none, ansA);
  // The plain cut is the equalised crop under the box clipped to the image
  // (at least a pixel each way). When the binarised extraction came to that
  // very box, its image is the same one, and so is its answer, which cannot
  // beat the first: it is neither made nor read again.
  cv::Rect boxB(box.x, box.y, std::max(box.width, 1), std::max(box.height, 1));
  boxB = clipBox(boxB, c.image.size());
  cv::Mat b;
  if (!a.empty() && boxB == boxA) {
    ansB = ansA;
    b = a;
  } else {
    boxB = box;
    extractSymbolImage(r.extraction, boxB, c.image, b, expected, false, false);
    classifyLeavingImage(r, ob, b, none, ansB);
  }
  if (!ansB.empty() && (ansA.empty() || bestOf(ansB) > bestOf(ansA))) {
    symbol.candidates = ansB;
    symbol.box = boxB;
    image = b;
  } else {
    symbol.candidates = ansA;
    symbol.box = boxA;
    image = a;
  }
  symbol.profile.clear();
}

void reclassifyAt(const MrzRecognizer& r, const cv::Rect& box, const MrzCandidate& c, RecognizedSymbol& symbol,
                  bool fragment) {
  if (!symbol.candidates.empty() && (symbol.candidates[0].code == '0' || symbol.candidates[0].code == 'O')) return;
  cv::Rect b = clipBox(box, c.image.size());
  if (b.empty()) return;
  cv::Mat img;
  extractSymbolImage(r.extraction, b, c.image, img, cv::Size2f(c.symbolWidth, c.symbolHeight), false, false);
  Answers a;
  int32_t o = Upright;
  classifyWithOrientation(r, o, img, {}, a);
  const float old = bestConfidenceOf(symbol);
  // A symbol read from a fragment of its character (a box of part of the
  // line's height: glare took the rest of the strokes out of its blob) is
  // read from the line's box as soon as that read is clear, however sure the
  // fragment's read was: a fragment looks like another character.
  const bool clear = a.size() == 1 || (a.size() >= 2 && a[0].confidence > 2 * a[1].confidence);
  const bool take = clear && !a.empty() && (fragment || old < a[0].confidence);
  if (take) {
    symbol.candidates = a;
    symbol.box = b;
    symbol.profile.clear();
  }
}

void classifyRotatedContour(const MrzRecognizer& r, const cv::Mat& image, const std::vector<cv::Point2f>& points,
                            float angle, const std::vector<int32_t>& orientations, int32_t& orientation,
                            Answers& out) {
  out.assign(1, {'X', 0.0f});
  if (points.empty() || image.empty()) return;
  cv::Rect bb = cv::boundingRect(points);
  bb.x -= bb.width / 4;
  bb.width += 2 * (bb.width / 4);
  bb.y -= bb.height / 4;
  bb.height += 2 * (bb.height / 4);
  const cv::Rect box = clipBox(bb, image.size());
  if (box.empty()) return;
  const cv::Mat cut = image(box);
  const int D = static_cast<int>(std::sqrt(static_cast<double>(box.width) * box.width +
                                           static_cast<double>(box.height) * box.height));
  if (D <= 0) return;
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(box.width / 2.0f, box.height / 2.0f), angle * 180.0 / CV_PI, 1.0);
  m.at<double>(0, 2) += D / 2.0 - box.width / 2.0;
  m.at<double>(1, 2) += D / 2.0 - box.height / 2.0;
  // Of the turned square only the box of the turned contour is read: only
  // its pixels are warped.
  std::vector<cv::Point2f> rel, moved;
  for (const auto& p : points) rel.emplace_back(p.x - box.x, p.y - box.y);
  cv::transform(rel, moved, m);
  const cv::Rect region = clipBox(cv::boundingRect(moved), cv::Size(D, D));
  if (region.empty()) return;
  cv::Mat sym;
  warpAffineRegion(cut, sym, m, cv::Size(D, D), region, cv::BORDER_CONSTANT, cv::Scalar(255));
  SymbolExtractionSettings fixed;
  cv::Rect whole(0, 0, sym.cols, sym.rows);
  cv::Mat img;
  extractSymbolImage(fixed, whole, sym, img, cv::Size2f(static_cast<float>(box.width), static_cast<float>(box.height)),
                     true, false);
  out.clear();
  classifyWithOrientation(r, orientation, img, orientations, out);
  if (out.size() >= 2 && out[0].code == 'D' && (out[1].code == 'O' || out[1].code == '0')) out[0].confidence = 1.0f;
}

int32_t detectDominantOrientation(const MrzRecognizer& r, const MrzCandidate& c,
                                  const std::vector<int32_t>& orientations) {
  if (orientations.empty() || c.format.lineCount <= 0) return 0;
  const int s = static_cast<int>(10.0 / c.format.lineCount + 0.5);
  const int step = std::max(1, c.format.symbolsPerLine / std::max(s, 1));
  std::vector<int> counts(orientations.size(), 0);
  auto sample = [&](size_t startIdx, size_t minBlobs) {
    for (size_t l = 0; l < c.blobLines.size(); ++l) {
      if (c.blobLines[l].size() < minBlobs) continue;
      for (size_t i = startIdx; i < c.blobLines[l].size(); i += step) {
        int32_t o = 0;
        cv::Mat img;
        cv::Rect box;
        RecognizedSymbol sym;
        const int32_t code = extractSymbol(r, c, l, i, o, orientations, img, box, sym);
        for (size_t k = 0; k < orientations.size(); ++k)
          if (orientations[k] == code) {
            ++counts[k];
            break;
          }
      }
    }
  };
  auto top = [&](bool& tie) {
    size_t best = 0;
    tie = false;
    for (size_t k = 1; k < counts.size(); ++k)
      if (counts[k] > counts[best]) best = k;
    for (size_t k = 0; k < counts.size(); ++k)
      if (k != best && counts[k] == counts[best]) tie = true;
    return best;
  };
  sample(0, 0);
  bool tie = false;
  size_t best = top(tie);
  if (tie) {
    sample(1, 2);
    best = top(tie);
  }
  return counts[best] == 0 ? 0 : orientations[best];
}

void evaluateBlobPair(const MrzRecognizer& r, const MrzCandidate& c, Blob& first, Blob& second, float& firstConf,
                      float& secondConf, float& mergedConf) {
  auto cornerBox = [&](const Blob& b) {
    if (b.points.size() < 3) return cv::Rect();
    const int x0 = static_cast<int>(std::lround(b.points[0].x)), y0 = static_cast<int>(std::lround(b.points[0].y));
    const int x2 = static_cast<int>(std::lround(b.points[2].x)), y2 = static_cast<int>(std::lround(b.points[2].y));
    return clipBox(cv::Rect(std::min(x0, x2), std::min(y0, y2), std::abs(x2 - x0), std::abs(y2 - y0)),
                   c.image.size());
  };
  const cv::Size2f expected(c.symbolWidth, c.symbolHeight);
  auto read = [&](cv::Rect& box) {
    cv::Mat img;
    extractSymbolImage(r.extraction, box, c.image, img, expected, true, false);
    Answers a;
    int32_t o = Upright;
    classifyWithOrientation(r, o, img, {}, a);
    return bestOf(a);
  };
  cv::Rect b1 = cornerBox(first), b2 = cornerBox(second);
  firstConf = read(b1);
  secondConf = read(b2);
  const cv::Rect inter = b1 & b2;
  const double overlap = (inter.width < 1 || inter.height < 1) ? 0.0 : inter.area();
  if (firstConf > r.acceptConfidence && secondConf > r.acceptConfidence && overlap < 0.05 * (b1.area() + b2.area())) {
    firstConf = secondConf = 1.0f;
    mergedConf = 0.0f;
    first.points = rectCorners(b1);
    second.points = rectCorners(b2);
    return;
  }
  const Blob& left = first.x <= second.x ? first : second;
  const Blob& right = first.x <= second.x ? second : first;
  mergedConf = 0.0f;
  if (left.points.empty() || right.points.size() < 3) return;
  const int mx0 = static_cast<int>(std::lround(left.points[0].x)), my0 = static_cast<int>(std::lround(left.points[0].y));
  const int mx2 = static_cast<int>(std::lround(right.points[2].x)),
            my2 = static_cast<int>(std::lround(right.points[2].y));
  cv::Rect merged = clipBox(cv::Rect(std::min(mx0, mx2), std::min(my0, my2), std::abs(mx2 - mx0), std::abs(my2 - my0)),
                            c.image.size());
  if (merged.empty()) return;
  const float conf = read(merged);
  // A merged cut that collapsed onto one of the two symbols lies mostly inside
  // that symbol's box: it does not count as a merged reading. The share is
  // taken of the merged cut's own area: a true merge spans both symbols and
  // so covers each single box whole, and a share of the single boxes' areas
  // would rule out every true merge along with the collapsed ones.
  const double m = merged.area();
  if ((merged & b1).area() < 0.8 * m && (merged & b2).area() < 0.8 * m) mergedConf = conf;
}

}  // namespace mrz_detector
