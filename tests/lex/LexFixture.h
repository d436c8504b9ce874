// A lexical module over a scratch data folder, and small text-field
// containers for its runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ScratchFolder.h"
#include "common/dates/DateUtils.h"
#include "common/files/FilePathCallback.h"
#include "face/CountriesUtils.h"
#include "lex/CLex.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace lextest {

// What a run over merged fields answers: done, with the verified-field list.
inline constexpr int32_t kRunAnswer = lexresult::kDone;

inline std::filesystem::path& DataFolder() {
  static std::filesystem::path folder;
  return folder;
}

inline void FromFolder(const char* name, char* answer) {
  const std::string path = (DataFolder() / name).string();
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The configuration most tests use: every source supported.
inline const char* kConfiguration =
    R"({"SupportedContainerType": [3, 17, 18, 26, 102], "AllSupportedContainerTypes": [3, 17, 18, 26, 102],
        "FieldClass": {"1": "3|4|5"}, "VirtualFieldsInfo": {"25": "8|9"}})";

// One text field of a container under construction.
struct FieldEntry {
  uint32_t word;
  std::string text;
  std::string mask;
  int32_t dataGroup = 0;
  uint32_t reserved2 = 0;
};

// An owned text-field list in a container record.
class TextFields {
 public:
  TextFields(uint32_t resultType, uint32_t page, const std::vector<FieldEntry>& fields) {
    info_.Reset(static_cast<uint32_t>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      TDocVisualExtendedField& f = info_.pArrayFields[i];
      f.SetValue(fields[i].text, static_cast<uint16_t>(fields[i].word >> 16), fields[i].word & 0xFFFF);
      f.FieldType = fields[i].word;
      if (!fields[i].mask.empty()) f.SetFieldMask(fields[i].mask.c_str());
      if (resultType == 102) f.Origin.OriginDG = fields[i].dataGroup;
      f.Reserved2 = fields[i].reserved2;
      f.InComparison = 1;
    }
    container_ = TResultContainer{resultType, 0, 12, reinterpret_cast<uint8_t*>(&info_), 0, nullptr, 0, page};
  }
  ~TextFields() { info_.Clear(); }
  TextFields(const TextFields&) = delete;
  TextFields& operator=(const TextFields&) = delete;

  const TResultContainer& container() const { return container_; }
  TDocVisualExtendedField& field(size_t i) { return info_.pArrayFields[i]; }

 private:
  TDocVisualExtendedInfo info_{};
  TResultContainer container_{};
};

// A list of container records (copied by value; buffers stay their owners').
class Containers {
 public:
  Containers& add(const TResultContainer& c) {
    records_.push_back(c);
    list_ = {static_cast<uint32_t>(records_.size()), records_.data()};
    return *this;
  }
  const TResultContainerList* list() { return &list_; }

 private:
  std::vector<TResultContainer> records_;
  TResultContainerList list_{0, nullptr};
};

class LexFixture : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    DataFolder() = root_;
    SetFilePathFunction(&FromFolder);
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 110;  // 2010-01-01
      t.tm_mon = 0;
      t.tm_mday = 1;
      return t;
    });
  }
  void TearDown() override {
    dateutils::setTodayClock(nullptr);
    SetFilePathFunction(nullptr);
    // The country tables a test's data folder gave are kept process-wide
    // once read: they go with the folder, so that no later test reads them.
    countriesUtils_lib::releaseCountriesUtils();
    ScratchFolder::TearDown();
  }
  void WriteData(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  // Stores the configuration text and initialises the module.
  int Initialise(CLex& lex, const std::string& configuration = kConfiguration) {
    lex.process(653, nullptr, configuration.c_str(), nullptr, nullptr);
    return lex.process(205, nullptr, nullptr, nullptr, nullptr);
  }
};

}  // namespace lextest
