// Element helpers of the result XML. Each creates an element in the given
// document, fills it and appends it as the last child of the parent; each
// returns the element it appended. They fix how numbers, texts, byte blocks,
// points, rectangles and area lists look in every result document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "platform/wintypes.h"
#include "results/records/geometry_records.h"
#include "results/records/text_result_records.h"

namespace results::xml {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// An empty element.
XMLElement* AddElement(XMLDocument& doc, const char* name, XMLNode* parent);
// Signed decimal ("%d"); 8- and 16-bit members are widened by the caller.
XMLElement* AddIntElement(XMLDocument& doc, const char* name, int32_t value, XMLNode* parent);
// Unsigned decimal ("%u").
XMLElement* AddUIntElement(XMLDocument& doc, const char* name, uint32_t value, XMLNode* parent);
// Single-precision float ("%.8g").
XMLElement* AddFloatElement(XMLDocument& doc, const char* name, float value, XMLNode* parent);
// UTF-8 text; a null text gives an element without text.
XMLElement* AddTextElement(XMLDocument& doc, const char* name, const char* text, XMLNode* parent);
XMLElement* AddTextElement(XMLDocument& doc, const char* name, std::string_view text, XMLNode* parent);
// Text held in a fixed array; read up to its first zero or its end.
template <size_t N>
XMLElement* AddFixedTextElement(XMLDocument& doc, const char* name, const char (&text)[N],
                                XMLNode* parent) {
  return AddTextElement(doc, name, std::string_view(text, ::strnlen(text, N)), parent);
}
// Base64 (standard alphabet, padded) of the bytes, as a CDATA section or as
// plain text; no text when there are no bytes.
XMLElement* AddBase64Element(XMLDocument& doc, const char* name, const void* data, size_t length,
                             bool cdata, XMLNode* parent);
// Fills an element with Base64 text as above.
void SetBase64Text(XMLElement* element, const void* data, size_t length, bool cdata);
// The count and length attributes: signed 64-bit decimal.
void SetCountAttribute(XMLElement* element, const char* name, int64_t value);

// UTF-16 text converted to UTF-8 without validation; null gives an empty text.
XMLElement* AddWideTextElement(XMLDocument& doc, const char* name, const char16_t* text,
                               XMLNode* parent);
// Unsigned 64-bit decimal ("%llu").
XMLElement* AddUInt64Element(XMLDocument& doc, const char* name, uint64_t value, XMLNode* parent);
// Children "x" and "y".
XMLElement* AddPointElement(XMLDocument& doc, const char* name, const POINT& point, XMLNode* parent);
// Children "left", "top", "right", "bottom".
XMLElement* AddRectElement(XMLDocument& doc, const char* name, const TRect& rect, XMLNode* parent);
// "AreaList": "Count", then per index the rectangle ("Rect") and the point
// list ("Point" with "PointCount" and one "Point" per point) of that index,
// each when its array is present.
XMLElement* AddAreaList(XMLDocument& doc, const TAreaArray& areas, XMLNode* parent);

// Rectangle children named <prefix>Left, <prefix>Right, <prefix>Top,
// <prefix>Bottom, in that order (right before top), as record writers list
// them.
void AddRectLRTB(XMLDocument& doc, const char* prefix, const TRect& rect, XMLNode* parent);

// A field value's rectangle ("left", "top", "right", "bottom") and chip
// origin ("dg", "dgTag", "tagEntry", "entryView"), each only when one of its
// four values is not 0. Nothing is appended otherwise (null is returned).
XMLElement* AddRectIfSet(XMLDocument& doc, const char* name, const TRect& rect, XMLNode* parent);
XMLElement* AddRfidOriginIfSet(XMLDocument& doc, const char* name, const TRFIDOrigin& origin,
                               XMLNode* parent);

// The text with everything XML 1.0 cannot carry (invalid UTF-8, control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF)
// replaced by U+FFFD, so that any record text leaves the document readable.
std::string XmlSafeText(std::string_view text);

}  // namespace results::xml
