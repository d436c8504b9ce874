// What a decode may cost and what the codec said about it: the pixel budget
// of one image, checked from the header before any pixel is allocated, and
// the calling thread's last codec message (the reason of a failed decode, or
// a warning of one that succeeded).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/ImagingTypes.h"

namespace imaging {

// About 100 megapixels: well above an A4 page scanned at 600 dpi (35 MP).
inline constexpr uint64_t kDefaultPixelBudget = 100'000'000;

// The largest number of pixels one decoded image may have (0: no limit).
uint64_t PixelBudget();
void SetPixelBudget(uint64_t pixels);

// kOk, or kTooLarge with the reason noted, for an image of the given size.
int32_t CheckPixelBudget(uint64_t width, uint64_t height);

// The calling thread's codec message; cleared at the start of every command.
void NoteCodecMessage(const std::string& text);
// Notes the text only when no message was noted since the last clearing:
// the codecs' reasons, so that the first failure of a decode is the one
// told, not the last format the search tried.
void NoteFirstCodecMessage(const std::string& text);
const std::string& CodecMessage();
void ClearCodecMessage();

}  // namespace imaging
