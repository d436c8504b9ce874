#include "imseg/ScriptFixes.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fstream>
#include <map>
#include <sstream>

#include "common/text/UtfConvert.h"
#include "imseg/JamoTools.h"

namespace {

std::string hexOf(const std::u16string& text) {
  std::ostringstream out;
  for (char16_t c : text) out << std::hex << static_cast<int>(c) << ' ';
  return out.str();
}

TEST(ScriptFixes, UrduLetterForms) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"\u0643\u0627\u0643", u"\u06A9\u0627\u0643"},  // the last letter keeps its form
      {u"\u0643", u"\u0643"},                          // a one-letter word
      {u"\u0647\u0649\u064A\u0627 \u064A\u0627^\u0643\u0643", u"\u06C1\u06CC\u06CC\u0627 \u06CC\u0627^\u06A9\u0643"},
      {u" \u0643\u0627  \u0643\u0627^", u" \u06A9\u0627  \u06A9\u0627^"},  // empty words and lines stay
      {u"", u""},
      {u"abc", u"abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(hexOf(imseg::fixUrduLetterForms(c.in)), hexOf(c.out)) << hexOf(c.in);
}

// The targets of the Urdu forms are the letters Unicode names keheh, heh
// goal and Farsi yeh.
TEST(ScriptFixes, UrduFormsAreTheLettersUnicodeNames) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  ASSERT_TRUE(data) << "unicode-data is not installed";
  std::map<std::string, char16_t> byName;
  std::string line;
  while (std::getline(data, line)) {
    const size_t a = line.find(';');
    const size_t b = line.find(';', a + 1);
    if (a == std::string::npos || b == std::string::npos || a > 4) continue;
    byName[line.substr(a + 1, b - a - 1)] = static_cast<char16_t>(std::stoul(line.substr(0, a), nullptr, 16));
  }
  const std::pair<const char*, const char*> forms[] = {
      {"ARABIC LETTER KAF", "ARABIC LETTER KEHEH"},
      {"ARABIC LETTER HEH", "ARABIC LETTER HEH GOAL"},
      {"ARABIC LETTER ALEF MAKSURA", "ARABIC LETTER FARSI YEH"},
      {"ARABIC LETTER YEH", "ARABIC LETTER FARSI YEH"},
  };
  const char16_t alef = byName.at("ARABIC LETTER ALEF");
  for (const auto& [from, to] : forms) {
    const char16_t source = byName.at(from), target = byName.at(to);
    const std::u16string word{source, alef, source};
    EXPECT_EQ(hexOf(imseg::fixUrduLetterForms(word)), hexOf(std::u16string{target, alef, source})) << from;
  }
}

TEST(ScriptFixes, TehMarbuta) {
  const std::u16string t = u"\u0629";
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {t + u" ab", u"ab"},                       // a text opened by T and a space
      {u"ab " + t + u"^cd", u"ab" + t + u"^cd"},  // joined before a line break
      {u"ab " + t + u" cd", u"ab" + t + u" cd"},  // joined before a space
      {u"ab^" + t + u" cd", u"ab^cd"},          // a line opened by T
      {u"ab " + t, u"ab" + t},                  // at the end
      {u"a " + t + u" b " + t + u" c", u"a" + t + u" b" + t + u" c"},
      {u"ab ^ cd", u"ab ^ cd"},  // no T: nothing changes
      {t, t},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(hexOf(imseg::fixTehMarbuta(c.in)), hexOf(c.out)) << hexOf(c.in);
}

TEST(ScriptFixes, LatinNameStarts) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"lvan", u"Ivan"},
      {u"la Rosa", u"la Rosa"},
      {u"AI Rashid", u"Al Rashid"},
      {u"Ai Rashid", u"Al Rashid"},
      {u"Mr,lvan", u"Mr,Ivan"},
      {u"Petrov lvan", u"Petrov Ivan"},
      {u"X^lvan AI Bakr", u"X^Ivan Al Bakr"},
      {u"Alvan", u"Alvan"},  // not at a word start
      {u"AIX", u"AIX"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(imseg::fixLatinNameStart(c.in), c.out);
}

