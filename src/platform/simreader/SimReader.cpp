// A simulated reader control library: the two command entry points of the
// own readers' control library, answering as attached readers would.
//
// The readers are described by "simreader.json" in the library's own folder:
//   {"readers": [{"path": "...", "type": 227885056, "lights": 134, ...}],
//    "page": "page.ppm", "pages": {"128": "uv.ppm"}}
// Frames are served light by light from the page images (binary PPM or PGM):
// white lights in colour, infrared lights in grey, ultraviolet dark, OFF
// black. Every command is appended to "simreader-journal.txt" and the
// settings memory lives in "simreader-memory-<serial>.bin" (its write time
// is the settings time), both beside the settings file, so that they outlive
// the library being unloaded and loaded again.
//
// Once the named events are enabled (command 48), a document placed or taken
// away signals "RdrPassUSBEvent_Passport" and the reader's own
// "RdrPassUSBEvent_Passport{GUID}"; a reader marked "unplugged" in the
// settings signals "RdrPassUSBEvent_DeviceDisconnected", raises the detach
// callback and reports the removal of its device handle. Named events and
// removal notices go through the process's registry ("TavrinNamedObjects"),
// when the process exports one.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <pthread.h>
#include <thread>
#include <vector>

#include "platform/mapped_file.h"
#include "platform/named_objects.h"
#include "platform/simreader/BoardSettings.h"

// Gives the entry points unmangled C names and keeps them visible in a build that hides symbols by
// default, so that a program can find them by name with dlsym.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Callback = void (*)(uint64_t handle, uint32_t type, int32_t index, void* data);

// Answers a null parameter and also a command that is not known, so a caller cannot tell the two
// apart by the code.
constexpr int32_t kMissing = -19618;
// Given by GetFrames alone, when the request block's size, frame count or array pointers do not
// pass its check.
constexpr int32_t kBadRequest = -19632;
constexpr int32_t kDocumentOnReader = static_cast<int32_t>(0x80000002u);

// Laid over the caller's memory by GetFrames, so the order and widths of the fields must stay:
// they add up to 40 bytes without padding. Width, height and bit count are the fields read.
struct BitmapHeader {  // the bitmap information block as the frames carry it
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPpm;
  int32_t yPpm;
  uint32_t used;
  uint32_t important;
};

using Image = platform::simboard::PageImage;

// The process's registry of named objects, or null.
const TavrinNamedObjectTable* Objects() {
  // Looked up at run time instead of linked, so the library also loads into a process that exports
  // no registry.
  auto entry = reinterpret_cast<TavrinNamedObjectsEntry>(::dlsym(RTLD_DEFAULT, "TavrinNamedObjects"));
  const TavrinNamedObjectTable* table = entry ? entry() : nullptr;
  // A table shorter than the one this code was compiled with counts as no registry; otherwise a
  // call could go through an entry beyond its end.
  return table && table->size >= sizeof(TavrinNamedObjectTable) ? table : nullptr;
}

// The reader's own event name from its device-list GUID (stored order), the
// first three fields shown big-endian, upper-case.
std::string ReaderEventName(const std::string& guid) {
  // Bytes the text does not supply stay zero, so a reader without a GUID gets a name made of
  // zeros. The text must be plain hex digits, without braces or dashes.
  uint8_t bytes[16] = {};
  for (size_t b = 0; b < 16 && 2 * b + 1 < guid.size(); ++b)
    bytes[b] = static_cast<uint8_t>(std::stoul(guid.substr(2 * b, 2), nullptr, 16));
  // The first field of four bytes and the next two of two bytes are stored low byte first. Stored
  // 01 02 03 04 05 06 07 08 comes out as 04030201-0605-0807; the last eight bytes keep their
  // order.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text = "RdrPassUSBEvent_Passport{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", bytes[order[i]]);
    text += hex;
  }
  return text + "}";
}

// The file of that name beside the library's own file (the folder it was
// loaded from, whatever the working folder is now); empty when that folder
// is not known, which opens nothing.
std::string OwnFile(const std::string& name) {
  // The function's own address serves as a point inside this library, from which the mapped file
  // can be told.
  const std::string self = platform::MappedFilePath(reinterpret_cast<const void*>(&OwnFile));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + name;
}

// Called again at each use, whereas Device::config keeps the reader's entry as it was at opening.
// A changed document, unplugged mark or page therefore reaches an open reader, but a changed
// "shotAnswer" only counts after the next open.
nlohmann::json Settings() { return platform::simboard::ReadSettings(OwnFile(platform::simboard::kSettingsFile)); }

void Journal(const std::string& line) { platform::simboard::AppendJournal(OwnFile(platform::simboard::kJournalFile), line); }

