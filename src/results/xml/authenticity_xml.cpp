// Authenticity results, portrait and fingerprint comparisons in the result
// XML: one group per check, whose element names and members depend on the
// check type.
#include <array>

#include "results/records/authenticity_records.h"
#include "results/xml/authenticity_check_names.h"
#include "results/xml/xml_elements.h"
#include "results/xml/xml_section_table.h"
#include "results/xml/xml_serializer.h"

namespace results::xml {

namespace {

// The member sets of the element items.
enum class Form { A, B, X, E, O, I, V, F, P, T, ResultOnly };

struct CheckGroup {
  uint32_t type;
  const char* group;  // null for form A: its items stand directly in the body
  const char* reportName;  // the check's name in the document-check report
  Form form;
};

constexpr std::array<CheckGroup, 26> kGroups{{
    {1, "UV_Luminescence", "UV_Luminescence", Form::B},
    {0x1000, "Holograms", "Holograms", Form::B},
    {0x2000, "Photo_Area", "Photo_Area", Form::B},
    {0x10000, "BarcodeFormatCheck", "BarcodeFormatCheck", Form::B},
    {0x80000000u, "Status_Only", "Status_Only", Form::B},
    {2, nullptr, "IR_B900", Form::A},
    {4, "ImagePattern", "Image_Pattern", Form::I},
    {1024, "OVI", "OVI", Form::I},
    {2048, "IR_Luminescence", "IR_Luminescence", Form::I},
    {0x8000, "Portrait_Comparison", "Portrait_Comparison", Form::I},
    {0x20000, "Kinegram", "Kinegram", Form::I},
    {0x100000, "Fingerprint_Comparison", "Fingerprint_Comparison", Form::I},
    {0x200000, "Liveness", "Liveness", Form::I},
    {8, "AxialProtection", "Axial_Protection", Form::X},
    {16, "UV_Fibers", "UV_Fibers", Form::F},
    {32, "IR_Visibility", "IR_Visibility", Form::V},
    {0x40000, "Letter_Screen", "Letter_Screen", Form::V},
    {0x80000, "Holograms_Detection", "Holograms_Detection", Form::V},
    {64, "OCRSecurityText", "OCRSecurityText", Form::T},
    {0x1000000, "OCRSecurityText", "Encrypted_IPI", Form::T},
    {128, "IPI", "IPI", Form::P},
    {256, "IR_Photo", "IR_Photo", Form::P},
    {512, "PHOTO_EMBED_TYPE", "Photo_Embed_Type", Form::E},
    {0x4000, "UV_Background", "UV_Background", Form::ResultOnly},
    {0x400000, "OCR", "OCR", Form::O},
    {0x800000, "MRZ", "MRZ", Form::O},
}};

const CheckGroup* FindGroup(int32_t type) {
  const auto code = static_cast<uint32_t>(type);
  for (const CheckGroup& group : kGroups)
    if (group.type == code) return &group;
  return nullptr;
}

int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

void WriteGeneral(XMLDocument& doc, Form form, const TAuthenticityElement& e, XMLNode* item) {
  switch (form) {
    case Form::A:
      AddIntElement(doc, "Result", e.ElementResult, item);
      AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
      AddRectLRTB(doc, "Area_", e.ElementRect, item);
      AddIntElement(doc, "CriticalFlag", Signed(e.CriticalFlag), item);
      break;
    case Form::B:
      AddIntElement(doc, "Visibility", Signed(e.Visibility), item);
      AddIntElement(doc, "CheckResult", e.ElementResult, item);
      AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
      AddIntElement(doc, "ElementType", e.ElementType, item);
      AddRectLRTB(doc, "Field_", e.ElementRect, item);
      AddIntElement(doc, "CriticalFlag", Signed(e.CriticalFlag), item);
      break;
    case Form::X:
      AddIntElement(doc, "Area", Signed(e.Visibility), item);
      AddRectLRTB(doc, "CurRect_", e.ElementRect, item);
      AddIntElement(doc, "CriticalFlag", Signed(e.CriticalFlag), item);
      break;
    case Form::E:
      AddIntElement(doc, "Result", e.ElementResult, item);
      AddIntElement(doc, "ElementType", e.ElementType, item);
      AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
      AddIntElement(doc, "CriticalFlag", Signed(e.CriticalFlag), item);
      break;
    case Form::O:
      AddIntElement(doc, "Result", e.ElementResult, item);
      AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
      AddRectLRTB(doc, "Area_", e.ElementRect, item);
      AddIntElement(doc, "CriticalFlag", Signed(e.CriticalFlag), item);
      if (e.AreaList != nullptr) AddAreaList(doc, *e.AreaList, item);
      break;
    default:
      break;
  }
}

// The element's result image and reference image, each in a wrapper of its
// own, only when previews are asked for.
void WriteElementImages(const XmlSerializerInternal& serializer, XMLDocument& doc,
                        const TAuthenticityImageElement& e, XMLElement* item) {
  if (!serializer.writePreviews()) return;
  if (e.Image.bmi != nullptr && e.Image.bits != nullptr)
    serializer.SaveXMLImage(doc, &e.Image, "Image", "ImageHeader", "ImageData",
                            AddElement(doc, "Image", item));
  if (e.EtalonImage.bmi != nullptr && e.EtalonImage.bits != nullptr)
    serializer.SaveXMLImage(doc, &e.EtalonImage, "EtalonImage", "ImageHeader", "ImageData",
                            AddElement(doc, "EtalonImage", item));
}

void WriteImageElement(const XmlSerializerInternal& serializer, XMLDocument& doc, Form form,
                       const TAuthenticityImageElement& e, XMLElement* item) {
  if (form == Form::I) {
    AddIntElement(doc, "Result", e.ElementResult, item);
    AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
    AddIntElement(doc, "LightIndex", Signed(e.LightIndex), item);
    AddRectLRTB(doc, "Area_", e.Area, item);
    AddIntElement(doc, "PercentValue", Signed(e.PercentValue), item);
    WriteElementImages(serializer, doc, e, item);
    if (e.AreaList != nullptr) AddAreaList(doc, *e.AreaList, item);
    AddIntElement(doc, "ElementType", e.ElementType, item);
    AddIntElement(doc, "ElementID", e.ElementID, item);
    return;
  }
  AddIntElement(doc, "Visibility", Signed(e.PercentValue), item);
  AddIntElement(doc, "CheckResult", e.ElementResult, item);
  AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
  AddIntElement(doc, "ElementType", e.ElementType, item);
  AddIntElement(doc, "ElementID", e.ElementID, item);
  AddRectLRTB(doc, "Field_", e.Area, item);
  WriteElementImages(serializer, doc, e, item);
}

void WriteFibers(XMLDocument& doc, const TAuthenticityFibersElement& e, XMLNode* item) {
  AddIntElement(doc, "ErrorCode", e.ElementResult, item);
  AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
  AddIntElement(doc, "ColorValues_1", e.ColorValues[0], item);
  AddIntElement(doc, "ColorValues_2", e.ColorValues[1], item);
  AddIntElement(doc, "ColorValues_3", e.ColorValues[2], item);
  AddIntElement(doc, "ExpectedCount", Signed(e.ExpectedCount), item);
  XMLElement* areas = AddElement(doc, "Areas", item);
  SetCountAttribute(areas, "Count", e.RectCount);
  const bool measures = e.Width != nullptr && e.Length != nullptr && e.Area != nullptr;
  for (uint32_t i = 0; e.RectArray != nullptr && i < e.RectCount; ++i) {
    XMLElement* area = AddElement(doc, "OneArea", areas);
    AddRectLRTB(doc, "Rect_", e.RectArray[i], area);
    if (!measures) continue;
    AddIntElement(doc, "Width", Signed(e.Width[i]), area);
    AddIntElement(doc, "Length", Signed(e.Length[i]), area);
    AddIntElement(doc, "Area", Signed(e.Area[i]), area);
  }
}

void WritePhotoIdent(const XmlSerializerInternal& serializer, XMLDocument& doc,
                     const TAuthenticityPhotoIdentElement& e, XMLElement* item) {
  AddIntElement(doc, "Result", e.ElementResult, item);
  AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
  AddIntElement(doc, "LightIndex", e.LightIndex, item);
  AddRectLRTB(doc, "Area_", e.Area, item);
  AddIntElement(doc, "Step", e.Step, item);
  AddIntElement(doc, "Angle", e.Angle, item);
  XMLElement* types = AddElement(doc, "FieldTypes", item);
  SetCountAttribute(types, "Count", e.FieldTypesCount);
  for (uint32_t i = 0; e.FieldTypesList != nullptr && i < e.FieldTypesCount; ++i)
    AddIntElement(doc, "OneType", Signed(e.FieldTypesList[i]), types);
  if (!serializer.writePreviews()) return;
  XMLElement* images = AddElement(doc, "ResultImages", item);
  SetCountAttribute(images, "Count", e.ResultImages.Count);
  for (int32_t i = 0; e.ResultImages.Images != nullptr && i < e.ResultImages.Count; ++i)
    serializer.SaveXMLImage(doc, &e.ResultImages.Images[i], "File_Image", "ImageHeader", "ImageData",
                            images);
}

void WriteSecurityText(XMLDocument& doc, const TAuthenticityOCRSecurityTextElement& e, XMLNode* item) {
  AddIntElement(doc, "ResultCode", e.ElementResult, item);
  AddIntElement(doc, "ElementDiagnose", e.ElementDiagnose, item);
  AddIntElement(doc, "CriticalFlag", Signed(e.CriticalFlag), item);
  AddIntElement(doc, "LightType", Signed(e.LightType), item);
  AddRectLRTB(doc, "FieldRect_", e.FieldRect, item);
  AddIntElement(doc, "EtalonResultType", Signed(e.EtalonResultType), item);
  AddIntElement(doc, "EtalonFieldType", Signed(e.EtalonFieldType), item);
  AddIntElement(doc, "EtalonLightType", Signed(e.EtalonLightType), item);
  AddRectLRTB(doc, "EtalonFieldRect_", e.EtalonFieldRect, item);
  AddFixedTextElement(doc, "SecurityTextResultOCR", e.SecurityTextResultOCR, item);
  AddFixedTextElement(doc, "EtalonResultOCR", e.EtalonResultOCR, item);
  AddIntElement(doc, "CriticalFlag", Signed(e.CriticalFlag), item);
}

void WriteItem(const XmlSerializerInternal& serializer, XMLDocument& doc, Form form,
               const void* element, XMLElement* item) {
  switch (form) {
    case Form::I:
    case Form::V:
      WriteImageElement(serializer, doc, form, *static_cast<const TAuthenticityImageElement*>(element),
                        item);
      break;
    case Form::F:
      WriteFibers(doc, *static_cast<const TAuthenticityFibersElement*>(element), item);
      break;
    case Form::P:
      WritePhotoIdent(serializer, doc, *static_cast<const TAuthenticityPhotoIdentElement*>(element),
                      item);
      break;
    case Form::T:
      WriteSecurityText(doc, *static_cast<const TAuthenticityOCRSecurityTextElement*>(element), item);
      break;
    default:
      WriteGeneral(doc, form, *static_cast<const TAuthenticityElement*>(element), item);
      break;
  }
}

void WriteCheck(const XmlSerializerInternal& serializer, XMLDocument& doc,
                const TAuthenticityCheckResult& check, XMLElement* body) {
  const CheckGroup* group = FindGroup(check.Type);
  if (group == nullptr) return;
  const bool hasElements = check.List != nullptr;
  if (group->form == Form::A) {
    for (int32_t i = 0; hasElements && i < check.Count; ++i)
      if (check.List[i] != nullptr) WriteItem(serializer, doc, Form::A, check.List[i],
                                              AddElement(doc, "IR_B900", body));
    return;
  }
  XMLElement* element = AddElement(doc, group->group, body);
  AddIntElement(doc, "Result", check.Result, element);
  if (group->form == Form::ResultOnly) return;
  const char* listName = group->form == Form::F ? "Fibers" : group->form == Form::T ? "ResultList" : "Elements";
  const char* itemName = group->form == Form::F ? "OneFiber" : group->form == Form::T ? "OneResult" : "OneElement";
  XMLElement* list = AddElement(doc, listName, element);
  SetCountAttribute(list, "Count", check.Count);
  for (int32_t i = 0; hasElements && i < check.Count; ++i)
    if (check.List[i] != nullptr)
      WriteItem(serializer, doc, group->form, check.List[i], AddElement(doc, itemName, list));
}

void WriteAuthenticityBody(const XmlSerializerInternal& serializer, const TAuthenticityCheckList& list,
                           XMLElement& section) {
  XMLDocument& doc = *section.GetDocument();
  XMLElement* body = AddElement(doc, "Document_Authenticity", &section);
  for (int32_t i = 0; list.List != nullptr && i < list.Count; ++i)
    if (list.List[i] != nullptr) WriteCheck(serializer, doc, *list.List[i], body);
}

}  // namespace

void RegisterAuthenticityXml(XmlSectionTable& table) {
  const auto row = [](uint32_t type) {
    return RecordSectionRow<TAuthenticityCheckList, WriteAuthenticityBody>(type, "DOC_AUTHENTICITY_DATA");
  };
  table.Add(row(20));
  table.Add(row(34));
  table.Add(row(39));
}

const char* authenticityReportName(uint32_t checkType) {
  const CheckGroup* group = FindGroup(static_cast<int32_t>(checkType));
  return group != nullptr ? group->reportName : nullptr;
}

}  // namespace results::xml
