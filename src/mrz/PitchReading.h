// The fixed-pitch reader of an MRZ area: every line holds the layout's number
// of characters at one pitch, so a line is cut into that many cells, placed
// by a search of the start and the pitch, and each cell is compared with the
// OCR-B reference cells (normalised correlation, with a small search of the
// offset, and of the height over the line). It reads characters a few pixels
// high, where the symbol forests' cut-outs no longer hold a character. The
// detector asks it only for an area whose own read does not verify, keeps its
// read only when every check digit verifies (readVerifies), and reports it
// only when no read of the forests verifies.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mrz/MrzTypes.h"

namespace mrz_detector {

// One line of an area: its centre line y = y0 + slope * x, the span of its
// ink [left, right] and the height of its capitals, in pixels of the area.
// `growth` is how much the characters' scale grows from the span's left end
// to its right one, as a share of the mean scale (-0.3: the last ones are
// about a third smaller than the first), as a photograph's perspective
// leaves a line: the line is then read with its scale (pitch and height
// alike) growing evenly along it, capHeight holding at the span's middle.
// 0 for a line of one scale.
struct PitchLine {
  float y0 = 0.0f;
  float slope = 0.0f;
  float left = 0.0f;
  float right = 0.0f;
  float capHeight = 0.0f;
  float growth = 0.0f;
};

// The reference cell of an MRZ character (float ink, 0 paper) of a size and
// blur, as the reader compares the ink with: the OCR-B cell brought to the
// size by area averaging, then blurred (a Gaussian of that sigma, zero
// beyond the cell) when sigma is above 0.3. Each thread makes a cell once
// for each size and blur and shares it with every later asking: it is read
// only. Empty for a character outside the MRZ alphabet or an empty size.
cv::Mat referenceCellOf(char code, cv::Size size, double sigma);

// The score of each start of a placement of the cells: for start j, the sum
// over the cells k, in their order, of near[the place start + along[k] +
// bent[k], rounded half away from zero], in doubles: sums[j]. Every place
// must lie in near (the placement search keeps only such starts). The
// starts' sums are worked out side by side, each added in the same order as
// one start alone: by the vector path when the processor has AVX2 (Best),
// or by the plain loops (Plain), to the same bits.
enum class PlaceSums { Best, Plain };
void cellSumsAtStarts(const std::vector<float>& near, const std::vector<double>& along, const std::vector<double>& bent,
                      const std::vector<double>& starts, std::vector<double>& sums, PlaceSums places = PlaceSums::Best);

// The lines of a candidate from its blob lines (their centres, spans and
// median heights); empty when the candidate has not the layout's number of
// lines or a line has fewer than two blobs.
std::vector<PitchLine> pitchLinesOf(const MrzCandidate& candidate);

// Reads `symbols` characters on each line of a grey image (dark ink on light
// paper). Every symbol gets up to four candidates, the best first, with
// confidences that add up to at most 1, and its cell as the box. False when
// a line cannot be cut (too short, or off the image). `enlargement` is the
// factor by which the image read was enlarged for reading from the one
// taken: above 1, its pixels hold the blur of the image's own ones, and the
// reference cells are blurrier than the sampling of the line alone makes
// them. `kinds`, when given, holds for each line a kind for each of its
// places: '9' a place read among the digits and the filler only (a date), '0'
// among the digits only (a check digit), any other (or a place beyond a
// line's kinds) among all characters. The fixed-pitch read of a layout keeps
// to the kinds of its fields (readCandidateAtFixedPitch).
bool readAtFixedPitch(const cv::Mat& grey, const std::vector<PitchLine>& lines, int symbols,
                      std::vector<std::vector<RecognizedSymbol>>& out, int enlargement = 1,
                      const std::vector<std::string>& kinds = {});

// Other spans of each line, measured on the image: the line's pitch from
// the periodicity of its ink (the column profile along the straightened
// line correlated with itself), and a span of `symbols` such pitches held
// at the blobs' left or at their right end, for the ends the blobs miss (a
// glare that wipes a line's end, fillers too faint to make blobs). A span
// within a third of a pitch of the blobs' one or of the other is left out;
// a line without a period gets none.
std::vector<std::vector<PitchLine>> measuredSpans(const cv::Mat& grey, const std::vector<PitchLine>& lines, int symbols);

// True when a read, corrected, has a known layout, every check digit of it
// verifies, no field fails its content or format rule and its lines hold
// only MRZ characters, none of its check digits a filler over a field of
// other characters (fillerCheckDigitOverCharacters). A date of expiry that is only past (the document has
// expired) fails no rule of the read.
bool readVerifies(const RecognitionResult& result);

// True when the read's check digits do not all verify (the rule by which the
// MRZ reader wrapper keeps a stored read): the detector then asks the
// fixed-pitch reader.
bool readUnverified(const RecognitionResult& result);

// The fillers ('<') of a read's name (the first line from its sixth place
// of a 2x44 or 2x36 zone, the third line of a 3x30 one) that stand between
// two letters, the name's first place counting as one (no name begins with
// a filler), first of three between two letters (names are parted by one
// filler, the primary and secondary identifiers by two), or first after a
// letter with only fillers after it (where the name's last letter stands,
// which no rule of the name's form misses when lost): at a few pixels
// the blur takes a K's or an R's stem, an S's curves, and the forests read
// what is left as a filler. Each is compared by the reference cells with
// every letter on `image` (the area the read's boxes lie on), the line's
// height and pitch measured on the boxes of its letters and digits; a
// letter whose cell correlates by more than kFillerMargin above the
// filler's takes the first place with the filler's confidence, the filler
// taking that letter's place among the candidates (the last one's when the
// letter was none of them). Names of a pitch above twice the small-character
// pitch, whose letters keep their strokes, are left as they are. Returns the
// number of symbols changed.
int settleNameFillers(const cv::Mat& image, const MrzFormat& format, RecognitionResult& result);

// The letters of a name of small characters (read by the forests in an
// image enlarged for reading, or by the reference cells), judged by the
// reference cells of every letter at their boxes, of the line's own blur
// and height (those whose cells correlate best with the name's letters,
// summed over them): a letter read with a confidence of 0.7 or less gives
// way to the letter whose cell correlates best when that passes its own by
// more than 0.01 (the blur leaves an E little of its middle bar, an H little
// of its own; no check digit covers a name), or, when its own leads by 0.01
// or less, to the letter the fits about that blur and height favour
// (judgedLetter), and to the filler when the
// filler's cell passes every letter's by more than kFillerMargin (a glare
// that washes out fillers leaves a K or a W of them). A digit read in a
// name that has a look-alike letter (0, 1, 5, 8) is judged whatever its
// confidence: the letter whose cell correlates best takes its place when
// that passes the look-alike's by as much (no name holds a digit, and the
// corrector reads it as the look-alike); one without a look-alike letter
// (a 3, a 4), which the corrector leaves a digit, takes the letter whose
// cell correlates best whatever its lead. `enlargement` is the factor by
// which the image read was enlarged from the one taken; names of a pitch
// above that of capitals 8 px high as taken, enlarged that many times (and
// twice at least), are left as they are. Returns the number of symbols
// changed.
int settleNameLetters(const cv::Mat& image, const MrzFormat& format, RecognitionResult& result, int enlargement);

// The letter (its index among A to Z) one unsure letter of a name is
// judged to be (settleNameLetters), from the best correlation of the ink
// about it with each letter's reference cell at each blur and height tried:
// scores[f][g] at blur and height f, fits[f] those cells' best correlations
// summed over the `judged` letters of the name. At the first fit of the
// highest sum, a letter whose correlation passes the one `read`'s by more
// than 0.01 takes its place. When the one read leads there by 0.01 or less,
// the fit does not tell the two: the blur and height of the name's letters
// barely differ from those of the next fits, and between them lie strokes
// such as a G's bar and a Q's tail, whose cells correlate alike at one
// height and apart at the next. The correlations summed over the fits
// within kFitTie a letter of the highest sum then decide: a letter whose sum
// passes the read one's takes its place. `read` otherwise, and for fits and
// scores that do not match.
inline constexpr double kFitTie = 0.002;
size_t judgedLetter(const std::vector<double>& fits, const std::vector<std::vector<float>>& scores, size_t read,
                    size_t judged);

// The issuing state and the nationality of a fixed-pitch read whose code the
// country tables do not know take the known code of the cells' candidates
// whose correlations (from the confidences), summed over the three cells,
// lie least below those read, when that is within 0.12. A code read with
// two digits or more is left (no code stands there), and so is one whose
// change takes a character for one a multiple of ten away in check-digit
// value while the read holds that character elsewhere: no check digit sees
// that misreading. The code read stays a candidate. Returns the number of
// symbols changed.
int settleCountryCodes(const MrzFormat& format, RecognitionResult& result);

// The issuing state and the nationality of a read of small characters (of
// the forests) whose code the country tables do not know, judged by the
// reference cells of the filler and every letter at the symbols' boxes: the
// known code of the highest summed correlation takes its place when that
// lies within 0.12 of the cells' own best, with the guards of
// settleCountryCodes. Zones of a pitch above twice the small-character pitch
// are left as they are. Returns the number of symbols changed.
int settleCodesByCells(const cv::Mat& image, const MrzFormat& format, RecognitionResult& result);

// The letters that end a name of a fixed-pitch read (only fillers after
// them) after four fillers or more are fillers: a name's parts are parted by
// one filler, its primary and secondary identifiers by two, and the fillers
// after its end only pad the field; a line photographed to the edge of its
// document reads the edge, or the print beyond it, in its last cells. The
// letters before such ones are judged in turn. Each letter stays a
// candidate after its filler. Returns the number of symbols changed.
int clearNameTail(const MrzFormat& format, RecognitionResult& result);

// The letters of a read's name (the first line from its sixth place of a
// 2x44 or 2x36 zone, the third line of a 3x30 one) whose first candidate
// has a confidence below 0.25: letters the reference cells barely tell from
// others. No check digit covers a name: the fixed-pitch read of a candidate
// is not taken with more than one such letter in its name
// (readCandidateAtFixedPitch). 0 for a layout not judged, or a read without
// its layout's lines.
int doubtfulNameLetters(const MrzFormat& format, const RecognitionResult& result);

// The letters of a read's name (the first line from its sixth place of a
// 2x44 or 2x36 zone, the third line of a 3x30 one) read in cells (their
// boxes on `grey`) whose grey range is below 0.4 of the median range over
// the cells of the read's letters and digits: glare that lifts the ink
// towards the paper leaves the cells too little of it to tell a letter by,
// and the reference cells then take its noise, or the fillers that pad the
// name, for letters. No check digit covers a name: the fixed-pitch read of
// a candidate is not taken with such a letter in its name
// (readCandidateAtFixedPitch). 0 for a layout not judged, or a read without
// its layout's lines.
int faintNameLetters(const cv::Mat& grey, const MrzFormat& format, const RecognitionResult& result);

// The dates of a fixed-pitch read whose own check digits fail, searched over
// the next candidates of their places (the date's six and its check digit's
// seventh; a filler is never put in): the cells' second to fourth choices,
// each costing the correlation it lies below the first one by (from the
// confidences). Combinations of at most kDateChangesPerField changes a date
// whose costs add up to kDateSearchLoss or less are tried; the cheapest one
// that makes every check digit of the zone verify (the one over its whole
// included) and every date a date is taken, and only when no other such
// combination lies within kDateSearchTie of it. A read whose document
// number or personal number fails its own check digit is left as it is (no
// date search mends it), and so is a zone without a check digit over its
// whole (a visa's): a date's own check digit verifies a wrong change one
// time in ten. Each character put first keeps the one read as its
// candidate. Returns the number of symbols changed (0 when the search
// refused).
inline constexpr double kDateSearchLoss = 0.10;
inline constexpr double kDateSearchTie = 0.03;
inline constexpr int kDateChangesPerField = 2;
int settleDatesByCheckDigits(const MrzFormat& format, RecognitionResult& result);

// A fixed-pitch read that verified only once its dates were searched
// (settleDatesByCheckDigits): the area it was read on (turned if it was)
// with the read's cells, and the read.
struct SearchedPitchRead {
  bool found = false;
  MrzCandidate candidate;
  RecognitionResult read;
};

// The kinds of the places of a layout's lines that its fixed-pitch read
// keeps to (readAtFixedPitch): '9' (digits and the filler) where fieldKindAt
// gives it for a visa and for another document alike, and '0' (a digit,
// never the filler) at the check digits of the dates and at the one of the
// whole of three lines: each is computed over its field, fillers counting 0,
// and is a digit whatever the field holds (the document number's may be a
// filler, its number going on in the optional data, and so may a passport's
// personal number's, of an empty number); 'S' (M, F or the filler) at the
// sex, which holds nothing else; 'X' (any character) elsewhere. A place of
// letters is left to all characters too: a digit the cells find in a name
// or a code tells a read off its line, which the name's and the codes'
// rules then refuse. None for a layout fieldKindAt does not judge.
std::vector<std::string> fixedPitchKinds(const MrzFormat& format);

// The fixed-pitch read of a candidate, tried as it lies and turned by 180
// degrees, at the blobs' spans and, when that read does not verify and
// `measureSpans` is set, with each line also read at its measured spans
// (the first combination of the lines' reads that verifies is taken) and,
// when none verifies, each line whose cells' pitch grew or shrank along it
// by much (a photograph's perspective) read again with its scale growing
// along it (PitchLine::growth), every line at its growth tried first; each
// line is read keeping to the kinds of its places (fixedPitchKinds), and each
// read has its codes and its name's tail settled (settleCountryCodes,
// clearNameTail) before its check digits are verified, and the read that
// verifies has the unsure letters of its name judged (settleNameLetters:
// no check digit covers them) and is not taken when its name holds more
// than one letter the cells barely told (doubtfulNameLetters) or a letter
// in a cell that glare left faint (faintNameLetters). On success the
// candidate (turned, if that read) takes the read's cells as its blob lines
// and the read is in `out`. `enlargement` is the factor by which the image
// the candidate was cut from was enlarged for reading, as the reference
// cells of the read take it (readAtFixedPitch); `imageEnlargement` the
// factor itself, by which the name's letters are judged (settleNameLetters).
// When no read verifies as read and `searched` is given and holds nothing
// yet, the reads tried (in the same order) have their dates searched
// (settleDatesByCheckDigits) and the first that then verifies goes to
// `searched`, finished as a read that verifies is; the result stays false:
// the caller takes it only when no other area's read verifies as read.
// The layouts read at a fixed pitch: two lines of 44 or 36, three of 30.
bool isFixedPitchLayout(const MrzFormat& format);
// Gives an area a read of it: its blob lines the read's symbol boxes (in
// the area's pixels), its symbol polygons and its tight polygon on the
// image from them; false when the read holds no symbols to place.
bool placeAreaOnRead(MrzCandidate& candidate, const RecognitionResult& read);
bool readCandidateAtFixedPitch(MrzCandidate& candidate, RecognitionResult& out, bool measureSpans = true,
                               int enlargement = 1, int imageEnlargement = 1, SearchedPitchRead* searched = nullptr);

}  // namespace mrz_detector
