#include "korvane/sim/SimulatedReaders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <fstream>
#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <system_error>
#include <thread>

#include "common/files/ModuleFile.h"
#include "korvane/CameraTables.h"
#include "korvane/IdentityRules.h"
#include "korvane/hw/HardwareFactory.h"
#include "korvane/hw/usb/DriverDevices.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "korvane/sim/BoardMemory.h"
#include "platform/simreader/BoardSettings.h"
#include "platform/simreader/SimBoard.h"
#include <sys/stat.h>

namespace korvane::sim {

namespace {

using nlohmann::json;
using namespace korvane::hw;
constexpr uint64_t kClosedHandle = ~uint64_t{0};

constexpr char kImageMagic[8] = {'K', 'V', 'S', 'I', 'M', '1', '\n', 0};

std::string Folder(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Set once the journal is destroyed: the reader library's observers are
// statics of another library and may record their stop while the process
// ends, after this file's own statics are gone; those lines are dropped.
std::atomic<bool> journalGone{false};

struct Journal {
  ~Journal() { journalGone = true; }
  std::mutex mutex;
  std::vector<std::string> lines;
};

Journal& TheJournal() {
  static Journal journal;
  return journal;
}

void Record(const std::string& line) {
  if (journalGone) return;
  Journal& j = TheJournal();
  std::lock_guard<std::mutex> lock(j.mutex);
  j.lines.push_back(line);
  const std::string settings = SettingsPath();
  if (!settings.empty()) std::ofstream(Folder(settings) + "/korvane-sim-journal.txt", std::ios::app) << line << '\n';
}

json Settings() {
  std::ifstream in(SettingsPath());
  if (!in) return json::object();
  try {
    return json::parse(in);
  } catch (const std::exception&) {
    return json::object();
  }
}

int64_t Number(const json& j, const char* key, int64_t fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<int64_t>() : fallback;
}

std::string PathOf(const json& reader) {
  if (reader.contains("path") && reader["path"].is_string()) return reader["path"].get<std::string>();
  return DriverPath(static_cast<uint16_t>(Number(reader, "vid", 0x04B4)),
                    static_cast<uint16_t>(Number(reader, "pid", 0)), static_cast<int32_t>(Number(reader, "port", 0)));
}

bool Present(const json& reader) { return !reader.contains("present") || reader["present"].get<bool>(); }

// The reader of that path in the settings, or null.
json FindReader(const std::string& path) {
  const json settings = Settings();
  if (settings.contains("readers") && settings["readers"].is_array())
    for (const json& r : settings["readers"])
      if (PathOf(r) == path) return r;
  return json();
}

// The reader on `path` comes back on the bus under `pid`: its entry in the
// settings file takes the new PID (and so a new path).
void Reenumerate(const std::string& path, uint16_t pid) {
  json settings = Settings();
  if (!settings.contains("readers") || !settings.at("readers").is_array()) return;
  bool changed = false;
  for (json& r : settings["readers"]) {
    if (PathOf(r) != path) continue;
    r["pid"] = pid;
    r.erase("path");
    r.erase("infoPid");
    changed = true;
  }
  if (!changed) return;
  const std::string file = SettingsPath();
  std::ofstream(file + ".tmp") << settings.dump(1);
  std::rename((file + ".tmp").c_str(), file.c_str());
  Record(path + " reenumerated as pid " + std::to_string(pid));
}

bool StillPresent(const std::string& path) {
  const json r = FindReader(path);
  return !r.is_null() && Present(r);
}

constexpr int32_t kSettingsNotValid = -21;
// The settings block fills the reader's free memory at most ("eepromFree",
// as the reader reports it).
constexpr int64_t kDefaultFreeMemory = 0xDF00;

// The descriptor of the settings block (device parameter 2).
struct SettingsDescriptor {
  uint8_t* data;
  uint32_t length;
  uint32_t pad;
};

// The size each device parameter is read and written with.
size_t ParameterSize(int32_t number) {
  switch (number) {
    case 1: return 32;
    case 3: return 16;
    case 8: return 16;
    case 10: return 2;
    case 15: return 8;
    case 18: return 64;
    case 20: return 2;
    case 38: return 32;
    default: return 4;
  }
}

std::atomic<uint64_t>& NextHandle() {
  static std::atomic<uint64_t> next{0x4000};
  return next;
}

// The path each handle was opened on, for the observer's removal reports.
struct HandlePaths {
  std::mutex mutex;
  std::map<uint64_t, std::string> paths;
};

HandlePaths& Handles() {
  static HandlePaths h;
  return h;
}

void NoteHandle(uint64_t handle, const std::string& path) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  Handles().paths[handle] = path;
}

std::string PathOfHandle(uint64_t handle) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  auto it = Handles().paths.find(handle);
  return it == Handles().paths.end() ? std::string() : it->second;
}

// Memories of readers with "persist": kept in the process from a close to
// the next open of the path, as a device keeps its memory.
struct StoredMemory {
  MemoryImage memory;
  std::shared_ptr<BoardMemory> board;
};
struct MemoryStore {
  // The boards' registry is made first so that it outlives the boards kept
  // here when the library unloads.
  MemoryStore() { platform::simboard::FindBoard(std::string()); }
  std::mutex mutex;
  std::map<std::string, StoredMemory> byPath;
};
MemoryStore& Memories() {
  static MemoryStore store;
  return store;
}

// The memory's kind: "memory" "eeprom" (one 64 KiB half, the default),
// "eeprom2" (two halves) or "flash" (an SPI flash of "flashBytes", 512 KiB
// or 4 MiB). Another value (the simulated control library keeps its memory
// size under the same key) leaves the default.
MemoryKind KindOf(const json& c) {
  auto it = c.find("memory");
  if (it == c.end() || !it->is_string()) return MemoryKind::Eeprom;
  const std::string kind = it->get<std::string>();
  if (kind == "eeprom2") return MemoryKind::TwoHalfEeprom;
  if (kind == "flash") return MemoryKind::Flash;
  return MemoryKind::Eeprom;
}
bool IsFlash(const json& c) { return KindOf(c) == MemoryKind::Flash; }

// The settings block the simulated control library keeps for the reader
// (by its "serial" number) beside the settings file: the reader's memory
// holds the same bytes as its high-level data.
std::string SettingsMemoryFile(const json& c) {
  return Folder(SettingsPath()) + "/" +
         platform::simboard::MemoryFileName(static_cast<uint32_t>(Number(c, "serial", 0)));
}

// One reader's state shared by its hardware objects.
struct ReaderState {
  std::mutex mutex;
  std::recursive_mutex deviceLock;
  json config;
  std::string path;
  MemoryImage memory;
  uint64_t handle = kClosedHandle;
  bool initialized = false;
  bool lightOn = false;
  bool sensorRunning = false;
  uint8_t log = 0;
  int32_t videoMode = 0;
  // Frames: the light mode of the last settings, the frames read so far,
  // JPEG transfer, camera selection and thread mode.
  int32_t lightMode = 0;
  uint32_t framesRead = 0;
  uint8_t jpeg = 0;
  uint8_t camera = 1;
  int32_t threadMode = 0;
  // Indicator diodes (colour, frequency), holder position, settings block.
  uint32_t diodeColour[4] = {};
  uint8_t diodeFrequency[4] = {};
  uint8_t holder = 1;
  bool calibrationCleared = false;
  // The memory: RAM mapping of the SPI flash (writes reach the flash only
  // when the mapping is finished; `committed` is the flash meanwhile).
  bool mapping = false;
  MemoryImage committed;
  // The reader's EEPROM or flash, on a board of its own: the whole memory
  // (dumps, erase, RAM mapping) and the records of the user data and the
  // settings block.
  std::shared_ptr<BoardMemory> board;
  // A PID loaded into the boot EEPROM: the reader comes back under it when
  // it leaves the bus (its USB device is closed).
  int32_t loadedPid = -1;
  hwdeviceqzt::IMemory* Memory() { return board ? board->Memory() : nullptr; }
  std::string Name() const { return path.empty() ? std::string("<closed>") : path; }
  bool Gone() { return !path.empty() && !StillPresent(path); }
};

// A memory for the reader as it left the factory: the controller's hardware
// number (parameter 19 of the memory image) where the memory dump carries
// it (byte 6940, or 195846 in the flash of the newer family), the user data
// (parameter 8) in its record, and the settings block: parameter 2 of the
// image, or the simulated control library's memory file when there is one,
// stamped with parameter 3's time (the file's write time). The block counts
// as valid unless "settingsInvalid"; a memory without block or time is not
// valid. Null when the memory cannot be set up.
std::shared_ptr<BoardMemory> NewMemory(const json& c, const MemoryImage& image) {
  namespace hq = hwdeviceqzt;
  auto board = std::make_shared<BoardMemory>(KindOf(c), static_cast<uint32_t>(Number(c, "flashBytes", 0x80000)));
  if (board->Connect() != 0) return nullptr;
  hq::IMemory& m = *board->Memory();
  if (auto hw = image.find(19); hw != image.end()) {
    uint32_t total = 0;
    m.ReadImage(nullptr, &total);
    const bool newer = IsNewerFamilyPid(static_cast<uint16_t>(Number(c, "pid", 0)));
    board->Place(newer && total > 195846 + hw->second.size() ? 195846 : 6940, hw->second);
  }
  std::vector<uint8_t> block;
  bool haveBlock = false, haveTime = false;
  uint8_t time[16] = {};
  if (auto it = image.find(2); it != image.end()) {
    block = it->second;
    haveBlock = true;
  }
  if (auto it = image.find(3); it != image.end() && it->second.size() >= 16) {
    std::memcpy(time, it->second.data(), 16);
    haveTime = true;
  }
  const std::string file = SettingsMemoryFile(c);
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::ifstream in(file, std::ios::binary);
    block.assign(std::istreambuf_iterator<char>(in), {});
    haveBlock = haveTime = true;
    std::tm utc{};
    gmtime_r(&st.st_mtime, &utc);
    hq::SYSTEMTIME stamp{static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint16_t>(utc.tm_mon + 1),
                         static_cast<uint16_t>(utc.tm_wday),        static_cast<uint16_t>(utc.tm_mday),
                         static_cast<uint16_t>(utc.tm_hour),        static_cast<uint16_t>(utc.tm_min),
                         static_cast<uint16_t>(utc.tm_sec),         0};
    hq::PackTime(stamp, time);
  }
  uint32_t available = 0;
  if (m.GetAvailableMemory(&available) == 0 && block.size() > available) block.resize(available);
  const bool flash = board->Kind() == MemoryKind::Flash;
  // The flash takes the whole set-up in one rewrite of its sectors.
  if (flash) m.StartRamMapping();
  int32_t r = 0;
  if (auto it = image.find(8); it != image.end()) {
    uint8_t user[16] = {};
    std::memcpy(user, it->second.data(), std::min<size_t>(16, it->second.size()));
    r = m.Write(hq::MR_UserData, user, 16, 0);
  }
  if (r == 0 && !block.empty()) r = hq::WriteHighLevelSettings(m, block.data(), static_cast<uint32_t>(block.size()));
  if (r == 0 && haveTime) r = m.Write(hq::MR_HighLevelTime, time, 16, 0);
  const uint8_t status = (haveBlock || haveTime) && !c.value("settingsInvalid", false) ? 1 : 0;
  if (r == 0) r = m.Write(hq::MR_HighLevelStatus, &status, 1, 0);
  if (flash) {
    const int32_t finished = m.FinishRamMapping();
    if (r == 0) r = finished;
  }
  board->ForgetRequests();
  return r == 0 ? board : nullptr;
}

