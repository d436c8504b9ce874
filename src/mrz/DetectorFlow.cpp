// One image to a reported MRZ: area detection, the best recognised
// candidate, correction, confirmation over frames and the report containers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <opencv2/imgproc.hpp>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "mrz/Geometry.h"
#include "mrz/LineNet.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/PitchReading.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/rcl_holder.h"

namespace mrz_detector {
namespace {

// Turns one page image into report containers: it finds candidate MRZ areas, reads them, keeps the
// most evenly spaced reading and writes out its text, geometry, image, position and quality.
// detectAndRecognize needs the classifier loaded first, then runs detectAreas and recognizeAreas,
// with DetectedAreas carrying the working image, candidates and parameters between them. The
// Singleton is shared state: it holds the forests, the flip buffer and the history that confirms a
// text over frames. reportRecognition adds its containers in a fixed order, because the placement
// of rectangles looks up by type what was added before it.
constexpr const char* kTag = "MrzDetector";
// Mean symbol confidence from which a read is taken as the right way up.
constexpr float kConfidentReading = 0.8f;

// Check-digit field types and the field types they cover, paired by position.
constexpr int32_t kCheckDigitTypes[] = {81, 82, 55, 80, 84, 376, 86, 150, 151, 152, 467,
                                        195, 85, 83, 361, 156, 148, 88, 87, 198, 89};
// Entry i here belongs to entry i of kCheckDigitTypes: a check digit of type 81 covers field type
// 41, 82 covers 42. A new pair must go to the same position in both tables, and the size 21 in
// coveredTypeIndex must grow with it.
constexpr int32_t kCoveredTypes[] = {41, 42, 54, 40, 44, 375, 46, 153, 154, 155, 466,
                                     194, 45, 43, 360, 157, 149, 48, 47, 197, 49};

// The parameter is a reference to an array of exactly 21, so a table of any other length does not
// compile. The index returned also addresses the partner type in the other table; -1 means the
// type is not listed.
int coveredTypeIndex(int32_t type, const int32_t (&list)[21]) {
  for (int i = 0; i < 21; ++i)
    if (list[i] == type) return i;
  return -1;
}

bool isFieldTypeInFixedSets(int32_t type) {
  return coveredTypeIndex(type, kCheckDigitTypes) >= 0 || coveredTypeIndex(type, kCoveredTypes) >= 0;
}

// The sides are taken in 64 bits: a rectangle read from outside may hold
// any two int32 values.
int64_t rectArea(const TRect& r) {
  // Each side is cut to zero before the product. The intersection of two rectangles that lie apart
  // can have two negative sides, and -3 times -4 would otherwise count as an area of 12.
  return std::max<int64_t>(0, int64_t{r.right} - r.left) * std::max<int64_t>(0, int64_t{r.bottom} - r.top);
}

// The shared area is measured against each rectangle in turn, and one success is enough. A field
// of 100x20 inside a line of 1000x20 shares 2000, which passes at 0.5 of the field though it is a
// tenth of the line. Identical rectangles count as overlapping even when they have no area.
bool rectsOverlap(const TRect& a, const TRect& b, double fraction) {
  if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom) return true;
  TRect i{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  const double inter = static_cast<double>(rectArea(i));
  return inter > fraction * static_cast<double>(rectArea(a)) || inter > fraction * static_cast<double>(rectArea(b));
}

// The candidates are read as sorted best first. A symbol without candidates yields 0, so it counts
// as weak where recognizeBestCandidate counts weak symbols.
float bestOf(const RecognizedSymbol& s) { return s.candidates.empty() ? 0.0f : s.candidates[0].confidence; }

bool layoutIs(const MrzFormat& f, int symbols, int lines) {
  return f.symbolsPerLine == symbols && f.lineCount == lines;
}

// Appends an owned copy of a container whose payload the caller keeps.
void addCopy(common::container::RclHolder& output, uint32_t type, void* payload) {
  TResultContainer source{};
  source.result_type = type;
  source.buf_length = 8;
  source.buffer = static_cast<uint8_t*>(payload);
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  output.addOwned(copy);
}

float boxArea(const std::vector<cv::Point2f>& polygon) {
  if (polygon.empty()) return 0.0f;
  return static_cast<float>(cv::boundingRect(polygon).area());
}

// The test is one-sided: the share is taken of the inner box, whatever the size of the outer one.
// An inner box of 300x20 must share more than 4200 of its 6000 pixels. An empty polygon is inside
// nothing.
bool mostlyInside(const std::vector<cv::Point2f>& inner, const std::vector<cv::Point2f>& outer) {
  if (inner.empty() || outer.empty()) return false;
  const cv::Rect a = cv::boundingRect(inner);
  const cv::Rect b = cv::boundingRect(outer);
  return static_cast<float>((a & b).area()) > 0.7f * boxArea(inner);
}

}  // namespace

// A single line of 30 gets the same kind as three lines of 30. Two lines of 30 or of 38 fall
// through to 3, like every layout not named here.
int32_t mrzKindOf(const MrzFormat& format) {
  if (format.symbolsPerLine == 30 && (format.lineCount == 3 || format.lineCount == 1)) return 0;
  if (layoutIs(format, 36, 2)) return 1;
  if (layoutIs(format, 44, 2)) return 2;
  return 3;
}

// A candidate turned by 180 degrees, sharing nothing with the original: its
// image, blobs and frame matrices are copies (the frame's matrices are
// written in place when it is turned).
MrzCandidate turnedCopy(const MrzCandidate& candidate) {
  // This assignment still shares the pixels, since copying a cv::Mat copies its header. The clones
  // and new blobs below must therefore be made before rotate180 writes to them. A blob listed
  // twice becomes two separate copies here, unlike in copyOfDetectedAreas.
  MrzCandidate turned = candidate;
  turned.image = candidate.image.clone();
  turned.frame.forward = candidate.frame.forward.clone();
  turned.frame.inverse = candidate.frame.inverse.clone();
  for (auto& line : turned.blobLines)
    for (auto& blob : line) blob = std::make_shared<Blob>(*blob);
  turned.rotate180();
  return turned;
}

// The candidate's way up is voted by the classifier over its symbols before
// recognition; on noisy scans the vote can go the wrong way and the lines are
// then read upside down into junk. A read that fails or is weak is tried once
// more the other way up, and the better read is kept with its candidate.
int recognizeEitherWayUp(MrzRecognizer& r, MrzCandidate& c, int32_t mode, Singleton& core) {
  // A successful read with a mean confidence of 0.8 or more ends the matter, which spares the
  // second recognition for most clear input of this kind. On return r.result and c belong
  // together, whichever way up won.
  const int status = recognizeMrzArea(r, c, true);
  if (status == 0 && r.result.meanConfidence() >= kConfidentReading) return status;
  MrzCandidate turned = turnedCopy(c);
  MrzRecognizer other(mode, &core);
  const int turnedStatus = recognizeMrzArea(other, turned, true);
  // The first read is kept when the turned one fails or is not strictly better: 0.65 turned does
  // not replace 0.70, and neither does 0.70. When the first read failed, a turned read that
  // succeeds is taken whatever its confidence.
  if (turnedStatus != 0) return status;
  if (status == 0 && other.result.meanConfidence() <= r.result.meanConfidence()) return status;
  // Candidate and result change together, because the symbol boxes of the result refer to the
  // image of the candidate that was read.
  c = std::move(turned);
  r.result = other.result;
  return turnedStatus;
}

// Reads each candidate that has an image and keeps the one with the lowest spacing score in chosen
// and flow.result. Returns 0 for a usable read, 1 for a refused one or when there was nothing to
// read, otherwise the recogniser's own status. The candidates may be replaced in place by their
// turned copies, and chosenAt is left untouched when no candidate has an image.
int recognizeBestCandidate(Singleton& core, const DetectorSettings& settings, std::vector<MrzCandidate>& candidates,
                           MrzCandidate& chosen, MrzRecognizer& flow, size_t* chosenAt) {
  const MrzCandidate* c130 = nullptr;
  const MrzCandidate* c330 = nullptr;
  const MrzCandidate* c236 = nullptr;
  const MrzCandidate* c244 = nullptr;
  // When two candidates have the same layout, the later one is remembered. The pointers stay valid
  // because the vector is not resized in this function.
  for (const auto& c : candidates) {
    if (c.image.empty()) continue;
    if (layoutIs(c.format, 30, 1)) c130 = &c;
    if (layoutIs(c.format, 30, 3)) c330 = &c;
    if (layoutIs(c.format, 36, 2)) c236 = &c;
    if (layoutIs(c.format, 44, 2)) c244 = &c;
  }
  // Both answers are settled before the reading loop, from the areas as detected, since the loop
  // may replace a candidate by its turned copy.
  const bool inside13 = c130 && c330 && mostlyInside(c130->tightPolygon, c330->tightPolygon);
  const bool inside24 = c236 && c244 && mostlyInside(c236->tightPolygon, c244->tightPolygon);

  // The largest double stands for "no read has succeeded yet". While it holds, each failure
  // overwrites the one before, so the caller gets the last failed candidate. After a first
  // success, failures are ignored.
  double best = std::numeric_limits<double>::max();
  int result = 1;
  const int32_t mode = settings.params ? settings.params->mode : 2;
  for (size_t at = 0; at < candidates.size(); ++at) {
    MrzCandidate& c = candidates[at];
    if (c.image.empty()) continue;
    // This must stay a named object: it selects the forest for one pass of the loop and its
    // destructor restores the previous choice. A candidate of large characters that follows a
    // small one is thus read by the main forest again.
    const SmallCharacterReading forest(
        core, readsAsSmallCharacters(core.readingEnlargement, c.image.cols, c.format.symbolsPerLine));
    MrzRecognizer r(mode, &core);
    const int status = recognizeEitherWayUp(r, c, mode, core);
    if (status == 0) {
      // The lower the spread of the symbol spacing, the better the read. Layouts that are easily
      // part of a larger zone pay 0.04: a single line of 30 with a spread of 0.05 that lies inside
      // a three-line area scores 0.09 and loses to that area at 0.08. On equal scores the earlier
      // candidate stays.
      double score = r.result.spacingSpread();
      if (layoutIs(c.format, 30, 2) || layoutIs(c.format, 38, 2)) score += 0.04;
      if (inside13 && layoutIs(c.format, 30, 1)) score += 0.04;
      if (inside24 && layoutIs(c.format, 36, 2)) score += 0.04;
      if (best > score) {
        chosen = c;
        flow.result = r.result;
        best = score;
        result = 0;
        if (chosenAt) *chosenAt = at;
      }
    } else if (best == std::numeric_limits<double>::max()) {
      chosen = c;
      flow.result = r.result;
      result = status;
      if (chosenAt) *chosenAt = at;
    }
  }
  // These limits apply to whatever read was kept, also a failed one, and turn its status into 1. A
  // single line is refused when more than a fifth of its symbols are at 0.7 or below: of 30
  // symbols, 6 weak ones pass and 7 do not. Two lines need a mean of 0.62; other line counts are
  // not tested.
  const auto& lines = flow.result.lines;
  if (lines.size() == 1) {
    size_t weak = 0;
    for (const auto& s : lines[0]) weak += bestOf(s) <= 0.7f;
    if (!lines[0].empty() && static_cast<double>(weak) / static_cast<double>(lines[0].size()) > 0.2) return 1;
  } else if (lines.size() == 2 && flow.result.meanConfidence() < 0.62f) {
    return 1;
  }
  return result;
}

// Joins the lines with '^' and gives each the width of the first: shorter lines are filled with
// '<' and longer ones cut, so three lines of 30 make 92 characters. The caller owns the returned
// text and releases it with freeTextResult.
TDocVisualExtendedInfo* recognitionToTextResult(const RecognitionResult& result) {
  const size_t width = result.firstLineLength();
  std::string text;
  for (size_t l = 0; l < result.lines.size(); ++l) {
    if (l) text += '^';
    for (size_t i = 0; i < width; ++i) {
      const auto& line = result.lines[l];
      // A position beyond the line, a symbol without candidates and a code of zero all become '<',
      // so no terminator ends up in the middle of the text.
      text += i < line.size() && !line[i].candidates.empty() && line[i].candidates[0].code ? line[i].candidates[0].code
                                                                                           : '<';
    }
  }
  TDocVisualExtendedInfo* info = mrz_error_corrector::makeMrzStringsResult(text);
  if (info->nFields == 0) return info;
  TDocVisualExtendedField& field = info->pArrayFields[0];
  // The boxes and candidates are attached by position to the strings in the first field. Both
  // counts are checked, as the padded text may have more symbols than the line that was read, and
  // those keep what makeMrzStringsResult gave them.
  for (int32_t l = 0; l < field.StringsCount && static_cast<size_t>(l) < result.lines.size(); ++l) {
    TStringResultSDK& out = field.StringsResult[l];
    const auto& line = result.lines[static_cast<size_t>(l)];
    for (uint32_t i = 0; i < out.SymbolsCount && i < line.size(); ++i) {
      TSymbolResult& sym = out.StringResult[i];
      const RecognizedSymbol& s = line[i];
      sym.SymbolRect = TRect{s.box.x, s.box.y, s.box.x + s.box.width, s.box.y + s.box.height};
      // At most four candidates are carried over, best first. Confidences become whole percentages
      // by truncation, so 0.5 is stored as 50 and 0.996 as 99.
      sym.CandidatesCount = static_cast<uint32_t>(std::min<size_t>(s.candidates.size(), 4));
      for (uint32_t k = 0; k < sym.CandidatesCount; ++k) {
        sym.ListOfCandidates[k].SymbolCode = static_cast<uint8_t>(s.candidates[k].code);
        sym.ListOfCandidates[k].SymbolProbability = static_cast<uint32_t>(s.candidates[k].confidence * 100.0f);
      }
    }
  }
  return info;
}

void freeTextResult(TDocVisualExtendedInfo* result) { mrz_error_corrector::freeMrzTextResult(result); }

// Fills the detector record from the candidate, then brings its quadrangle onto whole pixels
// inside the working image. With flipInput set, the rows of the quadrangle and of the symbol
// corners are also counted from the other edge.
void makeResultMRZDetector(const MrzCandidate& candidate, const cv::Mat& working, const DetectorSettings& settings,
                           ResultMRZDetector& out) {
  fillResultMRZDetector(candidate, out);
  const bool flip = settings.params && settings.params->flipInput;
  const float h = static_cast<float>(working.rows);
  for (int i = 0; i < 4; ++i) {
    float x = std::trunc(out.boundingQuadrangle[2 * i]);
    float y = std::trunc(out.boundingQuadrangle[2 * i + 1]);
    // The inner max keeps the upper bound at 0 for an image without columns or rows, because
    // std::clamp requires bounds that are in order.
    x = std::clamp(x, 0.0f, static_cast<float>(std::max(0, working.cols - 1)));
    y = std::clamp(y, 0.0f, static_cast<float>(std::max(0, working.rows - 1)));
    out.boundingQuadrangle[2 * i] = x;
    // The flip comes after the clamping. In an image of 600 rows, row 0 becomes 600 and row 599
    // becomes 1.
    out.boundingQuadrangle[2 * i + 1] = flip ? h - y : y;
  }
  if (!flip) return;
  // The symbol corners are mirrored with the quadrangle so that both use the same row direction,
  // but they are neither truncated nor clamped. The row count is bounded by the record's capacity.
  for (int r = 0; r < TResultMRZDetector::kMaxRows && r < out.MRZRowsNum; ++r)
    for (int s = 0; s < out.MRZRows[r].length; ++s)
      for (int p = 0; p < 4; ++p) out.MRZRows[r].symbols[s][2 * p + 1] = h - out.MRZRows[r].symbols[s][2 * p + 1];
}

// Takes the corners from the tight polygon, in the order left top, right top, right bottom, left
// bottom. They are clamped and flipped as in makeResultMRZDetector. A corner the polygon does not
// have stays at 0,0.
TDocumentPosition makeMrzPosition(const MrzCandidate& candidate, const cv::Mat& working,
                                  const DetectorSettings& settings) {
  TDocumentPosition pos{};
  pos.docFormat = mrzKindOf(candidate.format);
  const bool flip = settings.params && settings.params->flipInput;
  auto corner = [&](size_t i) {
    POINT p{0, 0};
    if (i >= candidate.tightPolygon.size()) return p;
    const int x = std::clamp(static_cast<int>(candidate.tightPolygon[i].x), 0, std::max(0, working.cols - 1));
    const int y = std::clamp(static_cast<int>(candidate.tightPolygon[i].y), 0, std::max(0, working.rows - 1));
    p.x = x;
    p.y = flip ? working.rows - y : y;
    return p;
  };
  pos.LeftTop = corner(0);
  pos.RightTop = corner(1);
  pos.RightBottom = corner(2);
  pos.LeftBottom = corner(3);
  const float degrees = candidate.frame.angle * 180.0f / static_cast<float>(CV_PI);
  // The frame's angle is in radians and is reduced here to upright or upside down. An angle of 1.5
  // is about 86 degrees and gives 0, while 2.0 is about 115 degrees and gives 180. placeFieldRects
  // reads this value back from the position container.
  pos.Angle = (degrees >= 270.0f || degrees < 90.0f) ? 0.0f : 180.0f;
  return pos;
}

// Grades the text line by line and as a whole, from the Validity values of its fields. It compares
// field and symbol rectangles with each other, so both must still be in the candidate's image:
// reportRecognition calls it before the rectangles are moved onto the page. Returns null without a
// text.
std::unique_ptr<TDocMRZTestQuality> makeMrzTestQuality(const TDocVisualExtendedInfo* text,
                                                       const MrzCandidate& candidate) {
  if (text == nullptr) return nullptr;
  auto q = std::make_unique<TDocMRZTestQuality>();
  std::memset(q.get(), 0, sizeof(TDocMRZTestQuality));
  q->DOC_FORMAT = mrzKindOf(candidate.format);
  q->MRZ_FORMAT = candidate.format.formatId;
  // The grades start at 2 and the code below only lowers them, to 1 or 0. Thus the order of the
  // fields does not change the outcome, and 2 remains where no field had a say.
  q->TEXTUAL_FILLING = q->CHECK_SUMS = q->CONTRAST_PRINT = q->STAIN_MRZ = q->PRINT_POSITION = q->SYMBOLS_PARAM = 2;
  const TDocVisualExtendedField* strings = nullptr;
  for (uint32_t i = 0; i < text->nFields && text->pArrayFields; ++i)
    if (text->pArrayFields[i].FieldType == 51) {
      strings = &text->pArrayFields[i];
      break;
    }
  if (strings != nullptr && strings->StringsResult != nullptr) {
    q->StrCount = std::min(strings->StringsCount, TDocMRZTestQuality::kMaxStrings);
    for (int32_t l = 0; l < q->StrCount; ++l) {
      const TStringResultSDK& line = strings->StringsResult[l];
      TMRZQualityString& block = q->Strings[l];
      // A line without a symbol array counts as empty. Its borders then keep the zeros set at the
      // start.
      const uint32_t n = std::min<uint32_t>(line.StringResult ? line.SymbolsCount : 0, TMRZQualityString::kMaxSymbols);
      for (uint32_t s = 0; s < n; ++s) {
        TMRZQualitySymbol& e = block.SymbolsEstimations[s];
        e.CharSymbol = static_cast<char>(line.StringResult[s].ListOfCandidates[0].SymbolCode & 0xFF);
        e.SymbolBounds = line.StringResult[s].SymbolRect;
        e.SYMBOL_PARAM = 1;
      }
      block.SymbolsCount = static_cast<int32_t>(n);
      if (n > 0) {
        // The line's rectangle takes left and top from its first symbol and right and bottom from
        // its last one; the symbols between do not widen it.
        const TRect& a = line.StringResult[0].SymbolRect;
        const TRect& b = line.StringResult[n - 1].SymbolRect;
        block.StringBorders = TRect{a.left, a.top, b.right, b.bottom};
      }
      block.STRING_POSITION = block.STRINGS_DISTANCE = block.STRINGS_INTERVAL = 2;
      block.ALIGNMENT_SYMBOLS_IN_STRING = block.SYMBOLS_PARAM = block.STRING_FILLING = block.CHECK_SUMS = 2;
      // A field belongs to this line when more than half of either rectangle is shared. Nothing
      // excludes a field already counted under another line, so one may appear in several.
      for (uint32_t f = 0; f < text->nFields && block.FieldCount < TMRZQualityString::kMaxFields; ++f) {
        const TDocVisualExtendedField& field = text->pArrayFields[f];
        if (!rectsOverlap(field.FieldRect, block.StringBorders, 0.5)) continue;
        TMRZQualityField& entry = block.Fields[block.FieldCount++];
        const int32_t type = static_cast<int32_t>(field.FieldType);
        const int check = coveredTypeIndex(type, kCheckDigitTypes);
        // A check digit is entered under the type of the field it covers, so 81 is entered as 41.
        // Types that are not check digits keep their own number.
        entry.FieldType = check >= 0 && kCoveredTypes[check] > 0 ? kCoveredTypes[check] : type;
        entry.FieldPos = 0;
        // The field's position is the first symbol with exactly the same left edge. It stays 0
        // when no symbol matches, which cannot be told from a field at the start of the line.
        for (uint32_t s = 0; s < n; ++s)
          if (block.SymbolsEstimations[s].SymbolBounds.left == field.FieldRect.left) {
            entry.FieldPos = static_cast<uint16_t>(s);
            break;
          }
        // Buf_Length includes the terminator, as canToTextResult also sets it: a length of 10 is 9
        // characters. The test for zero keeps an empty buffer from wrapping to 65535.
        entry.FieldLength = field.Buf_Length != 0 ? static_cast<uint16_t>(field.Buf_Length - 1) : 0;
        entry.TEST_RESULT = 0;
        // The check-digit bit counts only for types in the two tables. Once a field has set the
        // line's CHECK_SUMS to 0, a later valid one cannot raise it to 1. With a Validity of 6, a
        // listed type ends with TEST_RESULT 6, while an unlisted one ends with 4.
        if (isFieldTypeInFixedSets(type)) {
          entry.ValidCheckSum = static_cast<uint16_t>(field.Reserved2 & 0xFFFF);
          if (field.Validity & 2) {
            entry.TEST_RESULT = 2;
            block.CHECK_SUMS = 0;
          } else if (field.Validity == 1 && block.CHECK_SUMS != 0) {
            block.CHECK_SUMS = 1;
          }
        }
        if (field.Validity & 4) {
          entry.TEST_RESULT |= 4;
          block.STRING_FILLING = 0;
        }
        if (field.Validity & 8) {
          entry.TEST_RESULT |= 8;
          block.STRING_FILLING = 0;
        }
        if (entry.TEST_RESULT == 0 && block.STRING_FILLING != 0) block.STRING_FILLING = 1;
      }
    }
  }
  // For the document as a whole, Validity is compared as one value and not bit by bit. 1 lowers
  // TEXTUAL_FILLING to 1, 2 lowers CHECK_SUMS to 0, any other value but zero lowers
  // TEXTUAL_FILLING to 0, and zero changes neither. The mere presence of a listed type brings
  // CHECK_SUMS down to 1.
  for (uint32_t f = 0; f < text->nFields && text->pArrayFields; ++f) {
    const TDocVisualExtendedField& field = text->pArrayFields[f];
    if (isFieldTypeInFixedSets(static_cast<int32_t>(field.FieldType))) q->CHECK_SUMS = std::min(q->CHECK_SUMS, 1);
    if (field.Validity == 1)
      q->TEXTUAL_FILLING = std::min(q->TEXTUAL_FILLING, 1);
    else if (field.Validity == 2)
      q->CHECK_SUMS = std::min(q->CHECK_SUMS, 0);
    else if (field.Validity != 0)
      q->TEXTUAL_FILLING = std::min(q->TEXTUAL_FILLING, 0);
  }
  return q;
}

// Gives the candidate's image in grey, with its rows turned round when flipInput is set. An image
// of one channel is used without a conversion, and then shares its pixels with the candidate. The
// caller releases the container with FreeRawImageBlocks.
TRawImageContainer makeMrzImage(const MrzCandidate& candidate, const DetectorSettings& settings) {
  cv::Mat grey;
  if (candidate.image.channels() == 4)
    cv::cvtColor(candidate.image, grey, cv::COLOR_BGRA2GRAY);
  else if (candidate.image.channels() == 3)
    cv::cvtColor(candidate.image, grey, cv::COLOR_BGR2GRAY);
  else
    grey = candidate.image;
  if (settings.params && settings.params->flipInput) grey = flipRows(grey);
  return rawImageFromMat(grey, 0, 0);
}

namespace {

// Whether the candidate's lines run down or up the working image: its frame
// turns it by about a quarter (within 45 degrees of 90 or 270).
bool linesRunAcrossTheRows(const MrzCandidate& candidate) {
  // The absolute value and the remainder fold opposite directions together: 270 and -90 both
  // become 90, and 180 becomes 0. Exactly 45 and 135 count as along the rows.
  const double degrees = std::fmod(std::fabs(candidate.frame.angle * 180.0 / CV_PI), 180.0);
  return degrees > 45.0 && degrees < 135.0;
}

// The field and symbol rectangles of a candidate whose lines run across the
// working image's rows: each symbol's box in the candidate's image is carried
// by the candidate's frame onto the working image (its corners, the rectangle
// around them), rows counted as the page's from its top; a field other than
// the strings is the rectangle around its symbols, the strings field the one
// around the detected quadrangle.
void placeFieldRectsByFrame(common::container::RclHolder& output, const MrzCandidate& candidate,
                            const cv::Mat& working, bool flip) {
  // The container's own copy of the text is changed in place. Each symbol rectangle is replaced by
  // its mapped one, so a second call on the same output would map them twice.
  auto texts = output.findByType(3);
  if (texts.empty() || !texts[0]->buffer) return;
  auto& text = *reinterpret_cast<TDocVisualExtendedInfo*>(texts[0]->buffer);
  const float rows = static_cast<float>(working.rows);
  auto around = [&](const std::vector<cv::Point2f>& points) {
    float minx = FLT_MAX, maxx = -FLT_MAX, miny = FLT_MAX, maxy = -FLT_MAX;
    for (const auto& p : points) {
      // Without the flip, rows are counted from the other edge: in an image of 600 rows, 100
      // becomes 500. This swaps top and bottom, which is why the extremes are taken after the
      // conversion.
      const float y = flip ? p.y : rows - p.y;
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, y);
      maxy = std::max(maxy, y);
    }
    // Rounding goes outwards on each side, so the whole-pixel rectangle still holds the mapped
    // corners.
    return TRect{static_cast<int>(std::floor(minx)), static_cast<int>(std::floor(miny)),
                 static_cast<int>(std::ceil(maxx)), static_cast<int>(std::ceil(maxy))};
  };
  for (uint32_t i = 0; i < text.nFields && text.pArrayFields; ++i) {
    TDocVisualExtendedField& f = text.pArrayFields[i];
    // The union starts inside out, so that the first symbol replaces every side. If left is still
    // greater than right afterwards, no symbol had a rectangle and the field keeps its own.
    TRect u{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t l = 0; l < f.StringsCount && f.StringsResult; ++l) {
      TStringResultSDK& line = f.StringsResult[l];
      for (uint32_t j = 0; j < line.SymbolsCount && line.StringResult; ++j) {
        TRect& r = line.StringResult[j].SymbolRect;
        // A rectangle of four zeros means the symbol has no place. Mapping it would produce a
        // false box and stretch the field towards the corner of the area.
        if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) continue;
        const auto x0 = static_cast<float>(r.left), x1 = static_cast<float>(r.right);
        const auto y0 = static_cast<float>(r.top), y1 = static_cast<float>(r.bottom);
        std::vector<cv::Point2f> corners;
        candidate.frame.mapPoints({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, corners);
        r = around(corners);
        u = TRect{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                  std::max(u.bottom, r.bottom)};
      }
    }
    // The strings field follows the detected quadrangle, truncated and clamped as in
    // makeResultMRZDetector, so that both agree. Other fields take the union of their symbols, but
    // only if they had a rectangle before; a field of four zeros stays without one.
    if (f.FieldType == 51) {
      std::vector<cv::Point2f> quad;
      for (const auto& p : candidate.tightPolygon)
        quad.emplace_back(std::clamp(std::trunc(p.x), 0.0f, static_cast<float>(std::max(0, working.cols - 1))),
                          std::clamp(std::trunc(p.y), 0.0f, static_cast<float>(std::max(0, working.rows - 1))));
      if (quad.size() == 4) f.FieldRect = around(quad);
    } else if (u.left <= u.right && (f.FieldRect.left || f.FieldRect.top || f.FieldRect.right || f.FieldRect.bottom)) {
      f.FieldRect = u;
    }
  }
}

}  // namespace

