#include "mainproc/wrappers/MRZReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "common/log/start_failure.h"
#include "devices/ReaderDevice.h"
#include "face/CountriesUtils.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "mainproc/wrappers/WrapperCommon.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/visual_field_records.h"

using namespace lumtar::wrap;

namespace {

// The name the start-failure line gives the module.
constexpr const char* kModuleName = "MRZ reader";

// What the MRZ reader module's connect code says is missing.
std::string ConnectFailure(int32_t code) {
  std::string what;
  switch (code) {
    case -5007:
      what = "its options file \"quorzel.ini\" beside libQuorzel.so is missing or unreadable";
      break;
    case -5019:
      what = "the comparison library libDravlik.so or its references \"OCRBEXT.dat\" could not be loaded";
      break;
    case -5020:
      what = "libHalvorex.so, its options \"Halvorex.ini\", or the image-primitive library libTavrinIppi.so "
             "named in \"IntelIPPDlls.ini\" could not be loaded";
      break;
    case -5021:
      what = "the image-primitive library libTavrinIppcc.so named in \"IntelIPPDlls.ini\" could not be loaded";
      break;
    case -5022:
      what = "the image-primitive library libTavrinIpps.so named in \"IntelIPPDlls.ini\" could not be loaded";
      break;
    case -5023:
      what = "the image-primitive library libTavrinIppcv.so named in \"IntelIPPDlls.ini\" could not be loaded";
      break;
    default:
      what = "its connect answered " + std::to_string(code);
      break;
  }
  return what + "; run scripts/install.sh";
}

constexpr int32_t kReadRefused = -5010;
constexpr uint32_t kTextLength = 12;
constexpr uint32_t kQualityLength = 11424;
constexpr TMrzTestQualityParams kDefaultParams{{23, 0, 0, 1, 1, 0, 0}};
// The check digits of the document number (80), birth date (81) and expiry
// date (82) as text fields.
constexpr uint32_t kFieldDocumentNumberCheckDigit = 80;
constexpr uint32_t kFieldExpiryCheckDigit = 82;

const TDocVisualExtendedInfo* TextOf(const TResultContainer* c) {
  return c ? reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer) : nullptr;
}

const TDocVisualExtendedField* FieldOfType(const TDocVisualExtendedInfo* info, uint32_t type) {
  if (!info || !info->pArrayFields) return nullptr;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == type) return &info->pArrayFields[i];
  return nullptr;
}

std::string FieldText(const TDocVisualExtendedField* field) {
  if (!field || !field->Buf_Text || field->Buf_Length <= 0) return {};
  return std::string(field->Buf_Text, strnlen(field->Buf_Text, static_cast<size_t>(field->Buf_Length)));
}

// An "IDARG" MRZ already stored for the page, of another MRZ type than the
// new read, keeps the new read out of the store.
bool StoredArgentineMrzBlocks(const TResultContainer* newText) {
  const TDocVisualExtendedInfo* stored = TextOf(StoredOnPage(rt::Mrz));
  const TDocVisualExtendedField* lines = FieldOfType(stored, kFieldMrzStrings);
  if (!lines || !lines->Buf_Text || lines->Buf_Length < 6 || std::strncmp(lines->Buf_Text, "IDARG", 5) != 0)
    return false;
  return FieldText(FieldOfType(stored, kFieldMrzType)) != FieldText(FieldOfType(TextOf(newText), kFieldMrzType));
}

// True when every check digit of a read verified: by its quality record
// when it has one, else by its text (no field failed its check and the
// document number's, birth date's or expiry date's check digit passed).
bool ReadVerified(const TResultContainer* text, const TResultContainer* quality) {
  if (quality && quality->buffer) return reinterpret_cast<const TDocMRZTestQuality*>(quality->buffer)->CHECK_SUMS == 1;
  const TDocVisualExtendedInfo* info = TextOf(text);
  if (!info || !info->pArrayFields) return false;
  bool checked = false;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocVisualExtendedField& f = info->pArrayFields[i];
    if (f.Validity & 2) return false;
    checked = checked || (f.Validity == 1 && f.wFieldType >= kFieldDocumentNumberCheckDigit &&
                          f.wFieldType <= kFieldExpiryCheckDigit);
  }
  return checked;
}

