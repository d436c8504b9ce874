// Feeds arbitrary text to the reader of the chip-reading scenario a host
// hands in: a JSON text is turned into the XML form first, as the scenario
// command does; the XML is parsed and every option of the table is read
// from it (the switches of the data groups, the lists of the terminal and
// the user files included).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <tinyxml2.h>

#include "RFIDSDKLib/session/rfid_options.h"
#include "results/json/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text[0] == '{') {
    try {
      text = JsonToXmlText(text);
    } catch (const std::exception&) {
      return 0;
    }
  }
  tinyxml2::XMLDocument document;
  if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr)
    return 0;
  TRFIDOptions options(document.RootElement());
  options.Reset();
  options.LoadFromXML();
  for (const char* key : TRFIDOptions::KeyNames()) options.GetOptionText(key, "");
  return 0;
}
