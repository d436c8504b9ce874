// Corrections of the ultraviolet and infrared page images of some readers:
// background flattening and band correction for one outside reader family,
// the decision whether a reader's images need preprocessing, ultraviolet
// brightening, infrared contrast stretch and the suppression of small bright
// spots.
#pragma once

#include <cstdint>

struct TResultContainerList;
namespace cv {
class Mat;
}
namespace common::container {
class RclHolder;
}

namespace common::images {

inline constexpr uint32_t kLightUv = 128;
inline constexpr uint32_t kLightIr24 = 24;

class DeviceImageCorrection {
 public:
  // True when an ultraviolet image is already bright in blue and green.
  static bool Check(const TResultContainerList* list);
  // Flattens the background of the ultraviolet images in place.
  static void SubtractBackground(TResultContainerList* list);
  // Brings the bright band near the bottom of the ultraviolet images down to
  // the image's channel means, in place.
  static void BalanceChannels(TResultContainerList* list);
};

// By device type (result type 82), the "deviceId" process parameter, or the
// resolution of the first raw image.
bool NeedsDevicePreprocessing(const TResultContainerList* list, const char* json_request);

// Brightens the first ultraviolet image into a new owned container of the
// output (or adds the ultraviolet images by reference); `image` receives the
// original ultraviolet image (shared with its container).
void BrightenUvImage(const TResultContainerList* list, const char* json_request, cv::Mat& image,
                     common::container::RclHolder& output);
// Stretches the contrast of the infrared (light 24) image in place; `image`
// receives the unmodified copy, or is emptied when nothing was stretched.
void StretchIrImage(const TResultContainerList* list, const char* json_request, cv::Mat& image);
// Darkens small bright spots: with `centre_patch` in a patch at the image
// centre (in place), else by masking `output`, a one-channel image of the
// same size.
void SuppressBrightSpots(cv::Mat& image, int32_t pels_per_meter, bool centre_patch,
                         cv::Mat& output);

}  // namespace common::images

namespace Lumtar40 {
// NeedsDevicePreprocessing, and false when the reader reports its colours as
// calibrated.
bool isNeedPreprocessing(const TResultContainerList* list, const char* json_request);
}  // namespace Lumtar40
