// The description of a document type's text fields: the payload of the
// text-document-info result (type 81) that the text-recognition engine, the
// barcode readers and the authenticity checks read. Shared with host programs
// byte for byte, 4-byte packing.
//
// Ownership: a description owns its m_pFields array (results::NewArray) and
// every TPhotoFieldParams its fields point to (`new`).
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"
#include "results/sub_fields.h"

#pragma pack(push, 4)

struct TFieldFont {
  int32_t m_Type;
  float m_HeightRel;  // character height as a fraction of the page width
  int32_t m_HeightAbs;
  int32_t m_layer;
  int32_t m_Incline;
  uint16_t m_LCID;
  uint16_t m_LongSpace;
  uint8_t m_VarHeight;
  uint8_t m_emptyFieldToResult;
  uint8_t m_Reserv1;
  uint8_t m_Reserv2;
};

struct TFieldPreprocParams {
  uint32_t TypeResultColor;
  uint32_t Median_Execute;
  uint32_t Blur_Level;
  uint32_t Sharpness_Level;
  uint32_t brightness;
  uint32_t contrast;
  float Orientation;
  uint32_t Positive;
  uint32_t Mirror_flip;
  uint32_t Layer;
  uint16_t FontHeight;
  uint16_t RemoveLines;
  uint16_t AutoSwitchIRtoWHITE;
  uint16_t IRtoWHITEThreshold;
};

struct TPhotoFieldParams {
  int32_t corner_type;
  int32_t searching_range_X;
  int32_t searching_range_Y;
  int32_t closeX;
  int32_t closeY;
  int32_t light_param;
};

struct TDocFieldDesc {
  union {
    uint32_t m_type;
    struct {
      uint16_t wFieldType;
      uint16_t wLCID;
    };
  };
  char m_pName[256];
  uint32_t m_lightType;
  TRectF m_RelRegion;
  TRect m_Region;
  TFieldFont m_Font;
  char m_Mask[256];
  TAlphabets m_Alphabet;
  TFieldPreprocParams m_ProcParams;
  uint32_t m_VocCount;
  uint32_t m_VocIDList[16];
  int32_t InComparison;
  uint16_t postProcessing;
  uint16_t status;
  TPhotoFieldParams* m_ParamsFieldPhoto;
  int32_t docID;
};

struct TDocInfo {
  char m_pDocName[256];
  int32_t m_DocID;
  char m_DocTxtID[256];
  int32_t m_DocFormat;
  int32_t m_DocType;
  int32_t m_NeccessaryLights;
  int32_t m_RFID_Presence;
  int32_t m_CheckAuthenticity;
  int32_t m_UVExp;
  int32_t m_AuthLights;
  uint32_t m_Reserved2;
  int32_t m_nFields;
  TDocFieldDesc* m_pFields;
};

#pragma pack(pop)

static_assert(sizeof(TFieldFont) == 28);
static_assert(sizeof(TFieldPreprocParams) == 48);
static_assert(sizeof(TPhotoFieldParams) == 24);
static_assert(sizeof(TDocFieldDesc) == 1756);
static_assert(offsetof(TDocFieldDesc, m_Mask) == 324);
static_assert(offsetof(TDocFieldDesc, m_ParamsFieldPhoto) == 1744);
static_assert(sizeof(TDocInfo) == 560);
static_assert(offsetof(TDocInfo, m_pFields) == 552);
