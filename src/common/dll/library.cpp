#include "common/dll/library.h"

#include <dlfcn.h>
#include <link.h>

namespace dll_helper {

namespace {

bool ExportedByLibrary(void* handle, void* address) {
  link_map* map = nullptr;
  Dl_info in_symbol{}, in_library{};
  return ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && ::dladdr(address, &in_symbol) != 0 &&
         ::dladdr(map->l_ld, &in_library) != 0 && in_symbol.dli_fbase == in_library.dli_fbase;
}

}  // namespace

std::string to_string(int32_t code) {
  switch (code) {
    case 0: return "all good";
    case 1: return "general error";
    case 2: return "file name empty";
    case 3: return "file not found";
    case 4: return "file open error";
    case 5: return "file not opened";
    case 6: return "symbol not found";
    case 7: return "close failed";
    default: return "unknown";
  }
}

std::string to_string(result_code code) { return to_string(static_cast<int32_t>(code.value())); }

library::library() : resolver_(std::make_unique<library_path_resolver>()) {}

library::~library() { unload(); }

result_code library::load() {
  if (handle_) return result_code_value::all_good;
  if (file_name_.empty()) return result_code_value::file_name_empty;
  std::pair<result_code, void*> loaded_module;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_module = resolver_->load(file_name_, load_flags_);
    handle_ = loaded_module.second;
  }
  if (!loaded_module.first.good()) {
    error.emit(loaded_module.first);
    return loaded_module.first;
  }
  // The path is in place before the owners hear of the load.
  loaded_path_ = resolver_->last_loaded_path();
  loaded.emit();
  return result_code_value::all_good;
}

result_code library::unload() {
  if (!handle_) return result_code_value::all_good;
  int rc;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rc = ::dlclose(handle_);
    handle_ = nullptr;
    loaded_path_.clear();
  }
  unloaded.emit();
  return rc != 0 ? result_code_value::close_failed : result_code_value::all_good;
}

std::pair<result_code, void*> library::get_symbol(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!handle_) return {result_code_value::file_not_opened, nullptr};
  void* address = ::dlsym(handle_, name.c_str());
  if (address && !ExportedByLibrary(handle_, address)) address = nullptr;
  if (!address) return {result_code_value::symbol_not_found, nullptr};
  return {result_code_value::all_good, address};
}

symbols::~symbols() {
  clear_targets();
  destroyed.emit();
}

void symbols::clear_targets() {
  for (auto& e : entries_) e.set(nullptr);
}

result_code symbols::bind(library& lib) {
  result_code result = result_code_value::all_good;
  for (auto& e : entries_) {
    result_code code = result_code_value::all_good;
    void* address = nullptr;
    {
      std::lock_guard<std::mutex> lock(lib.mutex_);
      if (!lib.handle_) {
        code = result_code_value::file_not_opened;
      } else {
        address = ::dlsym(lib.handle_, e.name.c_str());
        // Only the library's own exports count, not those of what it links.
        if (address && !ExportedByLibrary(lib.handle_, address)) address = nullptr;
        if (!address) code = result_code_value::symbol_not_found;
      }
    }
    if (!code.good()) {
      error.emit(e.name, code);
      if (!e.optional) {
        result = code;
        break;
      }
      continue;
    }
    e.set(address);
    bound.emit(e.name);
  }
  if (!result.good()) {
    clear_targets();
    return result;
  }
  // A second bind replaces the hook: the earlier one would otherwise stay in
  // the library's signal and reach this object after it is gone.
  if (connected_) {
    unload_connection_.owner->disconnect(unload_connection_.id);
    connected_ = false;
  }
  unload_connection_ = lib.unloaded.connect(
      [this] {
        clear_targets();
        connected_ = false;
      },
      true);
  connected_ = true;
  destroyed.clear();
  common::type::signal<>* unloaded_signal = &lib.unloaded;
  destroyed.connect(
      [this, unloaded_signal] {
        if (connected_ && unload_connection_.owner == unloaded_signal) {
          unloaded_signal->disconnect(unload_connection_.id);
          connected_ = false;
        }
      },
      true);
  return result_code_value::all_good;
}

}  // namespace dll_helper
