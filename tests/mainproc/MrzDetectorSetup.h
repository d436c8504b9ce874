// The MRZ detector module as the page tests use it: registered with the
// orchestrator unless it already is, the corrector with its formats and a
// fixed clock, the classifier in the application-data folder where the
// library looks for data files, and the main object's detector wrapper
// started.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/config/TavrinConfig.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/MRZDetectorExt.h"

namespace mainproc_test {

class MrzDetectorSetup {
 public:
  ::testing::AssertionResult Start() {
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    if (!orchestrator.IsRegistered(typeid(MRZDetectorExt).hash_code())) {
      orchestrator.RegisterModule<MRZDetectorExt>();
      registered_ = true;
    }
    mrz_error_corrector::setMrzClock([] {
      std::tm t{};
      t.tm_year = 110;
      t.tm_mday = 1;
      return t;
    });
    auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
    mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json");
    const std::string appData = common::TavrinConfig::GetAppDataPath();
    if (appData.empty()) return ::testing::AssertionFailure() << "no application-data folder";
    std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/MRZDetector.dat", appData + "/MRZDetector.dat",
                               std::filesystem::copy_options::overwrite_existing);
    lumtar::Wrappers().mrzDetector.SetName("MRZDetector");
    if (!lumtar::Wrappers().mrzDetector.Init()) return ::testing::AssertionFailure() << "the detector did not start";
    return ::testing::AssertionSuccess();
  }
  void Stop() {
    lumtar::Wrappers().mrzDetector.Free(true);
    mrz_error_corrector::setMrzClock(nullptr);
    if (registered_) common::modularity::ModuleOrchestrator::Instance().UnregisterModule<MRZDetectorExt>();
    registered_ = false;
  }

 private:
  bool registered_ = false;
};

}  // namespace mainproc_test