// Turns one read into its report, either as text through settings.reportFunc or as containers in
// output. The local text is freed on both paths. A result with neither lines nor an image reports
// nothing.
void reportRecognition(const DetectorSettings& settings, const cv::Mat& working, const MrzCandidate& candidate,
                       const RecognitionResult& result, common::container::RclHolder& output) {
  if (result.lines.empty() && candidate.image.empty()) return;
  auto logger = common::log::get_logger();
  TDocVisualExtendedInfo* text = recognitionToTextResult(result);
  if (settings.correct) {
    logger->log(kTag, common::log::level::Info, "begin CorrectAndParseMRZ");
    const ProcessParams params = mrz_error_corrector::MrzCorrectorInfo::instance()->processParams();
    mrz_error_corrector::correctMrzTextResult(text, &params);
    logger->log(kTag, common::log::level::Info, "end CorrectAndParseMRZ");
  }
  // Without containers, or without an image to take the geometry from, the report function gets
  // the text and output stays as it was. A missing function counts as an empty report.
  if (!settings.toContainers || candidate.image.empty()) {
    logger->log(kTag, common::log::level::Info, "begin reportFunc");
    const std::string report = settings.reportFunc ? settings.reportFunc(text) : std::string();
    logger->log(kTag, common::log::level::Info, "end reportFunc");
    // The report carries the whole MRZ: logged only while personal data may be.
    if (!logger->depersonalize) logger->log(kTag, common::log::level::Info, "{}", report);
    freeTextResult(text);
    return;
  }
  // From here on the container's copy is the text that counts, and the local one can go. It has to
  // be in the output before the quality and placement steps, which look it up by type.
  addCopy(output, 3, text);
  freeTextResult(text);

  ResultMRZDetector detector{};
  makeResultMRZDetector(candidate, working, settings, detector);
  addCopy(output, kResultTypeMrzDetector, &detector);

  TRawImageContainer image = makeMrzImage(candidate, settings);
  if (image.bmi != nullptr) {
    addCopy(output, 1, &image);
    FreeRawImageBlocks(image);
  }
  TDocumentPosition position = makeMrzPosition(candidate, working, settings);
  addCopy(output, 61, &position);

  // The quality is made from the last text container, the one just added, while the placement
  // below works on the first. Both mean this text as long as output came without one. The quality
  // record keeps the symbol bounds as they are before that placement.
  auto texts = output.findByType(3);
  if (!texts.empty()) {
    auto quality = makeMrzTestQuality(reinterpret_cast<const TDocVisualExtendedInfo*>(texts.back()->buffer), candidate);
    if (quality) addCopy(output, 7, quality.get());
  }
  // The approximate placement along the rows takes the candidate's axes for
  // the page's; lines running down or up the page are carried by its frame.
  if (linesRunAcrossTheRows(candidate))
    placeFieldRectsByFrame(output, candidate, working, settings.params && settings.params->flipInput);
  else
    placeFieldRects(output, working);
}

