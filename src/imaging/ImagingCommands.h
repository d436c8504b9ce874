// The command function of the imaging library: one numbered operation per
// call over a two-pointer parameter block.
//
// Whatever a command hands back is recorded under the calling thread and
// stays valid until that thread's next command, an explicit release (command
// 0), the end of the thread, or unload.
#pragma once

#include <cstdint>

#include "imaging/ImagingTypes.h"

namespace imaging {

enum ImagingCommand : int32_t {
  kCommandRelease = 0,
  kCommandLoadFile = 1,
  kCommandSaveFile = 3,
  kCommandLoadFolder = 5,
  kCommandSaveList = 7,
  kCommandFileInfo = 8,
  kCommandEncode = 9,
  kCommandDecode = 10,
  kCommandMemoryInfo = 11,
  kCommandLoadFolderRaw = 12,
  kCommandResize = 13,
  kCommandCrop = 14,
  kCommandFlip = 15,
  kCommandRotate = 16,
  kCommandLoadFileAsIs = 17,
  kCommandDecodeAsIs = 18,
  kCommandLoadFolderAsIs = 19,
  kCommandSettings = 20,
};

// Runs one command; 0 success, 2 a missing or invalid argument or an unknown
// command, otherwise the operation's code. Never throws.
int32_t ExecuteCommand(int32_t command, ImagingParamBlock* block);

// Creates the folder (one level; 2 when it already exists) and writes every
// raw image of the list into it as <light name><extension>.
int32_t SaveImagesToNewFolder(const ImageListSaveRequest* request);

}  // namespace imaging
