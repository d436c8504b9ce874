#include "common/system/SystemInfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

std::string GetComputerNameUtf8() {
  // 32 characters and the terminating zero: a 32-character host name fits.
  char buffer[33] = {};
  if (::gethostname(buffer, sizeof(buffer)) != 0) return {};
  buffer[sizeof(buffer) - 1] = '\0';
  return buffer;
}

std::string GetUserNameUtf8() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_name)
    return {};
  std::string name = found->pw_name;
  if (name.size() > 256) return {};
  return name;
}

std::string GetOsVersionString() {
  utsname info{};
  if (::uname(&info) != 0) return {};
  std::string text = std::string(info.sysname) + " " + info.release;
  if (info.version[0] != '\0') text += std::string(" (") + info.version + ")";
  return text;
}

std::string MakeGlobalMutexName(const std::string& name) {
  std::string result = "Global\\";
  for (char c : name) {
    if ((c >= 'a' && c <= 'z')) {
      result += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      result += c;
    }
  }
  if (result.size() > 259) result.resize(259);
  return result;
}
