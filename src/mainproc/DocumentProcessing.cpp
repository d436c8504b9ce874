// The document processing operations of the main object. The processing
// scenario, image acquisition and host-image processing need the functional
// libraries and the reader families, which this library does not carry
// yet: each operation answers ZOMA_Error_NotAvailable and does nothing, so
// that no caller takes unprocessed input for a result.
#include "api/ApiCodes.h"
#include "api/Lumtar40.h"
#include "common/log/logger.h"

namespace {

int32_t NotAvailable(const char* operation) {
  common::log::get_logger()->log(operation, common::log::level::Warning,
                                 "document processing is not available in this build");
  return lumtar40::err::NotAvailable;
}

}  // namespace

void Lumtar40::ReplaceResultContainers() { NotAvailable("Lumtar40::ReplaceResultContainers"); }

void Lumtar40::RebuildStatusResult() { NotAvailable("Lumtar40::RebuildStatusResult"); }

void Lumtar40::CropToDocumentPosition(TResultContainerPointersList& /*list*/) {
  NotAvailable("Lumtar40::CropToDocumentPosition");
}

