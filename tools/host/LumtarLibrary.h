// The main library loaded at run time, as a host program loads it: dlopen
// and the exported functions of Lumtar40.h resolved by name.
#pragma once

#include <string>

#include "Lumtar40.h"

namespace host {

class LumtarLibrary {
 public:
  LumtarLibrary() = default;
  ~LumtarLibrary();
  LumtarLibrary(const LumtarLibrary&) = delete;
  LumtarLibrary& operator=(const LumtarLibrary&) = delete;

  // False, with the loader's message, when the file cannot be loaded or an
  // export is missing.
  bool Load(const std::string& path, std::string& error);
  void Unload();

  decltype(&_LibraryVersion) LibraryVersion = nullptr;
  decltype(&_Initialize) Initialize = nullptr;
  decltype(&_Free) Free = nullptr;
  decltype(&_SetCallbackFunc) SetCallbackFunc = nullptr;
  decltype(&_ExecuteCommand) ExecuteCommand = nullptr;
  decltype(&_CheckResult) CheckResult = nullptr;
  decltype(&_CheckResultFromList) CheckResultFromList = nullptr;
  decltype(&_ResultTypeAvailable) ResultTypeAvailable = nullptr;
  decltype(&_AllocRawImageContainer) AllocRawImageContainer = nullptr;
  decltype(&_FreeRawImageContainer) FreeRawImageContainer = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace host
