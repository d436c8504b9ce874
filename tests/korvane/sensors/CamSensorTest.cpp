// The document sensor of the light-board controller over the simulated
// board's light board: the start with its calibration, the controller's
// address change, the classes of controllers, the polling thread with its
// callback, event, diode and watchdog, the controller's requests, the
// contactless antenna, the command entry and the ends of the thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"
#include "korvane/LibrarySettings.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "korvane/sensors/CamSensor.h"
#include "platform/named_objects.h"
#include "platform/registry.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
namespace reg = platform::registry;
using korvane::hw::InitializeRequest;
using Cmd = std::pair<uint8_t, uint8_t>;
using namespace std::chrono_literals;

// Lights and sensor, the sensor signalling the plain event.
constexpr InitializeRequest kWithSensor{true, true, false, false, 1};
// With the second flag off the reader comes up without a sensor, which leaves ByHand free to start
// its own sensor over it.
constexpr InitializeRequest kLightsOnly{true, false, false, false, 1};
// Key of the driver's settings. The tests write UseWatchDogTimer and WatchDogTimerTimeout here,
// into the registry directory that SetUp points to.
const std::u16string kDriverKey = u"SYSTEM\\CurrentControlSet\\Services\\QztCamera";

// Checks the condition first and the clock second, so a condition that already holds returns at
// once. The condition runs on the test's thread about every 10 ms and may have side effects, as
// the log test's does.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What the host's callback saw.
struct Calls {
  // The callback writes from the polling thread while the test reads, so both sides take this
  // lock.
  std::mutex mutex;
  std::vector<std::pair<uint32_t, int32_t>> seen;  // (event, value)
  uint64_t device = 0;
  // Sticky: one call with data sets it and later calls cannot clear it.
  bool nonNullData = false;
  size_t Count() {
    std::lock_guard<std::mutex> g(mutex);
    return seen.size();
  }
  // Returns a copy, so the test can compare it while the polling thread goes on appending.
  std::vector<std::pair<uint32_t, int32_t>> Seen() {
    std::lock_guard<std::mutex> g(mutex);
    return seen;
  }
};
// The callback is a plain function without a context argument of the test's own, so it finds its
// record through this global. It is set in SetUp and cleared in TearDown.
Calls* g_calls = nullptr;
// Uses g_calls without a null check, so no sensor may still be polling with this callback once
// TearDown clears the pointer.
void RecordCall(uint64_t device, uint32_t event, int32_t value, void* data) {
  std::lock_guard<std::mutex> g(g_calls->mutex);
  g_calls->seen.emplace_back(event, value);
  g_calls->device = device;
  g_calls->nonNullData |= data != nullptr;
}

