/*
 * Ties the tables of CountriesUtils.h to the module commands: process passes 205 and 13700 to
 * load, which reads the file again and logs a warning when the result is not 0.
 */
#include "face/CountriesUtilsModule.h"

#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "face/CountriesUtils.h"

namespace countriesUtils_lib {

CountriesUtils::CountriesUtils() : IProcessFunction({205, 13700}) {
  // Callable with a request's data: 13700 reloads the installation's tables
  // and reads nothing of the request.
  DeclareCallable({13700});
  common::log::apply_debug_view_setting();
}

CountriesUtils::~CountriesUtils() = default;

int32_t CountriesUtils::load() {
  const int32_t result = loadCountriesUtils();
  if (result != 0)
    common::log::get_logger()->log("CountriesUtils", common::log::level::Warning,
                                   "CountriesUtils.json is missing or lacks its transliteration tables");
  return result;
}

// Neither the request's input nor its output pointers are touched; 1 marks a command this module
// does not handle.
int CountriesUtils::process(int command, const TResultContainerList*, const char*, TResultContainerList**, char**) {
  if (command == 205 || command == 13700) return load();
  return 1;
}

}  // namespace countriesUtils_lib
