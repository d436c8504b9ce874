// What the host program's report says about where the document lies on a
// page and which document type it is: the library's document positions
// (result type 85) and chosen document types (result type 9) of the page,
// read in their JSON form.
#pragma once

#include <nlohmann/json.hpp>

namespace host {

class LumtarLibrary;

// Every document position of the page:
//   [{"format": 2, "corners": {"LeftTop": [x, y], "RightTop": ..., "RightBottom": ..., "LeftBottom": ...},
//     "centre": [x, y], "width": w, "height": h, "angle": a, "dpi": r}]
// Corners are pixels of the page image with y counted from its first stored
// row, as the library reports them; "dpi" is the library's resolution in
// pixels per metre.
nlohmann::json DocumentPositionsOfPage(LumtarLibrary& lib);

// Every chosen document type of the page that names a document:
//   [{"id": 123, "name": "...", "p": 0.93, "rotated180": 0}]
// Empty when the type recognition did not answer.
nlohmann::json DocumentTypesOfPage(LumtarLibrary& lib);

// Reads one result's JSON form and returns the object under `key` (null
// when the text is not JSON or has no such object).
nlohmann::json ResultObject(const char* text, size_t length, const char* key);

}  // namespace host