// The MRZ lines of a read, one text per line.
std::vector<std::string> ReadLines(const TResultContainer* text) {
  std::vector<std::string> lines;
  const std::string all = FieldText(FieldOfType(TextOf(text), kFieldMrzStrings));
  size_t from = 0;
  while (from <= all.size() && !all.empty()) {
    const size_t to = std::min(all.find('^', from), all.size());
    lines.push_back(all.substr(from, to - from));
    from = to + 1;
  }
  return lines;
}

// True when the first line has the length of a layout (ICAO Doc 9303) and
// begins with a document code that layout does not allow: a passport or a
// visa of two 44-character lines begins with "P" or "V", a card or a visa of
// two 36-character lines with "A", "C", "I" or "V", a card of three
// 30-character lines with "A", "C" or "I".
bool DocumentCodeRefused(const std::vector<std::string>& lines) {
  if (lines.empty() || lines[0].empty()) return false;
  const char c = lines[0][0];
  switch (lines[0].size()) {
    case 44:
      return c != 'P' && c != 'V';
    case 36:
      return c != 'A' && c != 'C' && c != 'I' && c != 'V';
    case 30:
      return c != 'A' && c != 'C' && c != 'I';
    default:
      return false;
  }
}

// The layouts (ICAO Doc 9303) told from the lines' lengths: three lines of
// 30 characters, or two lines of 36 or 44.
enum class LineLayout { Other, ThreeLines, TwoLines };

LineLayout LayoutOfLines(const std::vector<std::string>& lines) {
  if (lines.size() == 3 && lines[0].size() == 30 && lines[1].size() == 30 && lines[2].size() == 30)
    return LineLayout::ThreeLines;
  if (lines.size() == 2 && lines[0].size() == lines[1].size() && (lines[0].size() == 36 || lines[0].size() == 44))
    return LineLayout::TwoLines;
  return LineLayout::Other;
}

// True when the lines have the lengths of a layout (ICAO Doc 9303) and hold
// a character their field cannot have: a digit in the issuing state, the
// name or the nationality, a letter in a date or a check digit of the birth
// or expiry date, or in the document number's check digit. Three
// 30-character lines carry the state at 2-4 and the number's check digit at
// 14 of the first, the dates with their check digits at 0-6 and 8-14 and the
// nationality at 15-17 of the second, the name over the third. Two lines of
// 36 or 44 characters carry the state at 2-4 and the name from 5 on in the
// first, the number's check digit at 9, the nationality at 10-12 and the
// dates with their check digits at 13-19 and 21-27 of the second.
bool ImpossibleCharacterInItsField(const std::vector<std::string>& lines) {
  struct Span {
    size_t line, from, to;  // [from, to)
  };
  std::vector<Span> letters, digits;
  const LineLayout layout = LayoutOfLines(lines);
  if (layout == LineLayout::ThreeLines) {
    letters = {{0, 2, 5}, {1, 15, 18}, {2, 0, 30}};
    digits = {{0, 14, 15}, {1, 0, 7}, {1, 8, 15}};
  } else if (layout == LineLayout::TwoLines) {
    letters = {{0, 2, lines[0].size()}, {1, 10, 13}};
    digits = {{1, 9, 10}, {1, 13, 20}, {1, 21, 28}};
  } else {
    return false;
  }
  for (const Span& s : letters)
    for (size_t k = s.from; k < s.to; ++k)
      if (lines[s.line][k] >= '0' && lines[s.line][k] <= '9') return true;
  for (const Span& s : digits)
    for (size_t k = s.from; k < s.to; ++k)
      if (lines[s.line][k] >= 'A' && lines[s.line][k] <= 'Z') return true;
  return false;
}

// True when the lines have the lengths of a layout and a date of birth or
// of expiry is not of a date's form: a year, month or day left out is two
// fillers, so a filler beside a digit of its pair is a misread zero (the
// check digit cannot tell it, both count 0), and a month above 12 or a day
// above 31 (or either 00) is a misread digit, or a character lost or added
// before it. A filler for the check digit of a date that holds a digit is a
// misread digit too: the corrector lets such a filler verify (it vouches for
// nothing), but only a date left out wholly has no digit to check. The dates
// lie at 0-5 and 8-13 of the second of three 30-character lines, at 13-18
// and 21-26 of the second of two 36- or 44-character lines, each with its
// check digit after it.
bool DateOutOfForm(const std::vector<std::string>& lines) {
  std::vector<size_t> starts;
  switch (LayoutOfLines(lines)) {
    case LineLayout::ThreeLines: starts = {0, 8}; break;
    case LineLayout::TwoLines: starts = {13, 21}; break;
    default: return false;
  }
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t from : starts) {
    const std::string date = lines[1].substr(from, 6);
    if (lines[1][from + 6] == '<' && std::any_of(date.begin(), date.end(), digit)) return true;
    for (size_t k = 0; k < 6; k += 2) {
      const char a = date[k], b = date[k + 1];
      if ((a == '<') != (b == '<') && (digit(a) || digit(b))) return true;
      if (!digit(a) || !digit(b)) continue;
      const int value = (a - '0') * 10 + (b - '0');
      if (k == 2 && (value < 1 || value > 12)) return true;
      if (k == 4 && (value < 1 || value > 31)) return true;
    }
  }
  return false;
}

