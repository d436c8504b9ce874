// Libraries bound by name at run time: `dll_helper::library` loads one
// library on demand (through the path resolver); `dll_helper::symbols` binds
// the exports an owner wants into the owner's function-pointer variables and
// clears them again when the library is unloaded or the list destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/dll/library_path_resolver.h"
#include "common/dll/result_code.h"
#include "common/types/signal.h"

namespace dll_helper {

class library {
 public:
  library();
  ~library();
  library(const library&) = delete;
  library& operator=(const library&) = delete;

  // Loads the library unless it is loaded. 2 for an empty file name (nothing
  // emitted); otherwise the resolver's code, with `error` or `loaded`
  // emitted.
  result_code load();
  // Unloads a loaded library and emits `unloaded`; 7 when the system refused.
  result_code unload();

  // The owner's name for the library: a bare name, with or without ".dll",
  // or a path. Owners unload before naming another file.
  void set_file_name(std::u16string name) { file_name_ = std::move(name); }
  const std::u16string& file_name() const { return file_name_; }
  // kLoadPinned keeps the library in the process for good.
  void set_load_flags(uint32_t flags) { load_flags_ = flags; }
  uint32_t load_flags() const { return load_flags_; }
  // The file actually loaded; empty while unloaded.
  const std::u16string& loaded_path() const { return loaded_path_; }
  void* handle() const { return handle_; }
  // The library's own export of that name, looked up under the library's
  // mutex: (5, null) while not loaded, (6, null) when missing, (0, address).
  std::pair<result_code, void*> get_symbol(const std::string& name);

  common::type::signal<> loaded;
  common::type::signal<result_code> error;
  common::type::signal<> unloaded;

 private:
  friend class symbols;

  std::u16string file_name_;
  std::u16string loaded_path_;
  std::mutex mutex_;
  void* handle_ = nullptr;
  uint32_t load_flags_ = 0;
  std::unique_ptr<library_path_resolver> resolver_;
};

class symbols {
 public:
  symbols() = default;
  ~symbols();
  symbols(const symbols&) = delete;
  symbols& operator=(const symbols&) = delete;

  // Adds an export to bind into `target`; the target is set to null now.
  template <typename Fn>
  symbols& add(Fn*& target, std::string name, bool optional = false) {
    target = nullptr;
    Fn** address = &target;
    entries_.push_back(entry{[address](void* value) { *address = reinterpret_cast<Fn*>(value); }, std::move(name),
                             optional});
    return *this;
  }

  // Binds every entry from the loaded library. A missing required export
  // (6), or a library that is not loaded (5), stops the binding with every
  // target null; a missing optional export is reported on `error` only.
  result_code bind(library& lib);

  common::type::signal<std::string_view> bound;
  common::type::signal<std::string_view, result_code> error;
  common::type::signal<> destroyed;

 private:
  struct entry {
    std::function<void(void*)> set;
    std::string name;
    bool optional;
  };
  void clear_targets();

  std::vector<entry> entries_;
  common::type::signal<>::connection unload_connection_;
  bool connected_ = false;
};

}  // namespace dll_helper