class SimUsb : public UsbDeviceCommon {
 public:
  explicit SimUsb(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t Open(const char* path, uint8_t mode) override {
    if (!path) return kBadArgument;
    const json reader = FindReader(path);
    if (reader.is_null() || !Present(reader)) return -1;
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->config = reader;
    s_->path = path;
    s_->memory.clear();
    if (reader.contains("memoryImage") && reader["memoryImage"].is_string() &&
        !ReadMemoryImage(Folder(SettingsPath()) + "/" + reader["memoryImage"].get<std::string>(), s_->memory))
      return -1;
    s_->mapping = false;
    s_->board.reset();
    if (reader.value("persist", false)) {
      std::lock_guard<std::mutex> store(Memories().mutex);
      auto it = Memories().byPath.find(s_->path);
      if (it != Memories().byPath.end()) {
        s_->memory = it->second.memory;
        s_->board = it->second.board;
      }
    }
    // A kept memory comes back as a reader plugged in again finds it.
    if (s_->board && s_->board->Connect() != 0) s_->board.reset();
    if (!s_->board) s_->board = NewMemory(reader, s_->memory);
    if (!s_->board) return -1;
    s_->handle = NextHandle().fetch_add(1);
    NoteHandle(s_->handle, s_->path);
    Record(s_->path + " open " + std::to_string(mode));
    return 0;
  }
  int32_t Close() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->handle != kClosedHandle) {
      Record(s_->Name() + " close");
      if (s_->loadedPid >= 0) Reenumerate(s_->path, static_cast<uint16_t>(s_->loadedPid));
      s_->loadedPid = -1;
      if (s_->config.value("persist", false)) {
        std::lock_guard<std::mutex> store(Memories().mutex);
        Memories().byPath[s_->path] = {s_->mapping ? s_->committed : s_->memory, s_->board};
      }
      // The memory object goes with the device: a RAM mapping never
      // finished leaves the memory as it was.
      if (s_->board) s_->board->Disconnect();
      s_->board.reset();
      s_->mapping = false;
    }
    s_->handle = kClosedHandle;
    return 0;
  }
  int32_t GetInfo(int32_t kind, void* record) override {
    if (!record || kind < 1 || kind > 13) return kBadArgument;
    if (s_->Gone()) return -1;
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->handle == kClosedHandle) return -1;
    const json& c = s_->config;
    switch (kind) {
      case 1: {
        uint16_t version[4] = {static_cast<uint16_t>(Number(c, "driverMajor", 3)),
                               static_cast<uint16_t>(Number(c, "driverMinor", 1)), 0, 0};
        std::memcpy(record, version, 8);
        return 0;
      }
      case 2: {
        // "infoPid": a product identifier the device reports other than the
        // one it is listed with.
        const auto pid = static_cast<uint16_t>(Number(c, "infoPid", Number(c, "pid", 0)));
        std::memcpy(record, &pid, 2);
        return 0;
      }
      case 6:
        *static_cast<uint8_t*>(record) = static_cast<uint8_t>(Number(c, "connection", 4));
        return 0;
      case 11:
        *static_cast<uint8_t*>(record) = static_cast<uint8_t>(Number(c, "jpeg", 0));
        return 0;
      default:
        return kNotAvailable;
    }
  }
  uint64_t GetHandle() const override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->handle;
  }
  bool IsNewerFamily() const override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return IsNewerFamilyPid(static_cast<uint16_t>(Number(s_->config, "pid", 0)));
  }
  std::recursive_mutex& DeviceLock() override { return s_->deviceLock; }
  int32_t VendorRequest(uint16_t request) override {
    Record(s_->Name() + " vendor " + std::to_string(request));
    return 0;
  }

 private:
  std::shared_ptr<ReaderState> s_;
};