// Fixture for one simulated board with a light board and a reader. A test prepares it with Open,
// Started or ByHand, changes what the light board answers, and judges the sensor by the commands,
// counters and callbacks that result.
class Sensor : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    // The reader's watchdog requests reach the board only when it is on.
    ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, kDriverKey, u"UseWatchDogTimer", 1), 0);
    calls_ = std::make_unique<Calls>();
    g_calls = calls_.get();
  }
  void TearDown() override {
    // The order matters: a sensor made by ByHand holds a raw pointer to the reader and goes first.
    // Both go before g_calls is cleared, because a polling thread could still call RecordCall.
    sensor_.reset();
    reader_.reset();
    g_calls = nullptr;
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // Builds the board, fills the EEPROM and opens the USB device, but leaves Initialize to the
  // caller. This lets a test set the glass state or further records before the start reads them.
  void Open(uint32_t type, uint16_t version) {
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    SetType(type);
    // Two indicator diodes.
    const uint8_t abilities[4] = {0x00, 0x20, 0x00, 0x00};
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, hq::MR_DeviceAbilities, abilities, 4, 0, true, 0, &at), 0);
    // MapRecord supplies the record's address; the bytes are put straight into the simulated
    // EEPROM, without any traffic on the board.
    std::copy(abilities, abilities + 4, eeprom_.first->Bytes().begin() + at.address);
    lights_ = std::make_shared<sb::LightBoard>(version);
    lights_->Attach(*board_);
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  }
  void SetType(uint32_t type) {
    // The type is stored high byte first: 11 becomes 00 0B and 20 becomes 00 14.
    const uint8_t t[2] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, hq::MR_DeviceType, t, 2, 0, true, 0, &at), 0);
    std::copy(t, t + 2, eeprom_.first->Bytes().begin() + at.address);
  }
  // Opened and started with the sensor, the board's log cleared.
  ci::CCamSensor& Started(uint32_t type, uint16_t version, InitializeRequest request = kWithSensor) {
    Open(type, version);
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void and this
    // one returns a reference.
    EXPECT_EQ(reader_->Initialize(request), 0);
    // Clears the logged commands but not the counters: the start's state request and calibration
    // still count afterwards.
    lights_->ClearLog();
    board_->ClearLog();
    return Of();
  }
  // The cast is dereferenced unchecked, so the reader must already have its sensor object. That
  // object also exists after a start that failed, which the failure tests use to look at
  // HasThread.
  ci::CCamSensor& Of() { return *dynamic_cast<ci::CCamSensor*>(reader_->GetSensor(true)); }
  // A sensor of its own started over a reader opened with lights only,
  // whose stored type is then changed to `type`.
  ci::CCamSensor& ByHand(uint32_t type, uint16_t version, const std::function<void()>& before = {}) {
    // The reader initializes as type 11; the wanted type is written afterwards, so the sensor made
    // below finds it while the light system was started for type 11.
    Open(11, version);
    EXPECT_EQ(reader_->Initialize(kLightsOnly), 0);
    SetType(type);
    // Runs when the light controller is already up but the sensor has not started, the one moment
    // at which a test can move the board between the two.
    if (before) before();
    sensor_ = std::make_unique<ci::CCamSensor>();
    EXPECT_EQ(sensor_->Initialize(reader_.get(), true), 0);
    lights_->ClearLog();
    return *sensor_;
  }
  // The controller's sensor commands among the board's two-byte commands.
  std::vector<Cmd> SensorCommands() const {
    // Keeps the order of sending and drops other traffic such as the diode commands 0x20 to 0x22.
    // Command 0x00 is not among those kept, so the test of the controller classes has a filter of
    // its own.
    std::vector<Cmd> out;
    for (const auto& c : lights_->Commands())
      if (c.first == 0x35 || c.first == 0x36 || c.first == 0x1B || c.first == 0x2F || c.first == 0x40 ||
          c.first == 0x3E || c.first == 0x3B || c.first == 0x42)
        out.push_back(c);
    return out;
  }
  // The watchdog's timer commands the board received, in order.
  std::vector<int> TimerCommands() const {
    std::vector<int> out;
    // Byte 1 of a USB setup packet is the request code. The value is the timer command: in these
    // tests 1 arms, 0 disarms and 2 reloads. The index carries the time-out.
    for (const auto& r : Vendor(*board_))
      if (r.setup[1] == 0xBE) out.push_back(Value(r));
    return out;
  }
  // This counter runs on through ClearLog, so tests compare it with an earlier reading and do not
  // expect it to start from zero.
  uint32_t StateRequests() const { return lights_->SensorCounters().stateRequests; }
  // Waits for that many more state requests than now.
  bool Polls(uint32_t more) {
    // The count rises when the board gets the request, which can be before the sensor has dealt
    // with the answer. Waiting for two or more polls therefore ensures that an earlier answer has
    // been handled.
    const uint32_t from = StateRequests();
    return WaitUntil([&] { return StateRequests() >= from + more; });
  }

  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  std::shared_ptr<sb::LightBoard> lights_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
  std::unique_ptr<Calls> calls_;
  // Filled by ByHand; other tests use the reader's own sensor. Declared after reader_, so it is
  // also destroyed before it.
  std::unique_ptr<ci::CCamSensor> sensor_;
};

TEST_F(Sensor, StartCalibratesOnTheEmptyGlassAndLeavesThePollingPaused) {
  Open(11, 0x2C10);
  ASSERT_EQ(reader_->Initialize(kWithSensor), 0);
  ci::CCamSensor& s = Of();
  EXPECT_STREQ(reader_->SensorName(), "base");
  EXPECT_TRUE(s.HasThread());
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.ControllerVersion(), 0x2C10);
  // Switch on, calibrate after one look at the glass, stop the detection.
  EXPECT_EQ(SensorCommands(), (std::vector<Cmd>{{0x36, 0}, {0x1B, 0}, {0x40, 0}}));
  EXPECT_EQ(lights_->SensorCounters().stateRequests, 1u);
  EXPECT_FALSE(lights_->Sensing());
  // Paused: no poll comes.
  lights_->ClearLog();
  std::this_thread::sleep_for(1800ms);
  // The one request is the look during the start, which ClearLog did not take off the counter.
  EXPECT_EQ(StateRequests(), 1u);
  EXPECT_EQ(reader_->UnInitialize(), 0);
  EXPECT_FALSE(s.HasThread());
  // The log was cleared after the start, so the shut-down is all that closing sent.
  EXPECT_EQ(SensorCommands(), (std::vector<Cmd>{{0x35, 0}}));
}

