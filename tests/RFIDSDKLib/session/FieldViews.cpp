// Copies of the field records of a chip file.
#include "FieldViews.h"

#include <cstdlib>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

std::vector<TextFieldView> TextFieldsOf(const TRFIDDataFile& file) {
  std::vector<TextFieldView> out;
  for (uint32_t i = 0; file.DocFields_Text != nullptr && i < file.DocFields_Text->Count; ++i) {
    const TDocVisualExtendedField& f = file.DocFields_Text->Fields[i];
    out.push_back({f.wFieldType, f.FieldName, f.Buf_Text != nullptr ? f.Buf_Text : ""});
  }
  return out;
}

std::vector<GraphicFieldView> GraphicFieldsOf(const TRFIDDataFile& file) {
  std::vector<GraphicFieldView> out;
  for (uint32_t i = 0; file.DocFields_Graphics != nullptr && i < file.DocFields_Graphics->Count; ++i) {
    const TDocGraphicField& f = file.DocFields_Graphics->Fields[i];
    GraphicFieldView v;
    v.type = f.FieldType;
    if (f.image.bmi != nullptr) {
      v.width = f.image.bmi->bmiHeader.biWidth;
      v.height = std::abs(f.image.bmi->bmiHeader.biHeight);
      if (f.image.bits != nullptr) v.pixels.assign(f.image.bits, f.image.bits + DibImageBytes(f.image.bmi->bmiHeader));
    }
    out.push_back(v);
  }
  return out;
}