// The Bayer phase OpenCV's conversion of a chip expects: the channel (0
// first byte, 1 green, 2 third byte) of each of the four positions of a 2 x 2
// cell, found by converting a mosaic of one colour.
std::array<int, 4> BayerPhase(uint32_t chip, uint32_t chip2) {
  int code = cv::COLOR_BayerRG2BGR;
  if (chip == 0x50 || chip == 0x1621 || chip == 0x1801 || chip == 0x2C01 || (chip == 0x265 && chip2 == 0x1457))
    code = cv::COLOR_BayerGB2BGR;
  else if (chip == 0x265)
    code = cv::COLOR_BayerGR2BGR;
  static const std::array<std::array<int, 4>, 4> candidates = {
      {{{0, 1, 1, 2}}, {{2, 1, 1, 0}}, {{1, 0, 2, 1}}, {{1, 2, 0, 1}}}};
  const cv::Vec3b colour(200, 100, 30);
  for (const auto& c : candidates) {
    cv::Mat mosaic(8, 8, CV_8UC1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) mosaic.at<uint8_t>(y, x) = colour[c[(y & 1) * 2 + (x & 1)]];
    cv::Mat out;
    cv::cvtColor(mosaic, out, code);
    if (out.at<cv::Vec3b>(4, 4) == colour) return c;
  }
  return candidates[0];
}

class SimChip : public IVideoChip {
 public:
  explicit SimChip(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t GetVersion(uint32_t* chipId, uint32_t* secondChipId) override {
    if (s_->Gone()) return -1;
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->config.value("failChip", false)) return -1;
    if (chipId) *chipId = static_cast<uint32_t>(Number(s_->config, "chip", 0));
    if (secondChipId) *secondChipId = static_cast<uint32_t>(Number(s_->config, "chip2", 0));
    return 0;
  }
  int32_t SetVideoMode(int32_t mode) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (Listed(s_->config, "failVideoMode", mode)) return -1;
    s_->videoMode = mode;
    return 0;
  }
  int32_t GetVideoMode() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->videoMode;
  }
  // A frame of the current video mode: a page image of the light mode
  // ("pages": {"<light mode>": file, "default": file}) mosaicked for the
  // chip, or in JPEG mode its JPEG stream after a 32-bit byte count;
  // "exposureValues" fills successive frames with one value each; without
  // either, a fixed pattern of the light mode. "failFrames" lists the
  // numbers (from 1) of the reads that fail.
  int32_t GetRawFrame(uint8_t* buffer, uint32_t size) override {
    if (!buffer) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    const uint32_t number = ++s_->framesRead;
    Record(s_->Name() + " frame " + std::to_string(number) + " mode " + std::to_string(s_->videoMode) + " lm " +
           std::to_string(s_->lightMode));
    if (Listed(s_->config, "failFrames", static_cast<int32_t>(number))) return -1;
    int32_t w = 0, h = 0;
    uint32_t frameSize = 0;
    if (GetVideoModeSize(s_->videoMode, &w, &h, &frameSize) != 0 || size < frameSize) return -1;
    const json& c = s_->config;
    if (c.contains("exposureValues") && c["exposureValues"].is_array() && !c["exposureValues"].empty()) {
      const json& values = c["exposureValues"];
      std::memset(buffer, values[(number - 1) % values.size()].get<int>(), frameSize);
      return 0;
    }
    cv::Mat page = Page(w, h);
    if (s_->jpeg) {
      if (page.empty()) {
        page = cv::Mat(h, w, CV_8UC3);
        Pattern(page);
      }
      for (int quality = 95; quality >= 20; quality -= 15) {
        std::vector<uint8_t> stream;
        cv::imencode(".jpg", page, stream, {cv::IMWRITE_JPEG_QUALITY, quality});
        if (stream.size() + 4 > frameSize) continue;
        const uint32_t length = static_cast<uint32_t>(stream.size());
        std::memcpy(buffer, &length, 4);
        std::memcpy(buffer + 4, stream.data(), stream.size());
        return 0;
      }
      return -1;
    }
    if (page.empty()) {
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          buffer[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x * 3 + y * 5 + s_->lightMode * 17);
      return 0;
    }
    const std::array<int, 4> phase = BayerPhase(static_cast<uint32_t>(Number(c, "chip", 0)),
                                                static_cast<uint32_t>(Number(c, "chip2", 0)));
    for (int32_t y = 0; y < h; ++y) {
      const cv::Vec3b* row = page.ptr<cv::Vec3b>(y);
      for (int32_t x = 0; x < w; ++x) buffer[static_cast<size_t>(y) * w + x] = row[x][phase[(y & 1) * 2 + (x & 1)]];
    }
    return 0;
  }
  int32_t RestoreSettings(int32_t mode, int32_t lightMode, int32_t gain, int32_t camera) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->lightMode = lightMode;
    Record(s_->Name() + " restore " + std::to_string(mode) + " " + std::to_string(lightMode) + " " +
           std::to_string(gain) + " " + std::to_string(camera));
    return 0;
  }
  int32_t ExecuteCommand(int32_t code, void* record) override {
    Record(s_->Name() + " chip " + std::to_string(code));
    std::lock_guard<std::mutex> lock(s_->mutex);
    switch (code) {
      case 1: {
        if (!record) return kBadArgument;
        const uint8_t camera = *static_cast<uint8_t*>(record);
        if (camera != 1 && camera != 2) return kBadArgument;
        s_->camera = camera;
        return 0;
      }
      case 6: {
        if (!record) return kBadArgument;
        const float coefficients[2] = {static_cast<float>(s_->config.value("whiteFocus", 1.0)),
                                       static_cast<float>(s_->config.value("irFocus", 1.25))};
        std::memcpy(record, coefficients, sizeof coefficients);
        return 0;
      }
      case 8:
        if (!record) return kBadArgument;
        if (!Number(s_->config, "jpeg", 0)) return kNotAvailable;
        s_->jpeg = *static_cast<uint8_t*>(record) == 1 ? 1 : 0;
        return 0;
      case 11:
        if (!record) return kBadArgument;
        std::memcpy(&s_->threadMode, record, 4);
        return 0;
      case 12:
        if (!record) return kBadArgument;
        std::memcpy(record, &s_->threadMode, 4);
        return 0;
      case 16: {
        if (!record || !s_->config.contains("calibrationStatus")) return kNotAvailable;
        int32_t status = static_cast<int32_t>(Number(s_->config, "calibrationStatus", 0));
        if (status < 0 && s_->calibrationCleared) status = 0;
        std::memcpy(record, &status, 4);
        return 0;
      }
      default:
        return kNotAvailable;
    }
  }
  int32_t SetProtectNoise(bool on) override {
    Record(s_->Name() + " protect noise " + (on ? "1" : "0"));
    return 0;
  }

 private:
  static bool Listed(const json& c, const char* key, int32_t value) {
    if (!c.contains(key) || !c[key].is_array()) return false;
    for (const json& v : c[key])
      if (v.is_number() && v.get<int32_t>() == value) return true;
    return false;
  }
  // The page of the current light mode at the frame's size, colour.
  cv::Mat Page(int32_t w, int32_t h) const {
    const json& c = s_->config;
    if (!c.contains("pages") || !c["pages"].is_object()) return {};
    const json& pages = c["pages"];
    const std::string key = std::to_string(s_->lightMode);
    const json* file = pages.contains(key) ? &pages[key] : (pages.contains("default") ? &pages["default"] : nullptr);
    if (!file || !file->is_string()) return {};
    cv::Mat image = cv::imread(Folder(SettingsPath()) + "/" + file->get<std::string>(), cv::IMREAD_COLOR);
    if (image.empty()) return {};
    cv::Mat sized;
    cv::resize(image, sized, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    return sized;
  }
  void Pattern(cv::Mat& image) const {
    for (int y = 0; y < image.rows; ++y)
      for (int x = 0; x < image.cols; ++x)
        image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                              static_cast<uint8_t>(s_->lightMode * 17));
  }
  std::shared_ptr<ReaderState> s_;
};