TEST_F(Sensor, DocumentOnTheGlassAtCalibration) {
  // Each row gives the stored type, the controller version and the expected result of a start with
  // a document lying on the glass. Versions 0x250C and 0x250D stand on either side of the limit
  // for type 1.
  struct Case {
    const char* what;
    uint32_t type;
    uint16_t version;
    int32_t result;
  };
  const Case cases[] = {
      {"checked type", 11, 0x2C10, korvane::hw::kDocumentInReader},
      {"type 1 with an old controller", 1, 0x250C, korvane::hw::kDocumentInReader},
      {"type 1 with a newer controller calibrates anyway", 1, 0x250D, 0},
      {"type 21 does not look", 21, 0x2C10, 0},
      {"type 36 does not look", 36, 0x2C10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.type, c.version);
    // Must come before Initialize, because the start itself looks at the glass. 0x0D is the state
    // the sensor reports as a document.
    lights_->SetSensorState(0x0D);
    EXPECT_EQ(reader_->Initialize(kWithSensor), c.result);
    // The thread is made by a successful start and by no failed one; the calibration count follows
    // the same rule.
    EXPECT_EQ(Of().HasThread(), c.result == 0);
    EXPECT_EQ(lights_->SensorCounters().calibrations, c.result == 0 ? 1u : 0u);
    reader_.reset();
    // Each row needs a fresh board, so the fixture is taken down and set up by hand. The last
    // SetUp leaves a complete fixture for gtest's own TearDown.
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Sensor, UncalibratedControllerFailsTheStart) {
  Open(11, 0x2B10);
  // The look before calibration gets 0xFE, which ends the start with an error of its own and
  // without a thread.
  lights_->SetSensorState(0xFE);
  EXPECT_EQ(reader_->Initialize(kWithSensor), ci::kSensorNotCalibrated);
  EXPECT_FALSE(Of().HasThread());
}

TEST_F(Sensor, ControllerWithoutGenerationFailsAfterOneShutDown) {
  // The high byte of the version is the generation, here zero. The start gives up after the
  // shut-down command and sends neither switch-on nor calibration.
  Open(11, 0x0010);
  EXPECT_EQ(reader_->Initialize(kWithSensor), -1);
  EXPECT_EQ(SensorCommands(), (std::vector<Cmd>{{0x35, 0}}));
  EXPECT_FALSE(Of().HasThread());
}

TEST_F(Sensor, WithoutTheLightSystemTheSensorHasNoController) {
  Open(11, 0x2C10);
  // The sensor is asked for without the lights. It reaches its controller through the light
  // system, so the start fails with -32.
  EXPECT_EQ(reader_->Initialize(InitializeRequest{false, true, false, false, 1}), -32);
  EXPECT_FALSE(Of().HasThread());
}

TEST_F(Sensor, ControllerAtTheAlternativeAddressIsUsedFromThenOn) {
  // The light controller has its version; then the board moves.
  ci::CCamSensor& s = ByHand(11, 0x32A5, [&] { lights_->SetWord(0x0C22); });
  EXPECT_EQ(s.ControllerAddress(), 0x0C22);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(Polls(2));
  // Cleared after two polls, so the check below sees polling traffic and not the search for the
  // controller during the start.
  lights_->ClearLog();
  ASSERT_TRUE(Polls(1));
  EXPECT_EQ(lights_->WritesAt(0x0422), 0u) << "the polls stay at the alternative address";
  // The antenna is switched at the standard address only.
  uint8_t on = 1;
  // Nothing answers at 0x0422 any more, so the switch fails. The attempt is still logged as one
  // write, and the antenna stays at -1, not switched.
  EXPECT_NE(s.SwitchRFID(ci::SC_SWITCH_RFID, &on), 0);
  EXPECT_EQ(lights_->WritesAt(0x0422), 1u);
  EXPECT_EQ(lights_->Antenna(), -1);
  EXPECT_EQ(s.StopSensor(), 0);
}

TEST_F(Sensor, ControllerClassesDecideTheDetectionCommands) {
  struct Case {
    const char* what;
    uint16_t version;
    // Commands expected from RunSensor and from StopSensor. For a hardware sensor 0x40 with 1
    // starts the detection and with 0 stops it; the early controller gets 0x00 at the run and
    // nothing at the stop.
    std::vector<Cmd> run, stop;
  };
  const std::vector<Case> cases = {
      {"hardware sensor", 0x2C10, {{0x40, 1}}, {{0x40, 0}}},
      {"hardware sensor, first of generation 0x25", 0x250C, {{0x40, 1}}, {{0x40, 0}}},
      {"early controller", 0x2503, {{0x00, 0}}, {}},
      {"other controller", 0x2D10, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ci::CCamSensor& s = Started(11, c.version);
    auto filtered = [&] {
      std::vector<Cmd> out;
      for (const auto& x : lights_->Commands())
        if (x.first == 0x40 || x.first == 0x00) out.push_back(x);
      return out;
    };
    EXPECT_EQ(s.RunSensor(), 0);
    EXPECT_TRUE(s.IsRunning());
    EXPECT_EQ(filtered(), c.run);
    // Emptied here so that the second run must leave it empty, and what the stop sends then stands
    // alone in it.
    lights_->ClearLog();
    EXPECT_EQ(s.RunSensor(), 0) << "a second run does nothing";
    EXPECT_EQ(filtered(), std::vector<Cmd>{});
    EXPECT_EQ(s.StopSensor(), 0);
    EXPECT_FALSE(s.IsRunning());
    EXPECT_EQ(filtered(), c.stop);
    reader_.reset();
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Sensor, StatesReachTheCallbackOncePerChange) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  // The sensor keeps the holder's address, not a copy of the function, so the holder has to
  // outlive the polling.
  ci::SensorCallbackHolder holder{&RecordCall};
  ASSERT_EQ(s.SwitchRFID(ci::SEN_SET_SENSORSTATE_CB, &holder), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(Polls(2));
  EXPECT_EQ(calls_->Count(), 0u) << "an empty glass from the start is no change";
  lights_->SetSensorState(0x0D);
  ASSERT_TRUE(WaitUntil([&] { return calls_->Count() == 1; }));
  // Two more polls read the same document; a callback per poll instead of per change would show up
  // as extra entries.
  ASSERT_TRUE(Polls(2));
  int32_t state = -1;
  EXPECT_EQ(s.GetState(&state), 0);
  EXPECT_EQ(state, 1);
  lights_->SetSensorState(0x00);
  ASSERT_TRUE(WaitUntil([&] { return calls_->Count() == 2; }));
  ASSERT_TRUE(Polls(2));
  EXPECT_EQ(calls_->Seen(), (std::vector<std::pair<uint32_t, int32_t>>{{1, 1}, {1, 0}}));
  EXPECT_EQ(calls_->device, reader_->GetUsbDevice()->GetHandle());
  EXPECT_FALSE(calls_->nonNullData);
  // The indicator followed: colour 1 for the document, 2 for the free glass
  // (the board's diode-0 commands 0x20 and 0x21), 3 when stopped (0x22).
  std::vector<uint8_t> diode0;
  for (const auto& c : lights_->Commands())
    if (c.first >= 0x20 && c.first <= 0x22) diode0.push_back(c.first);
  // Collected before StopSensor, so the stop colour 0x22 is not in the list. The diode's last
  // command is checked after the stop instead.
  EXPECT_EQ(diode0, (std::vector<uint8_t>{0x20, 0x21}));
  EXPECT_EQ(s.StopSensor(), 0);
  EXPECT_EQ(lights_->DiodeCommand(0), 0x22);
}

// A host that asks the sensor for its state when told of a change reads
// the state it was told of.
ci::CCamSensor* g_asked = nullptr;
// Has no lock: the test clears it before RunSensor and reads it after StopSensor, and in between
// the callback alone writes to it.
std::vector<std::pair<int32_t, int32_t>> g_toldAndRead;
void AskOnCall(uint64_t, uint32_t, int32_t value, void*) {
  // Starts at a value that is no state, so a GetState that stored nothing would show as a pair
  // like {1, -1}.
  int32_t now = -1;
  g_asked->GetState(&now);
  g_toldAndRead.emplace_back(value, now);
}

TEST_F(Sensor, TheStateIsStoredBeforeTheHostIsTold) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  g_asked = &s;
  g_toldAndRead.clear();
  ci::SensorCallbackHolder holder{&AskOnCall};
  ASSERT_EQ(s.SwitchRFID(ci::SEN_SET_SENSORSTATE_CB, &holder), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  lights_->SetSensorState(0x0D);
  ASSERT_TRUE(Polls(3));
  lights_->SetSensorState(0x00);
  ASSERT_TRUE(Polls(3));
  EXPECT_EQ(s.StopSensor(), 0);
  EXPECT_EQ(g_toldAndRead, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {0, 0}}));
  g_asked = nullptr;
}

TEST_F(Sensor, WithoutACallbackEveryChangeSignalsTheEventOnce) {
  // With the last field of the request at 1 the sensor signals this plain name. Registering no
  // callback is what makes it use the event at all.
  platform::named::NamedEvent event(korvane::PassportEventName(nullptr).c_str());
  ci::CCamSensor& s = Started(11, 0x2C10);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(Polls(2));
  EXPECT_FALSE(event.Wait(0));
  lights_->SetSensorState(0x0D);
  // A successful wait uses up the signal, so the later Wait(0) would succeed only if the same
  // document had been signalled again.
  EXPECT_TRUE(event.Wait(10000));
  ASSERT_TRUE(Polls(3));
  EXPECT_FALSE(event.Wait(0)) << "one signal for one change";
  lights_->SetSensorState(0x00);
  EXPECT_TRUE(event.Wait(10000));
  EXPECT_EQ(s.StopSensor(), 0);
}

TEST_F(Sensor, TheReadersOwnEventCarriesItsGuid) {
  Open(11, 0x2C10);
  // The name shows the first three GUID fields with their bytes reversed: 00 11 22 33 becomes
  // 33221100, 44 55 becomes 5544 and 66 77 becomes 7766. The last eight bytes keep their order.
  const uint8_t guid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0};
  hq::MappedRecord at;
  ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, hq::MR_GuidAndTime, guid, 16, 0, true, 0, &at), 0);
  std::copy(guid, guid + 16, eeprom_.first->Bytes().begin() + at.address);
  // The name the main library's reader waits on.
  platform::named::NamedEvent own("RdrPassUSBEvent_Passport{33221100-5544-7766-8899-AABBCCDDEEF0}");
  // The last field is 0 here, against 1 in kWithSensor, and selects the event name that carries
  // the reader's GUID. The GUID record has to be in the EEPROM by now.
  ASSERT_EQ(reader_->Initialize(InitializeRequest{true, true, false, false, 0}), 0);
  ci::CCamSensor& s = Of();
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(Polls(1));
  lights_->SetSensorState(0x0D);
  EXPECT_TRUE(own.Wait(10000));
  EXPECT_EQ(s.StopSensor(), 0);
}

