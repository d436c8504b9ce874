// Feeds arbitrary text to the readers of the libraries' settings files, as
// each reads its own: "quorzel.ini" (the MRZ formats and the reader
// module's options), "Halvorex.ini" (the authenticity checks' options) and
// "IntelIPPDlls.ini" (the names of the signal-processing libraries, read
// here without loading them). The first byte picks the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "halvorex/authenticity.h"
#include "platform/ini_file.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/reader/module_options.h"

namespace {

// One file per process, written for an input and removed after it; in
// memory when the system has a memory file system.
const std::string& ScratchPath() {
  static const std::string path = [] {
    std::string p = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/tavrin_ini_fuzzer_" +
                    std::to_string(::getpid()) + ".ini";
    return p;
  }();
  return path;
}

bool WriteScratch(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A few formats are enough to reach every reader: larger files only
  // repeat them, slowly.
  if (size < 1 || size > 3072 || !WriteScratch(data + 1, size - 1)) return 0;
  const std::string& path = ScratchPath();
  switch (data[0] % 4) {
    case 0:
      quorzel::LoadMRZDescriptionsFrom(path);
      quorzel::FreeMRZDescriptions();
      break;
    case 1:
      quorzel::LoadOptionsFrom(path);
      quorzel::FreeMRZDescriptions();
      break;
    case 2:
      halvorex::ReadAuthOptionsFrom(path);
      break;
    default: {
      const platform::IniFile ini(path);
      for (const char* key : {"IPPI_NAME_DLL", "IPPCC_NAME_DLL", "IPPCV_NAME_DLL", "IPPS_NAME_DLL"}) ini.ReadString(quorzel::kIppConfigSection, key, "");
      ini.ReadSections();
      ini.ReadSectionValues(quorzel::kIppConfigSection);
      break;
    }
  }
  std::remove(path.c_str());
  return 0;
}
