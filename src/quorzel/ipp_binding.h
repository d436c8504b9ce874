// The four image-primitive libraries, loaded by the names that
// "IntelIPPDlls.ini" gives and bound function by function into one
// entry-point variable per function, named as the function. A library is
// bound whole or not at all: at the first name it does not export, every
// variable of that library is nil again and the library is freed.
#pragma once

#include <cstddef>
#include <string>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/library_binding.h"

namespace quorzel::ipp {
#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) extern RET(*NAME) PARAMS;
#include "platform/imageprim/ipp_functions.inc"
}  // namespace quorzel::ipp

namespace quorzel {

enum class IppLibrary { IPPI, IPPCC, IPPCV, IPPS };

inline constexpr const char* kIppConfigFile = "IntelIPPDlls.ini";
inline constexpr const char* kIppConfigSection = "INTEL_IPP_DLLS";

// Per library: whether it is loaded and bound, and the file name read from
// the configuration file (the names are functions, so that they can be set
// while the library loads, before its other variables are initialised).
extern bool IppiLoaded;
extern bool IppccLoaded;
extern bool IppcvLoaded;
extern bool IppsLoaded;
std::string& IppiDllName();
std::string& IppccDllName();
std::string& IppcvDllName();
std::string& IppsDllName();

// Read "IntelIPPDlls.ini" next to this library (else through
// GetProductModuleFullPath), then load and bind the named library.
bool LoadIppi();
bool LoadIppcc();
bool LoadIppcv();
bool LoadIpps();
// The same with the configuration file looked for in `folder` first.
bool LoadIppLibrary(IppLibrary lib, const std::string& folder);

bool BindIppi(LibraryHandle handle);
bool BindIppcc(LibraryHandle handle);
bool BindIppcv(LibraryHandle handle);
bool BindIpps(LibraryHandle handle);
void UnbindIppi();
void UnbindIppcc();
void UnbindIppcv();
void UnbindIpps();
// Free the library, clear its handle and its variables.
void UnloadIppi();
void UnloadIppcc();
void UnloadIppcv();
void UnloadIpps();
// Unload and clear the loaded flag; touches no object with a destructor, so
// it may run when the process exits.
void UnloadIppLibrary(IppLibrary lib);
// UnloadIppLibrary, then clear the file name.
void FinalizeIppLibrary(IppLibrary lib);

// Sizes of the lists and how many variables of a list are set.
size_t IppFunctionCount(IppLibrary lib);
size_t IppBoundCount(IppLibrary lib);

}  // namespace quorzel
