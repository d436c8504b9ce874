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

int32_t Lumtar40::Process(uint32_t /*lightMask*/) { return NotAvailable("Lumtar40::Process"); }

int32_t Lumtar40::MakeSingleShot(void* /*reserved*/, uint32_t /*lightMask*/, intptr_t /*value*/) {
  return NotAvailable("Lumtar40::MakeSingleShot");
}

int32_t Lumtar40::ProcessExternalImages(const TResultContainerList* /*images*/, intptr_t /*count*/) {
  return NotAvailable("Lumtar40::ProcessExternalImages");
}

void Lumtar40::TransferImagesMultipage(int32_t /*reserved*/, int32_t /*firstPage*/, int32_t /*lastPage*/) {
  NotAvailable("Lumtar40::TransferImagesMultipage");
}

void Lumtar40::ReplaceResultContainers() { NotAvailable("Lumtar40::ReplaceResultContainers"); }

void Lumtar40::RebuildStatusResult() { NotAvailable("Lumtar40::RebuildStatusResult"); }

void Lumtar40::CropToDocumentPosition(TResultContainerPointersList& /*list*/) {
  NotAvailable("Lumtar40::CropToDocumentPosition");
}