// True when the lines have the lengths of a layout and the document number
// holds a filler before a letter or a digit: fillers only pad a number to
// its nine characters (a longer one goes on in the optional data, its check
// digit the filler), so a filler amid it is a misread character (a "K",
// which counts as the filler does, 20 against 0, is not told by the check
// digit). The number lies at 5-13 of the first of three 30-character lines,
// at 0-8 of the second of two 36- or 44-character lines.
bool NumberOutOfForm(const std::vector<std::string>& lines) {
  std::string number;
  switch (LayoutOfLines(lines)) {
    case LineLayout::ThreeLines: number = lines[0].substr(5, 9); break;
    case LineLayout::TwoLines: number = lines[1].substr(0, 9); break;
    default: return false;
  }
  const size_t filler = number.find('<');
  return filler != std::string::npos && number.find_first_not_of('<', filler) != std::string::npos;
}

// The issuing state and the nationality of lines that have the lengths of a
// layout (ICAO Doc 9303): at 2-4 of the first line, and at 15-17 of the
// second of three 30-character lines or at 10-12 of the second of two 36- or
// 44-character lines; none for other lines.
std::vector<std::string> CountryCodes(const std::vector<std::string>& lines) {
  switch (LayoutOfLines(lines)) {
    case LineLayout::ThreeLines: return {lines[0].substr(2, 3), lines[1].substr(15, 3)};
    case LineLayout::TwoLines: return {lines[0].substr(2, 3), lines[1].substr(10, 3)};
    default: return {};
  }
}

// True when the issuing state or the nationality of the lines is a code of
// three letters that no country table knows (the tables the MRZ corrector
// checks the codes with): a misread letter of a code the check digits do
// not cover. A code with a filler is not judged: a card may leave the
// nationality as fillers, and a code of two letters and a filler is known
// through its three-letter form whatever the filler stands for.
bool UnknownCountryCode(const std::vector<std::string>& lines) {
  for (const std::string& code : CountryCodes(lines)) {
    const bool letters =
        std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (letters && countriesUtils_lib::CheckCountryCode(code, true) != 0) return true;
  }
  return false;
}

// The name of lines that have the lengths of a layout: from 5 on in the
// first of two 36- or 44-character lines, the third of three 30-character
// lines; empty for other lines.
std::string NameOf(const std::vector<std::string>& lines) {
  switch (LayoutOfLines(lines)) {
    case LineLayout::ThreeLines: return lines[2];
    case LineLayout::TwoLines: return lines[0].substr(5);
    default: return {};
  }
}

// True when the name is not of the form the layouts give it: the primary
// identifier, two fillers, the secondary identifier, the components of each
// joined by one filler, fillers to the end (what a national layout puts
// after its last letter is not looked at). A name that begins with one
// filler before a letter, holds three fillers or more before a letter, or
// two fillers before a letter twice, is a misread letter (a "K" read as the
// filler).
bool NameOutOfForm(const std::vector<std::string>& lines) {
  const std::string name = NameOf(lines);
  const size_t last = name.find_last_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  if (last == std::string::npos) return false;
  const std::string body = name.substr(0, last + 1);
  if (body.size() > 1 && body[0] == '<' && body[1] != '<') return true;
  int doubles = 0;
  for (size_t k = 0; k < body.size();) {
    if (body[k] != '<') {
      ++k;
      continue;
    }
    size_t run = 0;
    while (k < body.size() && body[k] == '<') ++k, ++run;
    if (run >= 3) return true;
    doubles += run == 2;
  }
  return doubles > 1;
}

// One symbol of a read: its character (the first candidate), that
// candidate's probability, and all its candidates.
struct ReadSymbol {
  char character;
  uint32_t probability;
  const TSymbolResult* candidates;
};

