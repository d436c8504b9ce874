/*
 * Converts between precomposed Hangul syllables and compatibility jamo in UTF-16 text. Fixed code
 * tables are the base: the constructor derives from them the maps and sets that the const methods
 * read. Splitting computes list positions from a syllable's offset and reads the tables directly.
 * Joining first normalises the whole text to compatibility jamo, then gathers units in a buffer
 * until the next one shows where a syllable ends, and flush composes them through joinJamosChar.
 */
#include "imseg/JamoTools.h"

#include "common/log/function_scope.h"

namespace ImSegLib {
namespace {

namespace lg = common::log;

// Both ends of a span are included. An upper end must stay below 0xFFFF, because the char16_t
// counter would wrap and the loop would not end.
std::vector<char16_t> range(std::initializer_list<std::pair<char16_t, char16_t>> spans) {
  std::vector<char16_t> out;
  for (const auto& [from, to] : spans)
    for (char16_t c = from; c <= to; ++c) out.push_back(c);
  return out;
}

// Per type, per kind (initial, vowel, final), in the order of the syllable
// decomposition.
const std::vector<std::vector<std::vector<char16_t>>>& jamoTable() {
  // The three rows must list the same jamo in the same order, 19 initials, 21 vowels and 27
  // finals: the constructor pairs them by position, and the syllable arithmetic uses those
  // positions as numbers.
  static const std::vector<std::vector<std::vector<char16_t>>> t = {
      {range({{0x1100, 0x1112}}), range({{0x1161, 0x1175}}), range({{0x11A8, 0x11C2}})},
      {range({{0x3131, 0x3132}, {0x3134, 0x3134}, {0x3137, 0x3139}, {0x3141, 0x3143}, {0x3145, 0x314E}}),
       range({{0x314F, 0x3163}}),
       range({{0x3131, 0x3137}, {0x3139, 0x3142}, {0x3144, 0x3148}, {0x314A, 0x314E}})},
      {range({{0xFFA1, 0xFFA2}, {0xFFA4, 0xFFA4}, {0xFFA7, 0xFFA9}, {0xFFB1, 0xFFB3}, {0xFFB5, 0xFFBE}}),
       range({{0xFFC2, 0xFFC7}, {0xFFCA, 0xFFCF}, {0xFFD2, 0xFFD7}, {0xFFDA, 0xFFDC}}),
       range({{0xFFA1, 0xFFA7}, {0xFFA9, 0xFFB2}, {0xFFB4, 0xFFB8}, {0xFFBA, 0xFFBE}})},
  };
  return t;
}

int kindSlot(int64_t kind) {
  switch (kind) {
    case jamotools::kInitial: return 0;
    case jamotools::kVowel: return 1;
    case jamotools::kFinal: return 2;
    default: return -1;
  }
}

// Zero counts as a control code, so this one test also catches the 0 that marks an absent jamo in
// a triple.
bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void note(std::string_view scope, int32_t level, std::string_view text) {
  lg::get_logger()->log(scope, level, text);
}

}  // namespace

const std::vector<char16_t>& jamotools::table(int64_t type, int64_t kind) {
  static const std::vector<char16_t> kEmpty;
  const auto& t = jamoTable();
  const int slot = kindSlot(kind);
  if (t.size() != 3 || type < 0 || type >= 3 || slot < 0) return kEmpty;
  return t[static_cast<size_t>(type)][static_cast<size_t>(slot)];
}

jamotools::jamotools() {
  bool mapping = true;
  for (int64_t kind : kinds) {
    const auto& jamo = table(JAMO, kind);
    const auto& compat = table(COMPAT, kind);
    const auto& half = table(HALFWIDTH, kind);
    // Pairing by position needs lists of equal length. After a mismatch no further pairs are
    // added, while the code sets and indexes below are still filled.
    if (mapping && (jamo.empty() || jamo.size() != compat.size() || half.size() != compat.size())) mapping = false;
    if (mapping) {
      for (size_t k = 0; k < compat.size(); ++k) {
        jamoToCompat.emplace(jamo[k], compat[k]);
        // Halfwidth consonants can occur as both initial and final. The second emplace is then
        // ignored, which is harmless because both lists give the same target, such as 0xFFA1 to
        // 0x3131.
        halfwidthToCompat.emplace(half[k], compat[k]);
      }
    }
    jamoCodes.insert(jamo.begin(), jamo.end());
    compatCodes.insert(compat.begin(), compat.end());
    halfwidthCodes.insert(half.begin(), half.end());
    compatKinds[kind].insert(compat.begin(), compat.end());
    auto& index = compatIndex[kind];
    for (size_t k = 0; k < compat.size(); ++k) index.emplace(compat[k], static_cast<int64_t>(k));
  }
}

std::u16string jamotools::normalizeToCompactJamo(const std::u16string& text) const {
  constexpr std::string_view kScope = "ImSegLib::jamotools::normalizeToCompactJamo()";
  if (text.empty()) {
    note(kScope, lg::level::Debug, "Input jamo sequence is empty.");
    return text;
  }
  // Units are replaced one for one, so the length stays the same; getNormalizedCompatJamo relies
  // on this when it calls front().
  std::u16string out = text;
  for (char16_t& u : out) {
    if (jamoCodes.count(u)) {
      const auto it = jamoToCompat.find(u);
      if (it != jamoToCompat.end()) u = it->second;
    } else if (halfwidthCodes.count(u)) {
      const auto it = halfwidthToCompat.find(u);
      if (it != halfwidthToCompat.end()) u = it->second;
    }
  }
  note(kScope, lg::level::Debug, "succeeded.");
  return out;
}

jamotools::JamoTriple jamotools::getNormalizedCompatJamo(const JamoTriple& triple) const {
  if (isControl(triple.initial) || isControl(triple.vowel)) return {};
  auto one = [this](char16_t u) { return normalizeToCompactJamo(std::u16string(1, u)).front(); };
  JamoTriple out{one(triple.initial), one(triple.vowel), isControl(triple.final) ? char16_t{0} : one(triple.final)};
  if (isControl(out.initial) || isControl(out.vowel)) return {};
  return out;
}

int64_t jamotools::getJamoIndexFromCompatDict(int64_t kind, char16_t code) const {
  if (code == 0) return -1;
  const auto k = compatIndex.find(kind);
  if (k == compatIndex.end()) return -1;
  const auto it = k->second.find(code);
  return it == k->second.end() ? -1 : it->second;
}

jamotools::JamoTriple jamotools::splitSyllableChar(char16_t unit) const {
  constexpr std::string_view kScope = "ImSegLib::jamotools::splitSyllableChar()";
  if (unit < 0xAC00 || unit > 0xD7A3) {
    note(kScope, lg::level::Debug, "Input string does not contain a valid Korean syllable.");
    return {};
  }
  const auto& initials = table(COMPAT, kInitial);
  const auto& vowels = table(COMPAT, kVowel);
  const auto& finals = table(COMPAT, kFinal);
  if (initials.empty() || vowels.empty() || finals.empty()) {
    lg::get_logger()->log(kScope, lg::level::Debug, "failed! jamo type - {}", static_cast<int64_t>(COMPAT));
    return {};
  }
  // A syllable's offset is initial * 588 + vowel * 28 + final, where 588 is 21 vowels times 28
  // final states. For 0xD55C the offset is 10588, giving initial 18 (0x314E), vowel 0 (0x314F) and
  // final state 4.
  const unsigned i = unit - 0xAC00u;
  JamoTriple t;
  t.initial = initials[i / 588];
  t.vowel = vowels[(i / 28) % 21];
  // State 0 means no final, so the list is read one place lower: state 4 reads finals[3], which is
  // 0x3134.
  t.final = i % 28 == 0 ? char16_t{0} : finals[i % 28 - 1];
  lg::get_logger()->log(kScope, lg::level::Debug, "succeeded! jamo type - {}", static_cast<int64_t>(COMPAT));
  return t;
}

char16_t jamotools::joinJamosChar(const JamoTriple& triple) const {
  constexpr std::string_view kScope = "ImSegLib::jamotools::joinJamosChar()";
  if (isControl(triple.initial) || isControl(triple.vowel)) {
    note(kScope, lg::level::Debug, "Input Jamo structure does not contain any jamos.");
    return 0;
  }
  const JamoTriple n = getNormalizedCompatJamo(triple);
  if (isControl(n.initial) || isControl(n.vowel)) {
    note(kScope, lg::level::Debug, "Something went wrong in ImSegLib::jamotools::getNormalizedCompatJamo().");
    return 0;
  }
  const int64_t a = getJamoIndexFromCompatDict(kInitial, n.initial);
  const int64_t b = getJamoIndexFromCompatDict(kVowel, n.vowel);
  if (a == -1 || b == -1) {
    note(kScope, lg::level::Debug, "Something went wrong in ImSegLib::jamotools::getJamoIndexFromCompatDict().");
    return 0;
  }
  // The shift by one leaves 0 for no final. A code missing from the list gives -1 + 1 = 0 and so
  // also yields the syllable without a final.
  const int64_t f = isControl(n.final) ? 0 : getJamoIndexFromCompatDict(kFinal, n.final) + 1;
  const auto s = static_cast<uint16_t>(a * 588 + b * 28 + f);
  if (s > 11171) return 0;
  note(kScope, lg::level::Debug, "succeeded.");
  return static_cast<char16_t>(0xAC00 + s);
}

std::u16string jamotools::splitSyllables(const std::u16string& text) const {
  lg::function_scope scope("ImSegLib::jamotools::splitSyllables()", lg::level::Debug);
  if (text.empty()) {
    scope.log("Input string is empty.");
    return {};
  }
  std::u16string out;
  // A unit yields at most three jamo.
  out.reserve(text.size() * 3);
  for (char16_t u : text) {
    if (u >= 0xAC00 && u <= 0xD7A3) {
      const JamoTriple t = splitSyllableChar(u);
      if (isControl(t.initial) || isControl(t.vowel)) continue;
      out.push_back(t.initial);
      out.push_back(t.vowel);
      if (!isControl(t.final)) out.push_back(t.final);
    } else {
      out.push_back(u);
    }
  }
  scope.log("succeeded.");
  return out;
}

// Emits all but the newest `keep` units and removes them from the buffer. Two or three units are
// tried as a syllable; if they don't compose, such as a vowel followed by a consonant, they are
// copied unchanged.
void jamotools::flush(std::u16string& buffer, size_t keep, std::u16string& out) const {
  if (buffer.size() <= keep) return;
  const size_t n = buffer.size() - keep;
  if (n == 2 || n == 3) {
    const char16_t s = joinJamosChar({buffer[0], buffer[1], n == 3 ? buffer[2] : char16_t{0}});
    if (s != 0) {
      out.push_back(s);
    } else {
      out.append(buffer, 0, n);
    }
  } else {
    out.append(buffer, 0, n);
  }
  buffer.erase(0, n);
}

std::u16string jamotools::joinJamos(const std::u16string& text) const {
  lg::function_scope scope("ImSegLib::jamotools::joinJamos()", lg::level::Debug);
  if (text.empty()) {
    scope.log("Input jamo string is empty.");
    return {};
  }
  const std::u16string normalized = normalizeToCompactJamo(text);
  if (normalized.empty()) {
    scope.log("An error occurred in ImSegLib::jamotools::normalizeToCompactJamo()");
    return {};
  }
  std::u16string out;
  std::u16string buffer;  // pending units, oldest first
  int64_t previous = 0;
  for (char16_t u : normalized) {
    int64_t k = 0;
    if (compatCodes.count(u)) {
      for (const auto& [kind, codes] : compatKinds) {
        // The kinds are separate bits, so a consonant usable at both ends of a syllable gets 257,
        // while 0x3138 is initial only and gets 1.
        if (codes.count(u)) k |= kind;
      }
      // After a vowel the consonant's role is still open, so it is buffered without a flush and
      // the next unit decides.
      if ((k & kFinal) && previous == kVowel) {
        // a final consonant, or the initial of the next syllable
      } else if ((k & kFinal) || k == kInitial) {
        flush(buffer, 0, out);
      } else if (k == kVowel) {
        // A vowel claims the preceding consonant as its initial if that can be one. For 0x314E
        // 0x314F 0x3134 0x314F, the second vowel emits 0xD558 and keeps 0x3134, which ends up in
        // 0xB098. A final-only cluster such as 0x3133 stays with its syllable.
        flush(buffer, (previous & kInitial) ? 1 : 0, out);
      }
      buffer.push_back(u);
    } else {
      // Pending jamo must go out before the foreign unit to keep the text order; k stays 0, so no
      // syllable spans it.
      flush(buffer, 0, out);
      out.push_back(u);
    }
    previous = k;
  }
  // The last syllable has no following unit to trigger its flush.
  flush(buffer, 0, out);
  return out;
}

}  // namespace ImSegLib
