#include "LumtarLibrary.h"

#include <dlfcn.h>

namespace host {

namespace {

template <class Fn>
bool Bind(void* handle, const char* name, Fn& target, std::string& error) {
  target = reinterpret_cast<Fn>(::dlsym(handle, name));
  if (!target) error = std::string("missing export ") + name;
  return target != nullptr;
}

}  // namespace

LumtarLibrary::~LumtarLibrary() { Unload(); }

bool LumtarLibrary::Load(const std::string& path, std::string& error) {
  Unload();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* message = ::dlerror();
    error = message ? message : "cannot load " + path;
    return false;
  }
  const bool bound = Bind(handle_, "_LibraryVersion", LibraryVersion, error) &&
                     Bind(handle_, "_Initialize", Initialize, error) && Bind(handle_, "_Free", Free, error) &&
                     Bind(handle_, "_SetCallbackFunc", SetCallbackFunc, error) &&
                     Bind(handle_, "_ExecuteCommand", ExecuteCommand, error) &&
                     Bind(handle_, "_CheckResult", CheckResult, error) &&
                     Bind(handle_, "_CheckResultFromList", CheckResultFromList, error) &&
                     Bind(handle_, "_ResultTypeAvailable", ResultTypeAvailable, error) &&
                     Bind(handle_, "_AllocRawImageContainer", AllocRawImageContainer, error) &&
                     Bind(handle_, "_FreeRawImageContainer", FreeRawImageContainer, error);
  if (!bound) Unload();
  return bound;
}

void LumtarLibrary::Unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace host

namespace host {

ImagingLibrary::~ImagingLibrary() {
  if (handle_) {
    Release();
    ::dlclose(handle_);
  }
}

bool ImagingLibrary::Load(const std::string& path, std::string& error) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* message = ::dlerror();
    error = message ? message : "cannot load " + path;
    return false;
  }
  if (!Bind(handle_, "_ExecuteCommand", execute_, error)) {
    ::dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  std::string optional;
  if (!Bind(handle_, "_LastCodecMessage", lastMessage_, optional)) lastMessage_ = nullptr;
  return true;
}

std::string ImagingLibrary::LastCodecMessage() const {
  const char* text = lastMessage_ ? lastMessage_() : nullptr;
  return text ? text : "";
}

TResultContainer* ImagingLibrary::Decode(const uint8_t* data, uint64_t size, uint32_t light, int32_t& code) {
  DecodeRequest request{data, size, light};
  TResultContainer* image = nullptr;
  ParamBlock block{&request, &image};
  code = execute_ ? execute_(kDecode, &block) : -1;
  return code == 0 ? image : nullptr;
}

void ImagingLibrary::Release() {
  if (!execute_) return;
  ParamBlock block{nullptr, nullptr};
  execute_(kRelease, &block);
}

}  // namespace host