// Builds a text of one field of type 159 holding the digits as one string, each symbol with a
// single candidate. The buffers are allocated for freeTextResult to release, and Buf_Length counts
// the terminator.
TDocVisualExtendedInfo* canToTextResult(const std::string& text) {
  auto* info = new TDocVisualExtendedInfo();
  TDocVisualExtendedField& field = *mrz_error_corrector::appendEmptyField(*info);
  field.FieldType = 159;
  const std::string name = mrz_error_corrector::fieldTypeName(159);
  std::strncpy(field.FieldName, name.c_str(), sizeof(field.FieldName) - 1);
  field.Buf_Text = new char[text.size() + 1];
  std::memcpy(field.Buf_Text, text.c_str(), text.size() + 1);
  field.Buf_Length = static_cast<int32_t>(text.size() + 1);
  field.StringsCount = 1;
  field.StringsResult = results::NewArray<TStringResultSDK>(1);
  field.StringsResult[0].SymbolsCount = static_cast<uint32_t>(text.size());
  field.StringsResult[0].StringResult = results::NewArray<TSymbolResult>(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    TSymbolResult& s = field.StringsResult[0].StringResult[i];
    s.CandidatesCount = 1;
    s.ListOfCandidates[0].SymbolCode = static_cast<uint8_t>(text[i]);
    s.ListOfCandidates[0].SymbolProbability = 1;
  }
  return info;
}

