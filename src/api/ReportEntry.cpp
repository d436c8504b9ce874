#include "api/ReportEntry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <json/reader.h>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultQueries.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "reports/CheckTransactionReportV2.h"
#include "reports/CheckTransactionReportV4.h"
#include "results/reports/ReportSettings.h"

namespace lumtar40 {

namespace {

// What the report writers read of the main object.
class ObjectReportHost : public reports::ReportHost {
 public:
  explicit ObjectReportHost(Lumtar40& object) : object_(object) {}

  void transactionId(uint8_t out[16]) const override { std::memcpy(out, object_.DocumentId(), 16); }
  int64_t startTime() const override { return object_.DocumentStartTime(); }
  int64_t endTime() const override { return object_.DocumentEndTime(); }
  int32_t resultCode() const override { return object_.LastCommandResult(); }
  std::string versionText() const override { return object_.VersionText(); }
  uint32_t databaseVersion() const override { return object_.GetDatabaseVersion(); }
  const TResultContainerPointersList& store() const override { return object_.Results(); }
  int32_t currentPage() const override { return object_.CurrentPage(); }
  void setCurrentPage(int32_t page) override { object_.SetCurrentPage(page); }
  std::recursive_mutex& resultListMutex() override { return object_.ResultsMutex(); }
  bool reader(reports::ReaderIdentity& out) const override {
    const TReaderDevice* reader = object_.CurrentReader();
    if (reader == nullptr) return false;
    out.serialNumber = reader->serialNumber;
    out.hasCameraLabel = !reader->cameraLabel.empty();
    out.cameraLabel = reader->cameraLabel;
    out.modelName = reader->GetDeviceModelName();
    return true;
  }
  reports::SealTimes sealTimes() const override {
    return reports::SealTimes{object_.sealTimes[0], object_.sealTimes[1], object_.sealTimes[2]};
  }
  std::string currentDocumentType() const override { return CurrentDocumentType(); }
  bool customDocTypeMode() const override { return Options().customDocTypeMode.load(); }
  common::images::ImageFormatList imageFormats() const override { return ImageFormats().Active(); }
  Json::Value reportOptions() const override {
    const std::string text = reports::ReportSettings();
    Json::Value value;
    if (text.empty()) return value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
    return value;
  }

 private:
  Lumtar40& object_;
};

void appendPointers(std::vector<TResultContainer*>& out, const TResultContainerPointersList& list) {
  for (uint32_t i = 0; list.List != nullptr && i < list.Count; ++i)
    if (list.List[i] != nullptr) out.push_back(list.List[i]);
}

// The lexical analysis of the stored results, as the analysis command runs
// it but without moving its result to the host, when none is stored yet.
// Its code is not the report's answer: a report made or kept is handed out
// with 0, so that a repeated request and the availability query agree.
void RunLexicalWhenMissing(Lumtar40& object) {
  if (object.CountResultsOfType(rtype::OCRLexicalAnalyze) != 0) return;
  object.ProcessLexicalAnalyze(nullptr, false);
}

// Asks the result query for every stored file image so that the page
// images exist as encoded files.
void PrepareFileImages(Lumtar40& object) {
  const uint32_t fileImages = CountRawImageResults(object, rtype::FileImage);
  for (uint32_t i = 0; i < fileImages; ++i)
    check_result_raw_image(object, rtype::FileImage, static_cast<int32_t>(i), 0, std::string());
}

// Stores a report text as a container of the type on the current page.
void StoreReport(Lumtar40& object, uint32_t type, char* report) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(report));
  // The buffer carries the text's length too (not 0): the store keeps a
  // copy, and the copy takes as many bytes of the buffer as it is told.
  TResultContainer container{};
  container.result_type = type;
  container.buffer = reinterpret_cast<uint8_t*>(report);
  container.buf_length = length;
  container.XML_buffer = reinterpret_cast<uint8_t*>(report);
  container.XML_length = length;
  container.list_idx = 0;
  container.page_idx = static_cast<uint32_t>(-1);
  object.AddResult(&container, false);
}

}  // namespace

