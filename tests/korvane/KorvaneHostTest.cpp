// The reader library as the main library sees it: the test build with the
// simulated readers, loaded by name from a folder of its own, through its
// two exports, the host's device list and the own readers' family, beside
// the simulated control library answering from the same settings.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/ScratchFolder.h"
#include "devices/DeviceListRecords.h"
#include "devices/DeviceListing.h"
#include "devices/ReaderFamilies.h"
#include "devices/families/CypressDevice.h"
#include "korvane/IdentityRules.h"
#include "korvane/KorvaneTestReaders.h"
#include "korvane/LibrarySettings.h"
#include "platform/registry.h"

namespace {

// The main object as a reader sees it: the acquisition events and the
// document states.
class ShotHost : public TReaderHost {
 public:
  explicit ShotHost(std::vector<std::unique_ptr<TReaderDevice>>& readers) : readers_(readers) {}
  TReaderDevice* FindReaderByHandle(uint64_t handle) override {
    for (auto& r : readers_)
      if (r && static_cast<uint64_t>(r->deviceHandle) == handle) return r.get();
    return nullptr;
  }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t code, int64_t value) override {
    std::lock_guard<std::mutex> lock(mutex);
    notifications.emplace_back(code, value);
  }
  void UpdateDocumentStatus(int32_t, TReaderDevice*) override {}
  void DeviceDetached(TReaderDevice*) override {}
  std::recursive_mutex& ImagesMutex() override { return imagesMutex; }
  bool ThreadMode(uint32_t& mode) override {
    if (!threadModeSet) return false;
    mode = threadMode;
    return true;
  }

  bool threadModeSet = false;
  uint32_t threadMode = 0;
  SignalFlags events;
  std::recursive_mutex imagesMutex;
  std::mutex mutex;
  std::vector<std::pair<int64_t, int64_t>> notifications;

 private:
  std::vector<std::unique_ptr<TReaderDevice>>& readers_;
};

namespace fs = std::filesystem;
namespace reg = platform::registry;
using lumtar::TCypressDevice;
using ReaderList = std::vector<std::unique_ptr<TReaderDevice>>;

using Plain = int32_t (*)(uint32_t, void*);
using ByDevice = int32_t (*)(uint32_t, void*, uint64_t);
using Nothing = int32_t (*)(void*, void*);

// One copy of a library under a name of its own, so that each load starts
// with fresh library-wide state.
struct Loaded {
  void* handle = nullptr;
  Plain plain = nullptr;
  ByDevice byDevice = nullptr;
  explicit Loaded(const std::string& file) {
    handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    plain = reinterpret_cast<Plain>(::dlsym(handle, "RdrPassport"));
    byDevice = reinterpret_cast<ByDevice>(::dlsym(handle, "RdrPassportDevice"));
  }
  ~Loaded() {
    if (handle) ::dlclose(handle);
  }
};

class KorvaneHostTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("runtime"));
    Save("TMPDIR", Path("tmp"));
    Save("TAVRIN_POWER_ROOT", Path("power"));
    ::unsetenv("TAVRIN_KORVANE_SIM");
    fs::create_directories(Path("runtime"));
    fs::create_directories(Path("tmp"));
    // Two readers with what the simulated control library reports for them,
    // derived by the identity rules from the same memory images.
    readers = nlohmann::json::array({korvane_test::Reader("53", 0xE315, 1), korvane_test::Reader("30", 0xE314, 2)});
    readers[0]["connection"] = 0;
    Describe(readers[0], 0xD681110, 0x0265, 0x27, 0x53, {50, 0}, 1,
             (1u << 2) | (1u << 18) | (1u << 4) | (1u << 3) | (1u << 14) | (1u << 13));
    Describe(readers[1], 0xD578115, 0x5640, 0x0F, 0x30, {7, 29}, 0,
             0x700u | (1u << 18) | (1u << 5) | (1u << 13) | (1u << 24));
    for (const char* folder : {"korvane", "simreader"}) korvane_test::WriteReaders(Path(folder), readers);
    fs::copy_file(TAVRIN_KORVANESIM_PATH, Path("korvane/libKorvane.so"));
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path("simreader/libKorvane.so"));
  }

  // The fields of the simulated control library for one reader.
  static void Describe(nlohmann::json& r, uint32_t type, uint32_t chip, uint32_t installed, uint8_t first,
                       std::vector<int32_t> modes, int32_t extra, uint32_t flags) {
    r["path"] = korvane_test::PathOf(r);
    r["type"] = type;
    r["lights"] = korvane::GetListLightMask(installed, type, chip);
    korvane::DeviceDate date;
    date.month = 11;
    uint8_t guid[16] = {first, 0x6B, 0x98, 0x6A, 0xFB, 0x3A, 0x5C, 0x4C, 0x34, 0x12, 0xAB, 0xD8, 0x9C, 0x7D, 0x64, 0xCA};
    r["serial"] = korvane::MakeDeviceSerialNumber(guid, date, chip);
    modes.resize(6, 0);
    r["modes"] = modes;
    r["extraFlags"] = extra;
    r["flags"] = flags;
    r["firmware"] = 0x0105;
    r["memory"] = 0xE000;
    std::string hex;
    for (uint8_t b : guid) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", b);
      hex += two;
    }
    r["guid"] = hex;
  }

  void UseFolder(const std::string& folder) {
    const std::string path = Path(folder);
    reg::SetString(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                   std::u16string(path.begin(), path.end()));
  }

  std::string Copy(const std::string& name) {
    const std::string file = Path(name);
    fs::copy_file(TAVRIN_KORVANESIM_PATH, file, fs::copy_options::overwrite_existing);
    return file;
  }

  nlohmann::json readers;
};