int64_t Number(const nlohmann::json& reader, const char* key, int64_t fallback) {
  return platform::simboard::SettingNumber(reader, key, fallback);
}

using platform::simboard::ReadNetpbm;

// One shared bit is enough. 0x18 lies within the mask and is infrared; 0x80 shares no bit with it
// and is left to the ultraviolet branch of Shade.
bool IsInfrared(int32_t light) { return (static_cast<uint32_t>(light) & 0x1300A158u) != 0; }

// One pixel of the page under a light: (r, g, b).
void Shade(const Image& page, int x, int y, int32_t light, uint8_t rgb[3]) {
  // Light 0 is tested before the missing page, so a dark frame is near black (4) even without a
  // page, while other lights then give mid grey (128).
  if (light == 0 || page.pixels.empty()) {
    rgb[0] = rgb[1] = rgb[2] = light == 0 ? 4 : 128;
    return;
  }
  // The caller keeps x and y inside the page; nothing is checked here. A page of one channel
  // repeats its value for all three colours.
  const uint8_t* p = &page.pixels[(static_cast<size_t>(y) * page.width + x) * page.channels];
  uint8_t r = p[0], g = page.channels == 3 ? p[1] : p[0], b = page.channels == 3 ? p[2] : p[0];
  // Tested before bit 0x80, so a light combining both is rendered as infrared. The weights add up
  // to 100, which keeps white at 255.
  if (IsInfrared(light)) {
    r = g = b = static_cast<uint8_t>((r * 30 + g * 59 + b * 11) / 100);
  } else if (light & 0x80) {
    // Blue is dimmed less than red and green, which leaves a bluish cast: white becomes 42, 42,
    // 63.
    r = static_cast<uint8_t>(r / 6);
    g = static_cast<uint8_t>(g / 6);
    b = static_cast<uint8_t>(b / 4);
  }
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

// Fills a bottom-up bitmap of 8 or 24 bits from the page, scaled.
void FillBitmap(uint8_t* bits, int width, int height, int bitCount, const Image& page, int32_t light) {
  // An unsupported depth or an empty size leaves the buffer untouched; GetFrames relies on the
  // null check for frames without a pixel buffer.
  if (!bits || width <= 0 || height <= 0 || (bitCount != 8 && bitCount != 24)) return;
  // Lines are padded to a multiple of four bytes. A width of 5 at 24 bits needs 15 bytes: (120 +
  // 31) / 32 = 4 words, so 16 bytes. The padding itself is not written.
  const int64_t stride = ((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4;
  for (int row = 0; row < height; ++row) {
    // The top row of the page goes to the last line in memory, as a bottom-up bitmap wants it.
    uint8_t* line = bits + static_cast<int64_t>(height - 1 - row) * stride;
    for (int x = 0; x < width; ++x) {
      uint8_t rgb[3];
      // Takes the nearest source pixel at or before the scaled place: three columns from a page
      // six wide read 0, 2 and 4. Since x stays below the width, the result stays below the page's
      // width; 64 bits keep the product from overflowing.
      const int sx = page.width ? static_cast<int>(static_cast<int64_t>(x) * page.width / width) : 0;
      const int sy = page.height ? static_cast<int>(static_cast<int64_t>(row) * page.height / height) : 0;
      Shade(page, sx, sy, light, rgb);
      if (bitCount == 24) {
        // Bitmaps store a pixel as blue, green, red.
        line[x * 3] = rgb[2];
        line[x * 3 + 1] = rgb[1];
        line[x * 3 + 2] = rgb[0];
      } else {
        line[x] = static_cast<uint8_t>((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100);
      }
    }
  }
}

// One opened reader.
struct Device {
  // The reader's position in the settings plus one, so that 0 is free to mean "no reader named".
  uint64_t handle = 0;
  nlohmann::json config;
  std::vector<int32_t> registered;
  uint32_t led = 0;
  int32_t threadMode = 0;
  bool sensorOn = false;
  // The sensor thread reports document changes read from the settings file.
  std::thread sensor;
  // Guards what commands and the sensor thread share: `registered`, `sensorOn` and `stop`.
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  // The state last handled for the document callback; it moves only while the sensor is on. With
  // -1 the first pass after switching on sees a change and reports the present state, even an
  // empty reader.
  int32_t lastDocument = -1;
  // Kept apart from `lastDocument` because the named events do not depend on the sensor being
  // switched on. It also moves while named events are disabled, so enabling them later does not
  // signal an old change.
  int32_t lastSignalled = -1;
  // Once set it stays set, so an unplugging is told once per opening.
  bool unplugged = false;
  // The named events the reader signals (null without a registry).
  void* plainEvent = nullptr;
  void* ownEvent = nullptr;
  void* disconnectEvent = nullptr;

  // Takes the mutex itself, so it must not be called with the mutex held.
  bool Registered(int32_t type) {
    std::lock_guard<std::mutex> lock(mutex);
    for (int32_t t : registered)
      if (t == type) return true;
    return false;
  }
  void Raise(uint32_t type, int32_t index, void* data);
};

// `mutex` guards `open` and `last`. `last` is the handle that commands without a handle go to.
struct State {
  std::mutex mutex;
  std::map<uint64_t, std::shared_ptr<Device>> open;
  uint64_t last = 0;
  int32_t logLevel = 0;
  std::atomic<bool> namedEvents{false};
  // The device callback is the library's, set before any reader is opened.
  std::atomic<Callback> callback{nullptr};
};

State& TheState() {
  static State state;
  return state;
}

// Must be called with the device's mutex released: the callback is free to send commands back, and
// some of them (27, 62) lock it. The pointer is loaded once, so the one tested is the one called.
void Device::Raise(uint32_t type, int32_t index, void* data) {
  if (Callback cb = TheState().callback.load()) cb(handle, type, index, data);
}

// The returned reference keeps the Device alive for the length of a command, even if another
// thread closes the reader meanwhile. Handle 0 stands for the reader in `last`; null means that
// nothing matching is open.
std::shared_ptr<Device> Find(uint64_t handle) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (handle == 0) handle = s.last;
  auto it = s.open.find(handle);
  return it == s.open.end() ? nullptr : it->second;
}

// Readers with the same serial number share one memory file, and so do all readers without one,
// which count as 0.
std::string MemoryFile(const nlohmann::json& config) {
  return OwnFile(platform::simboard::MemoryFileName(static_cast<uint32_t>(Number(config, "serial", 0))));
}

// Body of the sensor thread, one pass about every 10 ms. The lock is held just to compare and
// update the device's state, never while the settings are read or callbacks and events go out. The
// plain pointer stays valid because StopSensor joins the thread before the Device is released.
void SensorLoop(Device* device) {
  std::unique_lock<std::mutex> lock(device->mutex);
  while (!device->stop) {
    lock.unlock();
    const nlohmann::json settings = Settings();
    // A reader no longer found in the settings reads as plugged in and without a document.
    int32_t document = 0;
    bool unplugged = false;
    // Handle 2 reads entry 1, so the order of the readers in the settings must not change while
    // one is open.
    const int64_t index = static_cast<int64_t>(device->handle) - 1;
    if (settings.contains("readers") && index >= 0 && index < static_cast<int64_t>(settings["readers"].size())) {
      document = static_cast<int32_t>(Number(settings["readers"][index], "document", 0));
      unplugged = settings["readers"][index].value("unplugged", false);
    }
    bool report = false, signal = false, detach = false, detachCallback = false;
    lock.lock();
    if (device->sensorOn && document != device->lastDocument) {
      // Moves on even when no callback of type 1 is registered; one registered later hears of the
      // next change, not of the present state.
      device->lastDocument = document;
      report = std::find(device->registered.begin(), device->registered.end(), 1) != device->registered.end();
    }
    if (document != device->lastSignalled) {
      // A state first seen (no opening state) is only learned; changes are signalled.
      signal = device->lastSignalled != -1;
      device->lastSignalled = document;
    }
    if (unplugged && !device->unplugged) {
      device->unplugged = detach = true;
      detachCallback = std::find(device->registered.begin(), device->registered.end(), 3) != device->registered.end();
    }
    // Decisions are made under the lock and carried out after it, from the local flags.
    lock.unlock();
    if (report) device->Raise(1, document, nullptr);
    const TavrinNamedObjectTable* objects = Objects();
    if (signal && objects && TheState().namedEvents.load()) {
      Journal("event document " + std::to_string(document));
      objects->setEvent(device->plainEvent);
      objects->setEvent(device->ownEvent);
    }
    if (detach) {
      Journal("event unplugged");
      if (objects) {
        // The removal notice goes first, so whoever wakes on the event finds it already handed to
        // the registry.
        objects->deviceRemoved(device->handle);
        objects->setEvent(device->disconnectEvent);
      }
      if (detachCallback) device->Raise(3, 0, nullptr);
    }
    lock.lock();
    // Waits with a condition instead of a plain sleep, so that closing a reader does not have to
    // sit out the interval.
    device->wake.wait_for(lock, std::chrono::milliseconds(10), [device] { return device->stop; });
  }
}

// Ends the thread and then lets go of the events. A second call does nothing, as the thread is no
// longer joinable and the pointers are null. It must run on a thread other than the sensor's,
// since a thread cannot join itself.
void StopSensor(Device& device) {
  {
    // Setting `stop` under the lock keeps it from slipping in between the thread's test of the
    // flag and its wait, where the wake-up would be lost.
    std::lock_guard<std::mutex> lock(device.mutex);
    device.stop = true;
  }
  device.wake.notify_all();
  // Must come before the events are closed, because the thread may still be signalling them.
  if (device.sensor.joinable()) device.sensor.join();
  if (const TavrinNamedObjectTable* objects = Objects()) {
    for (void** event : {&device.plainEvent, &device.ownEvent, &device.disconnectEvent}) {
      if (*event) objects->closeEvent(*event);
      *event = nullptr;
    }
  }
}

// Fills parallel arrays of 50 entries: types from 0, paths from 200, modes from 13000, four number
// arrays from 14200, descriptions from 15000. The long form adds flags from 27800 and GUIDs from
// 28200, ending at 29000. The block is not cleared first, so entries beyond the last reader stay
// as the caller left them.
int32_t DevicesList(uint8_t* block, size_t size) {
  if (!block) return kMissing;
  const nlohmann::json settings = Settings();
  if (!settings.contains("readers")) return -1;
  const auto& readers = settings["readers"];
  // A reader past the fiftieth has no room in the arrays and is left out, though Open still finds
  // it by its path.
  for (size_t i = 0; i < readers.size() && i < 50; ++i) {
    const auto& r = readers[i];
    // Silently drops a value that would cross the end of the block, so `size` must be the true
    // size of the caller's memory.
    auto put32 = [&](size_t offset, int64_t value) {
      if (offset + 4 > size) return;
      const auto v = static_cast<uint32_t>(value);
      std::memcpy(block + offset, &v, 4);
    };
    auto putText = [&](size_t offset, const std::string& text) {
      if (offset + 256 > size) return;
      std::strncpy(reinterpret_cast<char*>(block + offset), text.c_str(), 255);
    };
    put32(4 * i, Number(r, "type", 0));
    putText(200 + 256 * i, r.value("path", std::string()));
    // Up to six modes of four bytes each, 24 bytes a reader: the second reader's modes begin at
    // 13024.
    if (r.contains("modes"))
      for (size_t m = 0; m < 6 && m < r["modes"].size(); ++m) put32(13000 + 24 * i + 4 * m, r["modes"][m].get<int64_t>());
    put32(14200 + 4 * i, Number(r, "lights", 0));
    put32(14400 + 4 * i, Number(r, "firmware", 1));
    put32(14600 + 4 * i, Number(r, "memory", 0));
    put32(14800 + 4 * i, Number(r, "serial", 0));
    putText(15000 + 256 * i, r.value("description", std::string()));
    // Command 42 passes 29000 and gets these fields; command 11 passes 28200, and there the flags
    // are left unwritten although they would fit.
    if (size >= 29000) {
      put32(27800 + 4 * i, Number(r, "flags", 0));
      put32(28000 + 4 * i, Number(r, "extraFlags", 0));
      const std::string guid = r.value("guid", std::string());
      for (size_t b = 0; b < 16 && 2 * b + 1 < guid.size(); ++b)
        block[28200 + 16 * i + b] = static_cast<uint8_t>(std::stoul(guid.substr(2 * b, 2), nullptr, 16));
    }
  }
  return 0;
}

// Answers the handle, which is positive, or a negative code. Opening a path that is already open
// replaces its Device under the same handle, with fresh state.
int32_t Open(const char* path) {
  if (!path) return kMissing;
  const nlohmann::json settings = Settings();
  if (!settings.contains("readers")) return -1;
  const auto& readers = settings["readers"];
  for (size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].value("path", std::string()) != path) continue;
    // Lets the settings refuse the open. Codes may be written as negative or as unsigned 32-bit
    // numbers: 2147483649 (0x80000001) is returned as -2147483647. Values from 0 to 0x7FFFFFFF do
    // not refuse.
    const int64_t refused = Number(readers[i], "openAnswer", 0);
    if (refused < 0 || refused > 0x7FFFFFFF) return static_cast<int32_t>(refused);
    auto device = std::make_shared<Device>();
    device->handle = i + 1;
    device->config = readers[i];
    // The events are opened before the thread starts, because SensorLoop reads these pointers
    // without further checks or locking.
    if (const TavrinNamedObjectTable* objects = Objects()) {
      device->plainEvent = objects->openEvent("RdrPassUSBEvent_Passport");
      device->ownEvent = objects->openEvent(ReaderEventName(readers[i].value("guid", std::string())).c_str());
      device->disconnectEvent = objects->openEvent("RdrPassUSBEvent_DeviceDisconnected");
    }
    // The document state at opening is learned here, so that a change made
    // right after the open is signalled however late the sensor thread starts.
    device->lastSignalled = static_cast<int32_t>(Number(readers[i], "document", 0));
    // The thread gets a plain pointer. A shared one would let the thread itself drop the last
    // reference, and the Device would then be destroyed on the very thread it has to join.
    device->sensor = std::thread([d = device.get()] {
      // Named like the libraries' own threads: this library stands in for
      // the reader's.
      ::pthread_setname_np(::pthread_self(), "tv-sim-sensor");
      SensorLoop(d);
    });
    State& s = TheState();
    std::shared_ptr<Device> previous;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // Null when this reader was not open, since the map creates an empty entry on first access.
      previous = s.open[device->handle];
      s.open[device->handle] = device;
      s.last = device->handle;
    }
    // Done after the map's lock is released: the join can wait for a running callback, and a
    // command sent from that callback needs the same lock in Find.
    if (previous) StopSensor(*previous);
    return static_cast<int32_t>(device->handle);
  }
  return -1;
}