class SimLight : public ILight {
 public:
  explicit SimLight(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t SetLight(int32_t mode, uint8_t level, bool apply) override {
    Record(s_->Name() + " light " + std::to_string(mode) + " " + std::to_string(level) + " " + (apply ? "1" : "0"));
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->lightOn = !(mode == 0 && (level == 255 || level == 0));
    return 0;
  }
  int32_t GetVersion(uint16_t* version, bool fromBoard) override {
    if (!version) return kBadArgument;
    if (s_->Gone()) return -1;
    std::lock_guard<std::mutex> lock(s_->mutex);
    *version = static_cast<uint16_t>(Number(s_->config, "lightVersion", 0x2D10));
    if (fromBoard) Record(s_->path + " light version from board");
    return 0;
  }
  int32_t ExecuteCommand(int32_t code, void* record) override {
    std::string line = s_->Name() + " lightcmd " + std::to_string(code);
    std::lock_guard<std::mutex> lock(s_->mutex);
    int32_t answer = 0;
    if (code == 5 && record) {
      const auto* diode = static_cast<const IndicatorDiode*>(record);
      line += " " + std::to_string(diode->colour) + " " + std::to_string(diode->diode) + " " +
              std::to_string(diode->frequency);
      if (diode->diode <= 3) {
        s_->diodeColour[diode->diode] = diode->colour;
        s_->diodeFrequency[diode->diode] = diode->frequency;
      }
    } else if (code == 11 && record) {
      auto* diode = static_cast<IndicatorDiode*>(record);
      if (diode->diode > 3) {
        answer = kBadArgument;
      } else {
        diode->colour = s_->diodeColour[diode->diode];
        diode->frequency = s_->diodeFrequency[diode->diode];
      }
    } else if (code == 15 && record) {
      uint16_t speed = 0;
      std::memcpy(&speed, record, 2);
      line += " " + std::to_string(speed);
    } else if (code == 2 && record) {
      // The power-supply state, or an accumulator's ("accumulators").
      auto* state = static_cast<uint8_t*>(record);
      const json& c = s_->config;
      if (c.contains("accumulators") && c["accumulators"].is_array() && state[1] < c["accumulators"].size())
        state[0] = c["accumulators"][state[1]].get<uint8_t>();
      else
        state[0] = static_cast<uint8_t>(Number(c, "powerState", 0));
    } else if (code == 3 && record) {
      line += " " + std::to_string(*static_cast<uint8_t*>(record));
    }
    Record(line);
    return answer;
  }
  void SetLock(std::recursive_mutex* lock) override { lock_ = lock; }
  void SetAuxHandle(II2C* i2c) override { i2c_ = i2c; }

 private:
  std::shared_ptr<ReaderState> s_;
  std::recursive_mutex* lock_ = nullptr;
  II2C* i2c_ = nullptr;
};

class SimSensor : public ISensor {
 public:
  explicit SimSensor(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t RunSensor() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->sensorRunning = true;
    Record(s_->Name() + " sensor run");
    return 0;
  }
  int32_t StopSensor() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    Record(s_->Name() + " sensor stop");
    if (s_->config.value("sensorWontStop", false)) return -1;
    s_->sensorRunning = false;
    return 0;
  }
  bool IsRunning() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->sensorRunning;
  }
  int32_t GetState(int32_t* state) override {
    if (!state) return kBadArgument;
    const json r = FindReader(s_->path);
    *state = static_cast<int32_t>(Number(r, "document", 0));
    return 0;
  }
  int32_t GetAuxState(int32_t* state) override {
    if (!state) return kBadArgument;
    const json r = FindReader(s_->path);
    *state = static_cast<int32_t>(Number(r, "lid", 0));
    return 0;
  }
  int32_t SwitchRFID(int32_t code, void* record) override {
    if (!record) return kBadArgument;
    Record(s_->Name() + " sensorcmd " + std::to_string(code));
    std::lock_guard<std::mutex> lock(s_->mutex);
    switch (code) {
      case 8:
        enabled_ = *static_cast<uint8_t*>(record);
        if (enabled_) s_->sensorRunning = true;
        return 0;
      case 9:
        *static_cast<uint8_t*>(record) = enabled_;
        return 0;
      case 10:
      case 11:
      case 12:
        callbackVariables_[code] = record;
        return 0;
      case 13:
        *static_cast<uint8_t*>(record) = 0;
        return 0;
      case 6:
        s_->holder = *static_cast<uint8_t*>(record);
        return 0;
      case 7:
        *static_cast<uint8_t*>(record) = s_->holder;
        return 0;
      case 2:
        return kNoSuchHardware;
      default:
        return 0;
    }
  }

 private:
  std::shared_ptr<ReaderState> s_;
  uint8_t enabled_ = 0;
  std::map<int32_t, void*> callbackVariables_;
};

