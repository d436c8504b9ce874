// XML node operations of the chip reader that the result XML shares.
#pragma once

#include <cstdint>

#include <tinyxml2.h>

class TTavrinXMLNode2 {
 public:
  // Sets (or appends) the attribute to the decimal text of the value
  // ("%lld"). Nothing for a null element or name.
  static void SetAttributeInt64(tinyxml2::XMLElement* element, const char* name, int64_t value) {
    if (element == nullptr || name == nullptr) return;
    element->SetAttribute(name, value);
  }
};
