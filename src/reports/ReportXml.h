// Building the report document: elements with text or number content,
// attributes, removal, transaction identifiers, and images carried as
// base64 text (page images encoded in the current output image format).
// Every text and attribute value is written through the result XML's
// XmlSafeText, so a field value never makes the document unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "results/result_container.h"

struct TDocGraphicsInfo;

namespace reports {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// A new empty document; 0.
int32_t xmlNewDocument(XMLDocument*& out);
// The document printed into a new text the caller frees with delete[].
char* xmlPrintToNewText(XMLDocument& doc);
// Appends the child as the parent's last child; nothing for a null one.
int32_t xmlAppendChild(XMLNode* child, XMLNode* parent);
int32_t xmlSetAttribute(XMLDocument* doc, const char* name, const std::string& text, XMLElement* element);
int32_t xmlSetAttributeNoCheck(XMLDocument* doc, const char* name, const std::string& text, XMLElement* element);
int32_t xmlSetIntAttribute(XMLDocument* doc, const char* name, int32_t value, XMLElement* element);
// Unlinks the child from the parent and deletes it with its subtree.
int32_t xmlRemoveChild(XMLDocument* doc, XMLNode* parent, XMLNode* child);
// A new element appended to the parent; with a text (also an empty one) a
// text child. `out` may be null.
int32_t xmlAddElement(XMLDocument* doc, const char* name, const char* text, XMLNode* parent, XMLElement** out);
int32_t xmlAddTextElement(XMLDocument* doc, const char* name, const std::string& text, XMLNode* parent,
                          XMLElement** out = nullptr);
// As xmlAddElement with a UTF-16 text (null: empty).
int32_t xmlAddWideTextElement(XMLDocument* doc, const char* name, const char16_t* text, XMLNode* parent,
                              XMLElement** out);
int32_t xmlAddIntElement(XMLDocument* doc, const char* name, int32_t value, XMLNode* parent, XMLElement** out);
// The number with nine decimals.
int32_t xmlAddDoubleElement(XMLDocument* doc, const char* name, double value, XMLNode* parent);
// A new random identifier, lower-case 8-4-4-4-12.
int32_t xmlAddGuidElement(XMLDocument* doc, const char* name, XMLNode* parent);
std::string newTransactionGuid();

// True when the image has its header and pixels and a positive width,
// height and depth.
bool isUsableImage(const TRawImageContainer* image);
// The base64 of the image encoded in the current output image format; false
// when it could not be encoded.
bool encodeImageBase64(const TRawImageContainer& image, std::string& out);

// An element whose text is the base64 of the encoded image (usable images
// only); 0.
int32_t xmlAddImageElement(XMLDocument* doc, const TRawImageContainer* image, const char* name, XMLNode* parent);
// An element with the image as CDATA base64 and a `format` attribute; an
// unusable image gives an empty element with `format` when `out` is given,
// nothing otherwise. 0.
int32_t xmlAddFormattedImageElement(XMLDocument* doc, const TRawImageContainer* image, const char* name,
                                    XMLNode* parent, XMLElement** out);
// "dc:Image" of the first graphic field of the type that has pixels, with
// the subtype attribute when the text is not empty. False only when the
// image element reported a negative status.
bool writeGraphicFieldImage(XMLDocument* doc, XMLNode* parent, const TDocGraphicsInfo* graphics, int32_t& status,
                            int32_t fieldType, std::string subtype);
// "dco:ScannedImage" of encoded bytes.
bool writeScannedImageData(XMLDocument* doc, XMLNode* parent, const uint8_t* bytes, uint32_t length,
                           std::string type);
// "dco:ScannedImage" of the first light with a file image on the current
// page; false when none has one.
bool writeScannedImageOfLights(XMLDocument* doc, XMLNode* parent, const TResultContainerPointersList* list,
                               std::vector<uint32_t> lights, const std::string& format, std::string type);

}  // namespace reports