class SimFirmware : public IFirmware {
 public:
  explicit SimFirmware(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t GetVersion(uint32_t* version) override {
    if (!version) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!s_->config.contains("firmware")) return -1;
    *version = static_cast<uint32_t>(Number(s_->config, "firmware", 0));
    return 0;
  }
  int32_t GetAvailableMemory(uint32_t* bytes) override {
    if (!bytes) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    *bytes = static_cast<uint32_t>(Number(s_->config, "eepromFree", kDefaultFreeMemory));
    return 0;
  }
  int32_t GetHardwareNumber(uint8_t* buffer, uint32_t* length) override {
    if (!buffer || !length) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    auto it = s_->memory.find(19);
    if (it == s_->memory.end()) return kNotAvailable;
    const uint32_t n = std::min<uint32_t>(*length, static_cast<uint32_t>(it->second.size()));
    std::memcpy(buffer, it->second.data(), n);
    *length = n;
    return 0;
  }
  // The PID goes to the controller's boot EEPROM; the reader comes back
  // under it after its next re-enumeration. "failPidLoad" makes it fail.
  int32_t LoadProductId(uint16_t pid) override {
    Record(s_->Name() + " load pid " + std::to_string(pid));
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->config.value("failPidLoad", false)) return -1;
    s_->loadedPid = pid;
    return 0;
  }

 private:
  std::shared_ptr<ReaderState> s_;
};

class SimI2C : public II2C {
 public:
  explicit SimI2C(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t ExecuteCommand(uint16_t address, const uint8_t* write, uint32_t count, uint8_t* read,
                         uint32_t length) override {
    if (!write || count == 0) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (address == 0x0422 && write[0] == 0x11 && read && length >= 2 && s_->config.contains("i2cWord")) {
      const auto word = static_cast<uint16_t>(Number(s_->config, "i2cWord", 0));
      read[0] = static_cast<uint8_t>(word);
      read[1] = static_cast<uint8_t>(word >> 8);
      return 0;
    }
    return -1;
  }

 private:
  std::shared_ptr<ReaderState> s_;
};

// The whole memory: the reader's EEPROM or flash through its memory object
// (dumps, erase, restore); the RAM mapping of the flash holds the
// parameters of the memory image back too.
class SimMemory : public IMemory {
 public:
  explicit SimMemory(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t EraseTotalMemory() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    hwdeviceqzt::IMemory* m = s_->Memory();
    if (!m) return -1;
    const int32_t r = m->EraseTotalMemory();
    s_->memory.clear();
    s_->committed.clear();
    Record(s_->Name() + " memory erase");
    s_->board->ForgetRequests();
    return r;
  }
  int32_t ReadImage(uint8_t* buffer, uint32_t* size) override {
    if (!size) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    hwdeviceqzt::IMemory* m = s_->Memory();
    if (!m) return -1;
    const int32_t r = m->ReadImage(buffer, size);
    s_->board->ForgetRequests();
    return r;
  }
  int32_t WriteImage(const uint8_t* buffer, uint32_t size) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    hwdeviceqzt::IMemory* m = s_->Memory();
    if (!m) return -1;
    uint32_t total = 0;
    if (!buffer || m->ReadImage(nullptr, &total) != 0 || size != total) return kBadArgument;
    Record(s_->Name() + " memory write " + std::to_string(size));
    const int32_t r = m->WriteImage(buffer, size);
    s_->board->ForgetRequests();
    return r;
  }
  int32_t StartRamMapping() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return StartMapping(*s_);
  }
  int32_t FinishRamMapping() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return FinishMapping(*s_);
  }
  // With the flash the writes from here on stay in RAM; with the EEPROM
  // both are empty operations.
  static int32_t StartMapping(ReaderState& s) {
    Record(s.Name() + " ram mapping start");
    if (!IsFlash(s.config) || s.mapping) return 0;
    hwdeviceqzt::IMemory* m = s.Memory();
    const int32_t r = m ? m->StartRamMapping() : -1;
    if (r != 0) return r;
    s.mapping = true;
    s.committed = s.memory;
    return 0;
  }
  static int32_t FinishMapping(ReaderState& s) {
    Record(s.Name() + " ram mapping finish");
    if (!s.mapping) return 0;
    s.mapping = false;
    s.committed.clear();
    hwdeviceqzt::IMemory* m = s.Memory();
    const int32_t r = m ? m->FinishRamMapping() : -1;
    if (s.board) s.board->ForgetRequests();
    return r;
  }

 private:
  std::shared_ptr<ReaderState> s_;
};

class SimDisplay : public IDisplay {
 public:
  explicit SimDisplay(std::shared_ptr<ReaderState> s) : s_(std::move(s)) {}
  int32_t RunTouchThread() override { return Note("touch run"); }
  int32_t StopTouchThread() override { return Note("touch stop"); }
  int32_t ClrAll() override { return Note("clear"); }
  int32_t AddScreen(const uint8_t* jpeg, uint32_t length, int32_t) override {
    if (!jpeg || length == 0) return kBadArgument;
    return Note("screen " + std::to_string(length));
  }
  int32_t GetScreenSize(int32_t* width, int32_t* height) override {
    if (!width || !height) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    *width = s_->config.at("display").at(0).get<int32_t>();
    *height = s_->config.at("display").at(1).get<int32_t>();
    return 0;
  }
  int32_t TouchCalibration() override { return Note("touch calibration"); }
  int32_t SetFirstActiveScreen() override { return Note("first screen"); }
  int32_t ChangeStatusString(int32_t status) override { return Note("status " + std::to_string(status)); }

 private:
  int32_t Note(const std::string& what) {
    Record(s_->Name() + " display " + what);
    return 0;
  }
  std::shared_ptr<ReaderState> s_;
};