// The symbols of a read's MRZ lines, line by line; empty when the symbols
// do not spell the lines.
std::vector<std::vector<ReadSymbol>> ReadSymbols(const TResultContainer* text) {
  std::vector<std::vector<ReadSymbol>> out;
  const TDocVisualExtendedField* field = FieldOfType(TextOf(text), kFieldMrzStrings);
  const std::vector<std::string> lines = ReadLines(text);
  if (!field || !field->StringsResult || field->StringsCount != static_cast<int32_t>(lines.size())) return {};
  for (size_t l = 0; l < lines.size(); ++l) {
    const TStringResultSDK& line = field->StringsResult[l];
    if (!line.StringResult || line.SymbolsCount != lines[l].size()) return {};
    out.emplace_back();
    for (uint32_t k = 0; k < line.SymbolsCount; ++k) {
      if (line.StringResult[k].CandidatesCount == 0) return {};
      const TSymbolCandidate& best = line.StringResult[k].ListOfCandidates[0];
      const char c = static_cast<char>(best.SymbolCode & 0xFF);
      if (c != lines[l][k]) return {};
      out.back().push_back({c, best.SymbolProbability, &line.StringResult[k]});
    }
  }
  return out;
}

// The highest probability a symbol's candidates give a character; 0 when
// none of them is that character.
uint32_t CandidateProbability(const ReadSymbol& symbol, char c) {
  uint32_t p = 0;
  const uint32_t count = std::min<uint32_t>(symbol.candidates->CandidatesCount,
                                             static_cast<uint32_t>(std::size(symbol.candidates->ListOfCandidates)));
  for (uint32_t i = 0; i < count; ++i)
    if (static_cast<char>(symbol.candidates->ListOfCandidates[i].SymbolCode & 0xFF) == c)
      p = std::max(p, symbol.candidates->ListOfCandidates[i].SymbolProbability);
  return p;
}

// True when the symbol has not told its character from `other`: its own
// candidates give `other` a probability as high as its character's (the
// first candidate is not always the likeliest one).
bool UndecidedAgainst(const ReadSymbol& symbol, char other) {
  return CandidateProbability(symbol, other) >= symbol.probability;
}

// True when a reader takes the one character for the other on small or
// blurred prints: the round, the narrow and the angular shapes of OCR-B
// ("0" and "O", "D", "Q"; "1" and "I"; "2" and "Z"; "5" and "S"; "6" and
// "G"; "8" and "B").
bool LookAlikes(char a, char b) {
  static const char* const kPairs[] = {"0O", "0D", "0Q", "1I", "2Z", "5S", "6G", "8B"};
  for (const char* pair : kPairs)
    if ((a == pair[0] && b == pair[1]) || (a == pair[1] && b == pair[0])) return true;
  return false;
}

// Two reads of lines of the same lengths whose check digits both verify
// differ only where no check digit tells (a name, a look-alike the weights
// cannot see). The two readers' probabilities are each on a scale of their
// own (one shares its certainty out among its candidates, the other scores
// each candidate by itself), so one's probability is no measure against the
// other's. Each read is first judged by its own candidates: where the reads
// differ, a read whose candidates give the other read's character a
// probability as high as its own character's has not told the two apart
// there, and a read that told its character from the other's at every
// position where they differ is kept against one that did not at some.
// Only when both or neither did are the probabilities compared: the stored
// read is kept when the probabilities of its characters where the two
// differ add up to as much or more: probabilities that add up alike tell
// neither read the better one, and the other would replace the stored one
// on no evidence (an "F" the detector read at 82 against a "T" the module
// read at 82, its fourth candidate the "F"). Reads of the same lines are
// not weighed: the module's replaces the stored one. Where the two also
// differ in characters of distinct shapes (an "R" and a "P"), those alone
// are summed: of a pair of look-alikes (an "O" and a "0") a classifier is
// about as sure of the wrong one as of the right one, since what tells them
// apart is the detail a blurred print loses first.
bool StoredMoreCertainWhereTheyDiffer(const TResultContainer* stored, const TResultContainer* text) {
  const auto old = ReadSymbols(stored), now = ReadSymbols(text);
  if (old.empty() || old.size() != now.size()) return false;
  uint64_t oldSum = 0, newSum = 0, oldShapes = 0, newShapes = 0;
  bool differ = false, shapes = false, oldUndecided = false, newUndecided = false;
  for (size_t l = 0; l < old.size(); ++l) {
    if (old[l].size() != now[l].size()) return false;
    for (size_t k = 0; k < old[l].size(); ++k) {
      const ReadSymbol &o = old[l][k], &n = now[l][k];
      if (o.character == n.character) continue;
      differ = true;
      oldUndecided = oldUndecided || UndecidedAgainst(o, n.character);
      newUndecided = newUndecided || UndecidedAgainst(n, o.character);
      oldSum += o.probability;
      newSum += n.probability;
      if (LookAlikes(o.character, n.character)) continue;
      shapes = true;
      oldShapes += o.probability;
      newShapes += n.probability;
    }
  }
  if (!differ) return false;
  if (oldUndecided != newUndecided) return newUndecided;
  return shapes ? oldShapes >= newShapes : oldSum >= newSum;
}