TEST_F(Sensor, AHolderWithoutAFunctionOnlyRemembers) {
  platform::named::NamedEvent event(korvane::PassportEventName(nullptr).c_str());
  ci::CCamSensor& s = Started(11, 0x2C10);
  // A registered holder takes the place of the event even while its function is null. The change
  // is stored for GetState, and nobody is told.
  ci::SensorCallbackHolder holder{nullptr};
  ASSERT_EQ(s.SwitchRFID(ci::SEN_SET_SENSORSTATE_CB, &holder), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  lights_->SetSensorState(0x0D);
  int32_t state = 0;
  ASSERT_TRUE(WaitUntil([&] { return s.GetState(&state) == 0 && state == 1; }));
  EXPECT_FALSE(event.Wait(0));
  // A function set later is called at the next change.
  holder.store(&RecordCall);
  lights_->SetSensorState(0x00);
  ASSERT_TRUE(WaitUntil([&] { return calls_->Count() == 1; }));
  // The first entry is the removal: the document's arrival, which had no function to call, is not
  // delivered later.
  EXPECT_EQ(calls_->Seen()[0], (std::pair<uint32_t, int32_t>{1, 0}));
  EXPECT_EQ(s.StopSensor(), 0);
}

TEST_F(Sensor, WatchdogTimerCommands) {
  ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, kDriverKey, u"WatchDogTimerTimeout", 20), 0);
  ci::CCamSensor& s = Started(11, 0x2C10);
  uint8_t on = 1;
  ASSERT_EQ(s.SwitchRFID(ci::SEN_SET_TIMER, &on), 0);
  uint8_t enabled = 0;
  EXPECT_EQ(s.SwitchRFID(ci::SEN_GET_TIMER, &enabled), 0);
  EXPECT_EQ(enabled, 1);
  // Stopping disarms the watchdog but remembers that it was armed, so enabled turns into pending
  // and the next RunSensor arms it again.
  EXPECT_EQ(s.StopSensor(), 0);
  EXPECT_FALSE(s.TimerEnabled());
  EXPECT_TRUE(s.TimerPending());
  EXPECT_EQ(s.RunSensor(), 0);
  EXPECT_TRUE(s.TimerEnabled());
  ASSERT_TRUE(Polls(3));
  EXPECT_EQ(s.StopSensor(), 0);
  const std::vector<int> timer = TimerCommands();
  // Three commands from arming, stopping and running again, at least two reloads from the polls,
  // and the final disarm make six.
  ASSERT_GE(timer.size(), 6u);
  EXPECT_EQ(std::vector<int>(timer.begin(), timer.begin() + 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(timer.back(), 0);
  // Starts after the leading 1, 0, 1 and ends before the last entry, the disarm of the second
  // stop.
  for (size_t k = 3; k + 1 < timer.size(); ++k) EXPECT_EQ(timer[k], 2) << "one reload per poll";
  for (const auto& r : Vendor(*board_))
    if (r.setup[1] == 0xBE) {
      EXPECT_EQ(Index(r), 20) << "the registry's time-out";
    }
  // Any byte but 1 switches the watchdog off, also from the pending state.
  uint8_t off = 7;
  EXPECT_EQ(s.SwitchRFID(ci::SEN_SET_TIMER, &off), 0);
  EXPECT_FALSE(s.TimerEnabled());
  EXPECT_FALSE(s.TimerPending());
}

TEST_F(Sensor, PollsReloadTheWatchdogAlsoWhenItWasNeverArmed) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(Polls(2));
  EXPECT_EQ(s.StopSensor(), 0);
  const std::vector<int> timer = TimerCommands();
  ASSERT_FALSE(timer.empty());
  // No 1 and no 0 may appear: RunSensor and StopSensor leave a watchdog alone that was not
  // switched on.
  for (int t : timer) EXPECT_EQ(t, 2);
  // Disarmed at closing only when it was armed.
  board_->ClearLog();
  EXPECT_EQ(reader_->UnInitialize(), 0);
  EXPECT_TRUE(TimerCommands().empty());
}

