// Correction of a recognised MRZ by its chosen format: symbol classes from
// the masks, punctuation and fillers, the sex letter, letter and digit
// look-alikes by the symbol heights measured on the document, look-alike
// couples compared with well-read instances on the same MRZ, and the
// format's own field corrections.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

// Histogram bins of the symbol heights: heights outside 0..89 are not
// entered.
inline constexpr int32_t kHeightBins = 90;

// 0; -5000 for a missing field or format; -2 when an exception was caught
// (the changes made before it stay).
int32_t CorrectErrorsByFormat(const uint8_t* pixels, int32_t stride, IppiSize size, int32_t charSize,
                              TDocVisualExtendedField* field, TMRZ_Options* format);

// After the corrections: a symbol of the MRZ lines whose first candidate is
// not an MRZ character (the unread mark '?' or anything else) takes its
// first candidate that is one, the others dropping out; a symbol without
// any reads as the filler '<'. Either keeps the probability of the mark it
// replaces when that is lower, so the line's check digits and the print
// quality still see a doubtful symbol. The number of symbols changed;
// -5000 without a field.
int32_t ResolveUnreadSymbols(TDocVisualExtendedField* field);

// Offers a counted symbol as a reference to every look-alike couple.
void CollectConflictReferences(const TSymbolResult& symbol);

// Compares every symbol read as a or b with the image of both references
// and puts the clear winner first (marked 99). Always 0.
int32_t CorrectConflictCouple(const uint8_t* pixels, int32_t stride, IppiSize size, TDocVisualExtendedField* field,
                              char a, float aProb, const int32_t aRect[4], char b, float bProb, const int32_t bRect[4]);

// Sets the four probabilities and margins of every couple to 0; the count.
int32_t ResetConflictCouples();

// Mean of the bins first..last weighted by their counts: 0, or -1 without
// counts (both outputs 0).
int32_t HistogramBinMean(const int32_t* counts, int32_t first, int32_t last, int32_t* mean, float* meanFloat);

// Mean height of the inked rows of the box (rows from the bottom) at three
// darkness levels: 0; -2 no ink found; -6 box outside the image; -8 no image.
int32_t SymbolInkHeight(const uint8_t* pixels, int32_t stride, IppiSize size, IppiRect box, float* height);

// Normalised cross-correlation of the symbol region at every place inside
// the reference region, both contrast-stretched: the largest value (0..1).
// 0; -8 no image or output; other non-zero codes for unusable regions.
int32_t ReferenceSimilarity(const uint8_t* pixels, int32_t stride, IppiSize size, IppiRect reference, IppiRect symbol,
                            IppiPoint* position, float* similarity);

}  // namespace quorzel
