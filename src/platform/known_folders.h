// The operating system's known folders, named by the Windows known-folder
// identifiers and CSIDL numbers that callers use, resolved to the XDG base
// folders of this platform:
//
//   LocalAppData   -> $XDG_DATA_HOME (~/.local/share)
//   RoamingAppData -> $XDG_CONFIG_HOME (~/.config)
//   ProgramData    -> the first folder of $XDG_DATA_DIRS (/usr/local/share)
//   Profile        -> $HOME
//
// An XDG variable counts only when it holds an absolute path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace platform::known_folders {

inline constexpr GUID FOLDERID_LocalAppData = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
inline constexpr GUID FOLDERID_RoamingAppData = {0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
inline constexpr GUID FOLDERID_ProgramData = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
inline constexpr GUID FOLDERID_Profile = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

inline constexpr int32_t CSIDL_APPDATA = 0x1A;
inline constexpr int32_t CSIDL_LOCAL_APPDATA = 0x1C;
inline constexpr int32_t CSIDL_COMMON_APPDATA = 0x23;
inline constexpr int32_t CSIDL_PROFILE = 0x28;

inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005);
inline constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057);

bool operator==(const GUID& a, const GUID& b);

// The folder of a known-folder identifier (UTF-8). E_INVALIDARG for an
// identifier this platform does not know, E_FAIL when the folder cannot be
// determined.
int32_t GetKnownFolderPath(const GUID& id, std::string& path);
// The same by CSIDL number.
int32_t GetFolderPathByCsidl(int32_t csidl, std::string& path);
// The CSIDL equivalent of a known-folder identifier; false when there is
// none.
bool CsidlOfKnownFolder(const GUID& id, int32_t& csidl);

// The system's temporary folder: $TMPDIR when it holds an absolute path,
// else /tmp.
std::string TempFolder();

}  // namespace platform::known_folders