// Handle 0 closes every reader; a handle that is not open closes none.
void Close(uint64_t handle) {
  State& s = TheState();
  std::vector<std::shared_ptr<Device>> closed;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.open.begin(); it != s.open.end();) {
      if (handle == 0 || it->first == handle) {
        // Collected here and stopped below, once the lock is free, for the same reason as in Open.
        closed.push_back(it->second);
        it = s.open.erase(it);
      } else {
        ++it;
      }
    }
    // If the reader in `last` is gone, the open one with the lowest handle takes its place, or 0
    // when none is left.
    if (s.open.find(s.last) == s.open.end()) s.last = s.open.empty() ? 0 : s.open.begin()->first;
  }
  for (auto& device : closed) StopSensor(*device);
}

int32_t GetFrames(Device& device, uint8_t* request) {
  if (!request) return kMissing;
  uint64_t size = 0;
  uint32_t count = 0;
  // The block's size stands at byte 112 and must be 144; the frame count stands at byte 0.
  std::memcpy(&size, request + 112, 8);
  std::memcpy(&count, request, 4);
  // Of the eight pointers, the one for 8-bit pixels may be null. Modes and gains must be there
  // although their contents are not used.
  void* arrays[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&arrays[k], request + 8 + 8 * k, 8);
  // 8 modes, 16 lights, 24 results, 32 pixels, 40 8-bit pixels, 48 gains, 56 headers
  if (size != 144 || count < 1 || count > 50 || !arrays[0] || !arrays[1] || !arrays[2] || !arrays[3] ||
      !arrays[5] || !arrays[6])
    return kBadRequest;
  // A nonzero answer ends the shot before any frame, result or callback.
  const int64_t answer = Number(device.config, "shotAnswer", 0);
  if (answer != 0) return static_cast<int32_t>(answer);
  const nlohmann::json settings = Settings();
  Image page;
  // Without a page setting the image stays empty, and Shade renders grey for it.
  if (settings.contains("page")) ReadNetpbm(OwnFile(settings["page"].get<std::string>()), page);
  const auto* lights = static_cast<const int32_t*>(arrays[1]);
  auto* results = static_cast<int32_t*>(arrays[2]);
  auto* const* pixels = static_cast<uint8_t* const*>(arrays[3]);
  auto* const* pixels8 = static_cast<uint8_t* const*>(arrays[4]);
  auto* const* headers = static_cast<BitmapHeader* const*>(arrays[6]);
  for (uint32_t i = 0; i < count; ++i) {
    Image own;
    const Image* source = &page;
    // The key is the light in decimal, so light 0x80 looks for "128" in "pages". Without an entry,
    // or when its file cannot be read, the common page serves.
    const std::string key = std::to_string(lights[i]);
    if (settings.contains("pages") && settings["pages"].contains(key) &&
        ReadNetpbm(OwnFile(settings["pages"][key].get<std::string>()), own))
      source = &own;
    // A frame without a header gets no pixels, but still a result of 0 and its callback.
    const BitmapHeader* h = headers[i];
    if (h) {
      FillBitmap(pixels[i], h->width, std::abs(h->height), h->bitCount, *source, lights[i]);
      if (pixels8) FillBitmap(pixels8[i], h->width, std::abs(h->height), 8, *source, lights[i]);
    }
    results[i] = 0;
    // Raised after the frame's pixels and result are in place, so the callback can already use
    // them.
    if (device.Registered(5)) device.Raise(5, static_cast<int32_t>(i), nullptr);
  }
  return 0;
}

