// What the host program's report says about the document as a whole: the
// library's overall status (result type 33) and the images it lists for the
// document (result type 37), read in their JSON form.
#pragma once

#include <nlohmann/json.hpp>

namespace host {

class LumtarLibrary;

// The overall verdicts: {"overall": s, "optical": s, "mrz": s, "rfid": s,
// "portrait": s, "stopList": s}, each 0 failed, 1 passed, 2 not done; null
// when the library gives no status.
nlohmann::json StatusOfDocument(LumtarLibrary& lib);

// The images of the document by graphic field type:
//   [{"fieldType": 207, "name": "...", "values": [{"source": "VISUAL",
//     "page": 0, "light": 6, "jpegBytes": n}]}]
// Empty when the library lists none.
nlohmann::json ImagesOfDocument(LumtarLibrary& lib);

}  // namespace host
