// The authenticity checks: infrared B900 ink of the MRZ, holograms, and the
// security paper (ultraviolet dull paper and the B900 line measure).
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

int32_t ImProc_IRB900_Check(TResultContainerList* containers, void** result);
int32_t ImProc_Holograms_Check(TResultContainerList* containers, TObjectsList* objects, void** result);
int32_t ImProc_Security_Paper_Checks(TResultContainerList* containers, int32_t checks, TResultContainer* output);

// Dark and bright levels of an 8-bit box (x, first stored row y, w, h).
struct LineContrast {
  int32_t dark = 0;
  int32_t bright = 0;
};
// The B900 check's measure: false when the box could not be measured.
// `plusOne` adds 1 to a bright level below 255 (the security-paper variant).
bool MeasureLineContrastIR(const uint8_t* bits, int32_t step, int32_t x, int32_t y, int32_t w, int32_t h,
                           bool plusOne, LineContrast& out);

// The bright-blue share of a 24-bit image window (see the security-paper
// check); `window` may be null for the inner 96 %.
struct BlueWindow {
  int32_t x, y, w, h;
};
int32_t TestBrightBlueArea(const uint8_t* bits, int32_t step, int32_t width, int32_t height,
                           const BlueWindow* window, int32_t* flag);

// The ultraviolet check of one card family: 0 with `valid` 1 when the
// window shows the expected brightness profile and stripe frequency.
int32_t ImProc_UV_Validity_Of_MexCard(TResultContainerList* containers, int32_t* valid);
// Whether the strongest remaining frequency of a magnitude spectrum lies at
// rows 26-28 of its first two columns, or that block reaches `percent` of
// the global maximum.
int32_t FindStripeFrequencyPeak(const float* magnitude, int32_t step, IppiSize size, int32_t percent,
                                int32_t* found);

}  // namespace halvorex
