#include "DocumentCheckReport.h"

#include <fstream>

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

}  // namespace host
