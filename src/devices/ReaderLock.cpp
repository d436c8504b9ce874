#include "devices/ReaderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/system/SystemInfo.h"
#include "platform/known_folders.h"
#include "results/text_values.h"

namespace {

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime && runtime[0] == '/'
                                     ? std::filesystem::path(runtime) / "Tavrin" / "readers"
                                     : std::filesystem::path(platform::known_folders::TempFolder()) /
                                           ("Tavrin-" + std::to_string(::getuid())) / "readers";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.parent_path().c_str(), 0700);
  ::chmod(folder.c_str(), 0700);
  return folder.string();
}

}  // namespace

std::string ReaderLockName(const uint8_t guid[16]) { return MakeGlobalMutexName("{" + guidToString(guid) + "}"); }

std::string ReaderLockPath(const uint8_t guid[16]) {
  const std::string name = ReaderLockName(guid);
  return RuntimeFolder() + "/" + name.substr(name.find('\\') + 1) + ".lock";
}

int OpenReaderLock(const uint8_t guid[16]) {
  return ::open(ReaderLockPath(guid).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}
