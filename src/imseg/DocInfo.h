// The document description a page is read with: from the text description
// container of document recognition, from the request's document JSON, or
// the built-in bank-card description; field rectangles in pixels of the page
// image and moved by the binding.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "dochelpers/fields/cdoc_info.h"
#include "imseg/ImSegStatic.h"

namespace common::container {
class RclHolder;
}

namespace imseg {
namespace description {

struct DocInfoHolder {
  CDocInfo* description = nullptr;  // in use: the input's or `owned`
  Json::Value documentJson;
  std::shared_ptr<CDocInfo> owned;
  std::map<int32_t, Json::Value> textRectsByNumber;
  int32_t documentId = 0;
};

// The document object of the built-in bank-card description.
const Json::Value& bankCardDocument();

// 0, or -3001 when no usable description is found or a series meets another
// document identifier.
int32_t getDocInfo(common::container::RclHolder& holder, const std::string& parameters, DocInfoHolder& info,
                   int32_t seriesDocumentId, const ImSegStatic::FieldFilters& filters, bool checkRequiredTextFields);

// Pixel rectangles and text heights of every field from the page image's
// size and horizontal resolution (pixels per metre).
void setPixelGeometry(CDocInfo& description, int32_t width, int32_t height, int32_t pixelsPerMetre);

}  // namespace description

struct Base {
  // Moves the fields by the page's binding result, asking the binding
  // command for one when the page has none; 0, or 1 when binding failed.
  static int32_t updateDocInfoWithBind(common::container::RclHolder& holder, const std::string& parameters,
                                       CDocInfo& description);
};

}  // namespace imseg
