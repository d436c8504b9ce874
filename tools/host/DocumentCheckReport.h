// The document-check reports of the host program: after the pages (and the
// chip), the main library's schema-version-4 or schema-version-2 report
// written to a file.
#pragma once

#include <string>

#include "LumtarLibrary.h"

namespace host {

// Runs ZOMA_Command_BSIDocCheckXML and writes the report's text to `path`;
// false with the reason in `error` when the library has none or the file
// cannot be written.
bool WriteDocumentCheckReport(LumtarLibrary& lib, const std::string& path, std::string& error);

// Asks whether result type 92 is available (the library writes the
// schema-version-2 report then) and writes the text _CheckResult hands out
// to `path`; false with the reason in `error` when there is none or the
// file cannot be written.
bool WriteDocumentCheckReportV2(LumtarLibrary& lib, const std::string& path, std::string& error);

// Writes the report of each version whose path is not empty; false with the
// reasons in `error` when one is missing.
bool WriteRequestedReports(LumtarLibrary& lib, const std::string& v4Path, const std::string& v2Path,
                           std::string& error);

// Hands the chip results the chip interface holds (text, images, binary
// data, originals) to the main library (ZOMA_Command_Set_RFID_Data); they
// stay valid while the chip interface holds them. The number handed over.
int HandChipResultsToLibrary(LumtarLibrary& lib, void* library);

}  // namespace host
