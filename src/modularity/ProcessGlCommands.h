// Module command codes and module results.
//
// Codes 200-207 address the module framework as a whole; every other code
// belongs to one module family. Enumerators exist for the codes that log
// texts name; the other codes are used by number.
#pragma once

#include <cstdint>

namespace moduleprocessgl {

enum eProcessGlCommands : int32_t {
#include "modularity/ProcessGlCommandList.inc"
  // Codes named by the modules' own subsystems follow here.
  ePC_Imaging_Load = 13101,
  ePC_Imaging_Save = 13102,
};

// What a module answers; any other value is the module's own error code,
// passed through unchanged.
enum eProcessCommandsResult : int32_t {
  ePCR_Done = 0,
  // The module does not answer this command.
  ePCR_NotHandled = 1,
  // 205 only: the module is initialised.
  ePCR_Initialized = 6,
};

}  // namespace moduleprocessgl