TEST_F(Sensor, ClosingDisarmsAnArmedWatchdog) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  uint8_t on = 1;
  ASSERT_EQ(s.SwitchRFID(ci::SEN_SET_TIMER, &on), 0);
  board_->ClearLog();
  EXPECT_EQ(reader_->UnInitialize(), 0);
  // Closing sends a single disarm although the sensor was not polling. The flags are left as they
  // were, so TimerEnabled does not tell what the board is doing after a close.
  EXPECT_EQ(TimerCommands(), std::vector<int>{0});
  EXPECT_TRUE(s.TimerEnabled()) << "the flags stay";
}

TEST_F(Sensor, PollsNeverWaitForTheDeviceLock) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(Polls(1));
  {
    // Held by the test's thread. The mutex is recursive for its owner only, so the polling thread
    // cannot get in.
    std::lock_guard<std::recursive_mutex> busy(reader_->GetUsbDevice()->DeviceLock());
    // Read with the lock already held, so a poll finishing just before it cannot upset the
    // comparison.
    const uint32_t held = StateRequests();
    lights_->SetSensorState(0x0D);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(StateRequests(), held) << "no poll while the lock is held";
    EXPECT_EQ(calls_->Count(), 0u);
  }
  int32_t state = 0;
  EXPECT_TRUE(WaitUntil([&] { return s.GetState(&state) == 0 && state == 1; }));
  EXPECT_EQ(s.StopSensor(), 0);
}

