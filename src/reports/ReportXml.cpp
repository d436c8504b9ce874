#include "reports/ReportXml.h"

#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/images/dib.h"
#include "common/images/image_formats.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/codecs/base64_text.h"
#include "platform/guid.h"
#include "reports/ReportHost.h"
#include "reports/ReportVocabulary.h"
#include "results/records/graphic_records.h"
#include "results/xml/xml_elements.h"
#include "results/text_values.h"

namespace reports {

namespace {

// Every text and attribute value of a report is written through these two.
// Field values arrive as pages, chips and barcodes carried them: the XML
// writer escapes markup but passes control characters and invalid UTF-8
// through, and one such byte would make the whole report unreadable to an
// XML parser. The result XML's XmlSafeText replaces them with U+FFFD.
tinyxml2::XMLText* newSafeText(XMLDocument* doc, std::string_view text) {
  return doc->NewText(results::xml::XmlSafeText(text).c_str());
}

void setSafeAttribute(XMLElement* element, const char* name, std::string_view text) {
  element->SetAttribute(name, results::xml::XmlSafeText(text).c_str());
}

}  // namespace

char* xmlPrintToNewText(XMLDocument& doc) {
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  const size_t length = static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
  char* text = new char[length + 1];
  std::memcpy(text, printer.CStr(), length);
  text[length] = 0;
  return text;
}

int32_t xmlNewDocument(XMLDocument*& out) {
  out = new XMLDocument();
  return 0;
}

int32_t xmlAppendChild(XMLNode* child, XMLNode* parent) {
  if (child != nullptr && parent != nullptr) parent->InsertEndChild(child);
  return 0;
}

int32_t xmlSetAttribute(XMLDocument*, const char* name, const std::string& text, XMLElement* element) {
  if (element != nullptr) setSafeAttribute(element, name, text);
  return 0;
}

int32_t xmlSetAttributeNoCheck(XMLDocument*, const char* name, const std::string& text, XMLElement* element) {
  setSafeAttribute(element, name, text);
  return 0;
}

int32_t xmlSetIntAttribute(XMLDocument*, const char* name, int32_t value, XMLElement* element) {
  if (element != nullptr) element->SetAttribute(name, fmt::format("{}", value).c_str());
  return 0;
}

int32_t xmlRemoveChild(XMLDocument*, XMLNode* parent, XMLNode* child) {
  if (parent != nullptr && child != nullptr && child->Parent() == parent) parent->DeleteChild(child);
  return 0;
}

int32_t xmlAddElement(XMLDocument* doc, const char* name, const char* text, XMLNode* parent, XMLElement** out) {
  if (doc == nullptr) return 0;
  XMLElement* element = doc->NewElement(name);
  if (text != nullptr) element->InsertEndChild(newSafeText(doc, text));
  if (parent != nullptr)
    parent->InsertEndChild(element);
  else if (out == nullptr) {
    doc->DeleteNode(element);
    return 0;
  }
  if (out != nullptr) *out = element;
  return 0;
}

int32_t xmlAddTextElement(XMLDocument* doc, const char* name, const std::string& text, XMLNode* parent,
                          XMLElement** out) {
  return xmlAddElement(doc, name, text.c_str(), parent, out);
}

int32_t xmlAddWideTextElement(XMLDocument* doc, const char* name, const char16_t* text, XMLNode* parent,
                              XMLElement** out) {
  const std::string utf8 = text != nullptr ? UncheckedWStrToUtf8(std::u16string(text)) : std::string();
  return xmlAddElement(doc, name, utf8.c_str(), parent, out);
}

int32_t xmlAddIntElement(XMLDocument* doc, const char* name, int32_t value, XMLNode* parent, XMLElement** out) {
  return xmlAddElement(doc, name, fmt::format("{}", value).c_str(), parent, out);
}

int32_t xmlAddDoubleElement(XMLDocument* doc, const char* name, double value, XMLNode* parent) {
  return xmlAddElement(doc, name, fmt::format("{:.9f}", value).c_str(), parent, nullptr);
}

std::string newTransactionGuid() { return platform::GuidCanonicalText(platform::CreateGuid()); }

int32_t xmlAddGuidElement(XMLDocument* doc, const char* name, XMLNode* parent) {
  return xmlAddTextElement(doc, name, newTransactionGuid(), parent);
}

bool isUsableImage(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr && image->bmi->bmiHeader.biWidth > 0 &&
         image->bmi->bmiHeader.biHeight > 0 && image->bmi->bmiHeader.biBitCount > 0;
}

bool encodeImageBase64(const TRawImageContainer& image, std::string& out) {
  if (!isUsableImage(&image)) return false;
  const BITMAPINFOHEADER& source = image.bmi->bmiHeader;
  TDib dib;
  if (dib.Create(source.biWidth, source.biHeight, source.biBitCount) != 0 || dib.header == nullptr ||
      dib.bits == nullptr)
    return false;
  const uint32_t size = dib.Header().biSizeImage;
  std::memcpy(&dib.Header(), &source, sizeof(BITMAPINFOHEADER));
  dib.Header().biSizeImage = size;
  std::memcpy(dib.bits, image.bits, size);

  ReportHost* host = currentReportHost();
  const common::images::ImageFormatList formats =
      host != nullptr ? host->imageFormats() : common::images::ImageFormatList();
  uint8_t* encoded = nullptr;
  uint32_t length = 0;
  int32_t result;
  {
    std::unique_lock<std::recursive_mutex> lock;
    if (host != nullptr) lock = std::unique_lock<std::recursive_mutex>(host->resultListMutex());
    result = common::images::SaveDibToMemory(&dib, u"", formats, &encoded, &length, nullptr);
  }
  if (result != 0 || encoded == nullptr) {
    delete[] encoded;
    return false;
  }
  out = EncodeBase64(encoded, static_cast<int32_t>(length));
  delete[] encoded;
  return true;
}

int32_t xmlAddImageElement(XMLDocument* doc, const TRawImageContainer* image, const char* name, XMLNode* parent) {
  if (doc == nullptr || parent == nullptr || !isUsableImage(image)) return 0;
  std::string base64;
  if (encodeImageBase64(*image, base64)) xmlAddTextElement(doc, name, base64, parent);
  return 0;
}

int32_t xmlAddFormattedImageElement(XMLDocument* doc, const TRawImageContainer* image, const char* name,
                                    XMLNode* parent, XMLElement** out) {
  if (doc == nullptr || parent == nullptr) return 0;
  if (isUsableImage(image)) {
    std::string base64;
    if (!encodeImageBase64(*image, base64)) return 0;
    XMLElement* element = doc->NewElement(name);
    tinyxml2::XMLText* text = newSafeText(doc, base64);
    text->SetCData(true);
    element->InsertEndChild(text);
    parent->InsertEndChild(element);
    setSafeAttribute(element, "format", imageFormatName());
    if (out != nullptr) *out = element;
    return 0;
  }
  if (out != nullptr) {
    XMLElement* element = doc->NewElement(name);
    parent->InsertEndChild(element);
    setSafeAttribute(element, "format", imageFormatName());
    *out = element;
  }
  return 0;
}

bool writeGraphicFieldImage(XMLDocument* doc, XMLNode* parent, const TDocGraphicsInfo* graphics, int32_t& status,
                            int32_t fieldType, std::string subtype) {
  if (graphics == nullptr || graphics->pArrayFields == nullptr) return true;
  for (uint32_t i = 0; i < graphics->nFields; ++i) {
    const TDocGraphicField& field = graphics->pArrayFields[i];
    if (field.FieldType != fieldType) continue;
    if (field.image.bits == nullptr) return true;
    XMLElement* element = nullptr;
    status = xmlAddFormattedImageElement(doc, &field.image, "dc:Image", parent, &element);
    if (status < 0) return false;
    if (!subtype.empty() && element != nullptr) {
      setSafeAttribute(element, "subtype", subtype);
      status = 0;
    }
    return true;
  }
  return true;
}

bool writeScannedImageData(XMLDocument* doc, XMLNode* parent, const uint8_t* bytes, uint32_t length,
                           std::string type) {
  if (doc == nullptr || parent == nullptr) return true;
  XMLElement* element = nullptr;
  xmlAddTextElement(doc, "dco:ScannedImage", EncodeBase64(bytes, static_cast<int32_t>(length)), parent, &element);
  setSafeAttribute(element, "format", imageFormatName());
  setSafeAttribute(element, "type", type);
  return true;
}

bool writeScannedImageOfLights(XMLDocument* doc, XMLNode* parent, const TResultContainerPointersList* list,
                               std::vector<uint32_t> lights, const std::string& format, std::string type) {
  const ReportHost* host = currentReportHost();
  const int32_t page = host != nullptr ? host->currentPage() : 0;
  if (doc == nullptr || parent == nullptr || list == nullptr || list->List == nullptr) return false;
  for (uint32_t light : lights) {
    const TResultContainer* found = nullptr;
    for (uint32_t i = 0; i < list->Count && found == nullptr; ++i) {
      const TResultContainer* c = list->List[i];
      if (c != nullptr && c->result_type == 2 && c->light == light && c->page_idx == static_cast<uint32_t>(page))
        found = c;
    }
    if (found == nullptr || found->buffer == nullptr || found->buf_length == 0) continue;
    XMLElement* element = doc->NewElement("dco:ScannedImage");
    tinyxml2::XMLText* text = newSafeText(doc, EncodeBase64(found->buffer, static_cast<int32_t>(found->buf_length)));
    text->SetCData(true);
    element->InsertEndChild(text);
    parent->InsertEndChild(element);
    setSafeAttribute(element, "format", format);
    setSafeAttribute(element, "position", page == 0 ? "front" : "back");
    setSafeAttribute(element, "type", type);
    return true;
  }
  return false;
}

}  // namespace reports
