// What the report writers read of the main library object: the transaction
// (identifier, times, result code, flags), the result store and the current
// page index, the result-list mutex, the connected reader, the seal times,
// the host's document-type options, the output image format and the report
// options. The main library supplies one; tests supply their own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>

#include "common/images/image_formats.h"
#include "results/result_container.h"

namespace reports {

// The connected reader as the reports print it.
struct ReaderIdentity {
  uint32_t serialNumber = 0;
  bool hasCameraLabel = false;
  std::string cameraLabel;
  // The model name chosen by the device type (UTF-8).
  std::string modelName;
};

// Seal processing times, 100-ns ticks since 1970 (0 until set): start of
// the seal processing, end of the seal detection, end of the seal check.
struct SealTimes {
  int64_t start = 0;
  int64_t detected = 0;
  int64_t checked = 0;
};

class ReportHost {
 public:
  virtual ~ReportHost() = default;

  // The transaction's 16-byte identifier, times (100-ns ticks since 1970)
  // and result code.
  virtual void transactionId(uint8_t out[16]) const = 0;
  virtual int64_t startTime() const = 0;
  virtual int64_t endTime() const = 0;
  virtual int32_t resultCode() const = 0;
  // The library's version text (UTF-8, may be empty).
  virtual std::string versionText() const = 0;
  // The document database version, 0 when none is loaded.
  virtual uint32_t databaseVersion() const = 0;

  // The result store and the current page index the page lookups use.
  virtual const TResultContainerPointersList& store() const = 0;
  virtual int32_t currentPage() const = 0;
  virtual void setCurrentPage(int32_t page) = 0;
  // Held while one image is encoded.
  virtual std::recursive_mutex& resultListMutex() = 0;

  // False when no reader is connected.
  virtual bool reader(ReaderIdentity& out) const = 0;
  virtual SealTimes sealTimes() const = 0;
  // The host's current document type and custom document-type mode.
  virtual std::string currentDocumentType() const = 0;
  virtual bool customDocTypeMode() const = 0;
  // The output image format list, its selected entry the current format.
  virtual common::images::ImageFormatList imageFormats() const = 0;
  // The "bsiTr03135" object of the process parameters (null when unset).
  virtual Json::Value reportOptions() const = 0;
};

// The host the vocabularies and image elements read on this thread (null:
// none; document identifiers read 0 and the image format is the default
// list's). The report writers set it for the duration of a call.
ReportHost* currentReportHost();
// The "evaluationChecks" object of that host's report options, read once
// when the host was set (null when absent).
const Json::Value& currentEvaluationChecks();

class ScopedReportHost {
 public:
  explicit ScopedReportHost(ReportHost* host);
  ~ScopedReportHost();
  ScopedReportHost(const ScopedReportHost&) = delete;
  ScopedReportHost& operator=(const ScopedReportHost&) = delete;

 private:
  ReportHost* previous_;
  Json::Value previousChecks_;
};

// Queries of a host's store, as the main object answers them.
// First container of the type on the current page, or null.
TResultContainer* storeFindByType(const ReportHost& host, uint32_t resultType);
// Its buffer, or null.
void* storeFindBuffer(const ReportHost& host, uint32_t resultType);
// A container of the type on the current page with a buffer exists.
bool storeHasType(const ReportHost& host, uint32_t resultType);
// The n-th container of the type over all pages (from 0), or null.
TResultContainer* storeFindByTypeAndIndex(const ReportHost& host, uint32_t resultType, uint32_t n);
// The number of containers of the type over all pages.
uint32_t storeCountType(const ReportHost& host, uint32_t resultType);
// True when some stored container has the page index.
bool storeHasPage(const ReportHost& host, int32_t page);

}  // namespace reports
