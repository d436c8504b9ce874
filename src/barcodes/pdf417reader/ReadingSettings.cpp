/*
 * Overwrites one function-local static in place, so references already handed out see the new
 * values.
 */
#include "barcodes/pdf417reader/ReadingSettings.h"

namespace pdf417reader {

ReadingSettings& readingSettings() {
  static ReadingSettings settings;
  return settings;
}

void setReadingSettings(bool video, uint8_t skipSmallShear) {
  ReadingSettings& s = readingSettings();
  if (video) {
    // Values are positional and must follow the struct's field order.
    s = ReadingSettings{2202, skipSmallShear, 1, 1, 10, 0.1, 1, 0};
  } else {
    s = ReadingSettings{2201, skipSmallShear, 1, 10, 40, 1.0, 10, 1};
  }
}

}  // namespace pdf417reader
