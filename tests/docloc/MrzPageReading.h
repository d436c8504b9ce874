#pragma once
// A rendered page read by the MRZ detector module, as the page pipeline reads
// it before location: the detector started over the shipped formats, the
// page handed over as hosts hand pages, and the page with the detector's
// answers beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <opencv2/core.hpp>

#include "HostPage.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "mrz/MRZDetectorExt.h"
#include "results/rcl_holder.h"

namespace docloc_test {

inline void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Points the file lookup at the shipped data and starts the detector. The
// caller resets the lookup (SetFilePathFunction(nullptr)) when done.
inline ::testing::AssertionResult startMrzDetector(MRZDetectorExt& detector) {
  SetFilePathFunction(&answerFromData);
  auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
  if (!mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"))
    return ::testing::AssertionFailure() << "the MRZ formats did not load";
  if (detector.process(205, nullptr, nullptr, nullptr, nullptr) != 0)
    return ::testing::AssertionFailure() << "the MRZ detector did not start";
  return ::testing::AssertionSuccess();
}

// The picture (top-down, as OpenCV holds it) at `pixelsPerMetre`: `host`
// holds the page alone, `page` the page and the detector's answers.
struct MrzReadPage {
  MrzReadPage(MRZDetectorExt& detector, const cv::Mat& picture, int32_t pixelsPerMetre)
      : host(picture, pixelsPerMetre) {
    TResultContainerList* out = nullptr;
    detector.process(2401, &host.holder.list(), nullptr, &out, nullptr);
    page.addReferencesFromList(&host.holder.list());
    page.addReferencesFromList(out);
  }

  tavrin_test::HostPage host;
  common::container::RclHolder page;
};

}  // namespace docloc_test
