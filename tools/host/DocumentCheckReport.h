// The document-check report of the host program: after the pages (and the
// chip), the main library's schema-version-4 report written to a file.
#pragma once

#include <string>

#include "LumtarLibrary.h"

namespace host {

// Runs ZOMA_Command_BSIDocCheckXML and writes the report's text to `path`;
// false with the reason in `error` when the library has none or the file
// cannot be written.
bool WriteDocumentCheckReport(LumtarLibrary& lib, const std::string& path, std::string& error);

// Hands the chip results the chip interface holds (text, images, binary
// data, originals) to the main library (ZOMA_Command_Set_RFID_Data); they
// stay valid while the chip interface holds them. The number handed over.
int HandChipResultsToLibrary(LumtarLibrary& lib, void* library);

}  // namespace host