TEST(ScriptFixes, BelarusianByTheRussianReading) {
  struct Case {
    std::u16string belarusian, russian;
    uint16_t russianType;
    std::u16string out;
  } cases[] = {
      {u"\u0410\u0411\u0412\u0413\u044B\u0414", u"\u0410\u0411\u0412\u0413\u0414\u044C", 3,
       u"\u0410\u0411\u0412\u0413\u044C\u0456\u0414"},                                     // positions 4 and 5
      {u"\u0410\u0411\u0412\u0413\u044B\u0414", u"\u0410\u0411\u0412\u0413\u0414\u0415\u0416\u044C", 3,
       u"\u0410\u0411\u0412\u0413\u044B\u0414"},                                           // 4 and 7
      {u"\u042B\u0410", u"\u042C\u0410", 3, u"\u042C\u0406\u0410"},                       // capitals
      {u"\u044B", u"\u044C", 4, u"\u044B"},                                               // another field type
  };
  for (const Case& c : cases) {
    TDocVisualExtendedInfo list{};
    list.Reset(3);
    list.pArrayFields[0].SetValue(WStrToUtf8(c.belarusian), 1059, 3);
    list.pArrayFields[1].SetValue(WStrToUtf8(c.russian), 1049, c.russianType);
    list.pArrayFields[2].wLCID = 1049;  // no value: passed over
    list.pArrayFields[2].wFieldType = 3;
    imseg::fixBelarusianByRussian(list);
    const std::string value = WStrToUtf8(c.out);
    EXPECT_EQ(std::string(list.pArrayFields[0].Buf_Text), value) << hexOf(c.belarusian);
    EXPECT_EQ(list.pArrayFields[0].Buf_Length, static_cast<int32_t>(value.size()) + 1);
    EXPECT_EQ(std::string(list.pArrayFields[1].Buf_Text), WStrToUtf8(c.russian));
    list.Clear();
  }
}

TEST(JamoTools, SplitAndJoin) {
  const ImSegLib::jamotools tools;
  struct Case {
    std::u16string jamo, joined;
  } cases[] = {
      {u"\u3131\u314F", u"\uAC00"},
      {u"\u3131\u314F\u3131\u314F", u"\uAC00\uAC00"},        // the final moves to the next syllable
      {u"\u3131\u314F\u3131", u"\uAC01"},                      // a closed syllable
      {u"\u1100\u1161\u11A8", u"\uAC01"},                      // conjoining jamo as compatibility ones
      {u"\uFFA1\uFFC2", u"\uAC00"},                            // halfwidth
      {u"\u3131\u314FA\u3131\u314F", u"\uAC00A\uAC00"},        // a Latin letter flushes
      {u"\u3131A", u"\u3131A"},                                // a lone consonant stays
      {u"\u314F\u314F", u"\u314F\u314F"},                      // lone vowels stay
      {u"\u3133\u314F", u"\u3133\u314F"},                      // a final-only consonant opens no syllable
      {u"\u3131\u314F\u3133", u"\uAC03"},
      {u"abc", u"abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(hexOf(tools.joinJamos(c.jamo)), hexOf(c.joined)) << hexOf(c.jamo);
  EXPECT_TRUE(tools.joinJamos(u"").empty());

  EXPECT_EQ(hexOf(tools.splitSyllables(u"\uAC00")), hexOf(u"\u3131\u314F"));
  EXPECT_EQ(hexOf(tools.splitSyllables(u"\uD7A3x\uAC01")), hexOf(u"\u314E\u3163\u314Ex\u3131\u314F\u3131"));
  EXPECT_TRUE(tools.splitSyllables(u"").empty());
  const auto t = tools.splitSyllableChar(u'A');
  EXPECT_TRUE((t == ImSegLib::jamotools::JamoTriple{}));
  EXPECT_EQ(tools.joinJamosChar({0, 0x314F, 0}), 0);
  EXPECT_EQ(tools.joinJamosChar({0x314F, 0x314F, 0}), 0);  // a vowel is no initial
  EXPECT_EQ(tools.joinJamosChar({0x3131, 0x314F, 0x3138}), 0xAC00);  // not a final: no final
  EXPECT_EQ(tools.getJamoIndexFromCompatDict(ImSegLib::jamotools::kFinal, 0x3133), 2);
  EXPECT_EQ(tools.getJamoIndexFromCompatDict(ImSegLib::jamotools::kInitial, 0x3133), -1);
  EXPECT_EQ(tools.getJamoIndexFromCompatDict(2, 0x3131), -1);
  EXPECT_EQ(tools.getJamoIndexFromCompatDict(ImSegLib::jamotools::kInitial, 0), -1);

  // Splitting and joining every syllable gives it back.
  for (char16_t s = 0xAC00; s <= 0xD7A3; ++s) {
    const std::u16string one(1, s);
    ASSERT_EQ(tools.joinJamos(tools.splitSyllables(one)), one) << std::hex << static_cast<int>(s);
  }

  EXPECT_EQ(hexOf(imseg::joinKoreanJamos(u"\u3131\u314F")), hexOf(u"\uAC00"));
  EXPECT_EQ(imseg::joinKoreanJamos(u""), u"");
}

std::u16string units(const std::string& column) {
  std::u16string out;
  std::istringstream in(column);
  std::string code;
  while (in >> code) out.push_back(static_cast<char16_t>(std::stoul(code, nullptr, 16)));
  return out;
}

std::u16string icuNfc(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  const icu::UnicodeString in(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  const icu::UnicodeString out = nfc->normalize(in, status);
  EXPECT_TRUE(U_SUCCESS(status));
  return std::u16string(reinterpret_cast<const char16_t*>(out.getBuffer()), static_cast<size_t>(out.length()));
}

// Composing the decomposed column agrees with the composed column and with
// ICU's composition, syllable by syllable and for neighbouring syllables
// written together.
TEST(JamoTools, JoinAgreesWithUnicodeComposition) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/unicode/hangul-syllables.txt");
  ASSERT_TRUE(in);
  const ImSegLib::jamotools tools;
  std::string line;
  std::u16string previousNfd, previousNfc;
  size_t checked = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ';');) columns.push_back(f);
    ASSERT_GE(columns.size(), 3u) << line;
    const std::u16string nfc = units(columns[1]), nfd = units(columns[2]);
    EXPECT_EQ(hexOf(tools.joinJamos(nfd)), hexOf(nfc)) << line;
    EXPECT_EQ(hexOf(icuNfc(nfd)), hexOf(nfc)) << line;
    if (!previousNfd.empty()) {
      const std::u16string pair = previousNfd + nfd;
      EXPECT_EQ(hexOf(tools.joinJamos(pair)), hexOf(icuNfc(pair))) << line;
    }
    previousNfd = nfd;
    previousNfc = nfc;
    ++checked;
  }
  EXPECT_GT(checked, 300u);
}

}  // namespace

