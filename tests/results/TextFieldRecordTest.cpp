// Text fields, their lines and symbols, and field lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "results/container_copy.h"
#include "results/field_type_names.h"
#include "results/record_memory.h"
#include "results/records/visual_field_records.h"
#include "results/text_field_case.h"

namespace {

// A zeroed field that releases what it holds.
struct Field : TDocVisualExtendedField {
  // The base is zeroed first, so that Clear in the destructor meets null pointers and zero counts
  // when a test never filled the field.
  Field() : TDocVisualExtendedField{} {}
  ~Field() { Clear(); }
};

struct List : TDocVisualExtendedInfo {
  // Same need as for a field: Clear must not see indeterminate pointers or counts.
  List() : TDocVisualExtendedInfo{} {}
  ~List() { Clear(); }
};

// Reads the best candidate without range checks, so the callers first assert the line and symbol
// counts.
uint32_t Code(const TDocVisualExtendedField& f, int line, int symbol) {
  return f.StringsResult[line].StringResult[symbol].ListOfCandidates[0].SymbolCode;
}

TEST(TextFieldRecordTest, SetValueMakesOneLineOfSymbols) {
  Field f;
  f.SetValue("AB", 1049, 8);
  // The length includes the terminating zero: 2 characters + 1.
  EXPECT_EQ(f.Buf_Length, 3);
  EXPECT_STREQ(f.Buf_Text, "AB");
  EXPECT_EQ(f.wFieldType, 8);
  EXPECT_EQ(f.wLCID, 1049);
  // No name was passed in; it follows from field type 8.
  EXPECT_STREQ(f.FieldName, "Surname");
  ASSERT_EQ(f.StringsCount, 1);
  ASSERT_EQ(f.StringsResult[0].SymbolsCount, 2u);
  const TSymbolResult& a = f.StringsResult[0].StringResult[0];
  EXPECT_EQ(a.CandidatesCount, 1u);
  EXPECT_EQ(a.ListOfCandidates[0].SymbolCode, 65u);
  EXPECT_EQ(a.ListOfCandidates[0].SymbolProbability, 100u);
  EXPECT_EQ(Code(f, 0, 1), 66u);
  // The returned string keeps the terminator as a character, so the expected one must be built
  // with an explicit length of 3; a plain "AB" would differ.
  EXPECT_EQ(f.GetValue(), std::string("AB\0", 3));

  // Called with 1, the text becomes a second line with its own symbols, and the joined value puts
  // "^" between the lines.
  f.AppendValue("C", 1);
  ASSERT_EQ(f.StringsCount, 2);
  ASSERT_EQ(f.StringsResult[1].SymbolsCount, 1u);
  EXPECT_EQ(Code(f, 1, 0), 67u);
  EXPECT_STREQ(f.Buf_Text, "AB^C");
  EXPECT_EQ(f.SymbolsToText(), u"AB^C");

  // Bytes above 127 widen as signed values.
  Field g;
  g.SetValue("\xC3\xA9", 0, 9);
  // The byte 0xC3 is -61 as a signed char, which becomes 0xFFC3 in 16 bits. The text is taken byte
  // by byte here, not decoded as UTF-8.
  EXPECT_EQ(Code(g, 0, 0), 0xFFC3u);
}

TEST(TextFieldRecordTest, ValueAndRectangleFromSymbols) {
  Field f;
  // Only symbols are filled in, no text, so value and rectangle below can come from nowhere else.
  f.ResizeStrings(2);
  const char* lines[] = {"AB", "CD"};
  for (int l = 0; l < 2; ++l) {
    f.StringsResult[l].ResizeSymbols(2);
    for (int s = 0; s < 2; ++s) {
      TSymbolResult& sym = f.StringsResult[l].StringResult[s];
      sym.ListOfCandidates[0].SymbolCode = static_cast<uint8_t>(lines[l][s]);
      sym.ListOfCandidates[0].SymbolProbability = 80 + 10 * l;
      // The left edges are 5 and 15, the right ones 12 and 22, the tops 2 and 22, the bottoms 18
      // and 38. The field's rectangle is the union: 5, 2, 22, 38.
      sym.SymbolRect = TRect{10 * s + 5, 20 * l + 2, 10 * s + 12, 20 * l + 18};
    }
  }
  EXPECT_EQ(f.UpdateValueFromSymbols(), 0);
  EXPECT_STREQ(f.Buf_Text, "AB^CD");
  EXPECT_EQ(f.Buf_Length, 6);
  EXPECT_EQ(f.SymbolsToText(), u"AB^CD");
  EXPECT_EQ(f.UpdateRectFromSymbols(), 0);
  EXPECT_EQ(f.FieldRect.left, 5);
  EXPECT_EQ(f.FieldRect.top, 2);
  EXPECT_EQ(f.FieldRect.right, 22);
  EXPECT_EQ(f.FieldRect.bottom, 38);
  // The mean over all four symbols: two at 80 and two at 90.
  EXPECT_FLOAT_EQ(f.SymbolStatistic(), 85.0f);
  // Unlike Buf_Length, which is 6 here, this leaves out the terminator but counts the separator.
  EXPECT_EQ(f.TextLength(), 5);

  // Dropping a line changes the symbols; the text follows with the next UpdateValueFromSymbols.
  f.ResizeStrings(1);
  EXPECT_EQ(f.UpdateValueFromSymbols(), 0);
  EXPECT_STREQ(f.Buf_Text, "AB");
  EXPECT_EQ(f.Buf_Length, 3);

  Field empty;
  // Without lines the updates report 1, and the length is -1 and not 0, so "no text" differs from
  // an empty one.
  EXPECT_EQ(empty.UpdateValueFromSymbols(), 1);
  EXPECT_EQ(empty.UpdateRectFromSymbols(), 1);
  EXPECT_EQ(empty.TextLength(), -1);
}

TEST(TextFieldRecordTest, TextLengthCountsSeparators) {
  Field f;
  f.ResizeStrings(2);
  f.StringsResult[0].ResizeSymbols(3);
  f.StringsResult[1].ResizeSymbols(4);
  // 3 symbols + 1 separator + 4 symbols.
  EXPECT_EQ(f.TextLength(), 8);
}

TEST(TextFieldRecordTest, CopyIsDeep) {
  Field source;
  source.SetValue("XYZ", 0, 2);
  source.SetFieldMask("{DD}");
  source.Reserved3 = 7;
  Field copy;
  copy.CopyFrom(&source);
  // The unary plus hands the macro a temporary value, so it does not bind a reference to the
  // member itself.
  EXPECT_NE(+copy.Buf_Text, +source.Buf_Text);
  EXPECT_NE(+copy.FieldMask, +source.FieldMask);
  EXPECT_NE(copy.StringsResult, source.StringsResult);
  EXPECT_NE(copy.StringsResult[0].StringResult, source.StringsResult[0].StringResult);
  EXPECT_STREQ(copy.Buf_Text, "XYZ");
  EXPECT_STREQ(copy.FieldMask, "{DD}");
  EXPECT_EQ(copy.Reserved3, 7u);
  EXPECT_EQ(Code(copy, 0, 2), 'Z');
  // Copying from null empties the field, including what the earlier copy had allocated.
  copy.CopyFrom(nullptr);
  EXPECT_EQ(+copy.Buf_Text, nullptr);
  EXPECT_EQ(copy.StringsCount, 0);
}

TEST(TextFieldRecordTest, ListGrowsByDoublingAndFinds) {
  List list;
  // The capacity after each of five additions: it doubles only when full, so the fourth field
  // still fits into 4.
  uint32_t capacities[] = {1, 2, 4, 4, 8};
  for (uint32_t expected : capacities) {
    ASSERT_NE(list.AddField(), nullptr);
    EXPECT_EQ(list.nCapacity, expected);
  }
  // Clearing drops the fields but keeps the array, so the following additions need no growth.
  list.ClearFields();
  EXPECT_EQ(list.nFields, 0u);
  EXPECT_EQ(list.nCapacity, 8u);

  // An empty text adds nothing, so "SMITH" below still gets index 0.
  EXPECT_EQ(list.AddTextField("", 0, 8, ""), nullptr);
  list.AddTextField("SMITH", 1033, 8, "{ALPHA}");
  list.AddTextField("JOHN", 0, 9, "");
  list.AddTextField("P<UTO", 0, 8, "");
  uint32_t surnameWithLanguage = (1033u << 16) | 8;
  // A type without language does not match a field that has one: the search for 8 passes over
  // "SMITH" with 1033 and finds "P<UTO" at index 2. The combined value finds index 0.
  EXPECT_EQ(list.FindField(8), list.GetField(2));
  EXPECT_EQ(list.FindField(surnameWithLanguage), list.GetField(0));
  EXPECT_STREQ(list.GetField(0)->FieldMask, "{ALPHA}");
  EXPECT_EQ(list.IndexOfField(9), 1);
  EXPECT_EQ(list.IndexOfField(10), -1);
  list.GetField(1)->Reserved3 = 4;
  EXPECT_EQ(list.FindFieldWithReserved3(9, 4), list.GetField(1));
  EXPECT_EQ(list.FindFieldWithReserved3(9, 5), nullptr);
  EXPECT_EQ(list.GetField(3), nullptr);
  // Falls back to the first field where GetField gives null for the same index.
  EXPECT_EQ(list.GetFieldOrFirst(3), +list.pArrayFields);

  // An index equal to the count is one past the end; it is refused with 1 and the list stays as it
  // was.
  EXPECT_EQ(list.RemoveField(static_cast<int32_t>(list.nFields)), 1);
  EXPECT_EQ(list.nFields, 3u);
  EXPECT_EQ(list.RemoveField(0), 0);
  ASSERT_EQ(list.nFields, 2u);
  EXPECT_STREQ(list.GetField(0)->Buf_Text, "JOHN");
  EXPECT_STREQ(list.GetField(1)->Buf_Text, "P<UTO");
  // The later fields moved down by one, so the vacated last slot must be emptied. If it kept its
  // pointers, two slots would own the same text.
  EXPECT_EQ(+list.pArrayFields[2].Buf_Text, nullptr);

  // Reset leaves three fields in place, but empty.
  EXPECT_EQ(list.Reset(3), 0);
  EXPECT_EQ(list.nFields, 3u);
  EXPECT_EQ(+list.GetField(2)->Buf_Text, nullptr);
}

TEST(TextFieldRecordTest, ListWithoutCapacityKeepsItsFieldsWhenGrowing) {
  // A list made elsewhere: fields allocated, capacity left 0.
  auto* info = new TDocVisualExtendedInfo{};
  // The array comes from the library's own allocator because the list takes it over and replaces
  // it when growing.
  info->pArrayFields = results::NewArray<TDocVisualExtendedField>(2);
  info->nFields = 2;
  info->pArrayFields[0].SetValue("ONE", 0, 2);
  info->pArrayFields[1].SetValue("TWO", 0, 2);
  // With capacity 0 the list looks full although it holds two fields. Growth has to carry over
  // nFields entries; relying on the capacity would lose "ONE" and "TWO".
  info->AddTextField("THREE", 0, 2, "");
  ASSERT_EQ(info->nFields, 3u);
  EXPECT_STREQ(info->GetField(0)->Buf_Text, "ONE");
  EXPECT_STREQ(info->GetField(2)->Buf_Text, "THREE");

  // Through the container table: copy and release.
  TResultContainer c{};
  c.result_type = 17;
  // Covers the list header only; the fields hang on its pointer and are copied by type, not by
  // this length.
  c.buf_length = sizeof(TDocVisualExtendedInfo);
  c.buffer = reinterpret_cast<uint8_t*>(info);
  TResultContainer* copy = makeResultContainerCopy(&c, 0, nullptr);
  auto* copied = reinterpret_cast<TDocVisualExtendedInfo*>(copy->buffer);
  ASSERT_EQ(copied->nFields, 3u);
  EXPECT_STREQ(copied->GetField(1)->Buf_Text, "TWO");
  EXPECT_NE(copied->GetField(1)->Buf_Text, info->GetField(1)->Buf_Text);
  // The copied container is itself on the heap, so its content goes first and then the container.
  // The original container is a local and needs only its buffer released.
  releaseContainerBuffer(copy);
  delete copy;
  releaseContainerBuffer(&c);
}

TEST(TextFieldRecordTest, ClassificationByLanguageAndType) {
  Field f;
  // Each language here that counts as Persian also counts as Arabic script, but not the reverse:
  // 1025 and 4096 are Arabic only.
  struct Case {
    uint16_t lcid;
    bool arabic, persian;
  } cases[] = {{1025, true, false}, {1065, true, true}, {2137, true, true}, {4096, true, false},
               {1033, false, false}, {0, false, false}};
  for (const Case& c : cases) {
    f.wLCID = c.lcid;
    EXPECT_EQ(f.IsArabicScript(), c.arabic) << c.lcid;
    EXPECT_EQ(f.IsPersianScript(), c.persian) << c.lcid;
  }
  for (uint16_t type : {8, 9, 25}) {
    f.wFieldType = type;
    EXPECT_TRUE(f.IsNameField());
  }
  f.wFieldType = 2;
  EXPECT_FALSE(f.IsNameField());
}

TEST(TextFieldRecordTest, FieldTypeNames) {
  EXPECT_EQ(FieldTypeName(8), "ft_Surname");
  // A type without a name is given as its number in text form, negative ones included.
  EXPECT_EQ(FieldTypeName(63), "63");
  EXPECT_EQ(FieldTypeName(-4), "-4");
  EXPECT_EQ(Get_FieldName_ByFieldType(25), "Surname & Given Names");
  EXPECT_EQ(Get_FieldName_ByFieldType(464), "MRZ Strings ICAO for RFID");
  EXPECT_EQ(Get_FieldName_ByFieldType(3), "Date of Expiry");
  EXPECT_EQ(Get_FieldName_ByFieldType(84), "Final Checkdigit");

  Field f;
  // The combined type is split: 9 in the lower half selects the name, 1049 in the upper half
  // becomes the language.
  MakeTextField(f, "X", (1049u << 16) | 9);
  EXPECT_STREQ(f.FieldName, "Given Names");
  EXPECT_EQ(f.wLCID, 1049);
  setFieldTypeAndName(f, 2, "Number");
  EXPECT_STREQ(f.FieldName, "Number");
  EXPECT_EQ(f.FieldType, 2u);
}

TEST(TextFieldRecordTest, CaseConversionByMode) {
  // Two lines; every symbol has its reading and one more candidate.
  auto field = [](const std::u16string& first, const std::u16string& second) {
    auto f = std::make_unique<Field>();
    f->wLCID = 1049;
    const std::u16string lines[2] = {first, second};
    f->ResizeStrings(2);
    for (int l = 0; l < 2; ++l) {
      f->StringsResult[l].ResizeSymbols(static_cast<uint32_t>(lines[l].size()));
      for (size_t s = 0; s < lines[l].size(); ++s) {
        TSymbolResult& sym = f->StringsResult[l].StringResult[s];
        sym.CandidatesCount = 2;
        sym.ListOfCandidates[0].SymbolCode = lines[l][s];
        // The small Cyrillic letter, at index 11 of the first line, gets a second candidate that
        // does not fit into 16 bits; the other symbols get a plain "x".
        sym.ListOfCandidates[1].SymbolCode = lines[l][s] == u'\u0436' ? 0x1F600 : u'x';
      }
    }
    return f;
  };
  auto text = [](const Field& f, int candidate) {
    std::u16string out;
    for (int l = 0; l < f.StringsCount; ++l) {
      // Lines are joined with a bar, since "^" already occurs as a symbol inside the first line.
      if (l) out += u'|';
      for (uint32_t s = 0; s < f.StringsResult[l].SymbolsCount; ++s)
        out += static_cast<char16_t>(f.StringsResult[l].StringResult[s].ListOfCandidates[candidate].SymbolCode);
    }
    return out;
  };
  // Mode 1 gives capitals, 2 small letters, and 3 a capital at the start of each word. A word
  // starts at the beginning of a line, after a blank and after "^", but not after a hyphen: "b-C"
  // becomes "B-c". Modes 0 and 4 change nothing.
  const std::pair<int32_t, std::u16string> cases[] = {
      {1, u"ANNA MARIA^\u0416|B-C"},
      {2, u"anna maria^\u0436|b-c"},
      {3, u"Anna Maria^\u0416|B-c"},
      {0, u"aNNA maRIA^\u0436|b-C"},
      {4, u"aNNA maRIA^\u0436|b-C"},
  };
  for (const auto& [mode, expected] : cases) {
    auto f = field(u"aNNA maRIA^\u0436", u"b-C");
    ConvertFieldCase(*f, mode);
    EXPECT_EQ(text(*f, 0), expected) << mode;
    // The other candidates follow; a code beyond 16 bits stays.
    EXPECT_EQ(f->StringsResult[0].StringResult[0].ListOfCandidates[1].SymbolCode, mode == 1 || mode == 3 ? u'X' : u'x');
    EXPECT_EQ(f->StringsResult[0].StringResult[11].ListOfCandidates[1].SymbolCode, 0x1F600u);
  }
  Field empty;
  // There is no result to compare; the call just has to return for a field without lines.
  ConvertFieldCase(empty, 1);
}

}  // namespace
