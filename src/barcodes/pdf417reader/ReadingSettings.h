// How hard the PDF417 detection and reading try: one process-wide record the
// reader module writes before every read (a document row and a video row)
// and every stage reads.
#pragma once

#include <cstdint>

namespace pdf417reader {

struct ReadingSettings {
  int32_t command = 2201;
  uint8_t skipSmallShear = 0;
  int32_t codesWanted = 1;
  int32_t detectionsTried = 10;
  int32_t componentsTried = 40;
  double hintThreshold = 1.0;
  int32_t roughAttempts = 10;
  uint8_t useMLDetector = 1;
};

// The one record; the first call creates it with the document row.
ReadingSettings& readingSettings();
// Writes every field: the document row (command 2201) or the video row
// (command 2202), with the given skipSmallShear.
void setReadingSettings(bool video, uint8_t skipSmallShear);

}  // namespace pdf417reader