class SimReader : public IReaderDevice {
 public:
  SimReader()
      : s_(std::make_shared<ReaderState>()),
        usb_(s_),
        chip_(s_),
        light_(s_),
        sensor_(s_),
        firmware_(s_),
        i2c_(s_),
        memory_(s_),
        display_(s_) {}
  ~SimReader() override { UnInitialize(); }
  UsbDeviceCommon* GetUsbDevice() override { return &usb_; }
  IFirmware* GetFirmware() override { return &firmware_; }
  ILight* GetLightController(bool stored) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->config.value("noLight", false)) return nullptr;
    return stored || (s_->initialized && lightsUp_) ? &light_ : nullptr;
  }
  ISensor* GetSensor(bool stored) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->config.value("noSensor", false)) return nullptr;
    return stored || (s_->initialized && sensorUp_) ? &sensor_ : nullptr;
  }
  II2C* GetI2C() override { return &i2c_; }
  IVideoChip* GetVideoChip() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->config.contains("chip") ? &chip_ : nullptr;
  }
  IMemory* GetMemory() override { return &memory_; }
  IDisplay* GetDisplay() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->config.contains("display") && s_->config.at("display").is_array() && s_->config.at("display").size() == 2
               ? &display_
               : nullptr;
  }
  int32_t Initialize(const InitializeRequest& r) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    Record(s_->Name() + " initialize " + std::to_string(r.lights) + std::to_string(r.sensor) +
           std::to_string(r.videoSensor) + std::to_string(r.onlyEnumerate) + " " + std::to_string(r.plainEventName));
    if (s_->handle == kClosedHandle) return -1;
    // "initialize": "no thread" stands for a part whose thread cannot be made.
    if (!r.onlyEnumerate && s_->config.value("initialize", json()) == "no thread")
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    const int32_t answer = static_cast<int32_t>(Number(s_->config, "initialize", 0));
    // The scripted answer is for a full initialisation; enumeration works.
    if (!r.onlyEnumerate && answer != 0) return answer;
    s_->initialized = true;
    lightsUp_ = r.lights && !r.onlyEnumerate;
    sensorUp_ = r.sensor && !r.onlyEnumerate;
    return 0;
  }
  int32_t UnInitialize() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->initialized) Record(s_->Name() + " uninitialize");
    s_->initialized = false;
    lightsUp_ = sensorUp_ = false;
    return 0;
  }
  int32_t SetLog(uint8_t on) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->log = on;
    Record(s_->Name() + " log " + std::to_string(on));
    return 0;
  }
  int32_t ReadDeviceParam(int32_t number, void* output) override {
    if (!output || number < 1 || number > 39) return kBadArgument;
    if (s_->Gone()) return -1;
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->handle == kClosedHandle) return -1;
    // The user data is zero-filled before it is read.
    if (number == 8) std::memset(output, 0, 16);
    if (s_->config.contains("failRead"))
      for (const json& n : s_->config.at("failRead"))
        if (n.is_number() && n.get<int32_t>() == number) return -1;
    auto it = s_->memory.find(number);
    if (number == 29) return ReadColourMatrix(output);
    if (number == 19) {
      auto* request = static_cast<HardwareNumberRequest*>(output);
      if (it == s_->memory.end()) return kNotAvailable;
      if (!request->length || !request->buffer) return kBadArgument;
      const uint32_t n = std::min<uint32_t>(*request->length, static_cast<uint32_t>(it->second.size()));
      std::memcpy(request->buffer, it->second.data(), n);
      *request->length = n;
      return 0;
    }
    if (number == 2 || number == 3 || number == 8) return ReadMemoryRecord(number, output);
    if (it == s_->memory.end()) return kNoSuchHardware;
    const size_t size = ParameterSize(number);
    std::memset(output, 0, size);
    std::memcpy(output, it->second.data(), std::min(size, it->second.size()));
    return 0;
  }
  int32_t WriteDeviceParam(int32_t number, const void* input) override {
    if (!input || number < 1 || number > 39) return kBadArgument;
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->config.contains("failWrite"))
      for (const json& n : s_->config.at("failWrite"))
        if (n.is_number() && n.get<int32_t>() == number) return -1;
    if (number == 3) {
      // Writing parameter 3 (one 32-bit value) clears the status of a new
      // calibration found in the reader.
      uint32_t value = 0;
      std::memcpy(&value, input, 4);
      s_->calibrationCleared = true;
      Record(s_->Name() + " write 3 " + std::to_string(value));
      return 0;
    }
    if (number == 26) {
      uint32_t value = 0;
      std::memcpy(&value, input, 4);
      if (value == 0x11) return SimMemory::StartMapping(*s_);
      if (value == 0x22) return SimMemory::FinishMapping(*s_);
      return 0;
    }
    if (number == 29) {
      // The colour-correction data is accepted and not stored.
      Record(s_->Name() + " write 29");
      return 0;
    }
    if (number == 11) {
      uint32_t window = 0;
      std::memcpy(&window, input, 4);
      Record(s_->Name() + " write 11 " + std::to_string(window));
      return 0;
    }
    if (number == 2) {
      const auto* d = static_cast<const SettingsDescriptor*>(input);
      const int64_t capacity = Number(s_->config, "eepromFree", kDefaultFreeMemory);
      if (!d->data || d->length == 0 || d->length > capacity) return kBadArgument;
      hwdeviceqzt::IMemory* m = s_->Memory();
      if (!m) return -1;
      // Status 0, the block, status 1 and the time of the write.
      const int32_t r = hwdeviceqzt::WriteHighLevelSettings(*m, d->data, d->length);
      s_->board->ForgetRequests();
      if (r != 0) return r;
      KeepSettingsBlock(d->data, d->length);
      Record(s_->Name() + " write 2 " + std::to_string(d->length));
      return 0;
    }
    if (number == 8) {
      hwdeviceqzt::IMemory* m = s_->Memory();
      if (!m) return -1;
      const int32_t r = m->Write(hwdeviceqzt::MR_UserData, static_cast<const uint8_t*>(input), 16, 0);
      s_->board->ForgetRequests();
      if (r != 0) return r;
      Record(s_->Name() + " write 8");
      return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(input);
    s_->memory[number].assign(bytes, bytes + ParameterSize(number));
    Record(s_->Name() + " write " + std::to_string(number));
    return 0;
  }
  // The records the reader's memory keeps (the caller holds the state's
  // lock): 2 the settings block and 3 the time of its last write, -21 while
  // the block's status is not 1; 8 the user data (zero-filled first).
  int32_t ReadMemoryRecord(int32_t number, void* output) {
    namespace hq = hwdeviceqzt;
    hq::IMemory* m = s_->Memory();
    if (!m) return -1;
    int32_t r = 0;
    if (number == 8) {
      r = m->Read(hq::MR_UserData, static_cast<uint8_t*>(output), 16, 0);
    } else {
      uint8_t status = 0;
      hq::SYSTEMTIME time{};
      r = hq::ReadHighLevelStatus(*m, &status, &time);
      if (r == 0 && status != 1) r = kSettingsNotValid;
      if (r == 0 && number == 3) hq::PackTime(time, static_cast<uint8_t*>(output));
      if (r == 0 && number == 2) {
        const auto* d = static_cast<const SettingsDescriptor*>(output);
        r = !d->data || d->length == 0 ? kBadArgument : hq::ReadHighLevelSettings(*m, d->data, d->length);
      }
    }
    s_->board->ForgetRequests();
    return r;
  }
  // The block written also goes to the simulated control library's memory
  // file, so that both libraries over one settings file hand out the same
  // settings; a file that cannot be written leaves the memory's copy.
  void KeepSettingsBlock(const uint8_t* data, uint32_t length) {
    const std::string file = SettingsMemoryFile(s_->config);
    std::ofstream out(file + ".tmp", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), length);
    out.close();
    if (!out || std::rename((file + ".tmp").c_str(), file.c_str()) != 0) {
      std::remove((file + ".tmp").c_str());
      Record(s_->Name() + " memory file not written");
    }
  }
  // The colour-correction matrix: a zeroed block of 48 bytes (freed by the
  // caller with std::free) filled from "colourMatrix" (twelve numbers); its
  // address goes to offset 44 of the frame descriptor. Without
  // "colourMatrix" the video chip has none and the block is freed.
  int32_t ReadColourMatrix(void* output) {
    struct Request {
      uint8_t* descriptor;
      uint8_t flag;
    };
    const auto* request = static_cast<const Request*>(output);
    if (!request->descriptor) return kBadArgument;
    int32_t channelsField = 0, chipValue = 0;
    std::memcpy(&channelsField, request->descriptor + 4, 4);
    std::memcpy(&chipValue, request->descriptor + 16, 4);
    const int32_t channels = channelsField == 0 || channelsField == -1 ? 1 : 2;
    auto* block = static_cast<float*>(std::calloc(12, sizeof(float)));
    if (!block) return -1;
    Record(s_->Name() + " colour matrix " + std::to_string(channels) + " " + std::to_string(chipValue) + " " +
           std::to_string(request->flag));
    const json& c = s_->config;
    if (!c.contains("colourMatrix") || !c["colourMatrix"].is_array() || c["colourMatrix"].size() != 12) {
      std::free(block);
      return -1;
    }
    for (size_t i = 0; i < 12; ++i) block[i] = c["colourMatrix"][i].get<float>();
    std::memcpy(request->descriptor + 44, &block, sizeof block);
    return 0;
  }
  int32_t GetInterfaceKind(uint32_t* kind) override {
    if (!kind) return kBadArgument;
    *kind = 1;
    return 0;
  }
  // Calls the progress callback for every light mode and stores nothing
  // but the call log; "calibrateFails" makes it answer -1.
  int32_t Calibrate(const CALIBRATION_CONFIG& config) override {
    std::string line = s_->Name() + " calibrate modes";
    for (uint32_t i = 0; i < config.nVideoModeCount && i < 4; ++i) line += " " + std::to_string(config.nVideoMode[i]);
    line += " lights";
    for (uint32_t i = 0; i < config.nLightModeCount && i < 32; ++i) line += " " + std::to_string(config.nLightModes[i]);
    line += " cameras " + std::to_string(config.nCameras);
    Record(line);
    const uint32_t steps = config.nLightModeCount ? config.nLightModeCount : 1;
    for (uint32_t i = 0; i <= steps; ++i) {
      if (config.pCallback) config.pCallback(static_cast<int32_t>(i * 100 / steps), static_cast<int32_t>(config.nLightModeCount));
    }
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->config.value("calibrateFails", false) ? -1 : 0;
  }
  int32_t CalibrateReaderFocus(int32_t a, int32_t b, int32_t c) override {
    Record(s_->Name() + " focus calibration " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    return 0;
  }

 private:
  std::shared_ptr<ReaderState> s_;
  SimUsb usb_;
  SimChip chip_;
  SimLight light_;
  SimSensor sensor_;
  SimFirmware firmware_;
  SimI2C i2c_;
  SimMemory memory_;
  SimDisplay display_;
  bool lightsUp_ = false;
  bool sensorUp_ = false;
};