TEST_F(Sensor, DisabledControllerSensorIsStartedAndTheStateKept) {
  ci::CCamSensor& s = Started(11, 0x2B10);
  ci::SensorCallbackHolder holder{&RecordCall};
  ASSERT_EQ(s.SwitchRFID(ci::SEN_SET_SENSORSTATE_CB, &holder), 0);
  // The second argument is the byte that tells whether the controller's sensor is enabled; zero
  // means disabled. The state byte reports a document all the same.
  lights_->SetSensorState(0x0D, 0x00);
  ASSERT_EQ(s.RunSensor(), 0);
  lights_->ClearLog();
  ASSERT_TRUE(Polls(2));
  EXPECT_EQ(s.StopSensor(), 0);
  const auto sent = SensorCommands();
  // The log was cleared after RunSensor, so these starts come from the polls. They are counted and
  // not compared as a list, because the stop adds its own {0x40, 0}.
  EXPECT_GE(std::count(sent.begin(), sent.end(), Cmd{0x40, 1}), 2);
  EXPECT_EQ(calls_->Count(), 0u);
  int32_t state = -1;
  EXPECT_EQ(s.GetState(&state), 0);
  // The reported document is not believed while the sensor is disabled: the state stays at empty
  // and no callback comes.
  EXPECT_EQ(state, 0);
}

TEST_F(Sensor, DisabledByteMattersOnlyToTheNewerControllers) {
  // The same answer as in the test before, but controller 0x2B04 is below the versions whose
  // enabled byte is looked at, so the document counts.
  ci::CCamSensor& s = Started(11, 0x2B04);
  lights_->SetSensorState(0x0D, 0x00);
  ASSERT_EQ(s.RunSensor(), 0);
  int32_t state = 0;
  EXPECT_TRUE(WaitUntil([&] { return s.GetState(&state) == 0 && state == 1; }));
  EXPECT_EQ(s.StopSensor(), 0);
}

// Logging on for one test; the sensor's lines kept.
class SensorLog : public Sensor {
 protected:
  void SetUp() override {
    Sensor::SetUp();
    // Made once and shared by all tests with this fixture. The logger is global, and a new writer
    // for each test would pile up there.
    static std::shared_ptr<testlog::CaptureWriter> writer = [] {
      auto w = std::make_shared<testlog::CaptureWriter>();
      common::log::get_logger()->add_writer(w);
      return w;
    }();
    writer_ = writer;
    auto& logger = *common::log::get_logger();
    wasEnabled_ = logger.enabled.load();
    logger.enabled = true;
    // Throws away lines left by earlier tests, since the writer outlives them.
    writer_->take();
  }
  void TearDown() override {
    // Restored first, so the sensor's shut-down in the base TearDown runs with the former setting.
    common::log::get_logger()->enabled = wasEnabled_;
    Sensor::TearDown();
  }
  // Reading empties the writer, so each call returns just the lines since the last one. A caller
  // that waits for several lines has to collect them itself.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& r : writer_->take())
      if (r.tag == "CI" && (r.message.find("Sensor") != std::string::npos)) out.push_back(r.message);
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::shared_ptr<testlog::CaptureWriter> writer_;
  bool wasEnabled_ = false;
};