// Works on a reader by its path, without it being opened. The record holds 256 bytes of path, the
// command at 256, the data size at 260 and the data pointer at 264.
int32_t Special(uint8_t* record) {
  if (!record) return kMissing;
  uint32_t command = 0, dataSize = 0;
  uint8_t* data = nullptr;
  int32_t* result = nullptr;
  std::memcpy(&command, record + 256, 4);
  std::memcpy(&dataSize, record + 260, 4);
  std::memcpy(&data, record + 264, 8);
  std::memcpy(&result, record + 272, 8);
  // One byte more than the field, so a path that fills all 256 bytes still ends in a zero.
  char path[257] = {};
  std::memcpy(path, record, 256);
  Journal("special " + std::to_string(command));
  const nlohmann::json settings = Settings();
  nlohmann::json reader;
  if (settings.contains("readers"))
    for (const auto& r : settings["readers"])
      if (r.value("path", std::string()) == path) reader = r;
  switch (command) {
    case 1:
    case 2:
      return 0;
    case 16: {
      if (dataSize != 8 || !data) return kMissing;
      const auto number = static_cast<uint64_t>(Number(reader, "hwNumber", 0));
      std::memcpy(data, &number, 8);
      return 0;
    }
    case 17: {
      if (dataSize != 64 || !data) return kMissing;
      // Copies at most 63 characters and fills the rest with zeros up to there.
      std::strncpy(reinterpret_cast<char*>(data), reader.value("label", std::string()).c_str(), 63);
      return reader.contains("label") ? 0 : -1;
    }
    default:
      return kMissing;
  }
}