// An empty text adds nothing and is reported as no detection. The digits are written to the log
// only while depersonalize is off.
int fillCANRecognitionOutput(const std::string& text, common::container::RclHolder& output) {
  if (text.empty()) return kNoDetection;
  common::log::function_scope fs("fillCANRecognitionOutput");
  common::log::function_scope_guard guard(fs);
  if (!common::log::get_logger()->depersonalize) fs.log("can digit = {}", text);
  TDocVisualExtendedInfo* info = canToTextResult(text);
  addCopy(output, 3, info);
  freeTextResult(info);
  return kRecognizedConfidently;
}

// Returns the record's four corners, or an empty list when the text has no strings field (type
// 51). placeFieldRects takes the empty list as a sign to leave the text alone.
std::vector<cv::Point2f> mrzStringsQuadrangle(const ResultMRZDetector& record, const TDocVisualExtendedInfo& text) {
  bool hasStrings = false;
  for (uint32_t i = 0; i < text.nFields && text.pArrayFields; ++i) hasStrings |= text.pArrayFields[i].FieldType == 51;
  if (!hasStrings) return {};
  // The area of the symbol rectangles maps onto the detector's quadrangle,
  // whose corners are therefore the corners of the strings area.
  std::vector<cv::Point2f> quad;
  for (int i = 0; i < 4; ++i) quad.emplace_back(record.boundingQuadrangle[2 * i], record.boundingQuadrangle[2 * i + 1]);
  return quad;
}