TEST_F(SensorLog, RecalibrationAskedByTheController) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  ASSERT_EQ(s.RunSensor(), 0);
  auto counters = [&] { return lights_->SensorCounters(); };
  // Asked once: shut down, switch on, look, calibrate.
  uint32_t calibrations = counters().calibrations;
  lights_->ClearLog();
  lights_->ScriptSensorStates({{0x36, 1}});
  ASSERT_TRUE(WaitUntil([&] { return counters().calibrations == calibrations + 1; }));
  // The answer to one poll sets off the whole sequence, and 0x35 must come first. Detection is not
  // stopped with {0x40, 0} at the end, as it is at the start, since polling goes on.
  EXPECT_EQ(SensorCommands(), (std::vector<Cmd>{{0x35, 0}, {0x36, 0}, {0x1B, 0}}));
  // Asked again while it recalibrates: noted, not followed.
  calibrations = counters().calibrations;
  uint32_t shutDowns = counters().shutDowns;
  writer_->take();
  // The first 0x36 answers the poll and the second answers the look within the recalibration. One
  // more calibration and one more shut-down show that the second request did not start another
  // round.
  lights_->ScriptSensorStates({{0x36, 1}, {0x36, 1}});
  ASSERT_TRUE(WaitUntil([&] { return counters().calibrations == calibrations + 1; }));
  EXPECT_EQ(counters().shutDowns, shutDowns + 1);
  EXPECT_TRUE(Has(Lines(), "recalibration asked during recalibration - not followed"));
  // A document on the glass fails that poll, which is only logged.
  calibrations = counters().calibrations;
  std::vector<std::string> lines;
  // Now the look within the recalibration finds a document. The poll ends with -20, logged as
  // 0XFFFFFFEC, and no calibration is sent.
  lights_->ScriptSensorStates({{0x36, 1}, {0x0D, 1}});
  ASSERT_TRUE(WaitUntil([&] {
    // Lines takes what it returns, so each turn of the wait adds to the collection; the check
    // after the wait needs the earlier lines too.
    for (auto& l : Lines()) lines.push_back(l);
    return Has(lines, "SensorThread: GetStateReal error = 0XFFFFFFEC");
  }));
  EXPECT_TRUE(Has(lines, "CSensor::Calibrate(): Need to remove document"));
  EXPECT_EQ(counters().calibrations, calibrations);
  ASSERT_TRUE(Polls(1)) << "polling goes on";
  EXPECT_EQ(s.StopSensor(), 0);
}

// The controller's host requests, on a reader of type 20 (whose own light
// controller is not built: the sensor is started by hand over the standard
// light controller).
class HostRequests : public SensorLog {
 protected:
  ci::CCamSensor& Type20(uint16_t version) {
    ci::CCamSensor& s = ByHand(20, version);
    writer_->take();
    return s;
  }
};

TEST_F(HostRequests, NothingHappensWithoutAHandler) {
  ci::CCamSensor& s = Type20(0x2B21);
  lights_->SetSensorState(0x3B);
  ASSERT_EQ(s.RunSensor(), 0);
  ASSERT_TRUE(Polls(3));
  EXPECT_EQ(s.StopSensor(), 0);
  const auto lines = Lines();
  EXPECT_TRUE(Has(lines, "Command 3B captured!"));
  EXPECT_TRUE(Has(lines, "not taken by the host"));
  EXPECT_EQ(lights_->SensorCounters().wifiAcknowledged, 0u);
}

TEST_F(HostRequests, AHandlerDecidesAndIsAskedOncePerRequest) {
  struct Case {
    const char* what;
    uint16_t version;
    uint8_t request;
    bool accept;
    int asked;  // times the handler is asked
    // Expected acknowledgements to the board. The rows sit at the limits: at 0x2B20 a restore is
    // not even passed on, while at 0x2B1F a power-off is passed on but not acknowledged.
    uint32_t wifiAcks, powerAcks;
  };
  const Case cases[] = {
      {"restore accepted", 0x2B21, 0x3B, true, 1, 1, 0},
      {"restore declined", 0x2B21, 0x3B, false, 1, 0, 0},
      {"restore before 0x2B21 is ignored", 0x2B20, 0x3B, true, 0, 0, 0},
      {"power-off accepted", 0x2B20, 0xFA, true, 1, 0, 1},
      {"power-off accepted, no acknowledgement before 0x2B20", 0x2B1F, 0xFA, true, 1, 0, 0},
      {"power-off declined", 0x2B20, 0xFA, false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ci::CCamSensor& s = Type20(c.version);
    // Atomic because the handler runs on the polling thread while the test's thread reads the
    // results.
    std::atomic<int> asked{0};
    std::atomic<int> kind{0};
    s.SetHostRequestHandler([&](ci::HostRequest r) {
      ++asked;
      kind = static_cast<int>(r);
      return c.accept;
    });
    // The board keeps asking until it is acknowledged.
    lights_->SetRequestsEndOnAcknowledge(false);
    lights_->SetSensorState(c.request);
    ASSERT_EQ(s.RunSensor(), 0);
    // The board repeats the request in each of these polls, yet the handler must have been asked
    // once at most.
    ASSERT_TRUE(Polls(4));
    EXPECT_EQ(s.StopSensor(), 0);
    EXPECT_EQ(asked.load(), c.asked);
    if (c.asked) {
      // The handler's argument has the number of the controller's request byte, 0x3B or 0xFA. In
      // the row where it is not asked, kind stays 0 and is not compared.
      EXPECT_EQ(kind.load(), c.request);
    }
    EXPECT_EQ(lights_->SensorCounters().wifiAcknowledged, c.wifiAcks);
    EXPECT_EQ(lights_->SensorCounters().powerOffAcknowledged, c.powerAcks);
    // Closed while the reader still exists, and before the locals captured by the handler go out
    // of scope.
    EXPECT_EQ(sensor_->Uninitialize(), 0);
    sensor_.reset();
    reader_.reset();
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Sensor, AntennaOfTheControllersThatHaveOne) {
  struct Case {
    uint16_t version;
    int antenna;
  };
  // 0x32A3 is the lowest version here whose antenna is switched and 0x32A2 lies just below it.
  for (const Case& c : {Case{0x32A3, 1}, Case{0x32FF, 1}, Case{0x32A2, -1}, Case{0x2C10, -1}}) {
    SCOPED_TRACE(c.version);
    ci::CCamSensor& s = Started(11, c.version);
    uint8_t on = 1;
    // Also 0 for controllers without an antenna, so the result does not show whether anything was
    // switched; the board's own record does.
    EXPECT_EQ(s.SwitchRFID(ci::SC_SWITCH_RFID, &on), 0);
    EXPECT_EQ(lights_->Antenna(), c.antenna);
    if (c.antenna >= 0) {
      on = 0;
      EXPECT_EQ(s.SwitchRFID(ci::SC_SWITCH_RFID, &on), 0);
      EXPECT_EQ(lights_->Antenna(), 0);
    }
    reader_.reset();
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Sensor, CommandEntry) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  EXPECT_EQ(s.SwitchRFID(ci::SEN_USES_VIDEO, nullptr), korvane::hw::kBadArgument);
  // Filled with a value that is not the answer, so the 0 below proves that the command wrote it.
  uint8_t byte = 0xAA;
  EXPECT_EQ(s.SwitchRFID(ci::SEN_USES_VIDEO, &byte), 0);
  EXPECT_EQ(byte, 0);
  uint8_t position[48] = {};
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_DOC_POSITION, position), ci::kNoDocumentPosition);
  lights_->ClearLog();
  // These codes are accepted without effect: the result is 0, the buffer keeps its first byte and,
  // as checked after the loop, nothing reaches the light board.
  for (int32_t code : {4, 6, 7, 11, 12, 14, 17, 99}) {
    uint8_t data[64] = {0x5A};
    EXPECT_EQ(s.ExecuteCommand(code, data), 0) << code;
    EXPECT_EQ(data[0], 0x5A) << code;
  }
  EXPECT_TRUE(lights_->Log().empty());
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_CALIBRATE_REFLECTION, &byte), 0);
  EXPECT_EQ(lights_->SensorCounters().reflectionCalibrations, 1u);
  // Starts at 7 to show that GetAuxState really stores its 0.
  int32_t aux = 7;
  EXPECT_EQ(s.GetAuxState(&aux), 0);
  EXPECT_EQ(aux, 0);
  EXPECT_EQ(s.ReloadTimer(), 0);
}