// The parameter is a pair: the data pointer at byte 0 and a 32-bit length at byte 8.
int32_t WriteMemory(Device& device, const uint8_t* pair) {
  if (!pair) return kMissing;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  std::memcpy(&data, pair, 8);
  std::memcpy(&length, pair + 8, 4);
  // Without a "memory" setting the limit is 0xDF00, or 57088 bytes; longer data is refused before
  // the file is touched.
  const int64_t capacity = Number(device.config, "memory", 0xDF00);
  if (!data || length > capacity) return -1;
  // Truncates, so the new contents replace the old ones whole, even when shorter. Writing also
  // renews the file time that SettingsStatus reports.
  std::ofstream out(MemoryFile(device.config), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), length);
  return out ? 0 : -1;
}

int32_t ReadMemory(Device& device, const uint8_t* pair) {
  if (!pair) return kMissing;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  std::memcpy(&data, pair, 8);
  std::memcpy(&length, pair + 8, 4);
  if (!data) return kMissing;
  std::ifstream in(MemoryFile(device.config), std::ios::binary);
  // Cleared before the file is checked: a missing file gives zeros and -1, and a file shorter than
  // asked gives its bytes, zeros after them, and 0.
  std::memset(data, 0, length);
  if (!in) return -1;
  in.read(reinterpret_cast<char*>(data), length);
  return 0;
}