// Carries a field's symbol rectangles from the MRZ area onto the page: turned within the area,
// shifted along the slant, widened if too narrow, then moved by the area's corner. The rectangles
// must still be relative to the area, since a second call would add the corner again. With update
// set, the field's rectangle becomes the union of its first string's symbols.
void adjustSymbolRects(TDocVisualExtendedField& field, const TRect& mrz, float step, float offset, bool update,
                       float angle) {
  const int W = mrz.right - mrz.left;
  const int H = mrz.bottom - mrz.top;
  // The upper 16 bits hold the column of the field's first symbol, which is added to the symbol's
  // index for the slant. With a start of 5 and a step of 0.5, symbol 2 shifts by 3 rows (3.5
  // truncated).
  const int start = static_cast<int>(field.Reserved3 >> 16);
  const int degrees = static_cast<int>(angle);
  for (int32_t l = 0; l < field.StringsCount && field.StringsResult; ++l) {
    TStringResultSDK& line = field.StringsResult[l];
    for (uint32_t j = 0; j < line.SymbolsCount && line.StringResult; ++j) {
      TRect& r = line.StringResult[j].SymbolRect;
      if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) continue;
      TRect t = r;
      // Each case turns the rectangle within the area's width and height and keeps left below
      // right and top below bottom. At 180 degrees in an area of 300x60, {10, 5, 20, 25} becomes
      // {280, 35, 290, 55}. Other angles leave it as it is.
      if (degrees == 90)
        t = TRect{W - r.bottom, r.left, W - r.top, r.right};
      else if (degrees == 180)
        t = TRect{W - r.right, H - r.bottom, W - r.left, H - r.top};
      else if (degrees == 270)
        t = TRect{r.top, H - r.right, r.bottom, H - r.left};
      const int shift = static_cast<int>((static_cast<float>(j) + static_cast<float>(start)) * step);
      t.top = static_cast<int>(static_cast<float>(t.top + shift) + offset);
      t.bottom = static_cast<int>(static_cast<float>(t.bottom + shift) + offset);
      const int h = std::abs(t.top - t.bottom), w = std::abs(t.right - t.left);
      // A symbol narrower than 0.7 of its height is widened around its middle. At 25 high and 10
      // wide, 7.5 are lacking, floored to 7, so 3 go to each side. A lack below 2 cannot be halved
      // in whole pixels and goes to the right side. The test on h and w avoids a division by zero.
      if (h != 0 && w != 0 && static_cast<float>(w) / static_cast<float>(h) < 0.7f) {
        const int B = static_cast<int>(std::floor(0.7 * h - w));
        if (B < 2) {
          t.right += B;
        } else {
          t.right += B / 2;
          t.left -= B / 2;
        }
      }
      t.left += mrz.left;
      t.right += mrz.left;
      t.top += mrz.top;
      t.bottom += mrz.top;
      r = t;
    }
  }
  if (update && field.StringsCount > 0 && field.StringsResult && field.StringsResult[0].StringResult) {
    TRect u{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    const TStringResultSDK& first = field.StringsResult[0];
    for (uint32_t j = 0; j < first.SymbolsCount; ++j) {
      const TRect& r = first.StringResult[j].SymbolRect;
      u = TRect{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                std::max(u.bottom, r.bottom)};
    }
    if (first.SymbolsCount > 0) field.FieldRect = u;
  }
}

