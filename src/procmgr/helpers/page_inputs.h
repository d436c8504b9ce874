// Three helpers over the inputs of a page: the channel count of each raw
// image fitted to its light, the text items that came with a PDF input, and
// the variant of a recognised document whose period of issue holds the date
// of issue read from the visual zone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "procmgr/container_json.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// Lights whose pictures are grey: infrared, transmitted infrared, IR
// luminescence, White_Gray and others (whole light sharing a bit).
inline constexpr uint32_t kMonochromeLightMask = 0x1300A158;

// Replaces each three-channel raw image of a monochrome light by a grey copy
// and each one-channel raw image of another light by a colour copy (owned,
// same light, resolution and page, list index 0, at the end of the holder).
void normalizeRawImageChannels(RclHolder& holder);

struct PdfTextItem {
  IntRect rect;
  std::string text;
};
// The items ("rect", "text") of the first PDF text record (46); empty when
// there is none or it holds no JSON array.
std::vector<PdfTextItem> getPdfTextItems(RclHolder& holder);

// The identifier, among the description's "dIDList" variants, with the
// smallest identifier whose period of issue holds the date of issue (field 4,
// language 0) of the first visual-zone result (17); 0 when none. A four-digit
// year is taken as it stands; a two-digit year takes the century that keeps
// the date not after today.
int32_t selectDocumentVariantByIssueDate(const TResultContainerList* list);
// The day number (scale of the MRZ dates: 25570 + days from 1970 to local
// midnight) of a calendar date; 0 when it is not a date.
int32_t calendarDayNumber(int32_t day, int32_t month, int32_t year);

}  // namespace rclhelp