// A line of symbols from the text, each with its first candidate and, where
// given, a second one.
struct Line {
  TStringResultSDK line{};
  Line(const std::u16string& text, const std::map<size_t, char16_t>& seconds) {
    line.ResizeSymbols(static_cast<uint32_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
      TSymbolResult& s = line.StringResult[i];
      s.CandidatesCount = 1;
      s.ListOfCandidates[0].SymbolCode = text[i];
      s.ListOfCandidates[0].SymbolProbability = 90;
      if (const auto it = seconds.find(i); it != seconds.end()) {
        s.CandidatesCount = 2;
        s.ListOfCandidates[1].SymbolCode = it->second;
        s.ListOfCandidates[1].SymbolProbability = 40;
      }
    }
  }
  ~Line() { line.Clear(); }
  std::u16string text() const {
    std::u16string out;
    for (uint32_t i = 0; i < line.SymbolsCount; ++i)
      out += static_cast<char16_t>(line.StringResult[i].ListOfCandidates[0].SymbolCode);
    return out;
  }
};

TEST(ScriptFixes, LatinWordsTakeLatinLookAlikes) {
  struct Case {
    const char* what;
    std::u16string in, out;
    int32_t changed;
  } cases[] = {
      // A document number: L and the digits; the Cyrillic Es becomes C.
      {"number", u"L898902\u04213", u"L898902C3", 1},
      {"capital and small", u"\u0415RIKSSON \u0430lma", u"ERIKSSON alma", 2},
      // n and a have Cyrillic look-alikes too: undecided, as it stands.
      {"small look-alikes only", u"\u0430nna", u"\u0430nna", 0},
      {"Greek", u"\u0391DAM", u"ADAM", 1},
      // Only look-alikes: no letter tells the script, nothing changes.
      {"undecided", u"\u0421\u041E\u041C", u"\u0421\u041E\u041C", 0},
      // A Cyrillic letter without a Latin look-alike: a Cyrillic word.
      {"Cyrillic word", u"\u0416L\u0421", u"\u0416L\u0421", 0},
      // Each word on its own: the second is Cyrillic, the first Latin.
      {"two words", u"R\u0410 \u0416\u0410", u"RA \u0416\u0410", 1},
      {"words split by punctuation", u"\u0416\u0410-R\u0410", u"\u0416\u0410-RA", 1},
      // A Greek capital whose Latin look-alike in its group is small only.
      {"no letter of its case", u"R\u03A7", u"R\u03A7", 0},
      {"empty", u"", u"", 0},
  };
  for (const Case& c : cases) {
    Line line(c.in, {});
    EXPECT_EQ(imseg::takeLatinLookAlikesInLatinWords(line.line), c.changed) << c.what;
    EXPECT_EQ(hexOf(line.text()), hexOf(c.out)) << c.what;
  }
}

TEST(ScriptFixes, TheLatinCandidateMovesFirst) {
  // The Latin letter among the candidates comes first with its own
  // probability; the Cyrillic reading stays as the second candidate.
  Line line(u"L\u04213", {{1, u'C'}});
  EXPECT_EQ(imseg::takeLatinLookAlikesInLatinWords(line.line), 1);
  const TSymbolResult& s = line.line.StringResult[1];
  EXPECT_EQ(s.ListOfCandidates[0].SymbolCode, static_cast<uint32_t>(u'C'));
  EXPECT_EQ(s.ListOfCandidates[0].SymbolProbability, 40);
  EXPECT_EQ(s.ListOfCandidates[1].SymbolCode, 0x0421u);
  EXPECT_EQ(s.CandidatesCount, 2u);
}