// Places the rectangles when the lines run along the rows. It needs the text and detector
// containers in output and changes the text in place; without a position container the angle
// counts as 0. The strings field must be handled first, because its page rectangle is the origin
// for the other fields.
void placeFieldRects(common::container::RclHolder& output, const cv::Mat& working) {
  auto detectors = output.findByType(kResultTypeMrzDetector);
  auto texts = output.findByType(3);
  if (detectors.empty() || texts.empty() || !detectors[0]->buffer || !texts[0]->buffer) return;
  float angle = 0.0f;
  auto positions = output.findByType(61);
  if (!positions.empty() && positions[0]->buffer)
    angle = reinterpret_cast<const TDocumentPosition*>(positions[0]->buffer)->Angle;
  auto& text = *reinterpret_cast<TDocVisualExtendedInfo*>(texts[0]->buffer);
  const auto quad = mrzStringsQuadrangle(*reinterpret_cast<const ResultMRZDetector*>(detectors[0]->buffer), text);
  if (quad.size() != 4) return;
  TRect mrz{0, 0, 0, 0};
  for (uint32_t i = 0; i < text.nFields; ++i) {
    TDocVisualExtendedField& f = text.pArrayFields[i];
    if (f.FieldType != 51) continue;
    // The slant is the mean height difference between the ends of the two long edges, spread over
    // the symbols of the first line. Differences of 10 and 10 over 44 symbols give a step of about
    // 0.23 rows per symbol.
    const float drop = ((quad[3].y - quad[2].y) + (quad[0].y - quad[1].y)) / 2;
    const uint32_t n = f.StringsCount > 0 && f.StringsResult ? f.StringsResult[0].SymbolsCount : 0;
    const float step = n ? drop / static_cast<float>(n) : 0.0f;
    const float sign = std::fabs(angle) > 2.220446e-16f ? -1.0f : 1.0f;
    // The offset keeps the shifted symbols inside the area when the shift runs the other way.
    // Upright with a drop of -10, the symbols start 10 rows lower and climb back to 0; with a drop
    // of +10 no offset is needed. Turned by 180 degrees, the signs are reversed.
    const float offset = sign * step > 0 ? 0.0f : std::fabs(drop) * sign;
    float minx = FLT_MAX, maxx = -FLT_MAX, miny = FLT_MAX, maxy = -FLT_MAX;
    for (const auto& p : quad) {
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
    const float h = static_cast<float>(working.rows);
    // Counting the rows from the other edge swaps the extremes, so the largest y gives the top.
    // With flipInput the record's rows were already mirrored, and this brings them back to the
    // rows of the working image, as placeFieldRectsByFrame also has them.
    f.FieldRect = TRect{static_cast<int>(minx), static_cast<int>(h - maxy), static_cast<int>(maxx),
                        static_cast<int>(h - miny)};
    mrz = f.FieldRect;
    if (mrz.left || mrz.top || mrz.right || mrz.bottom) adjustSymbolRects(f, mrz, step, offset, false, angle);
    break;
  }
  for (uint32_t i = 0; i < text.nFields; ++i) {
    TDocVisualExtendedField& f = text.pArrayFields[i];
    // The other fields are turned and moved without a slant, and then take the union of their
    // symbols. A field with four zeros has no place and is skipped.
    if (f.FieldType == 51) continue;
    if (f.FieldRect.left || f.FieldRect.top || f.FieldRect.right || f.FieldRect.bottom)
      adjustSymbolRects(f, mrz, 0.0f, 0.0f, true, angle);
  }
}

// Finds the candidate areas and keeps the parameters from before (given) and after (left) the
// detection, so that recognizeAreas can start again from the state the detector left. Without
// settings.params a temporary set with default values is used.
void detectAreas(Singleton& core, DetectorSettings& settings, const cv::Mat& image, float resolution, bool topFirst,
                 cv::Mat& store, DetectedAreas& out) {
  const auto params = settings.params ? settings.params : std::make_shared<MRZDetectorParams>();
  out.given = *params;
  // An image that is already top first is not flipped again. The working image shares its pixels
  // with the input or with store instead of owning a copy, so the areas can be used until either
  // of them is rewritten.
  out.working = params->flipInput && !topFirst ? flipRows(image, store) : image;
  MrzAreaDetector detector(params, &core);
  auto logger = common::log::get_logger();
  logger->log(kTag, common::log::level::Info, "detector start");
  out.status = detector.detect(out.working, resolution, settings.formats, out.candidates);
  logger->log(kTag, common::log::level::Info, "detector finish");
  out.left = *params;
}

// The candidates' images and frame matrices are copied; a blob two
// candidates (or two lines) share is copied once and shared by the copies
// as well, so that what a reading changes in one reaches the other as it
// does in the areas copied.
DetectedAreas copyOfDetectedAreas(const DetectedAreas& areas) {
  DetectedAreas copy = areas;
  // One map serves all candidates: a map for each would split a blob that two of them share. The
  // key is the original's address, and the first meeting makes the copy that later ones reuse. The
  // working image stays shared with the source.
  std::unordered_map<const Blob*, BlobPtr> blobs;
  for (MrzCandidate& c : copy.candidates) {
    c.image = c.image.clone();
    c.frame.forward = c.frame.forward.clone();
    c.frame.inverse = c.frame.inverse.clone();
    for (auto& line : c.blobLines)
      for (BlobPtr& blob : line) {
        BlobPtr& made = blobs[blob.get()];
        if (!made) made = std::make_shared<Blob>(*blob);
        blob = made;
      }
  }
  return copy;
}

// The whole way for one image. The classifier comes first because both the detector and the
// recogniser work with core; without it nothing is detected, and lineTexts and output stay
// untouched.
int detectAndRecognize(Singleton& core, DetectorSettings& settings, const cv::Mat& image, float resolution,
                       std::vector<std::vector<uint8_t>>& lineTexts, common::container::RclHolder& output,
                       bool topFirst) {
  if (core.readClassifier(nullptr) != 0) return kNoClassifier;
  DetectedAreas areas;
  detectAreas(core, settings, image, resolution, topFirst, core.flipStore, areas);
  return recognizeAreas(core, settings, areas, lineTexts, output);
}

// Brings to the front of each symbol a character that its field may hold, such as a digit in a
// date. The first character decides whether the zone counts as a visa, so a read that starts
// without a candidate is left unchanged. Positions where nothing allowed was found keep their best
// candidate.
void keepToFieldKinds(RecognitionResult& read) {
  if (read.lines.empty() || read.lines[0].empty() || read.lines[0][0].candidates.empty()) return;
  const size_t count = read.lines.size();
  const size_t length = read.lines[0].size();
  const bool visa = read.lines[0][0].candidates[0].code == 'V';
  for (size_t l = 0; l < count; ++l)
    for (size_t k = 0; k < read.lines[l].size(); ++k) {
      auto& cands = read.lines[l][k].candidates;
      // Counted from zero, the sex stands in the second line at column 7 of a three-line zone and
      // at column 20 otherwise. It is tested before fieldKindAt, as it allows only M, F, X and the
      // filler.
      const bool sex = l == 1 && k == (count == 3 ? 7u : 20u);
      const char kind = sex ? 'S' : fieldKindAt(count, length, visa, l, k);
      // The filler passes everywhere, and kind 'X' or 0 accepts every character. Any other unknown
      // kind accepts the filler alone.
      auto allowed = [kind](char c) {
        if (c == '<' || kind == 'X') return true;
        if (kind == 'S') return c == 'M' || c == 'F' || c == 'X';
        if (kind == 'A') return c >= 'A' && c <= 'Z';
        if (kind == '9') return c >= '0' && c <= '9';
        return kind == 0;
      };
      if (cands.empty() || allowed(cands[0].code)) continue;
      // The letter an OCR-B digit looks like in a name, and the other way
      // round, carries the best candidate's probability.
      static constexpr char kDigits[] = "0125868";
      static constexpr char kLetters[] = "OIZSBGB";
      // strchr also finds the terminator, so a code of zero gives index 7. Both tables end there
      // too, which makes alike '\0' and sends the symbol on to the candidate search. Of the two
      // B's and 8's the first match counts, pairing 8 with B.
      const char* digit = std::strchr(kDigits, cands[0].code);
      const char* letter = std::strchr(kLetters, cands[0].code);
      const char alike = kind == 'A' && digit ? kLetters[digit - kDigits]
                         : kind == '9' && letter ? kDigits[letter - kLetters]
                         : kind == '9' && (cands[0].code == 'D' || cands[0].code == 'Q') ? '0'
                                                                                          : '\0';
      if (alike != '\0') {
        // The look-alike may already be further down the list. It is removed there first, so that
        // the code appears once, with the confidence of the best candidate.
        cands.erase(std::remove_if(std::next(cands.begin()), cands.end(),
                                   [&](const RecognitionCandidate& c) { return c.code == alike; }),
                    cands.end());
        cands[0].code = alike;
        continue;
      }
      // The first allowed candidate moves to the front and the others keep their order: K, H, 4 in
      // a digit field becomes 4, K, H. It keeps its own confidence, so the front one may then be
      // less sure than the second.
      auto at = std::find_if(cands.begin(), cands.end(), [&](const RecognitionCandidate& c) { return allowed(c.code); });
      if (at != cands.end()) std::rotate(cands.begin(), at, std::next(at));
    }
}

// Replaces characters of kept where the line network and the fixed pitch read the same and the
// network is surer. The reads and the reported lines must have the same shape and a layout that
// fieldKindAt knows. Returns true if at least one character changed; on false, kept is as it was.
bool takeCharactersReadAlike(const RecognitionResult& byNet, const RecognitionResult& atPitch,
                             const std::vector<std::string>& reported, RecognitionResult& kept) {
  // How sure the network must be of a character it reads otherwise than
  // the reading.
  constexpr float kSureOfACharacter = 0.5f;
  const size_t count = kept.lines.size();
  if (count == 0 || byNet.lines.size() != count || atPitch.lines.size() != count || reported.size() != count)
    return false;
  const size_t length = kept.lines[0].size();
  for (size_t l = 0; l < count; ++l)
    if (kept.lines[l].size() != length || byNet.lines[l].size() != length || atPitch.lines[l].size() != length ||
        reported[l].size() != length)
      return false;
  if (fieldKindAt(count, length, false, 0, 0) == 0) return false;
  // In three lines the name is the whole last line; otherwise it is the first line from column 5
  // on. Differences inside the name do not speak against the network's read.
  auto isName = [&](size_t l, size_t k) { return count == 3 ? l == 2 : l == 0 && k >= 5; };
  auto best = [](const RecognizedSymbol& s) { return s.candidates.empty() ? RecognitionCandidate{} : s.candidates[0]; };
  // A digit and the letter OCR-B prints alike count as the same character.
  auto shape = [](char c) {
    static constexpr char kLetters[] = "ODQIZSGB";
    static constexpr char kDigits[] = "00012568";
    // The test for zero is needed because strchr would find the terminator and return an index
    // that is no letter.
    const char* at = c != '\0' ? std::strchr(kLetters, c) : nullptr;
    return at ? kDigits[at - kLetters] : c;
  };
  // The look-alike rule holds between a digit and a non-digit. 0 and D count as the same, while O
  // and D stay different though both have the shape 0.
  auto same = [&](char a, char b) {
    const bool digitA = a >= '0' && a <= '9', digitB = b >= '0' && b <= '9';
    return a == b || (digitA != digitB && shape(a) == shape(b));
  };
  // Outside the name, the network reads as reported (a look-alike counted
  // the same) or as the fixed pitch does.
  auto readAlike = [&](size_t l, size_t k) { return best(byNet.lines[l][k]).code == best(atPitch.lines[l][k]).code; };
  // One unexplained difference outside the name rejects the network's read as a whole. This runs
  // to its end before the first change, so kept is not left half altered.
  for (size_t l = 0; l < count; ++l)
    for (size_t k = 0; k < length; ++k)
      if (!isName(l, k) && !same(reported[l][k], best(byNet.lines[l][k]).code) && !readAlike(l, k)) return false;
  bool taken = false;
  for (size_t l = 0; l < count; ++l)
    for (size_t k = 0; k < length; ++k) {
      const RecognitionCandidate net = best(byNet.lines[l][k]);
      auto& cands = kept.lines[l][k].candidates;
      // With a kept character at 0.6, the network's must be above 0.6; with one at 0.3, it must
      // still be above 0.5. Equal confidence changes nothing.
      if (!readAlike(l, k) || cands.empty() || net.code == cands[0].code || net.confidence <= kSureOfACharacter ||
          net.confidence <= cands[0].confidence)
        continue;
      cands.erase(std::remove_if(cands.begin(), cands.end(),
                                 [&](const RecognitionCandidate& c) { return c.code == net.code; }),
                  cands.end());
      cands.insert(cands.begin(), net);
      taken = true;
    }
  return taken;
}

// Tries the area as given and then turned by 180 degrees, and stops at the first read that can be
// placed on the image. The work is done on a copy, so candidate and out are assigned only on
// success. Layouts that isFixedPitchLayout does not accept are refused at once.
bool readAreaByLineNet(const MrzLineNet& net, MrzCandidate& candidate, RecognitionResult& out) {
  if (candidate.image.empty() || !isFixedPitchLayout(candidate.format)) return false;
  const MrzFormat& f = candidate.format;
  for (int turn = 0; turn < 2; ++turn) {
    MrzCandidate c = turn == 0 ? candidate : turnedCopy(candidate);
    RecognitionResult r;
    if (!net.read(c.image, f.lineCount, f.symbolsPerLine, r)) continue;
    keepToFieldKinds(r);
    if (!placeAreaOnRead(c, r)) continue;
    candidate = std::move(c);
    out = std::move(r);
    return true;
  }
  return false;
}

// Reads the detected areas and reports the result to output, with the fixed-pitch or network read
// going to settings.pitchReads. It changes areas, as candidates may be turned or cut afresh, so a
// caller that wants to read them again has to keep a copy (copyOfDetectedAreas).
int recognizeAreas(Singleton& core, DetectorSettings& settings, DetectedAreas& areas,
                   std::vector<std::vector<uint8_t>>& lineTexts, common::container::RclHolder& output) {
  common::log::function_scope fs("MRZDetector: process");
  common::log::function_scope_guard guard(fs);
  lineTexts.clear();
  // The last result is cleared first, so that a frame which fails does not leave the text of the
  // frame before it.
  if (settings.aggregate) core.lastResult.lines.clear();
  // The parameters as the detection left them (without parameters of its
  // own, the flow read with a set of its own).
  if (settings.params) *settings.params = areas.left;
  const auto params = settings.params ? settings.params : std::make_shared<MRZDetectorParams>(areas.left);
  const cv::Mat& working = areas.working;
  std::vector<MrzCandidate>& candidates = areas.candidates;
  auto logger = common::log::get_logger();
  if (std::none_of(candidates.begin(), candidates.end(), [](const MrzCandidate& c) { return !c.image.empty(); }))
    return areas.status;

  logger->log(kTag, common::log::level::Info, "recognition start");
  MrzRecognizer flow(params->mode, &core);
  // The areas as detected, for the line network: recognition cuts the
  // areas it reads afresh, and the network learnt from the areas as the
  // detection gives them (one for each candidate).
  std::vector<MrzCandidate> asDetected;
  // The copies are made only if a later step may need them, and the network's file is looked for
  // only then. Candidates without an image are copied too, so that chosenAt means the same entry
  // in both lists.
  if (((settings.pitchReads && settings.pitchReads->list().Count == 0) || settings.lastReading) &&
      core.readLineNet(nullptr))
    for (const auto& c : candidates) {
      asDetected.push_back(c);
      asDetected.back().image = c.image.clone();
    }
  MrzCandidate chosen;
  size_t chosenAt = candidates.size();
  const int recognition = recognizeBestCandidate(core, settings, candidates, chosen, flow, &chosenAt);
  if (!chosen.image.empty() && chosen.format.symbolsPerLine > 0) {
    // The pitch is given in pixels of the image before enlargement: 880 pixels for 44 symbols at
    // an enlargement of 2 make 10. areaPitch keeps the smallest value over several calls, with
    // zero or less meaning that none is set.
    const float pitch = static_cast<float>(chosen.image.cols) /
                        static_cast<float>(chosen.format.symbolsPerLine * std::max(settings.pitchEnlargement, 1));
    if (settings.areaPitch <= 0.0f || pitch < settings.areaPitch) settings.areaPitch = pitch;
  }
  // Fillers of a name of small characters that a letter left after losing
  // a stroke to the blur, unsure letters (and digits) of such a name in an
  // image enlarged for reading, and codes of small characters that no country
  // table knows, are read again by the reference cells.
  if (recognition == 0) {
    // These steps change flow.result in place. They must come before readUnverified below, so that
    // a read they complete does not go on to the fixed-pitch reading.
    settleNameFillers(chosen.image, chosen.format, flow.result);
    if (settings.pitchEnlargement > 1)
      settleNameLetters(chosen.image, chosen.format, flow.result, settings.pitchEnlargement);
    settleCodesByCells(chosen.image, chosen.format, flow.result);
  }
  // The recognised text is the chip's access key material: logged only while
  // personal data may be.
  if (logger->depersonalize)
    logger->log(kTag, common::log::level::Info, "recognition finish, status = {}", recognition);
  else
    logger->log(kTag, common::log::level::Info, "recognition finish, status = {}, recognized = {}", recognition,
                flow.result.toText());
  // The fixed-pitch read of an area whose read does not verify, or that
  // recognition refused, goes to its own output: the detector takes it only
  // when no read of the forests verifies.
  if (settings.pitchReads && settings.pitchReads->list().Count == 0 &&
      (recognition != 0 || readUnverified(flow.result))) {
    // The chosen area comes first, as the costlier attempts are limited to the front of the list.
    // It also appears again among the candidates. The pointers stay valid because neither chosen
    // nor the list is reassigned before they are last used.
    std::vector<const MrzCandidate*> order;
    if (!chosen.image.empty()) order.push_back(&chosen);
    for (const auto& c : candidates)
      if (!c.image.empty()) order.push_back(&c);
    // The areas are read by the reference cells of the sampling's blur
    // first; the first area of an image enlarged for reading is read again
    // by blurrier ones only when none of those reads verifies, so that what
    // those reads decided stays as it was (one area only, which bounds the
    // cost of a page that nothing reads).
    // A read that verifies only once its dates were searched is reported
    // when no area's read verifies as read. It is no guess of the
    // corrector's (correctedToVerify): each character it took is one of the
    // cells' own next candidates, at a small cost and alone in verifying
    // every check digit, the one over the whole zone too.
    const int rounds = settings.pitchEnlargement > 1 ? 2 : 1;
    bool reported = false;
    SearchedPitchRead searched;
    for (int round = 0; round < rounds && !reported; ++round)
      for (const MrzCandidate* c : order) {
        if (round > 0 && c != order.front()) break;
        // Each attempt works on its own copy, because the reading and the crop change the
        // candidate.
        MrzCandidate trial = *c;
        RecognitionResult read;
        // The spans measured on the ink are tried on the first area only,
        // which bounds their cost.
        if (!readCandidateAtFixedPitch(trial, read, c == order.front(), round == 0 ? 1 : settings.pitchEnlargement,
                                       settings.pitchEnlargement, &searched))
          continue;
        trial.cropToSymbols(read);
        settings.pitchReadLines.clear();
        read.lineTexts(settings.pitchReadLines);
        reportRecognition(settings, working, trial, read, *settings.pitchReads);
        reported = true;
        break;
      }
    if (!reported && searched.found) {
      searched.candidate.cropToSymbols(searched.read);
      settings.pitchReadLines.clear();
      searched.read.lineTexts(settings.pitchReadLines);
      reportRecognition(settings, working, searched.candidate, searched.read, *settings.pitchReads);
      reported = true;
    }
    // Neither reads it, or the fixed pitch only by a guess of the corrector:
    // the line network reads the areas as detected (those of the chosen
    // one's layout first), then as recognition cut them afresh, and the
    // first read whose check digits all verify (as read, in place of a
    // guessed one) goes to the same output.
    const bool guessed = reported && correctedToVerify(*settings.pitchReads, settings.pitchReadLines);
    // A read that stands without a guess needs no network, and a null pointer skips the block.
    // Otherwise the network is tried, and a guessed read stays in place unless a better one is
    // found.
    if (const MrzLineNet* net = reported && !guessed ? nullptr : core.readLineNet(nullptr)) {
      // This list hides the parameter of the same name until the end of the block. The partition
      // is stable, so areas of the chosen layout come first and otherwise keep the order of
      // detection.
      std::vector<const MrzCandidate*> areas;
      for (const MrzCandidate& c : asDetected)
        if (!c.image.empty()) areas.push_back(&c);
      std::stable_partition(areas.begin(), areas.end(), [&](const MrzCandidate* c) {
        return layoutIs(c->format, chosen.format.symbolsPerLine, chosen.format.lineCount);
      });
      areas.insert(areas.end(), order.begin(), order.end());
      for (const MrzCandidate* c : areas) {
        MrzCandidate trial = *c;
        RecognitionResult read;
        if (!readAreaByLineNet(*net, trial, read)) continue;
        // The read is reported to a holder of its own, because its check digits are known only
        // after the correction. If they do not verify, pitchReads still has what it held before.
        common::container::RclHolder reading;
        trial.cropToSymbols(read);
        reportRecognition(settings, working, trial, read, reading);
        if (!reportedCheckDigits(reading).all) continue;
        std::vector<std::vector<uint8_t>> lines;
        read.lineTexts(lines);
        if (guessed && correctedToVerify(reading, lines)) continue;
        settings.pitchReadLines = std::move(lines);
        // Clearing first removes a guessed read, so the output ends up with one read whose lines
        // match pitchReadLines.
        settings.pitchReads->clear();
        settings.pitchReads->addCopiesFromList(&reading.list());
        break;
      }
    }
  }
  // A refused read returns only here, after the fixed pitch and the network had their chance. The
  // caller may therefore find a read in pitchReads in spite of this status.
  if (recognition == 1) return kBadSegmentation;
  if (recognition == 2 && settings.flags != 16) return kRecognizedUnconfidently;

  RecognitionResult flowResult;
  if (recognition == 0) {
    if (!settings.aggregate) {
      flowResult = flow.result;
    } else {
      // With aggregation, the corrected text is written back into the symbols before the frame
      // joins the history, so that frames are compared after correction and differences the
      // corrector removes do not delay the confirmation.
      RecognitionResult copy = flow.result;
      TDocVisualExtendedInfo* text = recognitionToTextResult(copy);
      logger->log(kTag, common::log::level::Info, "begin CorrectAndParseMRZ");
      const ProcessParams params2 = mrz_error_corrector::MrzCorrectorInfo::instance()->processParams();
      mrz_error_corrector::correctMrzTextResult(text, &params2);
      logger->log(kTag, common::log::level::Info, "end CorrectAndParseMRZ");
      const TDocVisualExtendedField* strings = nullptr;
      for (uint32_t i = 0; i < text->nFields; ++i)
        if (text->pArrayFields[i].FieldType == 51) strings = &text->pArrayFields[i];
      const size_t width = copy.firstLineLength();
      // The length must be the lines, their separators and the terminator: two lines of 44 make
      // 90. With any other length the characters could not be matched to their symbols, and the
      // codes stay as read.
      if (strings && strings->Buf_Text &&
          static_cast<size_t>(strings->Buf_Length) == copy.lines.size() + copy.lines.size() * width) {
        size_t at = 0;
        for (auto& line : copy.lines) {
          for (auto& s : line) {
            if (s.candidates.empty()) s.candidates.push_back({});
            s.candidates[0].code = strings->Buf_Text[at++];
          }
          // Steps over the separator between two lines, or over the terminator after the last one.
          ++at;
        }
      }
      freeTextResult(text);
      core.lastResult = copy;
      // The frame is pushed first, so that aggregate can count it. An empty flowResult means that
      // the text is not confirmed yet, and nothing is reported for this frame.
      core.aggregator.push(copy);
      core.aggregator.aggregate(flowResult);
      if (flowResult.lines.empty()) return kNotConfirmed;
    }
  }
  // Status 2 of the old interface (flags 16) reports an empty result.
  if (flowResult.lines.empty()) return kRecognizedConfidently;
  // The crop comes before the report, so that the image, the geometry and the symbol boxes in it
  // all refer to the same cut.
  chosen.cropToSymbols(flowResult);
  flowResult.lineTexts(lineTexts);
  reportRecognition(settings, working, chosen, flowResult, output);
  // chosen and flowResult are moved away here, so this has to stay after their last use. Without a
  // copy of the area as detected, for example when there is no line network, an empty candidate is
  // stored in its place.
  if (settings.lastReading)
    *settings.lastReading = ReportedReading{working, std::move(chosen), std::move(flowResult),
                                            chosenAt < asDetected.size() ? asDetected[chosenAt] : MrzCandidate{}};
  return kRecognizedConfidently;
}

}  // namespace mrz_detector
