#include "api/DocCheckReport.h"

#include <cstring>
#include <exception>
#include <mutex>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultQueries.h"
#include "common/log/function_scope.h"
#include "results/record_memory.h"

namespace lumtar40 {

namespace {

constexpr uint32_t kLexicalType = 15;
constexpr uint32_t kReportV2Schema = 73;
constexpr uint32_t kReportCurrentSchema = 92;
constexpr uint32_t kFileImageType = 2;

std::mutex& WritersMutex() {
  static std::mutex m;
  return m;
}
DocCheckReportWriters& Writers() {
  static DocCheckReportWriters w;
  return w;
}

// The stored report of the current page, its text in both of its buffers.
const char* StoredReportText(Lumtar40& object, uint32_t resultType) {
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  TResultContainer* report = object.FindResultByTypeAndPage(resultType, object.CurrentPage());
  if (!report || !report->buffer) return nullptr;
  if (report->XML_buffer && report->XML_buffer != report->buffer) {
    results::DeleteBytes(report->buffer);
    report->buffer = report->XML_buffer;
  }
  return reinterpret_cast<const char*>(report->buffer);
}

}  // namespace

void SetDocCheckReportWriters(const DocCheckReportWriters& writers) {
  std::lock_guard<std::mutex> lock(WritersMutex());
  Writers() = writers;
}

int32_t MakeDocCheckReport(Lumtar40& object, uint32_t resultType, const TResultContainerList* hostContainers,
                           const char** text) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::MakeDocCheckReport");
  if (!text) return err::NoError;
  *text = nullptr;
  int32_t answer = err::NoError;
  if (!object.HasResultType(kLexicalType)) answer = object.ProcessLexicalAnalyze(nullptr, false);
  if (const char* stored = StoredReportText(object, resultType)) {
    *text = stored;
    return answer;
  }
  DocCheckReportWriters writers;
  {
    std::lock_guard<std::mutex> lock(WritersMutex());
    writers = Writers();
  }
  const bool v2Schema = resultType == kReportV2Schema;
  if ((v2Schema && !writers.writeV4) || (!v2Schema && !writers.writeV2)) {
    fs_.log(common::log::level::Error, "No document-check report writer is available");
    return err::NotAvailable;
  }
  // Every page image as an encoded file first.
  const uint32_t files = CountRawImageResults(object, kFileImageType);
  for (uint32_t i = 0; i < files; ++i) check_result(object, kFileImageType, static_cast<int32_t>(i), 0, 0);

  char* written = nullptr;
  bool ok = false;
  {
    std::lock_guard<std::recursive_mutex> results(object.ResultsMutex());
    std::lock_guard<std::recursive_mutex> images(object.ImageResultsMutex());
    TResultContainerPointersList input{0, nullptr, 1};  // borrowed entries
    for (TResultContainerPointersList* source : {&object.Results(), &object.ImageResults()})
      for (uint32_t i = 0; source->List && i < source->Count; ++i) input.Add(source->List[i]);
    if (v2Schema && hostContainers && hostContainers->List)
      for (uint32_t i = 0; i < hostContainers->Count; ++i) input.Add(&hostContainers->List[i]);
    try {
      if (v2Schema) {
        ok = writers.writeV4(&input, &written, object.DocumentFlags(), Options().reportMinorVersion.load());
      } else {
        TResultContainerList* flat = MakeResultContainerList(input);
        ok = writers.writeV2(flat, &written, object.DocumentFlags());
        FreeFlatResultContainerList(flat);
      }
    } catch (const std::exception& e) {
      fs_.log(common::log::level::Error, "Document-check report failed: {}", e.what());
      ok = false;
    } catch (...) {
      fs_.log(common::log::level::Error, "Document-check report failed");
      ok = false;
    }
    input.Clear();
  }
  auto release = [&writers](char* t) {
    if (!t) return;
    if (writers.freeText)
      writers.freeText(t);
    else
      results::DeleteBytes(t);
  };
  if (!ok || !written) {
    release(written);
    return err::NotAvailable;
  }
  TResultContainer report{};
  report.result_type = resultType;
  report.buffer = reinterpret_cast<uint8_t*>(written);
  report.XML_buffer = reinterpret_cast<uint8_t*>(written);
  report.XML_length = static_cast<uint32_t>(std::strlen(written));
  report.list_idx = 0;
  object.AddResult(&report, true);
  release(written);
  *text = StoredReportText(object, resultType);
  return err::NoError;
}

namespace commands {

int32_t DocCheckReport(CommandCall& c) {
  if (c.o == 0) return err::NoError;
  auto** out = reinterpret_cast<const char**>(c.o);
  return MakeDocCheckReport(*c.object, kReportV2Schema, reinterpret_cast<const TResultContainerList*>(c.p), out);
}

}  // namespace commands

}  // namespace lumtar40