// True when the module read verifies only as a shorter layout whose lines
// begin the stored ones (a visa's 44-character lines read as 36).
bool ReadAsAShorterLayout(const std::vector<std::string>& old, const std::vector<std::string>& now) {
  if (old.size() != now.size() || old.empty()) return false;
  for (size_t i = 0; i < old.size(); ++i)
    if (now[i].size() >= old[i].size() || old[i].compare(0, now[i].size(), now[i]) != 0) return false;
  return true;
}

// An MRZ already stored for the page (the detector's read) whose check
// digits all verify is kept against a module read whose check digits do
// not, against one that verifies only as a shorter layout whose lines begin
// the stored ones, and against a verified read of lines of the same lengths
// that is no more certain where the two differ: the worse reading never
// replaces the better one, nor an equal one. Before certainty, what the
// lines hold decides, each rule in turn, for the read that has the fault
// against the one that has not: a document code its layout does not allow
// (a passport's "P" read as "F"), then a character its field cannot have (a
// name's "I" read as "1", a date's "0" as "O"), then a date out of a date's
// form (a "0" read as the filler beside a digit, a day 90), then a document
// number with a filler amid it (a "K" read as the filler), then a state or
// nationality code that no country table knows (an "N" read as "U"), then a
// name out of form (a "K" read as the filler): whichever read has it gives
// way.
bool StoredVerifiedMrzBlocks(const TResultContainerList* output) {
  const TResultContainer* stored = StoredOnPage(rt::Mrz);
  const TDocVisualExtendedInfo* info = TextOf(stored);
  if (!info || info->nFields == 0 || !ReadVerified(stored, StoredOnPage(rt::MrzQuality))) return false;
  const TResultContainer* text = LastOfType(output, rt::Mrz);
  if (!ReadVerified(text, LastOfType(output, rt::MrzQuality))) return true;
  const std::vector<std::string> old = ReadLines(stored), now = ReadLines(text);
  if (ReadAsAShorterLayout(old, now)) return true;
  for (bool (*fault)(const std::vector<std::string>&) :
       {DocumentCodeRefused, ImpossibleCharacterInItsField, DateOutOfForm, NumberOutOfForm, UnknownCountryCode,
        NameOutOfForm}) {
    const bool inOld = fault(old), inNow = fault(now);
    if (inOld != inNow) return inNow;
  }
  return StoredMoreCertainWhereTheyDiffer(stored, text);
}

bool AllRawImagesHaveResolution(const TResultContainerList* images) {
  bool any = false;
  for (uint32_t i = 0; images && images->List && i < images->Count; ++i) {
    const TResultContainer& c = images->List[i];
    if (c.result_type != rt::RawImage) continue;
    any = true;
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (!image || !image->bmi) return false;
    if (image->bmi->bmiHeader.biXPelsPerMeter == 0 || image->bmi->bmiHeader.biYPelsPerMeter == 0) return false;
  }
  return any;
}

// Stores the value of a value-in-place container for the current page:
// adds one when absent, else overwrites it when `overwrite` says so.
void StorePageValue(uint32_t type, int32_t value, bool (*overwrite)(int32_t stored, int32_t value)) {
  Lumtar40* object = Main();
  if (!object) return;
  std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
  if (TResultContainer* stored = object->FindResultByTypeAndPage(type, object->CurrentPage())) {
    if (!overwrite || overwrite(ValueInPlace(stored), value)) SetValueInPlace(*stored, value);
    return;
  }
  TResultContainer record = MakeRecord(type, nullptr, 0, object->CurrentPage());
  SetValueInPlace(record, value);
  object->AddResult(&record, true);
}

