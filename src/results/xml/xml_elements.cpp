// Element helpers of the result XML.
#include "results/xml/xml_elements.h"

#include <string>

#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "common/text/UtfConvert.h"
#include "results/codecs/base64.h"
#include "results/text_values.h"

namespace results::xml {

namespace {

void SetSafeText(XMLElement* element, std::string_view text) {
  if (text.empty()) return;
  element->SetText(XmlSafeText(text).c_str());
}

}  // namespace

std::string XmlSafeText(std::string_view text) { return safeText(text, true); }

XMLElement* AddElement(XMLDocument& doc, const char* name, XMLNode* parent) {
  XMLElement* element = doc.NewElement(name);
  parent->InsertEndChild(element);
  return element;
}

XMLElement* AddIntElement(XMLDocument& doc, const char* name, int32_t value, XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  element->SetText(static_cast<int>(value));
  return element;
}

XMLElement* AddUIntElement(XMLDocument& doc, const char* name, uint32_t value, XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  element->SetText(static_cast<unsigned>(value));
  return element;
}

XMLElement* AddFloatElement(XMLDocument& doc, const char* name, float value, XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  element->SetText(value);
  return element;
}

XMLElement* AddTextElement(XMLDocument& doc, const char* name, const char* text, XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  if (text != nullptr) SetSafeText(element, text);
  return element;
}

XMLElement* AddTextElement(XMLDocument& doc, const char* name, std::string_view text,
                           XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  SetSafeText(element, text);
  return element;
}

void SetBase64Text(XMLElement* element, const void* data, size_t length, bool cdata) {
  if (data == nullptr || length == 0) return;
  Base64Encoder encoder(data, length);
  const std::string& text = encoder.Result();
  if (text.empty()) return;
  tinyxml2::XMLText* node = element->InsertNewText(text.c_str());
  node->SetCData(cdata);
}

XMLElement* AddBase64Element(XMLDocument& doc, const char* name, const void* data, size_t length,
                             bool cdata, XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  SetBase64Text(element, data, length, cdata);
  return element;
}

void SetCountAttribute(XMLElement* element, const char* name, int64_t value) {
  TTavrinXMLNode2::SetAttributeInt64(element, name, value);
}

XMLElement* AddWideTextElement(XMLDocument& doc, const char* name, const char16_t* text,
                               XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  if (text != nullptr) SetSafeText(element, UncheckedWStrToUtf8(std::u16string(text)));
  return element;
}

XMLElement* AddUInt64Element(XMLDocument& doc, const char* name, uint64_t value, XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  element->SetText(value);
  return element;
}

XMLElement* AddPointElement(XMLDocument& doc, const char* name, const POINT& point,
                            XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  AddIntElement(doc, "x", point.x, element);
  AddIntElement(doc, "y", point.y, element);
  return element;
}

XMLElement* AddRectElement(XMLDocument& doc, const char* name, const TRect& rect, XMLNode* parent) {
  XMLElement* element = AddElement(doc, name, parent);
  AddIntElement(doc, "left", rect.left, element);
  AddIntElement(doc, "top", rect.top, element);
  AddIntElement(doc, "right", rect.right, element);
  AddIntElement(doc, "bottom", rect.bottom, element);
  return element;
}

XMLElement* AddAreaList(XMLDocument& doc, const TAreaArray& areas, XMLNode* parent) {
  XMLElement* list = AddElement(doc, "AreaList", parent);
  AddIntElement(doc, "Count", areas.Count, list);
  for (int32_t i = 0; i < areas.Count; ++i) {
    if (areas.List != nullptr) AddRectElement(doc, "Rect", areas.List[i], list);
    if (areas.Points != nullptr) {
      const TPointArray& points = areas.Points[i];
      XMLElement* group = AddElement(doc, "Point", list);
      AddIntElement(doc, "PointCount", points.PointCount, group);
      for (int32_t k = 0; points.PointsList != nullptr && k < points.PointCount; ++k)
        AddPointElement(doc, "Point", points.PointsList[k], group);
    }
  }
  return list;
}

void AddRectLRTB(XMLDocument& doc, const char* prefix, const TRect& rect, XMLNode* parent) {
  const std::string name(prefix);
  AddIntElement(doc, (name + "Left").c_str(), rect.left, parent);
  AddIntElement(doc, (name + "Right").c_str(), rect.right, parent);
  AddIntElement(doc, (name + "Top").c_str(), rect.top, parent);
  AddIntElement(doc, (name + "Bottom").c_str(), rect.bottom, parent);
}

XMLElement* AddRectIfSet(XMLDocument& doc, const char* name, const TRect& rect, XMLNode* parent) {
  if (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0) return nullptr;
  return AddRectElement(doc, name, rect, parent);
}

XMLElement* AddRfidOriginIfSet(XMLDocument& doc, const char* name, const TRFIDOrigin& origin,
                               XMLNode* parent) {
  if (origin.dg == 0 && origin.dgTag == 0 && origin.tagEntry == 0 && origin.entryView == 0)
    return nullptr;
  XMLElement* element = AddElement(doc, name, parent);
  AddIntElement(doc, "dg", origin.dg, element);
  AddIntElement(doc, "dgTag", origin.dgTag, element);
  AddIntElement(doc, "tagEntry", origin.tagEntry, element);
  AddIntElement(doc, "entryView", origin.entryView, element);
  return element;
}

}  // namespace results::xml