// Polls the settings file: a reader that appears is reported as arrived, a
// watched handle whose reader is gone as removed.
class SimObserver : public IUsbObserver {
 public:
  SimObserver() {
    known_ = PresentPaths();
    thread_ = std::thread([this] { Run(); });
  }
  ~SimObserver() override { Stop(); }
  void AddArrivalListener(Listener l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    arrival_.push_back(std::move(l));
  }
  void AddRemovalListener(Listener l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    removal_.push_back(std::move(l));
  }
  int32_t RegisterInterfaceClass(const std::string& guid) override {
    Record("observer class " + guid);
    return 0;
  }
  int32_t WatchHandle(uint64_t handle) override {
    Record("observer watch " + std::to_string(handle));
    std::lock_guard<std::mutex> lock(mutex_);
    watched_.push_back(handle);
    return 0;
  }
  void Stop() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    Record("observer stop");
  }

 private:
  static std::set<std::string> PresentPaths() {
    std::set<std::string> out;
    const json settings = Settings();
    if (settings.contains("readers") && settings["readers"].is_array())
      for (const json& r : settings["readers"])
        if (Present(r)) out.insert(PathOf(r));
    return out;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      lock.unlock();
      const std::set<std::string> now = PresentPaths();
      std::vector<UsbDeviceInfo> arrived, removed;
      for (const std::string& p : now)
        if (!known_.count(p)) arrived.push_back({0, p});
      lock.lock();
      for (auto it = watched_.begin(); it != watched_.end();) {
        const std::string path = PathOfHandle(*it);
        if (!path.empty() && !now.count(path)) {
          removed.push_back({*it, path});
          it = watched_.erase(it);
        } else {
          ++it;
        }
      }
      std::vector<Listener> onArrival = arrival_, onRemoval = removal_;
      lock.unlock();
      known_ = now;
      for (const UsbDeviceInfo& info : arrived)
        for (auto& l : onArrival) Call(l, info);
      for (const UsbDeviceInfo& info : removed)
        for (auto& l : onRemoval) Call(l, info);
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
    }
  }
  static void Call(Listener& l, const UsbDeviceInfo& info) {
    try {
      l(info);
    } catch (...) {
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<Listener> arrival_, removal_;
  std::vector<uint64_t> watched_;
  std::set<std::string> known_;
  std::thread thread_;
};

// Whether the reader of that path sits on a simulated board with a memory
// of its own (an EEPROM or a flash image): such a reader runs the reader
// object of the camera driver's readers over its board.
bool RunsOnItsBoard(const std::string& path) {
  const json settings = Settings();
  if (!settings.contains("readers") || !settings["readers"].is_array()) return false;
  for (const json& r : settings["readers"]) {
    if (!r.contains("board") || !r["board"].is_object()) continue;
    const json& b = r["board"];
    if (!b.contains("eeprom") && !b.contains("flashImage")) continue;
    if (strcasecmp(PathOf(r).c_str(), path.c_str()) == 0) return true;
  }
  return false;
}

// The board object of the reader at that path in the settings file; null
// when there is none.
json BoardSettingsOf(const std::string& path) {
  const json settings = Settings();
  if (!settings.contains("readers") || !settings["readers"].is_array()) return nullptr;
  for (const json& r : settings["readers"])
    if (r.contains("board") && r["board"].is_object() && strcasecmp(PathOf(r).c_str(), path.c_str()) == 0)
      return r["board"];
  return nullptr;
}

// The reader object over a board whose settings ask for "virtualClock":
// its camera driver waits on a clock that moves only by those waits, so
// that a calibration run of many settling pauses ends in moments.
class VirtualClockReaderDevice : public ci::CCamReaderDevice {
 public:
  int32_t Initialize(const InitializeRequest& request) override {
    const int32_t r = ci::CCamReaderDevice::Initialize(request);
    if (auto* chip = dynamic_cast<ci::CCamVideoChip*>(GetVideoChip())) chip->SetClock(&Clock());
    return r;
  }

 private:
  // One clock for all such readers, kept until the library unloads (a
  // driver thread may still be waiting on it while its reader goes).
  static ci::VirtualChipClock& Clock() {
    static ci::VirtualChipClock clock;
    return clock;
  }
};

// The boards of the settings file, made once per file and kept while the
// library is loaded (their memories live as long as the simulated devices),
// installed in place of the camera driver. The sysfs tree that lists them is
// the machine's: the boards are not attached here.
class LoadedBoards {
 public:
  // The board registry and the driver opener are made first, so that they
  // outlive this object when the library unloads.
  LoadedBoards() { platform::simboard::RemoveBoards(); }
  ~LoadedBoards() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!boards_.empty()) platform::simboard::RemoveBoards();
  }
  void Ensure() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string file = SettingsPath();
    if (file == file_ && !boards_.empty()) return;
    file_ = file;
    boards_ = platform::simboard::LoadBoards(file, std::string());
    platform::simboard::InstallBoards(boards_);
    Record("boards " + std::to_string(boards_.size()) + " from " + file);
  }

 private:
  std::mutex mutex_;
  std::string file_;
  std::vector<std::shared_ptr<platform::simboard::Board>> boards_;
};

