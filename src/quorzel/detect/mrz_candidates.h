// Symbol-candidate operations of the reading: the letter or digit twin of a
// symbol's first candidate, copying and merging the candidate lists of the
// comparison library, and copying and releasing its word records.
#pragma once

#include "results/records/comparison_records.h"
#include "results/records/visual_field_records.h"

namespace quorzel::detect {

// The per-symbol answer of the comparison library.
using TCandidateList = mrz_compare::TSymbolCandidates;

// Exchanges the first candidate with its twin in the wanted class (O/0, I/1,
// S/5, B/8, and T/1 when a digit is wanted) when a later candidate holds the
// twin at most 8 below the first.
void SwapLetterDigitCandidate(TSymbolResult& symbol, bool wantDigit);
bool CopyCandidates(TCandidateList* destination, const TCandidateList* source);
// Merges the other list into the first (same symbol: the larger or the mean
// probability); the first keeps its best four.
bool MergeCandidates(TCandidateList* list, const TCandidateList* other, bool keepMaximum);
// A deep copy: the destination gets an enumeration list of its own, which
// ReleaseWordSubField frees.
bool CopyWordSubField(mrz_compare::TOCR_WordSubField* destination, const mrz_compare::TOCR_WordSubField* source);
void ReleaseWordSubField(mrz_compare::TOCR_WordSubField* record);

}  // namespace quorzel::detect
