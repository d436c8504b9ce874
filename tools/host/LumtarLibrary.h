// The main library loaded at run time, as a host program loads it: dlopen
// and the exported functions of Lumtar40.h resolved by name.
#pragma once

#include <cstdint>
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
  // The loaded library, for further look-ups (the chip interface).
  void* handle() const { return handle_; }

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

namespace host {

// The imaging library loaded at run time: its command function decodes the
// page files. Whatever a command hands back stays valid until the thread's
// next command or an explicit release (command 0).
class ImagingLibrary {
 public:
  // The command function's two-pointer parameter block, and the request of
  // decoding an encoded image held in memory (command 10).
  struct ParamBlock {
    void* first;
    void* second;
  };
  struct DecodeRequest {
    const uint8_t* data;
    uint64_t size;
    uint32_t light;
  };
  static constexpr int32_t kRelease = 0;
  static constexpr int32_t kDecode = 10;

  ImagingLibrary() = default;
  ~ImagingLibrary();
  ImagingLibrary(const ImagingLibrary&) = delete;
  ImagingLibrary& operator=(const ImagingLibrary&) = delete;

  bool Load(const std::string& path, std::string& error);
  // The decoded image as a raw-image container, or null with the library's
  // code in `code`.
  TResultContainer* Decode(const uint8_t* data, uint64_t size, uint32_t light, int32_t& code);
  // Frees what the last commands handed back.
  void Release();
  // What the codec said during the last command: the reason of a failed
  // decode or a warning of one that succeeded ("" when nothing, or when the
  // library does not tell).
  std::string LastCodecMessage() const;

 private:
  void* handle_ = nullptr;
  int32_t (*execute_)(int32_t command, ParamBlock* block) = nullptr;
  const char* (*lastMessage_)() = nullptr;
};

}  // namespace host
