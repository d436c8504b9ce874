// The contact chip of a smart card: the plate cut from the white page, its
// design classified by a network, the class compared with the chip types
// the document's description allows, and a reference picture of the class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// The classifier of the chip plate: "auth/DNNCCH.dat", group
// "contact_chip", network "chip_classifier".
class CContactChipClassifier : public nuvex::DnnHolder {
 public:
  CContactChipClassifier();
  // Loads the network when the holder is not ready; false when it still is
  // not.
  bool init();
  // 0 with the class (index of the largest of the first output's 128
  // scores, the first on ties) and its score; 1 when the network gives no
  // usable output (missing runner, failed run, fewer than two outputs, a
  // first output not of 128 values or an empty second one); 2 for an empty
  // image. The image keeps the row order of its raw image.
  int32_t classify(const cv::Mat& image, int32_t& chipClass, float& score);
  // The element of the chip (element type 51) into the slot: 0 (written),
  // 1 (the network run failed), 2 (no network) or 255 (description or image
  // unusable).
  int32_t verifyContactChip(common::container::RclHolder& input, const Json::Value& chip,
                            TAuthenticityImageElement& slot);

  // The scores of the last run.
  std::vector<std::vector<float>> outputs;
};

// The allowed chip classes of a description: "contactChipTypeList" (decimal
// numbers separated by commas) or else "contactChipType".
std::vector<int32_t> AllowedChipClasses(const Json::Value& chip);

// The chip square of the white page: the contact area of "relRect"
// (metres from the bottom left corner) moved by its bind layer, widened to
// a square of 1.2 times its longer side and clipped. `rect` in stored rows,
// `image` a copy of the page inside it, `area` {left, top, right, bottom}
// counted from the other edge. 0, or -1 without a white page.
int32_t GetContactChipImage(common::container::RclHolder& input, const Json::Value& chip, cv::Rect& rect,
                            cv::Mat& image, TRect& area);

// The reference picture "chip_<class>.jpg" of the document database, else
// "documents/_chips/<class>.jpg" under the data folder; flipped into stored
// row order. 0, or -1 when none was found or it does not decode.
int32_t LoadChipEtalonImage(int32_t chipClass, cv::Mat& image);

}  // namespace patterns
