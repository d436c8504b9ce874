// A host program that loads the main library with dlopen, drives it to one
// stage and then either frees the library (_Free, then dlclose) or simply
// returns from main with everything still loaded, as a script that ends or a
// process that gives up on an error does. What the libraries do at unload or
// exit decides how the process ends: it must end with 0.
//
//   unload_host BIN_DIR STAGE free|return [PAGE]
//
// STAGE: none (loaded only), initialize, reader (the virtual reader listed
// and connected), page (PAGE decoded by the imaging library and processed
// on the connected reader), custom (a custom module request on the
// connected reader). A step that answers other than expected ends the
// program with 3 before the stage is reached.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Lumtar40.h"
#include "host/LumtarLibrary.h"

// Made with new and held here, where the leak checker sees them: a host that
// returns leaves both loaded; one that frees deletes them, which unloads
// them. (Of external linkage, so that the compiler keeps every store.)
host::LumtarLibrary* g_lumtar = nullptr;
host::ImagingLibrary* g_imaging = nullptr;

namespace {

constexpr int kUsage = 2;
constexpr int kStepFailed = 3;

bool Expect(const char* step, int32_t result, int32_t expected) {
  if (result == expected) return true;
  std::fprintf(stderr, "unload_host: %s answered %d, expected %d\n", step, result, expected);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[3], "free") != 0 && std::strcmp(argv[3], "return") != 0)) {
    std::fprintf(stderr, "usage: %s BIN_DIR none|initialize|reader|page|custom free|return [PAGE]\n", argv[0]);
    return kUsage;
  }
  const std::string bin = argv[1];
  const std::string stage = argv[2];
  const bool release = std::strcmp(argv[3], "free") == 0;
  const int rank = stage == "none" ? 0 : stage == "initialize" ? 1 : stage == "reader" ? 2
                 : stage == "page" || stage == "custom" ? 3 : -1;
  if (rank < 0 || (stage == "page" && argc < 5)) {
    std::fprintf(stderr, "unload_host: unknown stage %s or no page\n", stage.c_str());
    return kUsage;
  }

  host::LumtarLibrary* lumtar = g_lumtar = new host::LumtarLibrary;
  std::string error;
  if (!lumtar->Load(bin + "/libLumtar40.so", error)) {
    std::fprintf(stderr, "unload_host: %s\n", error.c_str());
    return kUsage;
  }
  if (rank >= 1 && !Expect("_Initialize", lumtar->Initialize(nullptr, 0), ZOMA_Error_NoError)) return kStepFailed;
  if (rank >= 2) {
    // With no reader attached the list holds the virtual reader.
    if (!Expect("RefreshList", lumtar->ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0), ZOMA_Error_NoError) ||
        !Expect("Connect", lumtar->ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0), ZOMA_Error_NoError))
      return kStepFailed;
  }
  if (stage == "page") {
    std::ifstream file(argv[4], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
      std::fprintf(stderr, "unload_host: cannot read %s\n", argv[4]);
      return kUsage;
    }
    host::ImagingLibrary* imaging = g_imaging = new host::ImagingLibrary;
    if (!imaging->Load(bin + "/libImaging.so", error)) {
      std::fprintf(stderr, "unload_host: %s\n", error.c_str());
      return kUsage;
    }
    int32_t code = 0;
    const TResultContainer* decoded = imaging->Decode(bytes.data(), bytes.size(), 6, code);
    if (!Expect("decode", code, 0) || !decoded || !decoded->buffer) return kStepFailed;
    TResultContainer page = *decoded;
    page.result_type = ZOMA_ResultType_RawImage;
    page.light = 6;
    page.page_idx = 0;
    page.XML_buffer = nullptr;
    page.XML_length = 0;
    TResultContainerList list{1, &page};
    // The MRZ read by the MRZ reader library (0x40 | 0x400).
    if (!Expect("ProcessImagesList",
                lumtar->ExecuteCommand(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), 0x440),
                ZOMA_Error_NoError))
      return kStepFailed;
  }
  if (stage == "custom") {
    // A checksum recalculation of one MRZ text field by the MRZ reader
    // library.
    const char* request =
        R"({"command":"MRZ_ReCalcCheckSums","List":[{"result_type":3,"page_idx":0,"light":0,"buf_length":12,)"
        R"("list_idx":0,"DocVisualExtendedInfo":{"nFields":1,"pArrayFields":[{"wFieldType":51,)"
        R"("Buf_Text":"P<UTOERIKSSON<<ANNA<MARIA","FieldName":"MRZ"}]}}]})";
    const char* answer = nullptr;
    if (!Expect("CustomProcess",
                lumtar->ExecuteCommand(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(request),
                                       reinterpret_cast<intptr_t>(&answer)),
                ZOMA_Error_NoError) ||
        !answer) {
      if (!answer) std::fprintf(stderr, "unload_host: the custom request gave no answer\n");
      return kStepFailed;
    }
  }
  if (release) {
    if (rank >= 1 && !Expect("_Free", lumtar->Free(), ZOMA_Error_NoError)) return kStepFailed;
    delete g_imaging;
    delete g_lumtar;
  }
  return 0;
}
