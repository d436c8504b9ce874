// The photo-frame masks of the module and the search for them: the six
// grey masks (pieces of the printed line bands below and above the holder's
// photo), the match search, the two band rows of a photo edge strip, the
// band's visibility under infrared light and its dominant hue.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "halvorex/mask_rows.h"
#include "platform/imageprim/ipp_types.h"

namespace halvorex {

struct PhotoMaskResource {
  const char* name;
  int32_t kind, width, height;
  const uint8_t* pixels;  // rows top first
};

// An 8-bit or 24-bit image view: bottom-up rows.
struct ImageView {
  const uint8_t* data = nullptr;
  int32_t step = 0;
  IppiSize size{0, 0};
};

// A mask loaded by name: its grey pixels bottom-up, as the image operations
// take them.
struct PhotoMask {
  int32_t kind = -1;
  IppiSize size{0, 0};
  std::vector<uint8_t> pixels;
  ImageView view() const { return ImageView{pixels.data(), size.width, size}; }
};
// False for an unknown name.
bool LoadPhotoMask(const char* name, PhotoMask& mask);
// The name of a mask kind 0..5, null for any other.
const char* PhotoMaskName(int32_t kind);

// Up to 16 matches of the mask in the rectangle (x, y, width, height;
// top-down) of an 8-bit image: 0 with strong matches, 1 without, -1 for a
// missing argument, -2 when the clipped rectangle is smaller than the mask,
// or the correlation's status.
int32_t FindMaskMatches(const ImageView& image, const PhotoMask& mask, IppiRect rect, int32_t strong, int32_t drop,
                        int32_t radius, TMaskList* list);

// The lower and the upper band row of an 8-bit photo edge strip: 0, -5503
// for an empty strip, -5501 for a missing list.
int32_t FindPhotoEdgeMasks(const ImageView& strip, TMaskList* lower, TMaskList* upper);

// True when the lower band does not show in the infrared strip; otherwise
// out score is the best infrared match's score.
bool CheckMasksIRVisibility(const ImageView& infrared, const PhotoMask* mask, const TMaskList* list, bool top,
                            int32_t* score);

// The dominant hue (0..99) of the coloured pixels under the mask's lines at
// a match of a 24-bit image; false when there is none or no clear peak.
bool DominantHueUnderMask(const ImageView& colour, const PhotoMask& mask, TMaskMatch& match, int32_t window);

// The hue distance of the two rows (on the circle of 100); true when it is
// at most t. Sets the `hue` of each list given.
bool CompareMaskHues(const ImageView& colour, const PhotoMask* lowerMask, const PhotoMask* upperMask,
                     TMaskList* lower, TMaskList* upper, int32_t t, int32_t* distance);

// A pen colour of the debug drawings (memory order blue, green, red).
struct PenColour {
  uint8_t b, g, r;
};
inline constexpr PenColour kPenLime{0, 255, 0}, kPenGreen{0, 128, 0}, kPenBlack{0, 0, 0}, kPenGray{128, 128, 128};

// The raw matches of a list: a strong match gets its centre pixel in `dot`
// and its circle and text in `strong`; a weak match is drawn all in `weak`.
struct MarkedMatches {
  const TMaskList* list;
  PenColour dot, strong, weak;
};

// When debug images are on, saves the 8-bit or 24-bit image in colour with
// every raw match marked by a dot, a circle of radius 10 and the text
// "score (n)"; nothing changes in the image.
void SaveMatchesPicture(const ImageView& image, int32_t bits, std::initializer_list<MarkedMatches> lists,
                        const std::string& name);

}  // namespace halvorex