// Fills eight 16-bit fields: year, month, weekday, day, hour, minute, second, and a last one that
// stays 0. The time is UTC; a memory never written has no file and answers -1.
int32_t SettingsStatus(Device& device, uint16_t* date) {
  if (!date) return kMissing;
  std::memset(date, 0, 16);
  struct stat st {};
  if (::stat(MemoryFile(device.config).c_str(), &st) != 0) return -1;
  std::tm tm{};
  ::gmtime_r(&st.st_mtime, &tm);
  // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  date[0] = static_cast<uint16_t>(tm.tm_year + 1900);
  date[1] = static_cast<uint16_t>(tm.tm_mon + 1);
  date[2] = static_cast<uint16_t>(tm.tm_wday);
  date[3] = static_cast<uint16_t>(tm.tm_mday);
  date[4] = static_cast<uint16_t>(tm.tm_hour);
  date[5] = static_cast<uint16_t>(tm.tm_min);
  date[6] = static_cast<uint16_t>(tm.tm_sec);
  return 0;
}

// The display block: operation, length, buffer, answer length. Size from
// "display": [width, height] (no display without it); every picture shown
// is kept as "simreader-display-<serial>-<n>.jpg" beside the settings.
int32_t Display(Device& device, uint8_t* block) {
  if (!block) return kMissing;
  int32_t operation = 0, length = 0;
  uint8_t* buffer = nullptr;
  int32_t* answer = nullptr;
  std::memcpy(&operation, block, 4);
  std::memcpy(&length, block + 4, 4);
  std::memcpy(&buffer, block + 8, 8);
  std::memcpy(&answer, block + 16, 8);
  const nlohmann::json& c = device.config;
  if (!c.contains("display") || !c["display"].is_array() || c["display"].size() != 2) return -1;
  // Comes after the check above, so a reader without a display leaves just the general "cmd 60"
  // line in the journal.
  Journal("display " + std::to_string(operation) + (operation == 3 ? " " + std::to_string(length) : ""));
  switch (operation) {
    case 1: {
      if (!buffer || length < 8) return kMissing;
      const int32_t size[2] = {c["display"][0].get<int32_t>(), c["display"][1].get<int32_t>()};
      std::memcpy(buffer, size, 8);
      if (answer) *answer = 8;
      return 0;
    }
    case 2:
    case 5:
      return 0;
    case 3: {
      if (!buffer || length <= 0) return kMissing;
      // One counter for all readers. It starts at 0 again when the library is loaded anew, so
      // later pictures then overwrite earlier ones of the same serial and number.
      static std::atomic<int> shown{0};
      char name[96];
      std::snprintf(name, sizeof name, "simreader-display-%08X-%03d.jpg",
                    static_cast<uint32_t>(Number(c, "serial", 0)), shown++);
      std::ofstream(OwnFile(name), std::ios::binary).write(reinterpret_cast<const char*>(buffer), length);
      return 0;
    }
    default:
      return -1;
  }
}

