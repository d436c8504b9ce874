// The compact XML text of one chip result container (raw data 101, text
// fields 102, graphic fields 103, parsed data groups 104, encoded images
// 105, raw travel credential 109, and a graphic field's file image 2).
#pragma once

#include <cstdint>

struct TResultContainer;

// A zero-terminated UTF-8 text made with new[] (the caller frees it with
// delete[]); `*length` receives its byte count without the terminator. Null
// (and `*length` untouched) for a null container, one without buffer, or a
// result type other than the seven above. `includeDeviceInfo` goes to the
// session-data writer (parsed-data entry 701).
//
// Graphic fields are written with their type and origin; their "File_Image"
// needs the image helper's BMP encoding, which this build does not provide,
// so it is left out as for a failed encoding.
char* RFIDXml_ContainerToText(const TResultContainer* container, uint32_t* length, bool includeDeviceInfo);