int32_t UprightFormat(int32_t format) {
  if (format >= 10 && format <= 12) return 0;
  if (format == 13) return 1;
  if (format == 14) return 2;
  return format;
}

}  // namespace

TMRZReader::TMRZReader() { testQualityParams = kDefaultParams; }

TMRZReader::~TMRZReader() {
  if (active_) Free(true);
}

void TMRZReader::ForgetEntryPoints() {
  connect = nullptr;
  read = nullptr;
  readSdk = nullptr;
  reCalcCheckSums = nullptr;
  getDocBoundsByMrz = nullptr;
  parserStringsResult = nullptr;
  getDocFormat = nullptr;
  setParamsDravlik = nullptr;
  setNotifyFunction = nullptr;
  setLogFunction = nullptr;
}

bool TMRZReader::BindEntryPoints() {
  auto bind = [this](const char* name) -> void* {
    const auto [code, address] = library_.get_symbol(name);
    return code.good() ? address : nullptr;
  };
  connect = reinterpret_cast<MrzReaderConnectFunction>(bind("QUORZEL_Connect"));
  read = reinterpret_cast<MrzReaderReadFunction>(bind("QUORZEL_Read"));
  readSdk = reinterpret_cast<MrzReaderReadSdkFunction>(bind("QUORZEL_Read_SDK"));
  reCalcCheckSums = reinterpret_cast<MrzReaderReCalcFunction>(bind("QUORZEL_ReCalcCheckSums"));
  getDocFormat = reinterpret_cast<MrzReaderDocFormatFunction>(bind("QUORZEL_GetDocFormat"));
  getDocBoundsByMrz = reinterpret_cast<MrzReaderDocBoundsFunction>(bind("QUORZEL_GetDocBoundsByMRZ"));
  setParamsDravlik = reinterpret_cast<MrzReaderSetParamsFunction>(bind("QUORZEL_SetParams_DRAVLIK"));
  parserStringsResult = reinterpret_cast<MrzReaderParserFunction>(bind("QUORZEL_ParserStringsResult"));
  setNotifyFunction = reinterpret_cast<MrzReaderNotifyFunction>(bind("_SetNotifyFunction"));
  setLogFunction = reinterpret_cast<MrzReaderLogFunction>(bind("_SetLogFunction"));
  return connect && (readSdk || read);
}

bool TMRZReader::Init() {
  if (active_) return true;
  common::log::function_scope fs_("TMRZReader::Init");
  fs_.log("------ MRZ: ---->");
  if (!TSDKProcessingClass::Init()) {
    common::log::report_start_failure(kModuleName, "the library libQuorzel.so was not found or could not be loaded "
                                                   "beside the main library nor in the installation folder; "
                                                   "run scripts/install.sh");
    return false;
  }
  if (!library_.load().good() || !BindEntryPoints()) {
    common::log::report_start_failure(kModuleName, "the library libQuorzel.so lacks its entry points; "
                                                   "run scripts/install.sh");
    Free(true);
    return false;
  }
  if (setLogFunction) setLogFunction(reinterpret_cast<void*>(&lumtar::QueryReaderConnected));
  const TReaderDevice* reader = lumtar::CurrentReaderOrNull();
  const int32_t code = connect(reader ? static_cast<int32_t>(reader->deviceType) : 0);
  fs_.log("------ MRZ: ----> MRZ_Connect() --- {} ({})", code == 0 ? "Ok" : "Failed", code);
  if (code != 0) {
    common::log::report_start_failure(kModuleName, ConnectFailure(code));
    Free(true);
    return false;
  }
  testQualityParams = kDefaultParams;
  if (setNotifyFunction)
    setNotifyFunction(reinterpret_cast<void*>(lumtar40::State().notificationCallback.load()));
  return true;
}

void TMRZReader::Free(bool unload) {
  if (!active_) return;
  state = 2;
  pageFlag = false;
  if (unload) {
    ForgetEntryPoints();
    lastResult = nullptr;
    lastQuality = nullptr;
  }
  TSDKProcessingClass::Free(unload);
}

void TMRZReader::ResetResults() { visaStatus = 0; }