// `viaDevice`: the command came through the entry point with a handle.
int32_t Command(int32_t command, void* parameter, uint64_t handle, bool viaDevice) {
  // Written before anything is checked, so refused and unknown commands show up in the journal
  // too.
  Journal("cmd " + std::to_string(command));
  auto* p32 = static_cast<int32_t*>(parameter);
  // This first switch holds the commands that need no open reader; whatever it does not know goes
  // on to the second one, which works on a Device.
  switch (command) {
    case 11:
      return DevicesList(static_cast<uint8_t*>(parameter), 28200);
    case 42:
      return DevicesList(static_cast<uint8_t*>(parameter), 29000);
    case 1:
      return Open(static_cast<const char*>(parameter));
    case 2:
      // Without a handle every reader closes; a reader that was never
      // opened (handle 0) closes nothing.
      if (!viaDevice || handle != 0) Close(handle);
      return 0;
    case 20:
      if (!p32) return kMissing;
      TheState().logLevel = *p32 & 0xFF;
      return 0;
    case 43:
      return Special(static_cast<uint8_t*>(parameter));
    case 50:
      return kMissing;
    case 21:
      // Settings of the library that hold before any reader is opened.
      if (!p32 || *p32 < 0 || *p32 > 5) return kMissing;
      return 0;
    case 26:
      return p32 ? 0 : kMissing;
    case 48:
      if (!p32) return kMissing;
      // Holds for all readers at once. The sensor threads look at it when they signal, so it also
      // takes effect on readers already open.
      TheState().namedEvents = *p32 != 0;
      return 0;
    case 61:
      // A null parameter removes the callback; Raise then does nothing.
      TheState().callback = reinterpret_cast<Callback>(parameter);
      return 0;
    default:
      break;
  }
  // Find would turn handle 0 into the last reader. That is right for the entry point without a
  // handle, but through the other one 0 means a reader never opened, which must fail.
  std::shared_ptr<Device> device = viaDevice && handle == 0 ? nullptr : Find(handle);
  if (!device) return -1;
  const nlohmann::json& c = device->config;
  switch (command) {
    case 4: {
      if (parameter) {
        using Progress = int32_t (*)(int32_t, int32_t);
        Progress progress = nullptr;
        // The parameter points to a variable holding the function pointer; it is not the function
        // itself.
        std::memcpy(&progress, parameter, 8);
        if (progress)
          for (int32_t value : {0, 100, 200}) progress(value, 3);
      }
      return static_cast<int32_t>(Number(c, "calibrationAnswer", 0));
    }
    case 7:
      return GetFrames(*device, static_cast<uint8_t*>(parameter));
    case 8:
      if (!p32) return kMissing;
      device->led = static_cast<uint32_t>(*p32);
      return 0;
    case 13:
      return WriteMemory(*device, static_cast<const uint8_t*>(parameter));
    case 14:
      return ReadMemory(*device, static_cast<const uint8_t*>(parameter));
    case 15: {
      if (!p32) return kMissing;
      // Read afresh, so the answer follows the settings while the reader is open. It is 1 only for
      // a document state of exactly 1.
      const nlohmann::json settings = Settings();
      const int64_t index = static_cast<int64_t>(device->handle) - 1;
      *p32 = settings.contains("readers") && index < static_cast<int64_t>(settings["readers"].size())
                 ? static_cast<int32_t>(Number(settings["readers"][index], "document", 0)) == 1
                 : 0;
      // A raw status value, as some libraries report.
      if (c.contains("status")) *p32 = static_cast<int32_t>(Number(c, "status", 0));
      return 0;
    }
    case 39: {
      // The live-video detection's settings: code and value are journalled.
      if (!parameter) return kMissing;
      int32_t record[2] = {0, 0};
      std::memcpy(record, parameter, 8);
      Journal("docbounds " + std::to_string(record[0]) + " " + std::to_string(record[1]));
      return 0;
    }
    case 16:
    case 18:
    case 23:
    case 25:
    case 37:
      // Command 25 expects a 48-byte answer, given as zeros; the other commands of this group are
      // accepted without effect.
      if (command == 25 && parameter) std::memset(parameter, 0, 48);
      return 0;
    case 17:
      if (!parameter) return kMissing;
      *static_cast<uint8_t*>(parameter) = static_cast<uint8_t>(Number(c, "power", 1));
      return 0;
    case 24: {
      if (!parameter) return kMissing;
      auto* v = static_cast<uint16_t*>(parameter);
      v[0] = static_cast<uint16_t>(Number(c, "driverMajor", 3));
      v[1] = static_cast<uint16_t>(Number(c, "driverMinor", 1));
      return 0;
    }
    case 27:
      if (!p32) return kMissing;
      {
        // The sensor thread reads this flag under the same lock. `lastDocument` is kept across
        // switching off and on, so only a state that differs from it is reported afterwards.
        std::lock_guard<std::mutex> lock(device->mutex);
        device->sensorOn = *p32 != 0;
      }
      return 0;
    case 29:
    case 30:
    case 32:
    case 45: {
      if (!p32) return kMissing;
      const char* key = command == 29 ? "bayer" : command == 30 ? "flip" : command == 32 ? "capabilities" : "calibrationVersion";
      *p32 = static_cast<int32_t>(Number(c, key, command == 45 ? 2 : 0));
      return 0;
    }
    case 36:
      return SettingsStatus(*device, static_cast<uint16_t*>(parameter));
    case 52: {
      if (!parameter) return kMissing;
      auto* block = static_cast<uint8_t*>(parameter);
      // The 16-byte answer holds up to two coefficients, at bytes 4 and 8, and their count at byte
      // 12. Without a "focus" setting it is all zeros.
      std::memset(block, 0, 16);
      if (c.contains("focus")) {
        uint8_t count = 0;
        for (const auto& value : c["focus"]) {
          if (count == 2) break;
          const auto coefficient = value.get<int32_t>();
          std::memcpy(block + 4 + 4 * count, &coefficient, 4);
          ++count;
        }
        block[12] = count;
      }
      return 0;
    }
    case 60:
      return Display(*device, static_cast<uint8_t*>(parameter));
    case 62: {
      if (!p32) return kMissing;
      const int64_t refused = Number(c, "registerAnswer", 0);
      if (refused != 0) return static_cast<int32_t>(refused);
      std::lock_guard<std::mutex> lock(device->mutex);
      // Each type is kept once, however often it is registered. The types acted on are 1
      // (document), 3 (detached) and 5 (frame done).
      if (std::find(device->registered.begin(), device->registered.end(), *p32) == device->registered.end())
        device->registered.push_back(*p32);
      return 0;
    }
    case 63:
      if (!p32) return kMissing;
      Journal("videomode " + std::to_string(*p32));
      return static_cast<int32_t>(Number(c, "videoModeAnswer", 0));
    case 123: {
      // The resolution in dots per inch at byte 8 of a 12-byte block.
      if (!parameter) return kMissing;
      if (!c.contains("dpi")) return -19630;
      const auto dpi = static_cast<uint16_t>(Number(c, "dpi", 0));
      // Writes two bytes only; the rest of the block stays as the caller left it.
      std::memcpy(static_cast<uint8_t*>(parameter) + 8, &dpi, 2);
      return 0;
    }
    case 70:
      if (!parameter) return kMissing;
      // Hands back what command 8 stored, or 0 when it was not used since opening.
      std::memcpy(parameter, &device->led, 4);
      return 0;
    case 73:
      if (!p32) return kMissing;
      device->threadMode = *p32;
      return 0;
    case 74:
      if (!p32) return kMissing;
      *p32 = device->threadMode;
      return 0;
    default:
      return kMissing;
  }
}

}  // namespace

// Has no handle to pass, so device commands go to the reader in `last`, and command 2 closes all
// readers.
SIM_EXPORT int32_t RdrPassport(int32_t command, intptr_t parameter) {
  return Command(command, reinterpret_cast<void*>(parameter), 0, false);
}

#ifndef SIMREADER_PLAIN_ENTRY_ONLY
SIM_EXPORT int32_t RdrPassportDevice(int32_t command, intptr_t parameter, uint64_t handle) {
  return Command(command, reinterpret_cast<void*>(parameter), handle, true);
}
#endif

// Readers still open when the library leaves the process stop their threads.
__attribute__((destructor)) static void CloseAllReaders() { Close(0); }
