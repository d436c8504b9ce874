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

bool TMrzDetector::ReadMrzWithDetector(const TResultContainerList* /*input*/, TResultContainerList** /*output*/,
                                       const std::string& /*params*/) {
  NotAvailable("TMrzDetector::ReadMrzWithDetector");
  return false;
}

int32_t TDocBoundLocator::ExecuteCommand(int32_t /*settings*/, intptr_t /*output*/) {
  return active_ ? 0 : -1;
}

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

bool TDistortionCompensator::LoadCalibration() {
  NotAvailable("TDistortionCompensator::LoadCalibration");
  hasCalibration_ = false;
  return false;
}

bool TDistortionCompensator::Init() {
  if (!TSDKProcessingClass::Init()) return false;
  LoadCalibration();
  return true;
}

bool TDistortionCompensator::Calibrate(const void* /*shots*/) {
  NotAvailable("TDistortionCompensator::Calibrate");
  return false;
}

bool TDistortionCompensator::TransformPoint(int32_t /*width*/, int32_t /*height*/, int32_t& /*x*/, int32_t& /*y*/) {
  NotAvailable("TDistortionCompensator::TransformPoint");
  return false;
}

void TColorCompensator::InitLightVersion() {
  if (active_) return;
  ready_ = false;
  if (!Init()) {
    Free(true);
    return;
  }
  ready_ = true;
}

bool TColorCompensator::Demosaic(const TResultContainerList* /*raw*/, TResultContainerList* /*processed*/) {
  NotAvailable("TColorCompensator::Demosaic");
  return false;
}

bool TVisualOCR::Init() {
  NotAvailable("TVisualOCR::Init");
  return false;
}

bool TBlackistCheck::Init() {
  NotAvailable("TBlackistCheck::Init");
  return false;
}

TResultContainer* TMRZReader::ReCheckMRZ(const TResultContainer* /*container*/) { return nullptr; }

void TMRZReader::ForgetState() {
  setParamsDravlik = nullptr;
  setNotifyFunction = nullptr;
  lastResult = nullptr;
  state = 0;
  pageFlag = false;
}

uint32_t TVisualOCR::GetDatabaseVersion() const {
  if (databaseInfo_.empty()) return 0;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(databaseInfo_.data(), databaseInfo_.data() + databaseInfo_.size(), &root, &errors) ||
      root.isNull() || !root.isObject())
    return 0;
  const Json::Value& version = root["version"];
  uint64_t a = 0;
  if (version.isUInt64()) {
    a = version.asUInt64();
  } else if (version.isString()) {
    const std::string text = version.asString();
    if (text.empty()) return 0;
    for (char c : text) {
      if (c < '0' || c > '9') return 0;
      a = a * 10 + static_cast<uint64_t>(c - '0');
      if (a > 0xFFFFFFFFFFFFull / 10) return 0;
    }
  } else {
    return 0;
  }
  if (a == 0) return 0;
  // The last eight decimal digits, in pairs; the top pair is raised by 5.
  const uint32_t top = static_cast<uint32_t>((a % 100000000) / 1000000) + 5;
  const uint32_t second = static_cast<uint32_t>((a % 1000000) / 10000);
  const uint32_t third = static_cast<uint32_t>((a % 10000) / 100);
  const uint32_t last = static_cast<uint32_t>(a % 100);
  return (top << 24) | (second << 16) | (third << 8) | last;
}

void TVisualOCR::SetLexDateFormat(const char* /*format*/) {
  common::log::get_logger()->log("TVisualOCR", common::log::level::Warning, "function not available");
}

const char* TVisualOCR::GetLexDateFormat() {
  common::log::get_logger()->log("TVisualOCR", common::log::level::Warning, "function not available");
  return nullptr;
}

bool TVisualOCR::ProcessOCRAnalyze(const TResultContainerList* /*input*/, int32_t /*flags*/,
                                   const std::string& /*params*/) {
  return false;
}

bool TVisualOCR::ProcessOCRAnalyzeFrame(const TResultContainerList* /*input*/, TResultContainerList** /*output*/,
                                        const std::string& /*params*/) {
  NotAvailable("TVisualOCR::ProcessOCRAnalyzeFrame");
  return false;
}

bool TVisualOCR::ProcessBarcodesFrame(const TResultContainerList* /*input*/, TResultContainerList** /*output*/) {
  NotAvailable("TVisualOCR::ProcessBarcodesFrame");
  return false;
}

bool TVisualOCR::ProcessExpertAnalyze(const TResultContainerList* /*input*/) { return false; }

void TVisualOCR::ProcessAuthenticityComplex(const TResultContainerPointersList* /*all*/) {
  hasComplexResult_ = false;
}
