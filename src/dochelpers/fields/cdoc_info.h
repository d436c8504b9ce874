// The document description the text-recognition engine keeps for the current
// document, with its few shared operations.
#pragma once

#include <cstdint>

#include "dochelpers/fields/field_description.h"

#pragma pack(push, 4)
// One layer of the binding result: the offset by which the description layer
// was found shifted on the image (the layer record is 28 bytes; the rest is
// not read here).
struct BindLayerOffset {
  int32_t shiftX;
  int32_t shiftY;
  uint8_t rest[20];
};
// The binding result's layer list as its container buffer starts: a count
// and a pointer to the layers.
struct BindLayerOffsetList {
  int32_t count;
  const BindLayerOffset* layers;
};
#pragma pack(pop)
static_assert(sizeof(BindLayerOffset) == 28);
static_assert(sizeof(BindLayerOffsetList) == 12);

// A description that owns its field array (and the photo parameters its
// fields point to).
class CDocInfo : public TDocInfo {
 public:
  // Both texts, the identifier, the eight words and the count zero; no fields.
  CDocInfo();
  ~CDocInfo();
  CDocInfo(const CDocInfo&) = delete;
  CDocInfo& operator=(const CDocInfo&) = delete;

  // Empties both texts and frees the fields; the identifier and the eight
  // words keep their values.
  void Clear();
  // The field at `index`, or null outside 0 .. m_nFields - 1.
  TDocFieldDesc* GetField(int32_t index);
  // Moves every field whose layer is an entry of the list by that entry's
  // offset (left and right by x, top and bottom by y); other fields stay.
  void ApplyBindOffsets(const BindLayerOffsetList* offsets);
};
