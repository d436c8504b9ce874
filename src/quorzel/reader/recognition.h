// Recognition of the detected MRZ lines through the comparison library: each
// line is compared as one word, gaps are filled, and weak or doubtful
// symbols are read again alone, in a corrected rectangle, with the widest
// comparison or on the white image.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/detect/mrz_lines.h"
#include "quorzel/mrz_records.h"
#include "results/records/comparison_records.h"
#include "results/records/visual_field_records.h"

namespace quorzel {

using mrz_compare::TOCR_WordSubField;
using SymbolRecognition = mrz_compare::TSymbolCandidates;
using LetterRecognitions = mrz_compare::TWordCandidates;

// Probability levels of the recognition.
inline constexpr float kSureLevel = 0.95f;
inline constexpr float kAcceptLevel = 0.88f;
inline constexpr float kWeakLevel = 0.85f;
inline constexpr float kVeryWeakLevel = 0.75f;
// The probability of a letter that stays doubtful after every re-reading.
inline constexpr float kUnreadProbability = 0.5f;

// True for the characters an MRZ line may hold: A-Z, 0-9 and the filler.
bool IsMrzCharacter(uint32_t code);

// A letter that stays doubtful after every re-reading: instead of putting
// the unread mark '?' in front of its candidates, those that are MRZ
// characters stay, in their order, none surer than kUnreadProbability, so
// the format's corrections and the check digits decide between them; a
// letter without any becomes the unread mark '?' at that probability.
void MarkDoubtful(SymbolRecognition& s);

struct SingleLetterResult {
  uint32_t Count = 0;
  float Probability = 0;
  char Code = 0;
};

// An 8-bit image of the current read (rows bottom-up).
struct ReadImage {
  uint8_t* pixels = nullptr;
  int32_t stride = 0, width = 0, height = 0;
  TRawImageContainer* container = nullptr;  // the white image only
  bool exists() const { return pixels && width > 0 && height > 0; }
};
// The image the lines were found on (set after deskew), the white image of
// the same region (none when absent or used up), the glare threshold of the
// last infrared region and whether the input was the MRZ strip alone.
extern ReadImage WorkImage;
extern ReadImage WhiteImage;
extern int32_t BrightLevel;
extern bool MrzStripOnly;

// Compares the word: 0 and the letters, or the library's code (-1 when the
// library is not bound).
int32_t ReadWord(TOCR_WordSubField* word, LetterRecognitions* out);

bool RecognizeLetterAlone(const TOCR_WordSubField* word, int32_t index, SingleLetterResult* out);
bool RefineSymbolRectOnWhite(const TRect& rect, int32_t height, TRect* out);
bool RecognizeSymbolOnWhite(const TOCR_WordSubField* word, int32_t index, int32_t height, SymbolRecognition* out,
                            TRect* outRect);
bool RecognizeSymbolByWHITE_IsNeed(const TOCR_WordSubField* word, int32_t index, int32_t height,
                                   const SymbolRecognition* current, SymbolRecognition* out, TRect* outRect);
bool RecognizeSymbolFullCompare(const TOCR_WordSubField* word, int32_t index, float probability,
                                SymbolRecognition* symbol);
bool RecognizeSymbolInRect(const TOCR_WordSubField* word, int32_t index, float threshold, const TRect& rect,
                           SymbolRecognition* out);
bool RecognizeBadSymbol(const uint8_t* image, int32_t stride, IppiSize size, const double* profile,
                        int32_t profileStart, int32_t height, const TRect& line, float probability, float level,
                        char code, const TOCR_WordSubField* word, int32_t index, SymbolRecognition* out,
                        TRect* outRect);
// Reads the union of two neighbouring pieces (the first on the left) of the
// image as one MRZ symbol: true when exactly one letter other than '?' comes
// back above `percent` per cent. `outRect` gets the union in every case.
bool RecognizeMergedSymbol(TRawImageContainer* source, int32_t percent, const TRect& first, const TRect& second,
                           TRect* outRect);

// Fills `field` (type 51) with the detected lines and their recognised
// symbols: 0; -5000 for a missing record or a line without usable geometry;
// -5004 for a line count outside 0..3; -5006 when an exception was caught.
// More than 64 symbols on a line: the first 64 are read.
int32_t RecognizeByStringsFormat(const uint8_t* pixels, int32_t stride, IppiSize size, TRawImageContainer* region,
                                 detect::TMRZ_Strings* lines, TDocVisualExtendedField* field);

// The candidates as the field's symbol records keep them (percent, rounded
// half to even); at most 4.
void CopyRecognitionToSymbol(const SymbolRecognition& recognition, TSymbolResult& symbol);

}  // namespace quorzel
