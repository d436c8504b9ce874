// A report host for the tests: a result store of containers the test owns,
// a page index, a reader and the transaction values, all set by hand.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "reports/ReportHost.h"

namespace reports::test {

class FakeReportHost : public ReportHost {
 public:
  FakeReportHost() { std::memset(id, 0, sizeof id); }

  void transactionId(uint8_t out[16]) const override { std::memcpy(out, id, 16); }
  int64_t startTime() const override { return start; }
  int64_t endTime() const override { return end; }
  int32_t resultCode() const override { return result; }
  std::string versionText() const override { return version; }
  uint32_t databaseVersion() const override { return database; }
  const TResultContainerPointersList& store() const override {
    list_.Count = static_cast<uint32_t>(containers.size());
    list_.List = containers.empty() ? nullptr : const_cast<TResultContainer**>(containers.data());
    return list_;
  }
  int32_t currentPage() const override { return page; }
  void setCurrentPage(int32_t p) override {
    page = p;
    if (throwOnPage >= 0 && p == throwOnPage) throw std::runtime_error("page change refused");
  }
  std::recursive_mutex& resultListMutex() override { return mutex; }
  bool reader(ReaderIdentity& out) const override {
    if (!connected) return false;
    out = identity;
    return true;
  }
  SealTimes sealTimes() const override { return seal; }
  std::string currentDocumentType() const override { return documentType; }
  bool customDocTypeMode() const override { return customMode; }
  common::images::ImageFormatList imageFormats() const override { return formats; }
  Json::Value reportOptions() const override {
    Json::Value v;
    if (!options.empty()) {
      Json::CharReaderBuilder builder;
      std::string errors;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      reader->parse(options.data(), options.data() + options.size(), &v, &errors);
    }
    return v;
  }

  // Selects the first format entry with the extension.
  void selectExtension(const std::string& extension) {
    for (size_t i = 0; i < formats.extensions.size(); ++i)
      if (formats.extensions[i] == extension) formats.selected = i;
  }

  uint8_t id[16];
  int64_t start = 0;
  int64_t end = 0;
  int32_t result = 0;
  std::string version = "8.4";
  uint32_t database = 0;
  std::vector<TResultContainer*> containers;
  int32_t page = 0;
  int32_t throwOnPage = -1;
  std::recursive_mutex mutex;
  bool connected = true;
  ReaderIdentity identity{0x00ABCDEF, false, "", "Tavrin Virtual"};
  SealTimes seal;
  std::string documentType;
  bool customMode = false;
  common::images::ImageFormatList formats;
  std::string options;

 private:
  mutable TResultContainerPointersList list_{0, nullptr, 1};
};

}  // namespace reports::test
