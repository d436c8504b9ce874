/*
 * Reads the characters of MRZ lines that are already located and writes them, with candidates and
 * rectangles, into a text field. RecognizeByStringsFormat drives the work: each line becomes one
 * word that ReadWord passes to the bound recogniser, and weak letters then climb a ladder of
 * second readings. Those readings use a one-letter copy of the word with another rectangle, wider
 * comparison limits or the white image, and their candidates are merged into the line's record or
 * replace it. The images, BrightLevel, MrzStripOnly, the recogniser's limits and the debug bitmap
 * are shared by the whole module, so reads must not overlap.
 */
#include "quorzel/reader/recognition.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "halvorex/ippi_aply.h"
#include "quorzel/debug_log.h"
#include "quorzel/detect/mrz_candidates.h"
#include "quorzel/detect/mrz_primitives.h"
#include "quorzel/detect/mrz_symbols.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/result_fields.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/image_levels.h"
#include "quorzel/library_binding.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/read_records.h"
#include "quorzel/record_memory.h"

namespace quorzel {

// Either image may be absent. The code tests exists() before it touches the pixels, and without
// the image the step that needs it is skipped.
ReadImage WorkImage;
ReadImage WhiteImage;
// Lowest grey level that counts as bright when RecognizeSymbolByWHITE_IsNeed looks for washed-out
// letters; it is clamped to 0..255 there before it becomes a byte.
int32_t BrightLevel = 230;
// While true, no reading runs with the limits at zero: FullComparison does nothing and
// RecognizeSymbolFullCompare returns false at once.
bool MrzStripOnly = false;

namespace {

using ProcessEntry = int32_t (*)(int32_t, void*, void*);
using SetParamEntry = int32_t (*)(int32_t, void*);

int32_t Width(const TRect& r) { return r.right - r.left; }
int32_t Height(const TRect& r) { return r.bottom - r.top; }

// nearbyint follows the current rounding mode, by default halves to the even neighbour: 2.5 gives
// 2 and 3.5 gives 4.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Slot 0 is taken as the best candidate. An empty record counts as probability 0 and as '?', so
// callers can compare without testing the count first.
float Best(const SymbolRecognition& s) { return s.count > 0 ? s.slots[0].probability : 0.0f; }
char BestCode(const SymbolRecognition& s) { return s.count > 0 ? static_cast<char>(s.slots[0].code) : '?'; }

void SetDravlikLimits(int32_t first, int32_t second) {
  // The entry is null while the recogniser library is not bound; the limits then stay as they are
  // and no error is reported.
  const auto set = reinterpret_cast<SetParamEntry>(dravlik::DRAVLIK_SetParam);
  if (!set) return;
  set(0, &first);
  set(1, &second);
}

// The widest comparison for the lifetime of the object (nothing with the
// strip alone): limits 0 and 1 at 0, then back to the settings.
struct FullComparison {
  // Remembered from construction, so the destructor undoes just what the constructor did even if
  // MrzStripOnly changes in between. Objects must not be nested: the inner one would put the
  // settings back while the outer one still needs the zero limits.
  bool active;
  FullComparison() : active(!MrzStripOnly) {
    if (active) SetDravlikLimits(0, 0);
  }
  ~FullComparison() {
    if (active) SetDravlikLimits(Options().FAST_CMP, Options().FAST_CMP_SubFonts);
  }
};

// A deep copy of the line's word set up for one letter.
struct LetterWord {
  TOCR_WordSubField word{};
  bool ok = false;
  LetterWord(const TOCR_WordSubField* line, int32_t index, const TRect& rect) {
    // The index is checked against the letter count and against the array's capacity, because it
    // addresses both the mask and the rectangles of the line. On failure ok stays false and the
    // word must not be used.
    if (!line || index < 0 || index >= static_cast<int32_t>(line->wdLetterCount) ||
        index >= mrz_compare::kMaxWordLetters)
      return;
    if (!detect::CopyWordSubField(&word, line)) return;
    // Set as soon as the copy exists, so that the destructor releases a word that was copied and
    // leaves one alone that was not.
    ok = true;
    word.wdLetterCount = 1;
    // A letter without a mask gets 's'; the zero after it makes the mask one letter long, in step
    // with wdLetterCount. Callers that need another word rectangle or source image set it on the
    // copy afterwards.
    const char mask = line->wdSubField.sfMask[index];
    word.wdSubField.sfMask[0] = mask ? mask : 's';
    word.wdSubField.sfMask[1] = 0;
    word.wdRecttLetter[0] = rect;
  }
  ~LetterWord() {
    if (ok) detect::ReleaseWordSubField(&word);
  }
};

// '<' and '?' are refused in file names by some file systems, so the debug images carry other
// characters for them.
char FileMark(char c, char question) { return c == '<' ? '[' : c == '?' ? question : c; }

int64_t MillisecondOfDay() {
  using namespace std::chrono;
  // Counted from midnight UTC and used just to tell debug files apart. Two images of one letter
  // saved in the same millisecond under the same name replace each other.
  const auto now = system_clock::now().time_since_epoch();
  return duration_cast<milliseconds>(now).count() % 86400000;
}

// Copies the region (left, top, width, height in buffer rows) of the image
// into the debug bitmap and writes it; a failure is logged and nothing else.
void SaveRegionImage(const std::string& subFolder, const std::string& name, const uint8_t* pixels, int32_t stride,
                     int32_t imageWidth, int32_t imageHeight, TRect r) {
  const ModuleOptions& o = Options();
  if (!o.DEBUG_SAVE_IMAGES || !pixels) return;
  WorkBitmap* bmp = GetWorkBitmap(kDebugBitmap);
  if (!bmp) return;
  // Clipping comes before the size test: a region wholly outside the image ends up with a width or
  // height below 1 and is dropped. On a 128 pixel wide image, columns -3 to 130 become 0 to 128.
  r.left = std::max(r.left, 0), r.top = std::max(r.top, 0);
  r.right = std::min(r.right, imageWidth), r.bottom = std::min(r.bottom, imageHeight);
  if (Width(r) < 1 || Height(r) < 1) return;
  // The names are simply appended, so DebugImageFolder has to end with a slash.
  std::string folder = o.DebugImageFolder;
  if (!subFolder.empty()) {
    folder += subFolder + "/";
    ::mkdir(folder.c_str(), 0700);
  }
  bmp->Resize(Width(r), Height(r));
  // Copied row by row because the two strides differ: the bitmap's rows are padded for the
  // region's own width. One byte a pixel is assumed.
  for (int32_t y = 0; y < Height(r); ++y)
    std::memcpy(bmp->data() + static_cast<size_t>(y) * bmp->stride,
                pixels + static_cast<size_t>(r.top + y) * stride + r.left, static_cast<size_t>(Width(r)));
  const std::string path = folder + name;
  ::unlink(path.c_str());
  const IppiSize size = bmp->size();
  if (!::halvorex::SaveImageToBmpFile(bmp->data(), bmp->stride, &size, 8, path))
    LogDebugMessage("  Debug image not written: " + path);
}

const uint8_t* ContainerPixels(const TRawImageContainer* c, int32_t& stride, int32_t& w, int32_t& h) {
  // A height of 0 is refused because the stride is found by dividing through it; a negative one,
  // which a bitmap header may carry, is taken by its absolute value. On null the three outputs are
  // left untouched.
  if (!c || !c->bmi || !c->bits || c->bmi->bmiHeader.biHeight == 0) return nullptr;
  h = std::abs(c->bmi->bmiHeader.biHeight);
  w = c->bmi->bmiHeader.biWidth;
  // The stride comes from the total size, so row padding is included: 2080 bytes in 20 rows give
  // 104 bytes a row, even if the width is 101.
  stride = static_cast<int32_t>(c->bmi->bmiHeader.biSizeImage / static_cast<uint32_t>(h));
  return c->bits;
}

}  // namespace

int32_t ReadWord(TOCR_WordSubField* word, LetterRecognitions* out) {
  const auto process = reinterpret_cast<ProcessEntry>(dravlik::DRAVLIK_ProcessFunc);
  // With no recogniser bound, the result is -1 and out is not even cleared, so callers must test
  // the code or pass in a zeroed record.
  if (!process) return -1;
  out->count = 0;
  return process(8051, word, out);
}

void CopyRecognitionToSymbol(const SymbolRecognition& recognition, TSymbolResult& symbol) {
  // The symbol takes at most four candidates. Entries past CandidatesCount keep their old
  // contents, so readers have to go by the count.
  const int32_t n = std::clamp(recognition.count, 0, 4);
  symbol.CandidatesCount = static_cast<uint32_t>(n);
  for (int32_t k = 0; k < n; ++k) {
    symbol.ListOfCandidates[k].SymbolCode = recognition.slots[k].code;
    // Probabilities from 0 to 1 become whole percents: 0.876 is stored as 88, and anything outside
    // the range is held at 0 or 100.
    symbol.ListOfCandidates[k].SymbolProbability =
        static_cast<uint32_t>(std::clamp(RoundEven(recognition.slots[k].probability * 100.0), 0, 100));
  }
}

// Cuts the letter out into a small image of its own and reads that, so its neighbours cannot
// influence the result. True needs exactly one letter at kSureLevel or better; out is also filled
// by a weaker reading, so the return value decides whether it may be used.
bool RecognizeLetterAlone(const TOCR_WordSubField* word, int32_t index, SingleLetterResult* out) {
  if (!word || !out || index < 0 || index >= static_cast<int32_t>(word->wdLetterCount) ||
      index >= mrz_compare::kMaxWordLetters)
    return false;
  const TRect r = word->wdRecttLetter[index];
  const int32_t w = Width(r), h = Height(r);
  int32_t stride = 0, sw = 0, sh = 0;
  const uint8_t* src = ContainerPixels(word->wdSrcImage, stride, sw, sh);
  // The rectangle has to lie wholly inside the source, since it is copied without clipping. Three
  // pixels is the least size that leaves something inside the one-pixel margin used below.
  if (!src || w < 3 || h < 3 || r.left < 0 || r.top < 0 || r.right > sw || r.bottom > sh) return false;
  // The letter is copied as it stands on the page: a mirrored copy would
  // turn a '<' into a '>'.
  TRawImageContainer letter{nullptr, nullptr};
  CreateGray8Header(letter.bmi, h, w);
  letter.bits = static_cast<uint8_t*>(AllocRecordMemory(letter.bmi->bmiHeader.biSizeImage));
  const int32_t lstride = static_cast<int32_t>(letter.bmi->bmiHeader.biSizeImage / static_cast<uint32_t>(h));
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(letter.bits + static_cast<size_t>(y) * lstride, src + static_cast<size_t>(r.top + y) * stride + r.left,
                static_cast<size_t>(w));
  bool result = false;
  {
    // The copy points at the local image, so its block ends before FreeRawImage releases the
    // pixels. The letter's box is set in by one pixel: a 20 x 30 cut-out gets 1, 1, 18, 28.
    LetterWord copy(word, index, TRect{1, 1, w - 2, h - 2});
    if (copy.ok) {
      copy.word.wdRect = TRect{0, 0, w, h};
      copy.word.wdSrcImage = &letter;
      copy.word.wdSubField.sfMask[0] = 's';
      LetterRecognitions rec{};
      if (ReadWord(&copy.word, &rec) == 0 && rec.count >= 1) {
        *out =
            SingleLetterResult{1, rec.letters[0].slots[0].probability, static_cast<char>(rec.letters[0].slots[0].code)};
        result = rec.count == 1 && out->Probability >= kSureLevel;
      }
    }
  }
  FreeRawImage(&letter);
  return result;
}

// Finds the ink inside the rectangle by a threshold taken from the local grey levels and returns
// its box in image coordinates. The box is also written when it turns out too low and the result
// is false.
bool RefineSymbolRectOnWhite(const TRect& rect, int32_t height, TRect* out) {
  if (!out) return false;
  *out = TRect{0, 0, 0, 0};
  if (!WhiteImage.exists() || WhiteImage.stride <= 0 || Width(rect) <= 0 || Height(rect) <= 0) return false;
  const double width = Width(rect), h = height;
  double c = 1.0;
  // The factor grows with the room beyond 10 columns, capped at two thirds of the letter height.
  // For height 30, a width of 16 gives 6 / 16 + 1 = 1.375 and a width of 25 gives 10 / 25 + 1 =
  // 1.4; widths up to 10 keep 1.
  if (width > 10) c = 2 * h / 3 > width ? (width - 10) / width + 1 : (2 * h / 3 - 10) / width + 1;
  const IppiRect region{rect.left, rect.top, Width(rect), Height(rect)};
  int32_t level = 0, range = 0, dark = 0, bright = 0;
  if (detect::ippPercentileLevels2_8u_C1R(WhiteImage.pixels, WhiteImage.stride, region, 0.2f, static_cast<float>(c * h),
                                          &level, &range, &dark, &bright) != 0)
    return false;
  // With less than 16 grey levels between dark and bright, no threshold would separate ink from
  // paper.
  if (range < 16) return false;
  // With level 120, dark 40 and range 100, this gives (120 + 40 + 70) / 2 = 115.
  const int32_t threshold = (level + dark + static_cast<int32_t>(std::trunc(0.7 * range))) / 2;
  IppiRect box{};
  if (InkBoundingBox(WhiteImage.pixels, WhiteImage.stride, region, threshold, 2, &box, 4 * height / 5, height) != 0)
    return false;
  *out = TRect{region.x + box.x, region.y + box.y, region.x + box.x + box.width, region.y + box.y + box.height};
  // Ink lower than 0.7 of the letter height is taken for a fragment or a speck: at height 30, at
  // least 21 rows are needed.
  return box.height >= 0.7 * height && box.width > 0;
}

// Widens the letter's box, lets the ink on the white image shrink it again, and reads what is
// left. The outputs are written on success alone.
bool RecognizeSymbolOnWhite(const TOCR_WordSubField* word, int32_t index, int32_t height, SymbolRecognition* out,
                            TRect* outRect) {
  if (!Options().IsRecognizeWHITESymbol || !WhiteImage.exists() || !word || !out || !outRect) return false;
  const int32_t n = static_cast<int32_t>(word->wdLetterCount);
  if (index < 0 || index >= n || index >= mrz_compare::kMaxWordLetters) return false;
  TRect r = word->wdRecttLetter[index];
  // Top and bottom move half way towards the edges of the word, by one pixel at least: a letter
  // top at 12 under a word top at 4 moves to 8.
  int32_t d = (r.top - word->wdRect.top) / 2;
  r.top -= d >= 2 ? d : 1;
  d = (word->wdRect.bottom - r.bottom) / 2;
  r.bottom += d >= 2 ? d : 1;
  // Sideways the box grows outward to two pixels short of the neighbours' boxes, so that their
  // strokes stay out. The first and last letter have no neighbour on one side and get two pixels
  // there.
  if (index == 0)
    r.left -= 2;
  else if (word->wdRecttLetter[index - 1].right + 2 < r.left)
    r.left = word->wdRecttLetter[index - 1].right + 2;
  if (index == n - 1)
    r.right += 2;
  else if (word->wdRecttLetter[index + 1].left - 2 > r.right)
    r.right = word->wdRecttLetter[index + 1].left - 2;
  // Brings the box to about 1.2 letter heights. At height 30 the aim is 36, so a box of 28 lacks 8
  // and gets 4 rows above and below; a shortfall of 3 or less is added in full on both sides.
  int32_t g = RoundEven(1.2 * height - Height(r));
  if (g > 0) {
    if (g > 3) g /= 2;
    r.top -= g, r.bottom += g;
  }
  // The clipping has to follow all the growing above, which may run past the image's edges.
  r.top = std::max(r.top, 0), r.left = std::max(r.left, 0);
  r.bottom = std::min(r.bottom, WhiteImage.height), r.right = std::min(r.right, WhiteImage.width);
  TRect refined{};
  if (!RefineSymbolRectOnWhite(r, height, &refined)) return false;
  r = refined;
  LetterWord copy(word, index, r);
  if (!copy.ok) return false;
  copy.word.wdSrcImage = WhiteImage.container;
  if (Width(r) <= 3 || Height(r) <= 8) return false;
  LetterRecognitions rec{};
  {
    // The block puts the comparison limits back right after the call, also when it returns early.
    FullComparison full;
    if (ReadWord(&copy.word, &rec) != 0) return false;
  }
  SaveRegionImage("REC_WHITE",
                  std::to_string(MillisecondOfDay()) + "_" + std::to_string(index) + "_" +
                      FileMark(rec.count > 0 ? BestCode(rec.letters[0]) : '?', ']') + ".bmp",
                  WhiteImage.pixels, WhiteImage.stride, WhiteImage.width, WhiteImage.height, r);
  // Exactly one letter must come back; an empty reading or a box read as two letters counts as a
  // failure.
  if (rec.count != 1) return false;
  *out = rec.letters[0];
  *outRect = r;
  return true;
}

namespace {

// The order of the two does not matter: the entry "PA" also covers A ahead of P.
bool IsDoubtfulCouple(char a, char b) {
  static const char* kCouples[] = {"EL", "PR", "PA", "AR", "PF", "1I", "IT", "IL",
                                   "1L", "OD", "OU", "0U", "5S", "8B", "HB"};
  for (const char* c : kCouples)
    if ((a == c[0] && b == c[1]) || (a == c[1] && b == c[0])) return true;
  return false;
}

}  // namespace

// First decides whether the present reading is doubtful enough, from its candidates and then from
// the image around the letter, and only then pays for a reading on the white image. True means
// that out holds candidates to use.
bool RecognizeSymbolByWHITE_IsNeed(const TOCR_WordSubField* word, int32_t index, int32_t height,
                                   const SymbolRecognition* current, SymbolRecognition* out, TRect* outRect) {
  try {
    if (!Options().IsRecognizeWHITESymbol || !WhiteImage.exists() || !word || !current || !out || !outRect)
      return false;
    if (index < 0 || index >= static_cast<int32_t>(word->wdLetterCount) || index >= mrz_compare::kMaxWordLetters)
      return false;
    const float p = Best(*current);
    if (p >= kSureLevel) return false;
    const char c0 = BestCode(*current);
    bool need = current->count < 1 || c0 == '?' || p < kWeakLevel;
    float gap = 1.0f;
    if (!need && current->count > 1) {
      gap = p - current->slots[1].probability;
      const char c1 = static_cast<char>(current->slots[1].code);
      // Two leading candidates less than 0.03 apart are a toss-up. 0 against O is exempt, and as
      // the couples do not list it either, the gap alone never sends that pair on.
      if (gap < 0.03f && !((c0 == '0' && c1 == 'O') || (c0 == 'O' && c1 == '0'))) need = true;
      if (!need && gap < 0.1f)
        need = (c0 == 'E' && c1 == 'F' && gap < 0.06f) || (c0 == 'F' && c1 == 'E') || IsDoubtfulCouple(c0, c1);
    }
    const TRect r = word->wdRecttLetter[index];
    // The image is consulted just when the candidates gave no reason. The region is the letter's
    // columns by the full height of the word, with a margin of one pixel, cut at the image's
    // edges.
    if (!need && WorkImage.exists()) {
      const int32_t left = std::max(r.left - 1, 0), top = std::max(word->wdRect.top - 1, 0);
      IppiRect region{left, top, r.right < WorkImage.width ? r.right - left + 1 : WorkImage.width - left,
                      word->wdRect.bottom < WorkImage.height ? word->wdRect.bottom - top + 1 : WorkImage.height - top};
      int32_t range = 0, dark = 0, bright = 0;
      if (RectLevelRange(WorkImage.pixels, WorkImage.stride, region, 1, &range, &dark, &bright) == 0)
        need = range < Options().MIN_DD_IR_SYMBOL;
      // A low box, or one that starts or ends well inside the word, may have lost part of its
      // letter to glare. At height 30 that means under 21 rows, or 6 rows or more free above or
      // below.
      if (!need && (Height(r) < 0.7 * height || r.top - word->wdRect.top >= 0.2 * height ||
                    word->wdRect.bottom - r.bottom >= 0.2 * height)) {
        // A narrow region is widened so that the bright share is measured over a fair area: at
        // height 30 and width 12, 6 columns are added on each side, which makes 24.
        if (0.5 * height > region.width) {
          const int32_t o = RoundEven(0.6 * height - region.width);
          region.x = std::max(region.x - o, 0);
          region.width = std::min(region.width + 2 * o, WorkImage.width - region.x);
        }
        int32_t count = 0;
        // More than a fifth of the region at BrightLevel or above calls for the white image: in 24
        // x 32 pixels, from 154 bright ones on.
        if (detect::CountPixelsInRange(WorkImage.pixels, WorkImage.stride, region,
                                       static_cast<uint8_t>(std::clamp(BrightLevel, 0, 255)), 255, &count) == 0)
          need = count > region.width * 0.2 * region.height;
      }
    }
    if (!need) return false;
    if (!RecognizeSymbolOnWhite(word, index, height, out, outRect)) return false;
    // The earlier candidates join in when the white reading is better or at most 0.03 worse: 0.70
    // against 0.68 is merged, 0.70 against 0.60 is not.
    if (p - Best(*out) <= 0.03f) detect::MergeCandidates(out, current, true);
    return out->count > 0;
  } catch (...) {
    if (Options().SHOW_MESSAGES) LogDebugMessage("Try-Except: RecognizeSymbolByWHITE_IsNeed()");
    return false;
  }
}

// Reads the letter again with the limits at zero and merges the candidates. False means the step
// does not apply, for instance because both limits are already 0 and the reading would not differ.
// True does not promise a gain, as it also covers boxes too small to read, so the caller compares
// the probability afterwards.
bool RecognizeSymbolFullCompare(const TOCR_WordSubField* word, int32_t index, float probability,
                                SymbolRecognition* symbol) {
  const ModuleOptions& o = Options();
  if ((o.FAST_CMP == 0 && o.FAST_CMP_SubFonts == 0) || probability == 1.0f || !word || !symbol || MrzStripOnly)
    return false;
  if (index < 0 || index >= static_cast<int32_t>(word->wdLetterCount) || index >= mrz_compare::kMaxWordLetters)
    return true;
  const TRect r = word->wdRecttLetter[index];
  LetterWord copy(word, index, r);
  if (!copy.ok || Height(r) < 10 || Width(r) < 4) return true;
  copy.word.wdRect = r;
  FullComparison full;
  LetterRecognitions rec{};
  if (ReadWord(&copy.word, &rec) == 0 && rec.count >= 1) detect::MergeCandidates(symbol, &rec.letters[0], true);
  return true;
}

// Replaces the candidates if the rectangle gives exactly one letter at the threshold or better.
// For an index out of range or a box under 10 rows or 4 columns it returns true with out
// untouched.
bool RecognizeSymbolInRect(const TOCR_WordSubField* word, int32_t index, float threshold, const TRect& rect,
                           SymbolRecognition* out) {
  if (!word || !out) return false;
  if (index < 0 || index >= static_cast<int32_t>(word->wdLetterCount) || index >= mrz_compare::kMaxWordLetters)
    return true;
  LetterWord copy(word, index, rect);
  if (!copy.ok || Height(rect) < 10 || Width(rect) < 4) return true;
  copy.word.wdRect = rect;
  LetterRecognitions rec{};
  const bool read = ReadWord(&copy.word, &rec) == 0;
  int32_t stride = 0, w = 0, h = 0;
  if (const uint8_t* px = ContainerPixels(word->wdSrcImage, stride, w, h))
    SaveRegionImage("REC_NewRect",
                    std::to_string(MillisecondOfDay()) + "_" + std::to_string(index) + "_" +
                        FileMark(rec.count > 0 ? BestCode(rec.letters[0]) : '?', ']') + ".bmp",
                    px, stride, w, h, TRect{rect.left, rect.top, rect.right + 1, rect.bottom + 1});
  if (!read || rec.count != 1 || rec.letters[0].count < 1 || Best(rec.letters[0]) < threshold) return false;
  detect::CopyCandidates(out, &rec.letters[0]);
  return true;
}

// Reads two boxes as if they were one letter. The first must be the left one, since the union
// takes its left edge and the second's right edge. outRect is set even when the reading fails, and
// the probability has to exceed the percentage: 80 asks for more than 0.80.
bool RecognizeMergedSymbol(TRawImageContainer* source, int32_t percent, const TRect& first, const TRect& second,
                           TRect* outRect) {
  if (!outRect) return false;
  *outRect = TRect{first.left, std::min(first.top, second.top), second.right, std::max(first.bottom, second.bottom)};
  if (!source) return false;
  // A word of its own (not a copy of the line's): one MRZ letter of any class.
  TOCR_WordSubField word{};
  word.wdSubField.sfFieldType = 220;
  word.wdSubField.sfMask[0] = 's';
  const std::pair<uint32_t, const char*> parts[4] = {
      {67, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {99, ""}, {68, "0123456789"}, {83, "<"}};
  for (int k = 0; k < 4; ++k) {
    word.wdSubField.sfAlphabet.Parts[k].apName = parts[k].first;
    // One byte less than the buffer is copied; the word starts zeroed, so the text stays
    // terminated.
    std::strncpy(word.wdSubField.sfAlphabet.Parts[k].apValues, parts[k].second,
                 sizeof word.wdSubField.sfAlphabet.Parts[k].apValues - 1);
  }
  word.wdLetterCount = 1;
  word.wdRect = *outRect;
  word.wdRecttLetter[0] = *outRect;
  word.wdSrcImage = source;
  word.wdFontType = 0;
  // An upside-down rectangle would give a negative height, which would wrap to a huge unsigned
  // value.
  word.wdFontHeight = static_cast<uint32_t>(std::max(Height(*outRect), 0));
  LetterRecognitions rec{};
  if (ReadWord(&word, &rec) != 0 || rec.count != 1 || rec.letters[0].count < 1) return false;
  return BestCode(rec.letters[0]) != '?' && Best(rec.letters[0]) > static_cast<float>(percent) / 100.0f;
}

// Tries three repairs in turn: a box corrected to the line's height, a test for an empty place,
// and a cut at the weakest column of the profile. Use out and outRect only on true, since a
// reading that was found but not accepted can remain in them.
bool RecognizeBadSymbol(const uint8_t* image, int32_t stride, IppiSize size, const double* profile,
                        int32_t profileStart, int32_t height, const TRect& line, float probability, float level,
                        char code, const TOCR_WordSubField* word, int32_t index, SymbolRecognition* out,
                        TRect* outRect) {
  const ModuleOptions& o = Options();
  if (!o.IsRecognizeBADSymbol || !image || !word || !out || !outRect) return false;
  if (index < 0 || index >= static_cast<int32_t>(word->wdLetterCount) || index >= mrz_compare::kMaxWordLetters)
    return false;
  const TRect letter = word->wdRecttLetter[index];
  LetterWord copy(word, index, letter);
  if (!copy.ok) return false;
  copy.word.wdRect = letter;
  out->count = 0;
  FullComparison full;
  // The bar to beat, which follows the reading accepted in the first stage; the caller's
  // probability stays unchanged for the final comparison.
  float p = probability;
  bool result = false;
  const std::string stamp = std::to_string(MillisecondOfDay());
  const char mark = code == '<' ? '[' : code == '?' ? '-' : code;
  auto save = [&](const std::string& what, const TRect& r) {
    SaveRegionImage("REC_BAD", stamp + what + mark + ".bmp", image, stride, size.width, size.height, r);
  };
  // Each call moves both rectangles of the shared copy, so the copy keeps the box that was read
  // last.
  auto readRect = [&](const TRect& r, SymbolRecognition& got) {
    copy.word.wdRect = r;
    copy.word.wdRecttLetter[0] = r;
    LetterRecognitions rec{};
    if (ReadWord(&copy.word, &rec) != 0 || rec.count < 1) return false;
    got = rec.letters[0];
    return got.count > 0;
  };
  // 1. Vertical correction.
  TRect r = letter;
  // An edge further from the line than an eighth of the height is put on the line: at height 32,
  // more than 4 pixels. Smaller deviations are left as they are.
  if (std::abs(letter.top - line.top) > height / 8) r.top = line.top;
  if (std::abs(letter.bottom - line.bottom) > height / 8) r.bottom = line.bottom;
  // Boxes narrower than half their height are widened to about that: 32 high and 10 wide lacks 6
  // columns, so 3 go to each side.
  if (Height(r) > 0 && static_cast<double>(Width(r)) / Height(r) < 0.5) {
    const int32_t d = std::max(RoundEven(0.5 * Height(r)) - Width(r), 2);
    r.left -= d / 2, r.right += d / 2;
  }
  if (r.left != letter.left || r.top != letter.top || r.right != letter.right || r.bottom != letter.bottom) {
    if (Width(r) <= 4) return false;
    copy.word.wdRect = r;
    copy.word.wdRecttLetter[0] = r;
    save("_MRZ_Image", TRect{0, 0, size.width, size.height});
    save("_LeftRect_", r);
    SymbolRecognition got{};
    // The corrected box may cost up to 0.05 in probability. If the reading also comes within 0.01
    // of the wanted level the work ends here, otherwise the later stages try to improve on it.
    if (readRect(r, got) && Best(got) >= p - 0.05f && BestCode(got) != '?') {
      *out = got, *outRect = r, p = Best(got);
      if (p > level - 0.01f) return true;
    }
  }
  // 2. Blank test.
  const TRect current = copy.word.wdRecttLetter[0];
  {
    // The pixels are read directly below, so a box that reaches outside the image ends the
    // attempt.
    const IppiRect region{current.left, current.top, Width(current), Height(current)};
    if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 || region.x + region.width > size.width ||
        region.y + region.height > size.height)
      return false;
    Ipp8u lo = 0, hi = 0;
    if (CallIpp(ipp::ippiMinMax_8u_C1R, image + static_cast<size_t>(region.y) * stride + region.x, stride,
                IppiSize{region.width, region.height}, &lo, &hi) != ippStsNoErr)
      return false;
    // Under 16 grey levels of contrast the place is blank. The gap character, a space if none is
    // set, replaces any earlier reading at an even 0.5.
    if (hi - lo < 16) {
      const char gap = o.ChangeSpaseCharacter.empty() ? ' ' : o.ChangeSpaseCharacter[0];
      out->count = 1;
      out->slots[0].probability = 0.5f;
      out->slots[0].code = static_cast<uint8_t>(gap);
      *outRect = current;
      return true;
    }
  }
  // 3. Column cut along the profile.
  const int32_t s = letter.left - profileStart, W = Width(letter);
  if (!profile || s < 0 || W < 12 || s + W > detect::kProfileLength) return false;
  // A copy, because the search below overwrites the columns it has visited.
  std::vector<double> values(profile + s, profile + s + W);
  const double M = *std::max_element(values.begin(), values.end());
  int32_t L = 0, R = 0, n = W, i = 0;
  double m = 0;
  // Looks for the lowest column away from the edges. One within about two columns of an edge only
  // trims the window on that side, and the search repeats until the minimum lies inside, exceeds a
  // quarter of the maximum, or the window falls to half the width or below 7.
  do {
    const auto at = std::min_element(values.begin() + L, values.begin() + L + n);
    m = *at;
    i = static_cast<int32_t>(at - (values.begin() + L));
    // Overwritten so that this column is not picked again while lower ones remain.
    values[static_cast<size_t>(L + i)] = 1.0;
    if (i <= 2)
      ++L;
    else if (i >= n - 2)
      ++R;
    else
      ++L;
    --n;
    // A minimum this high is no gap between strokes; zero sends the code to the trimmed box
    // instead of the split.
    if (m > M / 4) i = 0;
  } while ((i <= 2 || i >= n - 2) && m <= M / 4 && n > W / 2 && n >= 7);
  // Half of the trimmed columns, rounded up, is really cut off. With L 5 and R 3, a letter from
  // 140 to 160 becomes 143 to 158.
  const int32_t left2 = letter.left + (L + 1) / 2, right2 = letter.right - (R + 1) / 2;
  const TRect X = current;
  if (2 < i && i < n - 2 && m <= M / 3) {
    SymbolRecognition a{}, b{};
    // A part needs more than six columns to be read at all.
    const bool hasLeft = i > 6, hasRight = n - i > 6;
    const TRect lr{X.left, X.top, X.left + i, X.bottom}, rr{X.left + i + 1, X.top, right2, X.bottom};
    bool gotLeft = false, gotRight = false;
    if (hasLeft) save("_LeftRect_", lr), gotLeft = readRect(lr, a);
    if (hasRight) save("_RigthRect_", rr), gotRight = readRect(rr, b);
    const float pa = Best(a), pb = Best(b);
    bool decided = false;
    if (hasLeft && hasRight && gotLeft && gotRight) {
      // With both parts good the candidates are merged and the rectangle is the stronger one's.
      // Otherwise a very sure part wins, the left one tried first, or the only part above the
      // level.
      if (pa > level && pb > level) {
        *out = a;
        detect::MergeCandidates(out, &b, true);
        *outRect = pb > pa ? rr : lr;
        result = decided = true;
      } else if (pa > kSureLevel || (pa > level && !(pb > level))) {
        *out = a, *outRect = lr, result = decided = true;
      } else if (pb > kSureLevel || (pb > level && !(pa > level))) {
        *out = b, *outRect = rr, result = decided = true;
      }
    }
    // This can succeed just when a single part was read: if both were read and none was chosen,
    // neither exceeds the level.
    if (!decided) {
      if (hasLeft && gotLeft) {
        if (pa >= p && pa > level) *out = a, *outRect = lr, result = true;
      } else if (hasRight && gotRight && pb >= p && pb > level) {
        *out = b, *outRect = rr, result = true;
      }
    }
  } else {
    const TRect cr{left2, r.top, right2, r.bottom};
    save("_CutsRect_", cr);
    SymbolRecognition got{};
    if (readRect(cr, got) && Best(got) > p) {
      *out = got, *outRect = cr;
      if (Best(got) > level) return true;
    }
  }
  // The same character needs any gain, another one more than 0.05: against 0.60, the old letter
  // wins with 0.61 but a new one has to exceed 0.65.
  if (out->count > 0) {
    const float q = Best(*out);
    if ((BestCode(*out) == code && q > probability) || (BestCode(*out) != code && q - 0.05f > probability))
      result = true;
  }
  return result;
}

namespace {

// The document size of the MRZ by its lines: 0 ID-1, 1 ID-2, 2 ID-3.
int32_t MrzSizeOfLines(const detect::TMRZ_Strings& lines) {
  if (lines.Count == 1 || lines.Count == 3) return 0;
  // Two-line documents have 36 characters a line as ID-2 and 44 as ID-3; a limit of 42 still sorts
  // them when a few symbols were missed or added.
  if (lines.Count == 2) return lines.Strings[0].SymbolCount < 42 ? 1 : 2;
  return 2;
}

}  // namespace

bool IsMrzCharacter(uint32_t code) {
  return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == '<';
}

// Caps a reading that is not to be relied on. The record never ends up empty: if no candidate is
// an MRZ character, a lone '?' takes the first slot.
void MarkDoubtful(SymbolRecognition& s) {
  const int32_t n = std::clamp(s.count, 0, 4);
  // The candidates that are MRZ characters stay, in their order, at most as
  // sure as the unread mark.
  int32_t kept = 0;
  // Compacting in place works because kept never overtakes k.
  for (int32_t k = 0; k < n; ++k) {
    if (!IsMrzCharacter(s.slots[k].code)) continue;
    s.slots[kept] = s.slots[k];
    s.slots[kept].probability = std::min(s.slots[kept].probability, kUnreadProbability);
    ++kept;
  }
  if (kept == 0) {
    s.slots[0].probability = kUnreadProbability;
    s.slots[0].code = '?';
    kept = 1;
  }
  s.count = kept;
}

// Builds the field in two passes, first the skeleton from the located boxes, then the reading line
// by line. Returns -5000 for a missing argument or a line without usable boxes, -5004 for a count
// outside 0..3 and -5006 after an exception; past the argument checks, an error can leave the
// field partly filled.
int32_t RecognizeByStringsFormat(const uint8_t* pixels, int32_t stride, IppiSize size, TRawImageContainer* region,
                                 detect::TMRZ_Strings* lines, TDocVisualExtendedField* field) {
  if (!region || !lines || !field) return -5000;
  if (lines->Count < 0 || lines->Count > 3) return -5004;
  const ModuleOptions& o = Options();
  try {
    ClearVisualField(field);
    const int32_t count = lines->Count;
    if (count > 0)
      field->StringsResult =
          static_cast<TStringResultSDK*>(AllocRecordMemory(sizeof(TStringResultSDK) * static_cast<size_t>(count)));
    field->StringsCount = count;
    field->wFieldType = 51;
    field->Reserved2 = CurrentMRZFormat ? static_cast<uint32_t>(CurrentMRZFormat->diDocType) : 0;
    StrToCharArray(field->FieldName, sizeof field->FieldName, Get_FieldName_ByFieldType(51));
    field->FontLayerNumber = 0;
    SetRecordMask(*field, count == 1 ? "STRING" : count == 3 ? "THREE STRINGS" : "TWO STRINGS");
    // Stored in thousandths with the sign turned: an angle of 1.5 becomes -1500.
    field->InComparison = RoundEven(-lines->Angle * 1000.0);
    bool anySymbol = false;
    TRect region_box{0, 0, 0, 0};
    // Each symbol starts as '?' with probability 0 in its located box, so a line that cannot be
    // read still goes out complete in shape.
    for (int32_t i = 0; i < count; ++i) {
      const detect::TMRZ_String& line = lines->Strings[i];
      // A line holds at most the 64 symbols a word can carry.
      const int32_t n = std::clamp(line.SymbolCount, 0, detect::kMaxMrzSymbols);
      TStringResultSDK& out = field->StringsResult[i];
      out.SymbolsCount = static_cast<uint32_t>(n);
      out.StringResult =
          n > 0 ? static_cast<TSymbolResult*>(AllocRecordMemory(sizeof(TSymbolResult) * static_cast<size_t>(n)))
                : nullptr;
      for (int32_t j = 0; j < n; ++j) {
        TSymbolResult& s = out.StringResult[j];
        const detect::TRectI& b = line.Symbols[j];
        s.SymbolRect = TRect{b.left, b.top, b.right, b.bottom};
        s.CandidatesCount = 1;
        s.ListOfCandidates[0].SymbolCode = '?';
        s.ListOfCandidates[0].SymbolProbability = 0;
        // The first symbol seeds the box; growing it from the zero rectangle would pin left and
        // top to 0.
        if (!anySymbol) region_box = s.SymbolRect, anySymbol = true;
        region_box.left = std::min(region_box.left, b.left), region_box.top = std::min(region_box.top, b.top);
        region_box.right = std::max(region_box.right, b.right),
        region_box.bottom = std::max(region_box.bottom, b.bottom);
      }
    }
    field->FieldRect = region_box;
    TOCR_WordSubField word{};
    word.wdSubField.sfFieldType = 220;
    // Takes the full size of sfAlphabet, so DefaultAlphabets must hold at least that many bytes.
    std::memcpy(&word.wdSubField.sfAlphabet, o.DefaultAlphabets.data(), sizeof word.wdSubField.sfAlphabet);
    word.wdSrcImage = region;
    LogDebugMessage("  RecognizeByStringsFormat(" + std::to_string(count) + " strings):");
    const int32_t docSize = MrzSizeOfLines(*lines);
    const bool fillGaps = (docSize == 0 && !o.ID1_is_Limited) || (docSize == 1 && !o.ID2_is_Limited) ||
                          (docSize == 2 && !o.ID3_is_Limited);
    const char gapChar = o.ChangeSpaseCharacter.empty() ? ' ' : o.ChangeSpaseCharacter[0];
    for (int32_t i = 0; i < count; ++i) {
      detect::TMRZ_String& line = lines->Strings[i];
      const int32_t n = std::clamp(line.SymbolCount, 0, detect::kMaxMrzSymbols);
      if (n == 0) return -5000;
      TStringResultSDK& out = field->StringsResult[i];
      word.wdLetterCount = static_cast<uint32_t>(n);
      // The word is reused for each line; without clearing, a shorter line would keep mask
      // characters of the one before.
      std::memset(word.wdSubField.sfMask, 0, sizeof word.wdSubField.sfMask);
      std::memset(word.wdSubField.sfMask, 's', static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) word.wdRecttLetter[j] = out.StringResult[j].SymbolRect;
      const float H = line.SymbolHeight;
      int64_t tops = 0, bottoms = 0;
      int32_t normal = 0;
      for (int32_t j = 0; j < n; ++j) {
        const TRect& b = word.wdRecttLetter[j];
        // The line's top and bottom are averaged over letters of normal height, so torn or merged
        // boxes do not shift it: with H 30, those between 21 and 36 rows. If there are none, all
        // boxes count.
        if (Height(b) > 0.7 * H && Height(b) < 1.2 * H) tops += b.top, bottoms += b.bottom, ++normal;
      }
      if (normal == 0) {
        for (int32_t j = 0; j < n; ++j) tops += word.wdRecttLetter[j].top, bottoms += word.wdRecttLetter[j].bottom;
        normal = n;
      }
      const int32_t top = static_cast<int32_t>(tops / normal), bottom = static_cast<int32_t>(bottoms / normal);
      if (top >= bottom || word.wdRecttLetter[0].left >= word.wdRecttLetter[n - 1].right) return -5000;
      word.wdRect = TRect{word.wdRecttLetter[0].left, top, word.wdRecttLetter[n - 1].right, bottom};
      word.wdFontHeight = static_cast<uint32_t>(bottom - top);
      int32_t rs = 0, rw = 0, rh = 0;
      const uint8_t* rp = ContainerPixels(region, rs, rw, rh);
      SaveRegionImage("", "mrzRegion_Before_REC.bmp", rp, rs, rw, rh, TRect{0, 0, rw, rh});
      LetterRecognitions rec{};
      const int32_t code = ReadWord(&word, &rec);
      SaveRegionImage("", "mrzRegion_After_REC.bmp", rp, rs, rw, rh, TRect{0, 0, rw, rh});
      // A failed call skips only this line, which keeps its '?' marks.
      if (code != 0) continue;
      const int32_t letters = std::clamp(rec.count, 0, n);
      // A threshold of 0 marks a place without a letter. It gets the gap character at full
      // probability, and the loop below skips such places in either case.
      if (fillGaps)
        for (int32_t j = 0; j < letters; ++j)
          if (line.Thresholds[j] == 0) {
            rec.letters[j].count = 1;
            rec.letters[j].slots[0].probability = 1.0f;
            rec.letters[j].slots[0].code = static_cast<uint8_t>(gapChar);
          }
      std::string text;
      const int32_t heightPx = static_cast<int32_t>(line.SymbolHeight + 0.5f);
      const double* profile = detect::LineProfiles()[i];
      const int32_t profileStart = std::max(line.Rect.left, 0);
      for (int32_t j = 0; j < letters; ++j) {
        SymbolRecognition& L = rec.letters[j];
        // Added before any of the exits below, because text is indexed by j and must grow with
        // each letter.
        text += BestCode(L);
        if (line.Thresholds[j] == 0) continue;
        auto update = [&] { text[static_cast<size_t>(j)] = BestCode(L); };
        float p = Best(L);
        TRect r = word.wdRecttLetter[j];
        // 1. The top of the neighbours.
        if (j > 1 && j < n - 2) {
          // Needs two neighbours on each side. Tops of 100, 101, 101 and 102 give 101, so a letter
          // starting at 106 is tried again from there; the present probability is the threshold,
          // so a reading that scores lower is refused.
          const int32_t t = (word.wdRecttLetter[j - 2].top + word.wdRecttLetter[j - 1].top +
                             word.wdRecttLetter[j + 1].top + word.wdRecttLetter[j + 2].top) /
                            4;
          if (std::abs(t - r.top) > 2 && p < kSureLevel) {
            r.top = t;
            if (RecognizeSymbolInRect(&word, j, p, r, &L)) {
              word.wdRecttLetter[j] = r;
              update();
            }
          }
        }
        // 2. The widest comparison.
        if (Best(L) < o.RECOGN_FULL_PROB && RecognizeSymbolFullCompare(&word, j, Best(L), &L) &&
            Best(L) >= o.RECOGN_FULL_PROB) {
          update();
          continue;
        }
        // 3. The start of a passport line.
        if ((j == 0 && text[0] == 'P') || (j == 1 && text[1] == '<')) continue;
        // 4. The white image.
        SymbolRecognition scratch{};
        TRect newRect{};
        // Only the candidates are taken over. The rectangle found on the white image is dropped,
        // and the letter keeps its own.
        if (RecognizeSymbolByWHITE_IsNeed(&word, j, heightPx, &L, &scratch, &newRect)) {
          if (detect::CopyCandidates(&L, &scratch)) update();
          if (Best(L) >= kAcceptLevel) continue;
        }
        // 5. Still weak?
        const int32_t h = Height(word.wdRecttLetter[j]);
        // A good reading still goes on when its box is lower than 0.8 of the symbol height, since
        // part of the letter may be missing.
        if (!(Best(L) < kAcceptLevel || 0.8 * H > h || BestCode(L) == '?')) continue;
        // 6. A corrected rectangle.
        if (RecognizeBadSymbol(pixels, stride, size, profile, profileStart, static_cast<int32_t>(word.wdFontHeight),
                               word.wdRect, Best(L), kAcceptLevel, BestCode(L), &word, j, &scratch, &newRect)) {
          if (detect::CopyCandidates(&L, &scratch)) {
            // Both records move together: the word's box serves the following letters as a
            // neighbour and goes into the result, and the caller's line gets the same one.
            word.wdRecttLetter[j] = newRect;
            line.Symbols[j] = detect::TRectI{newRect.left, newRect.top, newRect.right, newRect.bottom};
            update();
          }
          continue;
        }
        // 7. Mark what stays doubtful.
        p = Best(L);
        // Very weak letters and boxes under 0.45 of the height are marked whatever else holds;
        // boxes under 0.7 only when the reading is weak too. With H 30 that is below 13.5 and
        // below 21 rows.
        if (p < kVeryWeakLevel || (p < kWeakLevel && h < 0.7 * H) || h < 0.45 * H) {
          MarkDoubtful(L);
          update();
        }
      }
      // A passport of Viet Nam: a weak second letter read alone as '<'.
      if (letters > 1 && text.size() >= 5 && text[0] == 'P' && text.compare(2, 3, "VNM") == 0 &&
          Best(rec.letters[1]) < kSureLevel) {
        // Read from a separate cut-out, and accepted only as a '<' at kSureLevel, so any other
        // second letter stays as it was.
        SingleLetterResult alone;
        if (RecognizeLetterAlone(&word, 1, &alone) && alone.Code == '<') {
          SymbolRecognition single{};
          single.count = 1;
          single.slots[0].probability = alone.Probability;
          single.slots[0].code = '<';
          detect::CopyCandidates(&rec.letters[1], &single);
          text[1] = '<';
        }
      }
      // Written after all the steps, as both candidates and boxes may have changed. Symbols beyond
      // the letters returned keep their '?'.
      for (int32_t j = 0; j < letters; ++j) {
        TSymbolResult& s = out.StringResult[j];
        CopyRecognitionToSymbol(rec.letters[j], s);
        s.SymbolRect = word.wdRecttLetter[j];
      }
    }
    // Zero says that the field was built, not that each line was read; a line whose call failed
    // shows in its candidates alone.
    return 0;
  } catch (...) {
    if (o.SHOW_MESSAGES) LogDebugMessage("Try-Except: RecognizeByStringsFormat()");
    return -5006;
  }
}

}  // namespace quorzel