TEST_F(KorvaneHostTest, BothExportsAnswerUnsupportedCodesAndTheEmptyExportsDoNothing) {
  Loaded lib(Copy("codes.so"));
  ASSERT_NE(lib.plain, nullptr);
  ASSERT_NE(lib.byDevice, nullptr);
  int32_t parameter[16] = {};
  for (uint32_t code : {0u, 5u, 6u, 10u, 22u, 64u, 88u, 90u, 1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(lib.plain(code, parameter), -19618) << code;
    EXPECT_EQ(lib.byDevice(code, parameter, 7), -19618) << code;
  }
  for (const char* name : {"_SetLogFunction", "_SetNotifyFunction"}) {
    auto nothing = reinterpret_cast<Nothing>(::dlsym(lib.handle, name));
    ASSERT_NE(nothing, nullptr) << name;
    EXPECT_EQ(nothing(parameter, nullptr), 0);
  }
  EXPECT_EQ(parameter[0], 0);
}

TEST_F(KorvaneHostTest, TheRegistryLoggingSwitchAppliesOnceAndFixesTheLogSwitch) {
  // "Logging" on: the first call of either export applies it; command 20
  // then changes nothing.
  ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, korvane::kDriverKey, u"Logging", 1), reg::ERROR_SUCCESS);
  Loaded lib(Copy("logging.so"));
  ASSERT_NE(lib.plain, nullptr);
  uint8_t off = 0;
  EXPECT_EQ(lib.byDevice(20, &off, 0), 0);
  // The registry value changes: not read again until the library loads anew.
  ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, korvane::kDriverKey, u"Logging", 0), reg::ERROR_SUCCESS);
  EXPECT_EQ(lib.plain(20, &off), 0);
  // The opening commands hand the log switch to the reader: still on.
  const std::string path = readers[0]["path"];
  fs::copy_file(Path("korvane/simreader.json"), Path("simreader.json"));
  for (const char* model : {"53", "30", "23"})
    fs::copy_file(Path(std::string("korvane/reader-") + model + ".bin"), Path(std::string("reader-") + model + ".bin"));
  const int32_t handle = lib.plain(19, const_cast<char*>(path.c_str()));
  ASSERT_GT(handle, 0);
  EXPECT_EQ(lib.plain(2, nullptr), 0);
  std::ifstream journal(Path("korvane-sim-journal.txt"));
  std::string all((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find(path + " log 1"), std::string::npos) << all;
  EXPECT_EQ(all.find(path + " log 0"), std::string::npos) << all;

  // A fresh load without the registry value: command 20 switches.
  Loaded second(Copy("logging2.so"));
  uint8_t on = 1;
  EXPECT_EQ(second.plain(20, &on), 0);
  ASSERT_GT(second.plain(19, const_cast<char*>(path.c_str())), 0);
  EXPECT_EQ(second.plain(2, nullptr), 0);
  on = 0;
  EXPECT_EQ(second.plain(20, &on), 0);
  ASSERT_GT(second.plain(19, const_cast<char*>(path.c_str())), 0);
  EXPECT_EQ(second.plain(2, nullptr), 0);
  std::ifstream again(Path("korvane-sim-journal.txt"));
  std::string lines((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find(path + " log 0"), std::string::npos);
}

// What the host keeps of a listed reader.
struct Seen {
  uint32_t type, serial, lights, modes, flags, extra, memory;
  std::string path, eventName;
  std::vector<int32_t> supported;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Enumerated() {
  ReaderList found;
  EXPECT_TRUE(TCypressDevice::EnumerateReaders(found, 0));
  std::vector<Seen> out;
  for (const auto& r : found)
    out.push_back({r->deviceType, r->serialNumber, r->lightMask, r->videoModeMask, r->deviceFlags,
                   r->extraDeviceFlags, r->memorySize, r->devicePath, r->DocumentEventName(), r->supportedLights});
  return out;
}

TEST_F(KorvaneHostTest, TheHostEnumeratesTheSameReadersAsOverTheSimulatedControlLibrary) {
  UseFolder("korvane");
  const std::vector<Seen> own = Enumerated();
  UseFolder("simreader");
  const std::vector<Seen> simulated = Enumerated();
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own, simulated);
  EXPECT_EQ(own[0].type, 0xD681110u);
  EXPECT_EQ(own[0].serial, 0x11EB1234u);
  EXPECT_EQ(own[1].type, 0xD578115u);
  // The reader's own event: the name the reader library signals.
  uint8_t guid[16] = {0x53, 0x6B, 0x98, 0x6A, 0xFB, 0x3A, 0x5C, 0x4C, 0x34, 0x12, 0xAB, 0xD8, 0x9C, 0x7D, 0x64, 0xCA};
  EXPECT_EQ(own[0].eventName, korvane::PassportEventName(guid));
  EXPECT_EQ(own[0].eventName, "RdrPassUSBEvent_Passport{6A986B53-3AFB-4C5C-3412-ABD89C7D64CA}");

  // The generic device list reads the same 29000-byte block.
  UseFolder("korvane");
  std::vector<std::string> paths;
  auto factory = [&](const std::string&, int32_t index, const uint8_t* block, TReaderDevice*) {
    const auto* list = reinterpret_cast<const reader_list::DeviceListRecord*>(block);
    paths.emplace_back(list->path[index]);
    return std::make_unique<TCypressDevice>();
  };
  auto listed = GetDevicesListExt("Korvane", Path("korvane"), factory, nullptr, 0);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(paths, (std::vector<std::string>{readers[0]["path"].get<std::string>(), readers[1]["path"].get<std::string>()}));
  // The main library's own-reader family lists them too.
  ReaderList family = EnumerateReaders(ReaderFamily::Own, false, nullptr);
  ASSERT_EQ(family.size(), 2u);
  EXPECT_EQ(family[1]->deviceType, 0xD578115u);
}

TEST_F(KorvaneHostTest, TheHostOpensAndClosesTheReaders) {
  UseFolder("korvane");
  ReaderList found;
  ASSERT_TRUE(TCypressDevice::EnumerateReaders(found, 0));
  ASSERT_EQ(found.size(), 2u);
  auto& first = static_cast<TCypressDevice&>(*found[0]);
  ASSERT_TRUE(first.Connect());
  EXPECT_GT(first.deviceHandle, 0);
  EXPECT_TRUE(first.HasControlLibrary());
  first.Disconnect(false);
  EXPECT_EQ(first.deviceHandle, 0);
  EXPECT_FALSE(first.HasControlLibrary());
  // Opened, closed, opened again: the reader's semaphore went back.
  ASSERT_TRUE(first.Connect());
  first.Disconnect(false);
  std::ifstream journal(Path("korvane/korvane-sim-journal.txt"));
  std::string all((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  const std::string path = readers[0]["path"];
  size_t opens = 0, uninitialized = 0;
  for (size_t at = all.find(path + " initialize 1100"); at != std::string::npos;
       at = all.find(path + " initialize 1100", at + 1))
    ++opens;
  for (size_t at = all.find(path + " uninitialize"); at != std::string::npos; at = all.find(path + " uninitialize", at + 1))
    ++uninitialized;
  EXPECT_EQ(opens, 2u);
  EXPECT_GE(uninitialized, 2u);
}

TEST_F(KorvaneHostTest, TheHostsThreadModeIsSentWhenAReaderConnects) {
  UseFolder("korvane");
  struct Case {
    bool set;
    uint32_t mode;
    uint32_t readBack;  // the reader's thread mode after the connection
  };
  for (const Case& c : {Case{false, 3, 0}, Case{true, 3, 3}, Case{true, 0, 0}}) {
    SCOPED_TRACE(c.set);
    SCOPED_TRACE(c.mode);
    ReaderList found;
    ShotHost host(found);
    host.threadModeSet = c.set;
    host.threadMode = c.mode;
    reader_hooks::SetHost(&host);
    ASSERT_TRUE(TCypressDevice::EnumerateReaders(found, 0));
    auto& reader = static_cast<TCypressDevice&>(*found[0]);
    ASSERT_TRUE(reader.Connect());
    uint32_t mode = 0xFFFFFFFFu;
    EXPECT_EQ(reader.GetThreadMode(&mode), 0);
    EXPECT_EQ(mode, c.readBack);
    reader.Disconnect(false);
    found.clear();
    reader_hooks::SetHost(nullptr);
  }
}

TEST_F(KorvaneHostTest, UnloadingShutsTheOpenReadersDown) {
  for (const char* name : {"simreader.json", "reader-53.bin", "reader-30.bin", "reader-23.bin"})
    fs::copy_file(Path(std::string("korvane/") + name), Path(name));
  const std::string path = readers[0]["path"];
  {
    Loaded first(Copy("first.so"));
    ASSERT_GT(first.plain(1, const_cast<char*>(path.c_str())), 0);
    Loaded second(Copy("second.so"));
    // Another library (as another process would) finds the reader held.
    EXPECT_EQ(second.plain(1, const_cast<char*>(path.c_str())), -1);
  }
  // Both unloaded: the clean-up released the reader's semaphore.
  Loaded third(Copy("third.so"));
  EXPECT_GT(third.plain(1, const_cast<char*>(path.c_str())), 0);
  std::ifstream journal(Path("korvane-sim-journal.txt"));
  std::string all((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find(path + " light 0 255 1"), std::string::npos);
}

TEST_F(KorvaneHostTest, AProcessEndingWithTheLibraryStillLoadedExitsCleanly) {
  for (const char* name : {"simreader.json", "reader-53.bin", "reader-30.bin", "reader-23.bin"})
    fs::copy_file(Path(std::string("korvane/") + name), Path(name));
  const std::string path = readers[0]["path"];
  const std::string file = Copy("kept.so");
  // The child opens a reader and ends the process through exit() with the
  // library never unloaded: the library's clean-up then runs while the
  // process's static objects are being destroyed. The sanitizer build ends
  // the child with a failure code on any use of a destroyed record.
  const pid_t child = ::fork();
  if (child == 0) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto plain = handle ? reinterpret_cast<Plain>(::dlsym(handle, "RdrPassport")) : nullptr;
    if (plain == nullptr || plain(1, const_cast<char*>(path.c_str())) <= 0) ::_exit(3);
    std::exit(0);
  }
  // The bound only guards against a child that hangs.
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; (ended = ::waitpid(child, &status, WNOHANG)) == 0 && waited < 120000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child did not end";
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The clean-up still shut the reader down at the end of the process, and
  // the reader can be opened again.
  std::ifstream journal(Path("korvane-sim-journal.txt"));
  std::string all((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find(path + " light 0 255 1"), std::string::npos);
  Loaded next(Copy("next.so"));
  EXPECT_GT(next.plain(1, const_cast<char*>(path.c_str())), 0);
}

TEST_F(KorvaneHostTest, TheInstalledLibraryExportsTheEntryPoints) {
  const std::string command = "nm -D --defined-only '" + std::string(TAVRIN_BIN_DIR) + "/libKorvane.so' > '" +
                              Path("symbols.txt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(Path("symbols.txt"));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.rfind(' ');
    if (line.find(" T ") != std::string::npos) names.push_back(line.substr(space + 1));
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected{"RdrPassport", "RdrPassportDevice", "_SetLogFunction", "_SetNotifyFunction"};
  for (const std::string& name : expected)
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name)) << name;
}

TEST_F(KorvaneHostTest, TheInstalledLibraryListsNoReader) {
  const std::string installed = std::string(TAVRIN_BIN_DIR) + "/libKorvane.so";
  Loaded lib(installed);
  ASSERT_NE(lib.plain, nullptr);
  ASSERT_NE(lib.byDevice, nullptr);
  auto list = std::make_unique<reader_list::DeviceListRecord>();
  std::memset(list.get(), 0x11, sizeof *list);
  EXPECT_EQ(lib.plain(42, list.get()), 0);
  EXPECT_EQ(list->deviceType[0], 0);
  EXPECT_EQ(list->path[0][0], 0);
  reader_list::DeviceInfoList info{nullptr, 0};
  EXPECT_EQ(lib.plain(89, &info), -19621);
  const std::string path = readers[0]["path"];
  EXPECT_EQ(lib.plain(1, const_cast<char*>(path.c_str())), -1);
}

// The generated boards' settings, memory images and sysfs tree in the
// scratch folder; the tree is the machine's from then on.
void UseGeneratedBoards(const std::function<std::string(const std::string&)>& path) {
  const std::string data = std::string(TAVRIN_TEST_DATA_DIR) + "/korvane";
  for (const std::string folder : {"korvane", "simreader"}) {
    fs::copy_file(data + "/simboard/simreader.json", path(folder + "/simreader.json"), fs::copy_options::overwrite_existing);
    for (const char* image : {"reader-53.bin", "reader-30.bin"})
      fs::copy_file(data + "/" + image, path(folder + "/" + image), fs::copy_options::overwrite_existing);
  }
  fs::copy(data + "/simboard/sys", path("sys"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::vector<std::string> GeneratedPaths() {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/simreader.json");
  const nlohmann::json settings = nlohmann::json::parse(in);
  std::vector<std::string> out;
  for (const auto& r : settings["readers"]) out.push_back(r["path"].get<std::string>());
  return out;
}

TEST_F(KorvaneHostTest, BoardReadersListFromTheirSysfsTreeAsOverTheSimulatedControlLibrary) {
  UseGeneratedBoards([this](const std::string& p) { return Path(p); });
  Save("TAVRIN_SYSFS_ROOT", Path("sys"));
  UseFolder("korvane");
  const std::vector<Seen> own = Enumerated();
  UseFolder("simreader");
  const std::vector<Seen> simulated = Enumerated();
  const std::vector<std::string> paths = GeneratedPaths();
  ASSERT_EQ(paths.size(), 2u);
  ASSERT_EQ(own.size(), 2u);
  ASSERT_EQ(simulated.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(own[i].path, paths[i]);
    EXPECT_EQ(simulated[i].path, paths[i]);
  }
  // Without the tree the boards are not on the bus.
  Save("TAVRIN_SYSFS_ROOT", Path("no-sys"));
  UseFolder("korvane");
  ReaderList none;
  EXPECT_FALSE(TCypressDevice::EnumerateReaders(none, 0));
  EXPECT_TRUE(none.empty());
}

TEST_F(KorvaneHostTest, TheInstalledLibraryListsTheReadersOfASysfsTreeButCannotOpenThem) {
  UseGeneratedBoards([this](const std::string& p) { return Path(p); });
  Save("TAVRIN_SYSFS_ROOT", Path("sys"));
  Loaded lib(std::string(TAVRIN_BIN_DIR) + "/libKorvane.so");
  ASSERT_NE(lib.plain, nullptr);
  reader_list::DeviceInfoList info{nullptr, 0};
  EXPECT_EQ(lib.plain(89, &info), 0);
  EXPECT_EQ(info.count, 2);
  auto list = std::make_unique<reader_list::DeviceListRecord>();
  EXPECT_EQ(lib.plain(42, list.get()), 0);
  EXPECT_EQ(list->path[0][0], 0);  // listed, but no reader object opens it
  for (const std::string& path : GeneratedPaths()) EXPECT_EQ(lib.plain(1, const_cast<char*>(path.c_str())), -1);
}

// What a shot over one library gives the host: the images' light, depth and
// size and the acquisition events raised.
struct Shot {
  std::vector<uint32_t> lights;
  std::vector<int> bits;
  std::vector<int32_t> widths;
  unsigned long events = 0;
  int32_t calibration = -1;
  bool operator==(const Shot&) const = default;
};

Shot ShootAndCalibrate() {
  Shot out;
  ReaderList found;
  ShotHost host(found);
  reader_hooks::SetHost(&host);
  EXPECT_TRUE(TCypressDevice::EnumerateReaders(found, 0));
  if (found.empty()) {
    reader_hooks::SetHost(nullptr);
    return out;
  }
  auto& reader = static_cast<TCypressDevice&>(*found[0]);
  EXPECT_TRUE(reader.Connect());
  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6, 24, 128}, first, second);
  reader.requestedFrameLights.assign(first.begin(), first.end());
  EXPECT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  {
    std::lock_guard<std::mutex> lock(host.events.mutex);
    out.events = host.events.flags.to_ulong();
  }
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  EXPECT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  for (int i = 0; i < reader.currentImages.Count(); ++i) {
    const TScannedImage* image = reader.currentImages.GetAt(i);
    out.lights.push_back(image->light);
    out.bits.push_back(image->image.BitCount());
    out.widths.push_back(image->image.Width());
  }
  out.calibration = reader.Calibration();
  reader.Disconnect(false);
  found.clear();
  reader_hooks::SetHost(nullptr);
  return out;
}

TEST_F(KorvaneHostTest, TheHostShootsALightListAndCalibratesAsOverTheSimulatedControlLibrary) {
  // Calibration of this chip needs the fast connection.
  readers[0]["connection"] = 4;
  korvane_test::WriteReaders(Path("korvane"), readers);
  UseFolder("korvane");
  const Shot own = ShootAndCalibrate();
  UseFolder("simreader");
  const Shot simulated = ShootAndCalibrate();
  ASSERT_EQ(own.lights.size(), 3u);
  EXPECT_EQ(own.lights, simulated.lights);
  EXPECT_EQ(own.bits, simulated.bits);
  EXPECT_EQ(own.calibration, 0);
  EXPECT_EQ(own.calibration, simulated.calibration);
  // Every frame reached the host through the frame events.
  EXPECT_EQ(own.events, simulated.events);
}

}  // namespace