TEST_F(Sensor, IndicatorLeftToTheHost) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  uint8_t hostDrives = 1;
  // Given before RunSensor, so it covers the start of polling, the document and the stop, each of
  // which could otherwise set the diode.
  ASSERT_EQ(s.ExecuteCommand(ci::SEN_INDICATOR_OFF, &hostDrives), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  lights_->SetSensorState(0x0D);
  int32_t state = 0;
  ASSERT_TRUE(WaitUntil([&] { return s.GetState(&state) == 0 && state == 1; }));
  EXPECT_EQ(s.StopSensor(), 0);
  for (const auto& c : lights_->Commands()) EXPECT_FALSE(c.first >= 0x20 && c.first <= 0x22) << "no diode-0 command";
}

TEST_F(Sensor, StartAgainAfterClosingCalibratesAndMakesANewThread) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The first round builds the board and the reader; the later ones initialize the same reader
    // again after its close.
    if (round == 0) Started(11, 0x2C10);
    else ASSERT_EQ(reader_->Initialize(kWithSensor), 0);
    ci::CCamSensor& s = Of();
    EXPECT_TRUE(s.HasThread());
    ASSERT_EQ(s.RunSensor(), 0);
    ASSERT_TRUE(Polls(1));
    // Closed while polling: the thread is joined without the device lock.
    EXPECT_EQ(reader_->UnInitialize(), 0);
    EXPECT_FALSE(s.HasThread());
    EXPECT_FALSE(s.IsRunning());
  }
  // One calibration per round. The counter is not touched by the ClearLog in Started, so the first
  // round is included.
  EXPECT_EQ(lights_->SensorCounters().calibrations, 3u);
}

TEST_F(Sensor, DestroyingAPollingReaderEndsTheThread) {
  ci::CCamSensor& s = Started(11, 0x2C10);
  ci::SensorCallbackHolder holder{&RecordCall};
  ASSERT_EQ(s.SwitchRFID(ci::SEN_SET_SENSORSTATE_CB, &holder), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  lights_->SetSensorState(0x0D);
  ASSERT_TRUE(WaitUntil([&] { return calls_->Count() == 1; }));
  // No StopSensor before it: destroying the reader has to end the polling thread by itself. The
  // holder is still alive here, so a last callback would find it valid.
  reader_.reset();
  // Read after the reader is gone, so any callback that arrives later raises the count and fails
  // the test.
  const size_t seen = calls_->Count();
  // The light board outlives the reader through the fixture's own pointer. A surviving thread
  // would see this change and report it.
  lights_->SetSensorState(0x00);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(calls_->Count(), seen);
}

}  // namespace
