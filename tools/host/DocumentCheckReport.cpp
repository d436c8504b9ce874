#include "DocumentCheckReport.h"

#include <dlfcn.h>

#include <fstream>
#include <vector>

#include "Lumtar40.h"

namespace host {

bool WriteDocumentCheckReport(LumtarLibrary& lib, const std::string& path, std::string& error) {
  const char* text = nullptr;
  const int32_t result = lib.ExecuteCommand(ZOMA_Command_BSIDocCheckXML, 0, reinterpret_cast<intptr_t>(&text));
  if (result != ZOMA_Error_NoError || text == nullptr) {
    error = "the library wrote no document-check report (code " + std::to_string(result) + ")";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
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