int32_t DocumentCheckReportV4(Lumtar40& object, const TResultContainerList* hostContainers, const char** text) {
  common::log::function_scope scope("Lumtar40::DocumentCheckReportV4");
  if (text != nullptr) *text = nullptr;
  // The query mutex first, as the lexical analysis takes it.
  std::lock_guard<std::recursive_mutex> query(object.QueryMutex());
  std::lock_guard<std::recursive_mutex> results(object.ResultsMutex());
  // Asked before the lexical analysis and the stored report: without a
  // reader the writer refuses, and no report can be stored either, since
  // disconnecting the reader clears the results.
  if (object.CurrentReader() == nullptr) {
    scope.log(common::log::level::Warning, "no reader is connected: the report is not available");
    return err::NotAvailable;
  }
  try {
    RunLexicalWhenMissing(object);
    const TResultContainer* stored = object.FindResultByTypeAndPage(rtype::BSI_XML_v2, object.CurrentPage());
    if (stored != nullptr && stored->buffer != nullptr) {
      if (text != nullptr) *text = reinterpret_cast<const char*>(stored->buffer);
      return err::NoError;
    }
    PrepareFileImages(object);

    std::vector<TResultContainer*> pointers;
    appendPointers(pointers, object.Results());
    appendPointers(pointers, object.ImageResults());
    for (uint32_t i = 0; hostContainers != nullptr && hostContainers->List != nullptr && i < hostContainers->Count;
         ++i)
      pointers.push_back(&hostContainers->List[i]);
    TResultContainerPointersList list{static_cast<uint32_t>(pointers.size()), pointers.data(), 1};

    ObjectReportHost host(object);
    char* report = nullptr;
    const bool written = reports::writeCheckTransactionReportV4(host, &list, &report, object.DocumentFlags(),
                                                               Options().reportMinorVersion.load());
    if (!written || report == nullptr) {
      delete[] report;
      scope.log(common::log::level::Warning, "the report could not be written");
      return err::NotAvailable;
    }
    StoreReport(object, rtype::BSI_XML_v2, report);
    delete[] report;
    stored = object.FindResultByTypeAndPage(rtype::BSI_XML_v2, object.CurrentPage());
    if (stored == nullptr || stored->buffer == nullptr) return err::NotAvailable;
    if (text != nullptr) *text = reinterpret_cast<const char*>(stored->buffer);
    return err::NoError;
  } catch (const std::exception& e) {
    scope.log(common::log::level::Error, "the report failed: {}", e.what());
  } catch (...) {
    scope.log(common::log::level::Error, "the report failed");
  }
  return err::NotAvailable;
}

int32_t DocumentCheckReportV2(Lumtar40& object, const char** text) {
  common::log::function_scope scope("Lumtar40::DocumentCheckReportV2");
  if (text != nullptr) *text = nullptr;
  // The query mutex first, as the lexical analysis takes it.
  std::lock_guard<std::recursive_mutex> query(object.QueryMutex());
  std::lock_guard<std::recursive_mutex> results(object.ResultsMutex());
  // As for the version-4 report: no reader, no report made or kept.
  if (object.CurrentReader() == nullptr) {
    scope.log(common::log::level::Warning, "no reader is connected: the report is not available");
    return err::NotAvailable;
  }
  // The report's text stays with the library: only its fate is logged.
  auto storedText = [&object]() -> const char* {
    const TResultContainer* stored = object.FindResultByTypeAndPage(rtype::BSI_XML, object.CurrentPage());
    if (stored == nullptr) return nullptr;
    if (stored->XML_buffer != nullptr) return reinterpret_cast<const char*>(stored->XML_buffer);
    return reinterpret_cast<const char*>(stored->buffer);
  };
  try {
    RunLexicalWhenMissing(object);
    if (const char* stored = storedText()) {
      if (text != nullptr) *text = stored;
      return err::NoError;
    }
    PrepareFileImages(object);

    // Copies of both stores' records; the writer reads them while the
    // results mutex is held, and the list is gone on every way out.
    std::vector<TResultContainer> records;
    for (const TResultContainerPointersList* store : {&object.Results(), &object.ImageResults()})
      for (uint32_t i = 0; store->List != nullptr && i < store->Count; ++i)
        if (store->List[i] != nullptr) records.push_back(*store->List[i]);
    const TResultContainerList list{static_cast<uint32_t>(records.size()), records.empty() ? nullptr : records.data()};

    ObjectReportHost host(object);
    char* report = nullptr;
    const bool written = reports::writeCheckTransactionReportV2(host, &list, &report, object.DocumentFlags());
    std::unique_ptr<char[]> owned(report);
    if (!written || report == nullptr) {
      scope.log(common::log::level::Warning, "the report could not be written");
      return err::NotAvailable;
    }
    StoreReport(object, rtype::BSI_XML, report);
    owned.reset();
    const char* stored = storedText();
    if (stored == nullptr) return err::NotAvailable;
    if (text != nullptr) *text = stored;
    return err::NoError;
  } catch (const std::exception& e) {
    scope.log(common::log::level::Error, "the report failed: {}", e.what());
  } catch (...) {
    scope.log(common::log::level::Error, "the report failed");
  }
  return err::NotAvailable;
}

namespace commands {

int32_t DocumentCheckXml(CommandCall& c) {
  // Without an address for the text the host asked for nothing: no report
  // is made or stored.
  if (c.o == 0) return err::NoError;
  const char* text = nullptr;
  const int32_t result =
      DocumentCheckReportV4(*c.object, reinterpret_cast<const TResultContainerList*>(c.p), &text);
  *reinterpret_cast<const char**>(c.o) = text;
  return result;
}

}  // namespace commands

}  // namespace lumtar40
