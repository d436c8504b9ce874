// Finds and loads a library named by an owner: the folder of the library
// that holds this code, then the installation folder from the registry, then
// the system's own search. The update folder of the application data is not
// searched: it is not the installation's own, and its libraries carry
// nothing that would verify them.
//
// A name "X" or "X.dll" stands for the file "libX.so". Folders that another
// user (other than root) owns, or that the group or others may write to, are
// skipped, as are relative folders: no candidate ever comes from the current
// folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/dll/result_code.h"

namespace dll_helper {

// Load flag: keep the library in the process for good.
inline constexpr uint32_t kLoadPinned = 4;

class library_path_resolver {
 public:
  // Tries the candidates in order; (0, handle) for the first that loads,
  // (1, null) when there is no candidate, (4, null) when none loads.
  std::pair<result_code, void*> load(const std::u16string& file_name, uint32_t flags);

  // The ordered candidate paths, without duplicates: the name's own folder
  // (when it has one), each folder of `folders`, then the bare name for the
  // system's search.
  static std::vector<std::u16string> candidates(const std::u16string& file_name,
                                                const std::vector<std::u16string>& folders);
  // The file name the system is given for an owner's name.
  static std::u16string platform_file_name(const std::u16string& name);
  // The folders searched, in order (empty entries for folders not known).
  static std::vector<std::u16string> search_folders();
  // True when libraries may be loaded from the folder.
  static bool is_trusted_folder(const std::string& folder);

  const std::u16string& last_loaded_path() const { return last_loaded_path_; }

 private:
  std::u16string last_loaded_path_;
};

}  // namespace dll_helper
