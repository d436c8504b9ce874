#include "DocumentCheckReport.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "Lumtar40.h"

namespace host {

namespace {

bool WriteText(const std::string& path, const char* text, size_t length, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text, static_cast<std::streamsize>(length));
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool WriteDocumentCheckReport(LumtarLibrary& lib, const std::string& path, std::string& error) {
  const char* text = nullptr;
  const int32_t result = lib.ExecuteCommand(ZOMA_Command_BSIDocCheckXML, 0, reinterpret_cast<intptr_t>(&text));
  if (result != ZOMA_Error_NoError || text == nullptr) {
    error = "the library wrote no document-check report (code " + std::to_string(result) + ")";
    return false;
  }
  return WriteText(path, text, std::strlen(text), error);
}

bool WriteDocumentCheckReportV2(LumtarLibrary& lib, const std::string& path, std::string& error) {
  const int32_t available = lib.ResultTypeAvailable(ZOMA_ResultType_BSI_XML);
  const TResultContainer* c =
      available == 1 ? lib.CheckResult(ZOMA_ResultType_BSI_XML, 0, LUMTAR_OUTPUT_CONTAINER, 0) : nullptr;
  if (c == nullptr || c->buffer == nullptr) {
    error = "the library wrote no schema-version-2 document-check report (code " + std::to_string(available) + ")";
    return false;
  }
  return WriteText(path, reinterpret_cast<const char*>(c->buffer), c->buf_length, error);
}

bool WriteRequestedReports(LumtarLibrary& lib, const std::string& v4Path, const std::string& v2Path,
                           std::string& error) {
  bool written = true;
  std::string reason;
  if (!v4Path.empty() && !WriteDocumentCheckReport(lib, v4Path, reason)) {
    written = false;
    error = reason;
  }
  if (!v2Path.empty() && !WriteDocumentCheckReportV2(lib, v2Path, reason)) {
    error += (written ? "" : "; ") + reason;
    written = false;
  }
  return written;
}

int HandChipResultsToLibrary(LumtarLibrary& lib, void* library) {
  using CheckResult = intptr_t (*)(uint32_t, uint32_t, intptr_t);
  auto check = reinterpret_cast<CheckResult>(::dlsym(library, "RFID_CheckResult"));
  if (check == nullptr) return 0;
  std::vector<TResultContainer> containers;
  for (uint32_t type : {RFID_ResultType_RFID_TextData, RFID_ResultType_RFID_ImageData,
                        RFID_ResultType_RFID_BinaryData, RFID_ResultType_RFID_OriginalGraphics}) {
    const auto* c = reinterpret_cast<const TResultContainer*>(check(type, 0, 0));
    // Small values are answers, not containers.
    if (reinterpret_cast<uintptr_t>(c) > 0xFFFF && c->buffer != nullptr) containers.push_back(*c);
  }
  if (containers.empty()) return 0;
  for (TResultContainer& c : containers) c.page_idx = 0;
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  lib.ExecuteCommand(ZOMA_Command_Set_RFID_Data, 0, reinterpret_cast<intptr_t>(&list));
  return static_cast<int>(containers.size());
}

}  // namespace host
