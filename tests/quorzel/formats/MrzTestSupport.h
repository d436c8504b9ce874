// Helpers of the MRZ format tests: MRZ records built from text lines, the
// shipped format table, a fixed "today" and the steps of a parse.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/result_fields.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_lookups.h"
#include "quorzel/record_memory.h"

namespace qztest {

using namespace quorzel;

// ICAO Doc 9303 specimens.
inline const std::string kTd3Line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
inline const std::string kTd3Line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
inline const std::string kTd1Line1 = "I<UTOD231458907<<<<<<<<<<<<<<<";
inline const std::string kTd1Line2 = "7408122F1204159UTO<<<<<<<<<<<6";
inline const std::string kTd1Line3 = "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
inline const std::string kTd2Line1 = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<";
inline const std::string kTd2Line2 = "D231458907UTO7408122F1204159<<<<<<<6";

inline std::string ShippedIni() { return QZ_FORMATS_INI; }

// A symbol of height `height` at column `column` of line `line`.
inline TSymbolResult MakeSymbol(char c, int line, int column, int probability = 95, int height = 20) {
  TSymbolResult s{};
  s.SymbolRect = TRect{10 + column * 12, 100 + line * 40, 20 + column * 12, 100 + line * 40 + height};
  s.CandidatesCount = 1;
  s.ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(c);
  s.ListOfCandidates[0].SymbolProbability = static_cast<uint32_t>(probability);
  return s;
}

// Fills the record with one line per text (it must be cleared first).
inline void FillMrzRecord(TDocVisualExtendedField& record, const std::vector<std::string>& lines) {
  record.wFieldType = 51;
  record.StringsCount = static_cast<int32_t>(lines.size());
  record.StringsResult = static_cast<TStringResultSDK*>(AllocRecordMemory(lines.size() * sizeof(TStringResultSDK)));
  for (size_t l = 0; l < lines.size(); ++l) {
    TStringResultSDK& line = record.StringsResult[l];
    line.SymbolsCount = static_cast<uint32_t>(lines[l].size());
    line.StringResult = static_cast<TSymbolResult*>(AllocRecordMemory((lines[l].size() + 1) * sizeof(TSymbolResult)));
    for (size_t k = 0; k < lines[l].size(); ++k)
      line.StringResult[k] = MakeSymbol(lines[l][k], static_cast<int>(l), static_cast<int>(k));
  }
}

// An owned MRZ record.
struct MrzRecord {
  TDocVisualExtendedField field{};
  explicit MrzRecord(const std::vector<std::string>& lines) { FillMrzRecord(field, lines); }
  ~MrzRecord() { ClearVisualField(&field); }
  MrzRecord(const MrzRecord&) = delete;
  MrzRecord& operator=(const MrzRecord&) = delete;
  TSymbolResult& At(int line, int column) { return field.StringsResult[line].StringResult[column]; }
};

// A record list that frees itself.
struct RecordList {
  TDocVisualExtendedInfo info{};
  ~RecordList() {
    info.nFields = std::max(info.nFields, info.nCapacity);
    ClearVisualExtendedInfo(&info);
  }
  TDocVisualExtendedField* Find(int type) const {
    for (uint32_t i = 0; i < info.nFields; ++i)
      if (info.pArrayFields[i].wFieldType == type) return &info.pArrayFields[i];
    return nullptr;
  }
  std::string Text(int type) const {
    const TDocVisualExtendedField* f = Find(type);
    return f && f->Buf_Text ? std::string(f->Buf_Text) : std::string("<none>");
  }
};

// Loads the descriptions from a text written to a temporary file.
class IniFixture {
 public:
  explicit IniFixture(const std::string& text) {
    path_ = (std::filesystem::temp_directory_path() /
             ("qz_formats_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".ini"))
                .string();
    std::ofstream(path_) << text;
  }
  ~IniFixture() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

inline TMRZ_Options* FormatNamed(const std::string& name) {
  for (auto& nf : ListMRZDescriptions)
    if (nf.name == name) return nf.format.get();
  return nullptr;
}

// A fixed "today" for the life of the object.
struct FixedToday {
  explicit FixedToday(int y, int m, int d) {
    CivilDate date{y, m, d};
    SetFixedToday(&date);
  }
  ~FixedToday() { SetFixedToday(nullptr); }
};

// Parse, test and finish a read of the lines with a format, as the reader
// does: records, fields, print-quality test, texts and validity codes.
inline void ParseAndTest(TMRZ_Options& format, const std::vector<std::string>& lines, RecordList& list,
                         TDocMRZTestQuality& quality) {
  ASSERT_EQ(SetMemForResultByFormat(&list.info, &format), 0);
  FillMrzRecord(list.info.pArrayFields[0], lines);
  list.info.nFields = 1;
  ASSERT_EQ(Field0_ParserByFormat(&list.info, &format), 0);
  InitDocMRZTestQuality(quality);
  FillTestQualityStrings(&list.info, quality);
  ASSERT_EQ(format.TestMRZRecords60(ListNamesOfCountries, ListCodesOfDocuments, "", &list.info, &quality), 0);
  SetBuffTexts(&list.info);
  MarkConfirmedGeneratedFields(&format, &list.info, &quality);
  SetValidityFromTestQuality(&quality, &list.info);
}

}  // namespace qztest
