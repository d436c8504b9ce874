#include "korvane/LibrarySettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/config/TavrinConfig.h"
#include "korvane/KorvaneLog.h"
#include "platform/guid.h"
#include "platform/known_folders.h"
#include "platform/named_lock.h"
#include "platform/named_objects.h"
#include "platform/power.h"
#include "platform/registry.h"

namespace korvane {

namespace {

namespace reg = platform::registry;

uint32_t ReadDword(const char16_t* path, const char16_t* name) {
  reg::Key key;
  if (reg::Key::Open(reg::Hive::LocalMachine, path, key) != reg::ERROR_SUCCESS) return 0;
  uint32_t value = 0;
  uint32_t size = sizeof value;
  uint32_t type = 0;
  if (key.GetValue(name, reg::RRF_RT_REG_DWORD, &type, &value, &size) != reg::ERROR_SUCCESS) return 0;
  return value;
}

struct HeldSemaphore {
  uint8_t guid[16];
  std::unique_ptr<platform::NamedLock> lock;
};

struct SemaphoreTable {
  std::mutex mutex;
  uint64_t next = 1;
  std::map<uint64_t, HeldSemaphore> held;
};

SemaphoreTable& Semaphores() {
  static SemaphoreTable table;
  return table;
}

// A folder of this user only: created 0700, and refused when it is a link,
// belongs to someone else or others may enter it.
bool PrivateFolder(const std::string& folder) {
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

// The sub-folder, one level, below the debug folder.
std::string OutputFolder(const std::string& subFolder) {
  const std::string base = DebugFolder();
  if (base.empty() || subFolder.find('/') != std::string::npos || subFolder == "." || subFolder == "..") return {};
  const std::string folder = base + "/" + subFolder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return folder;
}

bool SafeName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool WriteWhole(const std::string& file, const std::vector<uint8_t>& head, const uint8_t* data, size_t length) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  auto put = [&](const uint8_t* p, size_t n) {
    while (ok && n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w <= 0) {
        ok = false;
        break;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  };
  put(head.data(), head.size());
  if (data) put(data, length);
  ::close(fd);
  return ok;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool ReadLoggingSetting() {
  return ReadDword(kDriverKey, u"Logging") != 0 || ReadDword(kOlderDriverKey, u"Logging") != 0;
}

void ReadFrequencyDividerSetting(int32_t* divider) {
  if (!divider) return;
  uint32_t value = ReadDword(kDriverKey, u"FrequencyDivider");
  if (value == 0) value = ReadDword(kOlderDriverKey, u"FrequencyDivider");
  *divider = static_cast<int32_t>(value);
}

bool ReadCameraI2CSetting() { return ReadDword(kDriverKey, u"CameraI2CforQR61") != 0; }

void ReadWatchDogTimerTimeout(uint32_t* seconds) {
  if (!seconds) return;
  const uint32_t value = ReadDword(kDriverKey, u"WatchDogTimerTimeout");
  if (value >= 5 && value <= 60) *seconds = value;
}

uint32_t ReadSaveOutputsSetting() { return ReadDword(kDriverKey, u"SaveOutputs"); }

bool ReadCpuPowerStateSetting() {
  try {
    const ConfigCategory product =
        common::TavrinConfig::GetMakerCategories().GetCategory(common::TavrinConfig::ProductCategoryName());
    return product.HasValue("CPUPowerState") && product.GetIntValue("CPUPowerState") == 1;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadTestInterfaceSetting() {
  try {
    const ConfigCategory product =
        common::TavrinConfig::GetMakerCategories().GetCategory(common::TavrinConfig::ProductCategoryName());
    return product.HasValue("TestInterface") && product.GetIntValue("TestInterface") == 1;
  } catch (const std::exception&) {
    return false;
  }
}

std::string ReadAppDataSetting() {
  try {
    const ConfigCategory product =
        common::TavrinConfig::GetMakerCategories().GetCategory(common::TavrinConfig::ProductCategoryName());
    return product.HasValue("AppData") ? product.GetStringValue("AppData") : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

CaptureSettings& Capture() {
  static CaptureSettings settings;
  return settings;
}

std::string PassportEventName(const uint8_t* guid) {
  if (!guid) return platform::ReaderEventName(nullptr);
  const GUID g = platform::GuidFromStoredBytes(guid);
  return platform::ReaderEventName(&g);
}

void CreatePassportEvent(PassportEvent& event, const uint8_t* guid) {
  const std::string name = PassportEventName(guid);
  event.handle = platform::named::Objects().openEvent(name.c_str());
  event.valid = event.handle != nullptr && event.handle != reinterpret_cast<void*>(~uintptr_t{0}) ? 1 : 0;
}

void ClosePassportEvent(PassportEvent& event) {
  if (!event.handle) return;
  platform::named::Objects().closeEvent(event.handle);
  event.handle = nullptr;
  event.valid = 0;
}

std::string ReaderSemaphoreName(const uint8_t guid[16]) {
  const GUID g = platform::GuidFromStoredBytes(guid);
  return "Global\\TAVRIN_SDK_" + platform::GuidRegistryText(g);
}

int32_t AcquireReaderSemaphore(const uint8_t guid[16]) {
  if (!guid) return -1;
  auto lock = std::make_unique<platform::NamedLock>(ReaderSemaphoreName(guid));
  if (!lock->Held()) return -1;
  SemaphoreTable& table = Semaphores();
  std::lock_guard<std::mutex> guard(table.mutex);
  HeldSemaphore entry{};
  std::memcpy(entry.guid, guid, 16);
  entry.lock = std::move(lock);
  table.held.emplace(table.next++, std::move(entry));
  return 0;
}

void ReleaseReaderSemaphore(const uint8_t guid[16]) {
  if (!guid) return;
  SemaphoreTable& table = Semaphores();
  std::lock_guard<std::mutex> guard(table.mutex);
  for (auto it = table.held.begin(); it != table.held.end(); ++it) {
    if (std::memcmp(it->second.guid, guid, 16) == 0) {
      table.held.erase(it);
      return;
    }
  }
}

size_t HeldReaderSemaphores() {
  SemaphoreTable& table = Semaphores();
  std::lock_guard<std::mutex> guard(table.mutex);
  return table.held.size();
}

bool IsOsVersionAtLeast(int minor) { return platform::power::IsOsVersionAtLeast(minor); }

void SetPowerOptions(uint8_t flag) {
  if (!platform::power::SetPcieLinkPowerManagement(false))
    Log("SetPowerOptions: PCI Express link power management stays as it is");
  if (!platform::power::SetUsbSelectiveSuspend(false)) Log("SetPowerOptions: USB selective suspend stays as it is");
  if (flag == 1 || (flag == 0 && !IsOsVersionAtLeast(2))) SetProcessorPowerLock(0);
}

void SetProcessorPowerLock(uint8_t flag) {
  if (!platform::power::SetProcessorIdleStates(flag != 0))
    Log("SetProcessorPowerLock: processor idle states stay as they are");
}

std::string DebugFolder() {
  const std::string appData = ReadAppDataSetting();
  if (!appData.empty()) return appData;
  const std::string user = platform::known_folders::TempFolder() + "/Tavrin-" + std::to_string(::getuid());
  if (!PrivateFolder(user)) return {};
  const std::string folder = user + "/Temp";
  return PrivateFolder(folder) ? folder : std::string();
}

void SaveBitmapFile(const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                    const std::string& subFolder, const std::string& name) {
  if (Capture().saveOutputs.load() == 0 || subFolder.empty() || !SafeName(name) || !pixels) return;
  if (width <= 0 || height <= 0) return;
  const uint8_t bits = static_cast<uint8_t>(bitsPerPixel);
  // Rows of a bitmap file are 4-byte aligned: a width whose row is not is
  // padded, so that the file stays readable (widths of real frames are).
  const uint64_t row = static_cast<uint64_t>(width) * (bits / 8);
  const uint64_t stride = (row + 3) / 4 * 4;
  const uint64_t dataSize = stride * static_cast<uint64_t>(height);
  if (row == 0 || dataSize > 0x7FFFFFFFu - 1078u) return;
  const std::string folder = OutputFolder(subFolder);
  if (folder.empty()) return;
  std::vector<uint8_t> head;
  head.reserve(1078 + dataSize);
  head.push_back('B');
  head.push_back('M');
  Put32(head, static_cast<uint32_t>(1078 + dataSize));
  Put32(head, 0);
  Put32(head, 1078);
  Put32(head, 40);
  Put32(head, static_cast<uint32_t>(width));
  Put32(head, static_cast<uint32_t>(height));
  Put16(head, 1);
  Put16(head, bits);
  Put32(head, 0);
  Put32(head, static_cast<uint32_t>(dataSize));
  Put32(head, 0);
  Put32(head, 0);
  Put32(head, 256);
  Put32(head, 0);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) head.push_back(static_cast<uint8_t>(i));
    head.push_back(0);
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* line = pixels + static_cast<uint64_t>(y) * row;
    head.insert(head.end(), line, line + row);
    head.insert(head.end(), static_cast<size_t>(stride - row), 0);
  }
  WriteWhole(folder + "/" + name + ".bmp", head, nullptr, 0);
}

void SaveJpegFile(const uint8_t* bytes, uint32_t length, const std::string& subFolder, const std::string& name) {
  if (Capture().saveOutputs.load() == 0 || subFolder.empty() || !SafeName(name) || !bytes) return;
  const std::string folder = OutputFolder(subFolder);
  if (folder.empty()) return;
  WriteWhole(folder + "/" + name + ".jpg", {}, bytes, length);
}

bool ReadTestDataFile(uint8_t* buffer, uint32_t* capacity, int32_t lightCode, int32_t videoMode, bool jpeg) {
  const std::string folder = DebugFolder();
  if (folder.empty()) return false;
  const std::string file =
      folder + "/" + std::to_string(videoMode) + "_" + std::to_string(lightCode) + (jpeg ? ".t2" : ".t1");
  if (!buffer || !capacity) return false;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > *capacity)
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) return false;
  std::memcpy(buffer, data.data(), data.size());
  *capacity = static_cast<uint32_t>(data.size());
  return true;
}

}  // namespace korvane