LoadedBoards& Boards() {
  static LoadedBoards boards;
  return boards;
}

class SimFactory : public HardwareFactory {
 public:
  std::shared_ptr<IReaderDevice> CreateReaderDevice() override {
    auto reader = std::make_shared<SimReader>();
    return std::shared_ptr<IReaderDevice>(reader, reader.get());
  }
  std::shared_ptr<IReaderDevice> CreateReaderDeviceFor(const std::string& path) override {
    if (!RunsOnItsBoard(path)) return CreateReaderDevice();
    Boards().Ensure();
    Record(path + " reader object on its board");
    const json board = BoardSettingsOf(path);
    if (board.is_object() && board.value("virtualClock", false)) return std::make_shared<VirtualClockReaderDevice>();
    return std::make_shared<ci::CCamReaderDevice>();
  }
  int32_t EnumerateDriverDevices(DriverDeviceList* list, int32_t* count, bool all) override {
    if (!list || !count) return kBadArgument;
    const json settings = Settings();
    if (settings.value("enumerationFails", false)) return kNoDeviceSet;
    *count = 0;
    if (!settings.contains("readers") || !settings["readers"].is_array()) return 0;
    // Readers on simulated boards are listed as the installed library lists
    // them: from the boards' sysfs tree.
    for (const json& r : settings["readers"]) {
      if (!r.contains("board")) continue;
      uint8_t listed = 0;
      const int32_t result = hwdeviceqzt::EnumerateDriverDevices(list, &listed, all);
      *count = listed;
      Record("enumerate " + std::to_string(*count) + (all ? " all" : "") + " from sysfs");
      return result;
    }
    for (const json& r : settings["readers"]) {
      if (*count >= 50) break;
      if (!Present(r)) continue;
      const auto pid = static_cast<uint16_t>(Number(r, "pid", 0));
      if (!all && !IsSupportedReaderPid(pid)) continue;
      const int32_t i = (*count)++;
      std::strncpy(list->paths[i], PathOf(r).c_str(), 255);
      std::strncpy(list->descriptions[i], r.value("description", std::string("Simulated reader")).c_str(), 255);
      list->vendorIds[i] = static_cast<uint16_t>(Number(r, "vid", 0x04B4));
      list->productIds[i] = pid;
    }
    Record("enumerate " + std::to_string(*count) + (all ? " all" : ""));
    return 0;
  }
  std::unique_ptr<IUsbObserver> CreateUsbObserver() override { return std::make_unique<SimObserver>(); }
};

}  // namespace

std::string SettingsPath() {
  if (const char* file = std::getenv("TAVRIN_KORVANE_SIM"); file && file[0]) return file;
  // Beside the library's own file (or the program's, where the readers are
  // linked into it); none when that folder is not known.
  const std::string own = GetModuleFolderUtf8(GetThisModuleHandle());
  return own.empty() ? std::string() : own + "simreader.json";
}

std::vector<std::string> CallLog() {
  Journal& j = TheJournal();
  std::lock_guard<std::mutex> lock(j.mutex);
  return j.lines;
}

void ClearCallLog() {
  Journal& j = TheJournal();
  std::lock_guard<std::mutex> lock(j.mutex);
  j.lines.clear();
}

bool ReadMemoryImage(const std::string& file, MemoryImage& image) {
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  if (!in.read(magic, 8) || std::memcmp(magic, kImageMagic, 8) != 0) return false;
  image.clear();
  for (;;) {
    uint8_t head[3];
    if (!in.read(reinterpret_cast<char*>(head), 3)) break;
    const int32_t number = head[0];
    const size_t length = head[1] | (head[2] << 8);
    std::vector<uint8_t> data(length);
    if (length && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length))) return false;
    if (number < 1 || number > 39) return false;
    image[number] = std::move(data);
  }
  return true;
}

bool WriteMemoryImage(const std::string& file, const MemoryImage& image) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(kImageMagic, 8);
  for (const auto& [number, data] : image) {
    const uint8_t head[3] = {static_cast<uint8_t>(number), static_cast<uint8_t>(data.size()),
                             static_cast<uint8_t>(data.size() >> 8)};
    out.write(reinterpret_cast<const char*>(head), 3);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  return static_cast<bool>(out);
}

std::string DriverPath(uint16_t vid, uint16_t pid, int32_t port) {
  char text[128];
  std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#%d#{%s}", vid, pid, port, kCameraInterfaceClass);
  return text;
}

}  // namespace korvane::sim

namespace korvane::hw {

HardwareFactory& Factory() {
  static sim::SimFactory factory;
  return factory;
}

}  // namespace korvane::hw
