#include "mainproc/FunctionalLibraries.h"

#include <memory>

#include <json/json.h>

#include "common/log/logger.h"
#include "common/text/UtfConvert.h"

namespace {


void NotAvailable(const char* where) {
  common::log::get_logger()->log(where, common::log::level::Warning, "function not available");
}

}  // namespace

namespace lumtar {

FunctionalLibraries::FunctionalLibraries() {
  auto inProcess = [](TSDKProcessingClass& wrapper, std::vector<uint32_t> init, std::vector<uint32_t> free) {
    wrapper.SetStaticallyLinked(true);
    wrapper.SetInitCommands(std::move(init));
    wrapper.SetFreeCommands(std::move(free));
  };
  inProcess(bounds, {514}, {});
  inProcess(mrzDetector, {2400}, {});
  inProcess(distortion, {12400}, {});
  inProcess(color, {1900}, {});
  inProcess(visualOcr, {}, {2702});
  inProcess(faceVerificator, {12800}, {});
  inProcess(cino, {15700}, {});
  inProcess(cropper, {13400}, {});
  // The MRZ reader, the face locator and the watch list are library files.
}

FunctionalLibraries& Wrappers() {
  static FunctionalLibraries wrappers;
  return wrappers;
}

}  // namespace lumtar

