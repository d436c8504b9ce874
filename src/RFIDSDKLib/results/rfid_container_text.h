// The compact XML text of one chip result container (raw data 101, text
// fields 102, graphic fields 103, parsed data groups 104, encoded images
// 105, raw travel credential 109, and a graphic field's file image 2).
#pragma once

#include <cstdint>

struct TResultContainer;
class TTavrinXMLNode2;

// The parsed data groups of a chip data result (result type 104) under the
// root: per entry with parsed content an element named after its file type
// ("RFID_DG1", "eID_DG9", "eDL_COM", "RFID_Session_Data", ...) filled by the
// type's writer; types without a writer get the empty element, types
// without a name nothing. The "RFID_Session_Data_Status" element after the
// session data needs the chip session status, which is not built yet: it is
// not written.
void RFIDResultContainer_WriteXml(const TResultContainer* container, const TTavrinXMLNode2& root,
                                  bool includeDeviceInfo);

// A zero-terminated UTF-8 text made with new[] (the caller frees it with
// delete[]); `*length` receives its byte count without the terminator. Null
// (and `*length` untouched) for a null container, one without buffer, or a
// result type other than the seven above. `includeDeviceInfo` goes to the
// session-data writer (parsed-data entry 701).
//
// Graphic fields are written with their type, origin and "File_Image" (the
// BMP file of the image, a portrait scaled to the check-result height when
// that is set); a field whose image cannot be encoded has no "File_Image".
char* RFIDXml_ContainerToText(const TResultContainer* container, uint32_t* length, bool includeDeviceInfo);
