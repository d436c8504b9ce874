/*
 * Answers folder requests from environment variables first and from fixed fallbacks after that. A
 * GUID request is translated to its CSIDL number through one table, so both kinds of lookup end in
 * the same switch and agree. The functions here neither create a folder nor check that it exists,
 * and they keep no state, so a changed environment shows at the next call.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::known_folders {

namespace {

std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v && v[0] == '/') ? std::string(v) : std::string();
}

// When HOME is unset or relative, the password entry of the effective user decides; a relative
// folder there counts as none.
std::string Home() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string UnderHome(const char* variable, const char* relative) {
  std::string v = AbsoluteEnv(variable);
  if (!v.empty()) return v;
  std::string home = Home();
  return home.empty() ? std::string() : home + "/" + relative;
}

// With "share::/opt/share:/usr/share" the relative and the empty item are skipped and "/opt/share"
// is returned.
std::string FirstDataDir() {
  const char* list = std::getenv("XDG_DATA_DIRS");
  std::string s = list ? list : "";
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(':', start);
    std::string item = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty() && item[0] == '/') return item;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "/usr/local/share";
}

struct Pair {
  GUID id;
  int32_t csidl;
};

const Pair kPairs[] = {
    {FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
    {FOLDERID_RoamingAppData, CSIDL_APPDATA},
    {FOLDERID_ProgramData, CSIDL_COMMON_APPDATA},
    {FOLDERID_Profile, CSIDL_PROFILE},
};

}  // namespace

bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

int32_t GetFolderPathByCsidl(int32_t csidl, std::string& path) {
  // Cleared first, so an error code never comes with an earlier path.
  path.clear();
  switch (csidl) {
    case CSIDL_LOCAL_APPDATA: path = UnderHome("XDG_DATA_HOME", ".local/share"); break;
    case CSIDL_APPDATA: path = UnderHome("XDG_CONFIG_HOME", ".config"); break;
    case CSIDL_COMMON_APPDATA: path = FirstDataDir(); break;
    case CSIDL_PROFILE: path = Home(); break;
    default: return E_INVALIDARG;
  }
  // E_FAIL can only come from the folders that need a home, since the data folder has a fixed
  // fallback.
  return path.empty() ? E_FAIL : S_OK;
}

bool CsidlOfKnownFolder(const GUID& id, int32_t& csidl) {
  for (const auto& p : kPairs) {
    if (p.id == id) {
      csidl = p.csidl;
      return true;
    }
  }
  return false;
}

int32_t GetKnownFolderPath(const GUID& id, std::string& path) {
  path.clear();
  int32_t csidl;
  if (!CsidlOfKnownFolder(id, csidl)) return E_INVALIDARG;
  return GetFolderPathByCsidl(csidl, path);
}

std::string TempFolder() {
  std::string tmp = AbsoluteEnv("TMPDIR");
  return tmp.empty() ? std::string("/tmp") : tmp;
}

}  // namespace platform::known_folders
