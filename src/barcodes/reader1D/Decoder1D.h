// Decoder of the measured scan lines of one 1D reader.
//
// Widths come in as unsigned 64-bit element widths in hundredths of a pixel,
// bars and spaces alternately, starting with a bar; quantised widths are module
// classes 1 to 4. Every symbology decoder is an operation of Decoder1D and
// shares its working lists; candidate texts accumulate over the scan attempts
// on one barcode until clearCandidates. Nothing here throws: every refusal is
// a result code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace reader1D {

using Widths = std::vector<uint64_t>;
using Classes = std::vector<int32_t>;
using Codewords = std::vector<uint64_t>;

// Code types of the decoded texts.
enum CodeType : int32_t {
  kCodeCode128 = 1,
  kCodeCode39 = 2,
  kCodeEan8 = 3,
  kCodeItf = 4,
  kCodeStandard2of5 = 6,
  kCodeMatrix2of5 = 7,
  kCodeIata2of5 = 8,
  kCodeCodabar = 9,
  kCodeUpcA = 10,
  kCodeCode93 = 11,
  kCodeUpcE = 12,
  kCodeEan13 = 13,
  kCodeCode11 = 18,
};

// Results of Decoder1D::decode.
inline constexpr int kDecodeBadInput = -4509;
inline constexpr int kDecodeNoCandidate = -4507;
inline constexpr int kDecodeNothingNew = 4507;
inline constexpr int kDecodeUnconfirmed = -4514;

inline constexpr size_t kMaxCandidates = 16;

struct DecodeCandidate {
  int32_t errorCount = 0;
  int32_t codeType = 0;
  std::string text;
};

// Module class of a width against a module: 1 up to 1.5 modules, 2 up to 2.5,
// 3 up to 3.33, else 4.
int32_t quantiseWidth(uint64_t width, int64_t module);
// Module estimate: the mean of the widths not above 1.5 x the smallest when
// there are 30 or more of them, else the smallest. 0, or -2 for fewer than 10.
int estimateModule(const Widths& widths, int64_t& module);

// Code 128 symbol matching helpers.
int fitCode128Start(int32_t* six, int tolerance);
int normaliseCode128Widths(Classes& six, uint64_t& pattern);
bool hasCode128Guards(const Classes& w);
bool looksReversedCode128(const Classes& w);

// Two-of-five guard tests on quantised widths.
bool matrixGuardTest(const Classes& w);
bool matrixGuardTestAlt(const Classes& w);
bool interleavedGuardTest(const Classes& w);
bool interleavedReversedGuardTest(const Classes& w);

// Two-of-five and Codabar builders and interpreters.
int packInterleaved2of5(Classes& w, Codewords& codewords);
int packMatrix2of5(Classes& w, Codewords& codewords);
int packStandard2of5(Classes& w, Codewords& codewords);
int packCodabar(Classes& w, Codewords& codewords);
int packIata2of5(Classes& quantised, const Widths& measured, Codewords& codewords);
int interpretInterleaved2of5(const Codewords& codewords, std::string& text);
int interpretMatrix2of5(const Codewords& codewords, std::string& text);
int interpretMatrix2of5ByRank(const Codewords& codewords, std::string& text);
int interpretStandard2of5(const Codewords& codewords, std::string& text);
int interpretCodabar(const Codewords& codewords, std::string& text);

// Code 39, Code 93 and Code 11 pieces without decoder state.
bool fitCode39Guards(const Widths& raw, Classes& quantised, bool& reversed);
bool fitCode11Guards(const Widths& raw, Classes& quantised);
int packCode39(const Classes& quantised, Codewords& codewords);
// Code 93: 0 read, 1 not a Code 93 line, 2 every character read but the
// check characters disagree with the data, -1 too short.
int buildCode93Codewords(const Classes& w, Codewords& codewords);
int packCode11(const Classes& quantised, Codewords& codewords);
int interpretCode39(const Codewords& codewords, std::string& text);
int interpretCode93(const Codewords& codewords, std::string& text);
int interpretCode11(const Codewords& codewords, std::string& text);

// EAN/UPC pieces without decoder state.
int readEanDigits(const Classes& w, Codewords& codewords, int32_t& codeType);
int interpretEanUpc(const Codewords& codewords, std::string& text);

// Code 11 check characters: the check character of a text ('e' when it holds
// anything but digits and '-', or has fewer than two characters), and the test
// of the check characters at the end of a text (0 accepted, 1 or -1 not).
char code11CheckCharacter(const std::string& text, bool kWeights);
int checkCode11CheckCharacters(std::string& text, bool twoCheckCharacters);

class Decoder1D {
 public:
  Decoder1D();

  // Decodes one measured scan line; see the result constants above.
  int decode(const Widths& widths, nlohmann::json& request, bool firstPass);

  int addCandidate(const std::string& text, int32_t codeType);
  void clearCandidates();

  int quantiseElementWidths(const Widths& widths, Classes& classes);
  int quantiseByModule(Widths& widths, int64_t& module);

  // Symbology decoders: 0 when the dispatch may stop.
  int decodeCode128(const Widths& raw, const Classes& quantised);
  int decodeCode128Grouped(const Widths& raw, const Classes& quantised);
  int decodeCode39(const Widths& raw, const Classes& quantised);
  int decodeCode93(const Widths& raw, const Classes& quantised);
  int decodeCode11(const Widths& raw, const Classes& quantised);
  int decodeEanUpc(const Widths& raw, const Classes& quantised);
  int decodeStandard2of5(const Classes& quantised);
  int decodeMatrix2of5(const Widths& raw, const Classes& quantised);
  int decodeMatrix2of5ByRank(const Widths& raw, const Classes& quantised);
  int decodeInterleaved2of5(const Widths& raw, const Classes& quantised);
  int decodeIata2of5(const Widths& raw, const Classes& quantised);
  int decodeCodabar(const Widths& raw, const Classes& quantised);

  int interpretCode128(const Codewords& codewords, std::string& text) const;
  bool matchCheckCharacter(int expected, int codeSet, const std::string& expectedName,
                           const std::string& checkText, std::string& text) const;
  int buildCode128Codewords(Widths& raw, Classes& quantised, Codewords& codewords) const;
  int matchCode39Symbols(const Widths& raw, Classes& classes, Codewords& codewords) const;
  int readEanDigitsCorrected(Widths& raw, Classes& moduleClasses, Codewords& codewords,
                             int32_t& codeType) const;

  // Empties the working lists and copies a decoder's inputs in.
  void resetWorkingState(const Widths& raw, const Classes& quantised);

  std::vector<DecodeCandidate> candidates;
  Classes workWidths;
  Classes moduleWidths;
  Codewords codewords;
  std::string text;
  int32_t errorCount = 0;
  Widths rawWidths;
  Classes quantWidths;
  std::vector<nlohmann::json> reportedResults;
  bool strictMode = false;
  bool preferDigits = true;
  int64_t barModule = 0;
  int64_t spaceModule = 0;
  int32_t code128ControlLow = 64;
  int32_t code128ControlHigh = 95;

 private:
  // The bars and spaces of the line being quantised and its classes, kept
  // from line to line for their memory (each line fills them anew).
  Widths bars_, spaces_;
  Classes classes_;
};

}  // namespace reader1D
