// Document geometry and the page animation codes: format aspect ratios,
// page-image resolutions from the document description, the processing
// manager's time-out query and the codes that tell the host which page to
// present ("multipageAnimationImage", "livenessAnimationImage").
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// Width / height of the format's size; 0 when the height is 0.
float getDocFormatAspectRatio(int32_t format);
// True when command 12214 is available and answers non-zero (a time-out of
// the default scenario has expired).
bool isProcMgrFinished();
// Per page with a chosen document whose first sized image has no resolution:
// max(width, height) x 1000 / the longer "docSizeMM" side into both
// resolution words of every image of the page.
void updateRawImageResolution(RclHolder& holder);
// "document"."barcodeRects" has an entry of "codeType" 16.
bool hasBarcodeRectCodeType16(const Json::Value& description);
// The code of the page just processed and, when `morePages`, of the page to
// present next: 1/2 passport page (single/more follow), 3 portrait without
// MRZ, 4 portrait with MRZ, 5-8 no portrait (+1 MRZ, +2 barcode of code type
// 16), 9 and 10 the two pages of one two-page type. Empty for an empty holder.
std::vector<int32_t> getMultipageAnimationImages(RclHolder& holder, bool morePages, bool barcodeAndLocate,
                                                 bool locate);

}  // namespace rclhelp
