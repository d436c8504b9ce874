/*
 * Loads a control library, asks it for its device list and builds reader objects from the entries
 * through the caller's factory. Populate is the outer step: it adds the folder to PATH, calls
 * GetDevicesListExt, and then either keeps the readers and the longer PATH or puts the old value
 * back. PATH belongs to the whole process, so other code sees the change too.
 */
#include "devices/DeviceListing.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common/dll/library.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "devices/DeviceListRecords.h"

std::vector<std::unique_ptr<TReaderDevice>> GetDevicesListExt(const std::string& library, const std::string& folder,
                                                              const DeviceListReaderFactory& factory,
                                                              TReaderDevice* templateReader, uint8_t logFlag) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::GetDevicesListExt");
  std::vector<std::unique_ptr<TReaderDevice>> out;
  // Zero filling matters: a slot the library leaves untouched has an empty path and so ends the
  // walk below.
  std::vector<uint8_t> block(sizeof(reader_list::DeviceListRecord), 0);
  const auto* list = reinterpret_cast<const reader_list::DeviceListRecord*>(block.data());
  // The library outlives the handler below: an exception it threw may be an
  // object of its own, which must not outlast its code.
  dll_helper::library lib;
  try {
    const std::string name = library + ".dll";
    lib.set_file_name(Utf8ToWStr(folder.empty() ? name : folder + "/" + name));
    const dll_helper::result_code loaded = lib.load();
    if (loaded != dll_helper::result_code_value::all_good) {
      std::ostringstream text;
      text << "Failed to load library '" << name << "', error code: " << static_cast<int32_t>(loaded.value());
      throw std::runtime_error(text.str());
    }
    TReaderDevice::ControlEntry control = nullptr;
    dll_helper::symbols symbols;
    symbols.add(control, "RdrPassport");
    if (symbols.bind(lib) != dll_helper::result_code_value::all_good || !control)
      throw std::runtime_error("Cannot load the RdrPassport() function");
    // The template's level wins even when it is 0: with logLevel 0 and logFlag 1 no log command is
    // sent.
    int32_t level = templateReader ? templateReader->logLevel : logFlag;
    if (level != 0) control(reader_control::kSetLog, &level);
    if (control(reader_control::kGetDevicesList, block.data()) != 0)
      throw std::runtime_error("ZedEzizezivEZ_GetDevicesListExt failed");
    // The entries now live in block, so the library can go before the factory runs; control must
    // not be called after this line.
    lib.unload();
    for (int32_t i = 0; i < static_cast<int32_t>(reader_list::kSlots) && list->path[i][0] != 0; ++i) {
      std::unique_ptr<TReaderDevice> reader = factory ? factory(library, i, block.data(), templateReader) : nullptr;
      if (reader) out.push_back(std::move(reader));
    }
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "Error: {}", e.what());
    // A factory that throws midway also lands here: readers already built are dropped, not
    // returned as a partial list.
    out.clear();
  }
  return out;
}

void Populate(std::vector<std::unique_ptr<TReaderDevice>>& list, const std::string& library, const std::string& folder,
              const DeviceListReaderFactory& factory, TReaderDevice* templateReader, uint8_t logFlag) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::Populate");
  const char* current = std::getenv("PATH");
  // Copied at once, as setenv may replace the storage getenv points to; the optional keeps an
  // unset PATH apart from an empty one.
  const std::optional<std::string> previous = current ? std::optional<std::string>(current) : std::nullopt;
  const std::string path = previous.value_or("");
  std::string extended = path;
  // PATH elements are ':'-separated here. An empty folder adds nothing: an
  // empty element would name the working folder.
  if (!folder.empty()) {
    if (path.empty()) {
      extended = folder;
    } else {
      bool present = false;
      std::stringstream elements(path);
      // Elements are compared whole: with PATH "/opt/ab" the folder "/opt/a" is still added,
      // giving "/opt/ab:/opt/a".
      for (std::string element; std::getline(elements, element, ':');) present |= element == folder;
      if (!present) extended = path + ":" + folder;
    }
  }
  const bool set = extended != path || previous;
  if (set) ::setenv("PATH", extended.c_str(), 1);
  // Without readers the search path goes back to what it was, unset too.
  const auto restore = [&] {
    if (previous)
      ::setenv("PATH", previous->c_str(), 1);
    else if (set)
      ::unsetenv("PATH");
  };
  try {
    auto found = GetDevicesListExt(library, folder, factory, templateReader, logFlag);
    if (!found.empty()) {
      for (auto& reader : found) list.push_back(std::move(reader));
      // Returning here skips the restore, so the extended PATH stays for the readers found.
      return;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}