bool TMRZReader::Process(const TResultContainerList* images, bool requireChecksums) {
  common::log::function_scope fs_("TMRZReader::Process");
  if (!active_ || !images || images->Count == 0 || !images->List) return false;
  lastResult = nullptr;
  lastQuality = nullptr;
  Lumtar40* object = Main();

  fs_.log(" MRZ: ----> Process() start....");
  const int64_t start = NowMs();
  TMrzTestQualityParams params = testQualityParams;
  const TReaderDevice* reader = lumtar::CurrentReaderOrNull();
  if (reader && (reader->IsModelGroupF() || reader->IsModelGroupM())) {
    params.values[0] = 23;
    params.values[1] = 0;
  }

  // The format hint: the stored turned format unless unknown, else the
  // stored upright one, else unknown.
  int32_t format = 3;
  const TResultContainer* rotated = StoredOnPage(rt::DocFormatRotated);
  if (rotated && ValueInPlace(rotated) != 3) {
    format = ValueInPlace(rotated);
  } else if (const TResultContainer* upright = StoredOnPage(rt::DocFormat)) {
    format = ValueInPlace(upright);
  }
  state = format;

  fs_.log(" MRZ: ----> start....");
  std::vector<TResultContainer> records(images->List, images->List + images->Count);
  const std::string stored = lumtar40::StoredProcessParams();
  static char empty[8] = {};
  records.push_back(MakeRecord(rt::ProcessParamsString, stored.empty() ? empty : stored.c_str(),
                               stored.empty() ? 8u : static_cast<uint32_t>(stored.size()), -1));
  TResultContainerList input{static_cast<uint32_t>(records.size()), records.data()};
  TMrzTestQualityParams* paramArg = lumtar::Switches().On(lumtar::feature::kMrzTestQuality) ? &params : nullptr;
  TResultContainerList* output = nullptr;
  int32_t code = 1;
  if (readSdk)
    code = readSdk(&input, &state, paramArg, 0, &output);
  else if (read)
    code = read(&input, &state, paramArg, &output);
  fs_.log(" MRZ: ----> MRZ_Read done ({}).", NowMs() - start);

  if (output && (code == 0 || code == kReadRefused) && object &&
      !StoredArgentineMrzBlocks(LastOfType(output, rt::Mrz)) && !StoredVerifiedMrzBlocks(output)) {
    for (uint32_t i = 0; output->List && i < output->Count; ++i) {
      TResultContainer& c = output->List[i];
      if (c.result_type == rt::Mrz) {
        lastResult = &c;
        if (!(reader && reader->IsModelGroupM())) {
          visaStatus = 0;
          std::memset(visaBounds, 0, sizeof(visaBounds));
          if (getDocBoundsByMrz && AllRawImagesHaveResolution(images)) {
            std::vector<TResultContainer> copy(images->List, images->List + images->Count);
            TResultContainerList copyList{static_cast<uint32_t>(copy.size()), copy.data()};
            if (getDocBoundsByMrz(&copyList, output, &visaStatus, visaBounds) == 0 && visaStatus != 0) {
              ReplaceOnPage(MakeRecord(rt::VisaBounds, visaBounds, sizeof(visaBounds), object->CurrentPage()));
              std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
              if (TResultContainer* upright = StoredOnPage(rt::DocFormat)) SetValueInPlace(*upright, 1);
            }
          }
        }
        // The module library allocates its records with its own allocator:
        // the store copies them by their own counts, as a host's records.
        object->RemoveResultsOfTypeAndPage(rt::Mrz, object->CurrentPage());
        const TResultContainer text = MakeRecord(rt::Mrz, c.buffer, kTextLength, object->CurrentPage(), c.light);
        object->AddExternalResult(&text);
      } else if (c.result_type == rt::MrzQuality) {
        lastQuality = &c;
        // A format still at its default (ID-3) or unknown takes the one the
        // reading found; the reading's record is left as it answered.
        if ((state == 2 || state == 3) && c.buffer)
          state = reinterpret_cast<const TDocMRZTestQuality*>(c.buffer)->DOC_FORMAT;
        ReplaceOnPage(MakeRecord(rt::MrzQuality, c.buffer, kQualityLength, object->CurrentPage(), c.light));
      }
    }
  }

  // The document format is stored whatever the read answered.
  if (object) {
    StorePageValue(rt::DocFormatRotated, state, nullptr);
    const bool documentFlag = (object->DocumentFlags() & 0x10) != 0;
    const int32_t read_format = state;
    StorePageValue(rt::DocFormat, UprightFormat(state),
                   documentFlag || read_format >= 10
                       ? +[](int32_t stored, int32_t) { return stored == 3; }
                       : +[](int32_t, int32_t) { return true; });
  }

  const TDocVisualExtendedInfo* text = TextOf(lastResult);
  const auto* quality = lastQuality ? reinterpret_cast<const TDocMRZTestQuality*>(lastQuality->buffer) : nullptr;
  pageFlag = text && text->nFields > 0 && quality && (!requireChecksums || quality->CHECK_SUMS == 1) &&
             code != kReadRefused;
  fs_.log(" MRZ: ----> end ({}).", NowMs() - start);
  return pageFlag;
}

TResultContainer* TMRZReader::ReCheckMRZ(const TResultContainer* container) {
  common::log::function_scope fs_("TMRZReader::ReCheckMRZ");
  if (!reCalcCheckSums || !container) return nullptr;
  TResultContainer* quality = nullptr;
  reCalcCheckSums(const_cast<TResultContainer*>(container), &quality);
  if (!quality) return nullptr;
  Lumtar40* object = Main();
  if (!object) return nullptr;
  fs_.log("------ MRZ_READER: ----> RemoveFromResultsList() --- start");
  quality->page_idx = container->page_idx;
  object->RemoveResultsOfTypeAndPage(quality->result_type, static_cast<int32_t>(quality->page_idx));
  object->AddResult(quality, false);
  TResultContainer* stored =
      object->FindResultByTypeAndPage(quality->result_type, static_cast<int32_t>(quality->page_idx));
  if (stored) object->ResultReceivingFunction(stored, nullptr, nullptr);
  fs_.log("------ MRZ_READER: ----> RemoveFromResultsList() --- end");
  return stored;
}

void TMRZReader::TransferResult() {
  if (!lumtar::Switches().On(lumtar::feature::kMrz)) return;
  common::log::function_scope fs_("TMRZReader::TransferResult");
  fs_.log("------ MRZ: ----> TransferResult() TEXT --- start");
  const TResultContainer* stored = StoredOnPage(rt::Mrz);
  if (stored && stored->buffer) Deliver(stored);
  fs_.log("------ MRZ: ----> TransferResult() TEXT --- end");
}

void TMRZReader::TransferTestQuality() {
  if (!lastQuality || !lumtar::Switches().On(lumtar::feature::kMrzTestQuality)) return;
  common::log::function_scope fs_("TMRZReader::TransferTestQuality");
  fs_.log("------ MRZ: ----> TransferResult() QUALITY --- start");
  const TResultContainer* stored = StoredOnPage(rt::MrzQuality);
  if (stored && stored->buffer) Deliver(stored);
  fs_.log("------ MRZ: ----> TransferResult() QUALITY --- end\n");
}

namespace lumtar {

bool ClearStoredMrzGeometry() {
  Lumtar40* object = wrap::Main();
  if (!object) return true;
  std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
  if (TResultContainer* text = wrap::StoredOnPage(wrap::rt::Mrz); text && text->buffer) {
    auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(text->buffer);
    for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
      TDocVisualExtendedField& field = info->pArrayFields[i];
      field.FieldRect = TRect{};
      for (int32_t s = 0; field.StringsResult && s < field.StringsCount; ++s) {
        TStringResultSDK& line = field.StringsResult[s];
        for (uint32_t k = 0; line.StringResult && k < line.SymbolsCount; ++k) line.StringResult[k].SymbolRect = TRect{};
      }
    }
  }
  if (TResultContainer* q = wrap::StoredOnPage(wrap::rt::MrzQuality); q && q->buffer) {
    auto* quality = reinterpret_cast<TDocMRZTestQuality*>(q->buffer);
    const int32_t lines = std::min(std::max(quality->StrCount, 0), TDocMRZTestQuality::kMaxStrings);
    for (int32_t s = 0; s < lines; ++s) {
      TMRZQualityString& line = quality->Strings[s];
      line.StringBorders = TRect{};
      const TMRZQualityRect& e = line.ErrorPOSITION;
      if (std::fabs(e.Left) > 1e-6f || std::fabs(e.Top) > 1e-6f || std::fabs(e.Right) > 1e-6f ||
          std::fabs(e.Bottom) > 1e-6f)
        line.ErrorPOSITION = TMRZQualityRect{};
      const int32_t symbols = std::min(std::max(line.SymbolsCount, 0), TMRZQualityString::kMaxSymbols);
      for (int32_t k = 0; k < symbols; ++k) line.SymbolsEstimations[k].SymbolBounds = TRect{};
    }
  }
  return true;
}

}  // namespace lumtar
