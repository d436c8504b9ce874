// The family sensors over the board's document-sensor models: the stripe
// target sensors on rendered frames (calibration, window, placed and
// removed document, calibration under a document), the card-motor
// controller (decision table, GPIO gate, restart, motor, counter, timeout,
// antenna, watchdog, the order of the end) and the GPIO optical line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "korvane/sensors/CamSensorGPIO.h"
#include "korvane/sensors/CamSensorQKx8M.h"
#include "korvane/sensors/CamSensorQP68.h"
#include "korvane/sensors/CamSensorVD64.h"
#include "platform/registry.h"
#include "sensors/FamilyStandIns.h"
#include "Scratch.h"

namespace {

using namespace family_test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Polls the condition every 10 ms, starting at once, and gives up with false after the limit. The
// condition runs on the test's own thread while a sensor thread may be reporting, so it must do
// its own locking, as States() does.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The host's callback.
std::mutex g_mutex;
// Guarded by g_mutex, since the callback can run on a sensor's polling thread while the test
// reads.
std::vector<int32_t> g_states;
// Events other than the sensor event are dropped, so the list holds just the reported states in
// order of arrival.
void Record(uint64_t, uint32_t event, int32_t value, void*) {
  std::lock_guard<std::mutex> g(g_mutex);
  if (event == ci::KRVXCB_SENSOR) g_states.push_back(value);
}
// Hands out a copy, so a caller can compare the list without holding the lock that Record needs.
std::vector<int32_t> States() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_states;
}

// The match is plain text at the start of the line: "mode" takes both "mode 3" and "mode 11", and
// "timer 2" would also take "timer 20". The order of the lines is kept, so a result can be
// compared with a whole expected sequence.
Lines Only(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

class Family : public ::testing::Test {
 protected:
  // The list is global and outlives each fixture. States left by an earlier test would satisfy the
  // waits on States().size() before the sensor had reported anything.
  void SetUp() override {
    std::lock_guard<std::mutex> g(g_mutex);
    g_states.clear();
  }
  Journal journal_;
  Transport usb_{journal_};
  Light light_{journal_};
  // Shared with the bus, so a state set here by a test is what the sensor reads over I2C.
  std::shared_ptr<sb::Qp68Controller> controller_ = std::make_shared<sb::Qp68Controller>();
  Bus bus_{journal_, controller_};
  sb::GpioOpticalSignal signal_;
  Port port_{journal_, signal_};
  sb::StripeTarget window_{sb::StripeTarget::Layout::Window, 385, 351};
  sb::StripeTarget wide_{sb::StripeTarget::Layout::Wide, 701, 190};
  Camera windowCamera_{journal_, window_};
  Camera wideCamera_{journal_, wide_};
  ci::SensorCallbackHolder holder_{&Record};
};

// ---- stripe target with the camera window ----

TEST_F(Family, WindowSensorFindsTheTargetAndReportsPlacedAndRemovedDocuments) {
  // Declared before the sensor and so destroyed after it; the sensor is given only a pointer to
  // it.
  Reader reader(&usb_, &light_, &bus_, &windowCamera_, &port_);
  ci::CCamSensorQKx8M s;
  ASSERT_EQ(s.Initialize(&reader, true), 0);
  EXPECT_TRUE(s.HasThread());
  // The target is built with 385 and 351 and found at 384 and 350, the even numbers just below
  // them. The wide target shows the same: 701 gives 700, while 190 is even and stays 190.
  EXPECT_EQ(s.TargetX(), 384);
  EXPECT_EQ(s.TargetY(), 350);
  // XGA for the search, then the window at twice the position, lights off.
  EXPECT_EQ(Only(journal_.Lines(), "mode"), (Lines{"mode 3", "mode 11"}));
  // 2 * 384 = 768 and 2 * 350 = 700; the last two numbers are the width and height of the window.
  EXPECT_EQ(Only(journal_.Lines(), "window"), (Lines{"window 768 700 256 64"}));
  EXPECT_EQ(light_.lastMode, 0);
  uint8_t uses = 0;
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_USES_VIDEO, &uses), 0);
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_DOC_POSITION, &uses), -30);
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_SET_SENSORSTATE_CB, &holder_), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  EXPECT_TRUE(s.IsRunning());
  const uint32_t before = window_.Frames();
  // Three more frames show that the sensor is really sampling. Without this wait the empty list
  // below would prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return window_.Frames() >= before + 3; }));
  EXPECT_TRUE(States().empty());
  window_.SetDocument(true);
  ASSERT_TRUE(WaitUntil([] { return States().size() >= 1; }));
  window_.SetDocument(false);
  ASSERT_TRUE(WaitUntil([] { return States().size() >= 2; }));
  // Exactly one report for each change, although frames keep coming in between.
  EXPECT_EQ(States(), (std::vector<int32_t>{1, 0}));
  // The indicator followed: colour 1 for the document, 2 when it left.
  EXPECT_EQ(Only(journal_.Lines(), "diode"), (Lines{"diode 0 1", "diode 0 2"}));
  ASSERT_EQ(s.StopSensor(), 0);
  // Stopping sets the indicator a last time, to colour 3, whatever the last state was.
  EXPECT_EQ(Only(journal_.Lines(), "diode").back(), "diode 0 3");
  EXPECT_EQ(s.Uninitialize(), 0);
  EXPECT_FALSE(s.HasThread());
}

class TestQKx8M : public ci::CCamSensorQKx8M {
 public:
  // Takes one sample on the test's own thread, so that no polling falls between two steps of a
  // sequence.
  int32_t Sample(int32_t* out) { return GetStateReal(out); }
};

// A hidden target counts from the second hidden sample in a row, while a single visible one clears
// the state at once. The visible second step must also restart the count, otherwise the third step
// would already give 1.
TEST_F(Family, WindowSensorNeedsTwoHiddenSamplesInARow) {
  Reader reader(&usb_, &light_, &bus_, &windowCamera_, &port_);
  TestQKx8M s;
  ASSERT_EQ(s.Initialize(&reader, true), 0);
  struct Step {
    bool document;
    int32_t state;
  };
  // hidden, visible, hidden, hidden, hidden, visible
  const Step steps[] = {{true, 0}, {false, 0}, {true, 0}, {true, 1}, {true, 1}, {false, 0}};
  int n = 0;
  for (const Step& step : steps) {
    // Names the index of the failing step, as the steps themselves have no label.
    SCOPED_TRACE(n++);
    window_.SetDocument(step.document);
    int32_t state = -1;
    ASSERT_EQ(s.Sample(&state), 0);
    EXPECT_EQ(state, step.state);
    // The light is on for the grab only.
    EXPECT_EQ(light_.lastMode, 0);
  }
  windowCamera_.failFrames = true;
  // A value that no step above produces, so that finding it again shows the output was left alone.
  int32_t state = 5;
  EXPECT_EQ(s.Sample(&state), -36);
  EXPECT_EQ(state, 5);
  // A failed grab returns before the light is switched off, so it stays in mode 2, unlike after
  // the good samples above.
  EXPECT_EQ(light_.lastMode, 2);
}

TEST_F(Family, CalibrationUnderADocumentFailsWithoutAThread) {
  struct Case {
    const char* what;
    bool wide;
  };
  for (const Case c : {Case{"window sensor", false}, Case{"wide sensor", true}}) {
    SCOPED_TRACE(c.what);
    // Both targets are covered, as each pass looks at only one of them through its camera.
    window_.SetDocument(true);
    wide_.SetDocument(true);
    Reader reader(&usb_, &light_, &bus_, c.wide ? static_cast<ci::IVideoChip*>(&wideCamera_) : &windowCamera_,
                  &port_);
    if (c.wide) {
      ci::CCamSensorVD64 s;
      // A covered target has its own code, -20, apart from -36 for a frame that could not be
      // grabbed and -32 for a reader without a camera chip.
      EXPECT_EQ(s.Initialize(&reader, true), -20);
      EXPECT_FALSE(s.HasThread());
    } else {
      ci::CCamSensorQKx8M s;
      EXPECT_EQ(s.Initialize(&reader, true), -20);
      EXPECT_FALSE(s.HasThread());
      // The light stays on.
      EXPECT_EQ(light_.lastMode, 2);
    }
  }
}

TEST_F(Family, WindowSensorFailuresAtTheStart) {
  Reader noChip(&usb_, &light_, &bus_, nullptr, &port_);
  // One sensor goes through all the failures, which also shows that a failed start does not block
  // a later Initialize.
  ci::CCamSensorQKx8M s;
  EXPECT_EQ(s.Initialize(nullptr, true), -2);
  EXPECT_EQ(s.Initialize(&noChip, true), -32);
  // After the start without a chip both running and stopping answer with the same -32.
  EXPECT_EQ(s.RunSensor(), -32);
  EXPECT_EQ(s.StopSensor(), -32);
  windowCamera_.failFrames = true;
  Reader reader(&usb_, &light_, &bus_, &windowCamera_, &port_);
  // The camera's own error comes back unchanged from the search for the target.
  EXPECT_EQ(s.Initialize(&reader, true), -36);
  EXPECT_FALSE(s.HasThread());
  // Without preparing only the interfaces are bound.
  EXPECT_EQ(s.Initialize(&reader, false), 0);
  EXPECT_EQ(s.ExecuteCommand(1, nullptr), -2);
}

// ---- stripe target with the software window ----

TEST_F(Family, WideSensorFindsTheTargetAndReportsPlacedAndRemovedDocuments) {
  Reader reader(&usb_, &light_, &bus_, &wideCamera_, &port_);
  ci::CCamSensorVD64 s;
  // Without preparing the target is still searched for in video mode 13.
  ASSERT_EQ(s.Initialize(&reader, false), 0);
  EXPECT_EQ(s.TargetX(), 700);
  EXPECT_EQ(s.TargetY(), 190);
  EXPECT_EQ(Only(journal_.Lines(), "mode"), (Lines{"mode 13"}));
  EXPECT_FALSE(s.HasThread());
  // The same object is initialized a second time, now with preparing, and only this call creates
  // the thread.
  ASSERT_EQ(s.Initialize(&reader, true), 0);
  EXPECT_TRUE(s.HasThread());
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_SET_SENSORSTATE_CB, &holder_), 0);
  uint8_t off = 1;
  EXPECT_EQ(s.ExecuteCommand(ci::SEN_INDICATOR_OFF, &off), 0);
  ASSERT_EQ(s.RunSensor(), 0);
  const uint32_t before = wide_.Frames();
  // Sampling must be under way with the target visible before the document is placed, so that the
  // 1 below is a change from a running state.
  ASSERT_TRUE(WaitUntil([&] { return wide_.Frames() >= before + 2; }));
  wide_.SetDocument(true);
  ASSERT_TRUE(WaitUntil([] { return States().size() >= 1; }));
  wide_.SetDocument(false);
  ASSERT_TRUE(WaitUntil([] { return States().size() >= 2; }));
  EXPECT_EQ(States(), (std::vector<int32_t>{1, 0}));
  // This sensor never drives the indicator.
  EXPECT_TRUE(Only(journal_.Lines(), "diode").empty());
  EXPECT_EQ(s.StopSensor(), 0);
  EXPECT_EQ(s.Uninitialize(), 0);
}

TEST_F(Family, WideSensorWithoutAChip) {
  Reader noChip(&usb_, &light_, &bus_, nullptr, &port_);
  ci::CCamSensorVD64 s;
  EXPECT_EQ(s.Initialize(&noChip, true), -32);
  // The window sensor answers -32 here after the same failed start. A caller cannot expect one
  // code from both.
  EXPECT_EQ(s.StopSensor(), -2);
}

// ---- the card-motor controller ----

class TestQp68 : public ci::CCamSensorQP68 {
 public:
  int32_t Sample(int32_t* out) { return GetStateReal(out); }
};

class Qp68 : public Family {
 protected:
  // Brings the sensor up and then empties both logs, so a test sees only what follows the start.
  // The version is set first because the start itself depends on it. An ASSERT in this helper
  // leaves the helper only, not the test that called it.
  void Start(uint16_t version = 0x2D10, bool prepare = false) {
    light_.version = version;
    ASSERT_EQ(s_.Initialize(&reader_, prepare), 0);
    journal_.Clear();
    controller_->ClearWrites();
  }
  // Must come before the sensor: it is then built first and destroyed last.
  Reader reader_{&usb_, &light_, &bus_, &windowCamera_, &port_};
  TestQp68 s_;
};

// The three bytes decide together. With b0 0x0D and b1 3 the motor positions 0, 1 and 2 give the
// states 1, 4 and 0. With b1 at 2 position 0 still gives 1, but position 1 now gives 0 instead of
// 4.
TEST_F(Qp68, DecisionTable) {
  struct Case {
    uint8_t b0, b1, m1;
    int32_t state;
  };
  const Case cases[] = {
      {0x0D, 3, 0, 1}, {0x0D, 1, 0, 4}, {0x0D, 1, 1, 4}, {0x05, 3, 1, 4}, {0x0D, 3, 1, 4},
      {0x0D, 2, 0, 1}, {0x0D, 3, 2, 0}, {0x0D, 2, 1, 0}, {0x05, 2, 0, 0}, {0x00, 0, 0, 0},
  };
  Start();
  for (const Case& c : cases) {
    // The casts are needed because a stream prints a uint8_t as a character, not as a number.
    SCOPED_TRACE(testing::Message() << std::hex << int(c.b0) << " " << int(c.b1) << " " << int(c.m1));
    controller_->SetState(c.b0, c.b1);
    controller_->SetMotorPosition(c.m1);
    int32_t state = -1;
    ASSERT_EQ(s_.Sample(&state), 0);
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(Qp68, GpioBit29GatesEveryPollButTheFirst) {
  Start();
  port_.word = ci::CCamSensorQP68::kGateBit;
  controller_->SetState(0x0D, 3);
  int32_t state = -1;
  ASSERT_EQ(s_.Sample(&state), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(controller_->StateQueries(), 1u);
  EXPECT_FALSE(s_.FirstPoll());
  // The controller's answer changes while the gate bit is still set. Had the second sample asked,
  // the query count would go to 2.
  controller_->SetState(0x00, 0);
  state = -1;
  ASSERT_EQ(s_.Sample(&state), 0);
  // The state stands (the last reported one) and the controller is not asked.
  EXPECT_EQ(state, s_.LastState());
  EXPECT_EQ(controller_->StateQueries(), 1u);
  // With the bit cleared the next sample asks again and sees the change made above.
  port_.word = 0;
  ASSERT_EQ(s_.Sample(&state), 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(controller_->StateQueries(), 2u);
}

TEST_F(Qp68, RestartAskedByTheController) {
  Start();
  controller_->SetState(0x36, 0);
  int32_t state = -1;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(s_.Sample(&state), 0);
  // The restart happens inside the sample, so a poll that meets this answer holds its caller for
  // at least 750 ms. Only the lower bound is checked, as a loaded machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 750ms);
  // The order counts: 36 00 goes out last, after 35 00.
  EXPECT_EQ(Only(journal_.Lines(), "i2c"), (Lines{"i2c 07", "i2c 32", "i2c 35 00", "i2c 36 00"}));
  EXPECT_EQ(state, 0);
}

TEST_F(Qp68, CounterTimeoutAndAntenna) {
  Start();
  controller_->SetCounter(0x0102);
  uint16_t value = 0;
  ASSERT_EQ(s_.ExecuteCommand(14, &value), 0);
  // 0x0102 is 1 * 256 + 2 = 258. The two bytes differ on purpose of the check: swapped they would
  // give 513.
  EXPECT_EQ(value, 258);
  const uint16_t timeout = 0x1234;
  ASSERT_EQ(s_.ExecuteCommand(16, const_cast<uint16_t*>(&timeout)), 0);
  // The timeout travels high byte first after the command byte, so 0x1234 goes out as 12 34.
  EXPECT_EQ(controller_->Writes().back(), (std::vector<uint8_t>{0x39, 0x12, 0x34}));
  ASSERT_EQ(s_.ExecuteCommand(17, &value), 0);
  EXPECT_EQ(value, 0x1234);
  uint8_t two = 2;
  ASSERT_EQ(s_.ExecuteCommand(ci::SC_SWITCH_RFID, &two), 0);
  EXPECT_EQ(controller_->Antenna(), 2);
  // The record still holds 2, yet the counter ends at 0: this command clears it and does not store
  // the value passed.
  ASSERT_EQ(s_.ExecuteCommand(15, &two), 0);
  EXPECT_EQ(controller_->Counter(), 0);
  uint8_t flag = 0;
  EXPECT_EQ(s_.ExecuteCommand(ci::SEN_USES_VIDEO, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(s_.ExecuteCommand(ci::SEN_DOC_POSITION, &flag), -30);
  // Comes last, since the controller refuses the exchanges from here on.
  controller_->SetFailing(true);
  EXPECT_NE(s_.ExecuteCommand(14, &value), 0);
}

// Even a motor that never answers ends in result 0 and a reported 4. What differs is the number of
// position queries: 1 for the prompt motor, 10 + 1 = 11 for the late one, and a limit of 50 for
// the silent one.
TEST_F(Qp68, MotorUpReportsTheCardInsideAfterItsPolls) {
  struct Case {
    const char* what;
    sb::Qp68Controller::Motor motor;
    uint32_t late;
    int32_t result;
    std::vector<int32_t> reported;
  };
  const Case cases[] = {
      {"prompt motor", sb::Qp68Controller::Motor::Prompt, 0, 0, {4}},
      {"motor answering after 10 queries", sb::Qp68Controller::Motor::Late, 10, 0, {4}},
      {"motor never answering", sb::Qp68Controller::Motor::Never, 0, 0, {4}},
  };
  Start();
  ASSERT_EQ(s_.ExecuteCommand(ci::SEN_SET_SENSORSTATE_CB, &holder_), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block frees the mutex before the command runs. The command reports before it
      // returns, and Record takes this same mutex, so holding it would deadlock.
      std::lock_guard<std::mutex> g(g_mutex);
      g_states.clear();
    }
    controller_->SetMotorPosition(0);
    controller_->SetMotor(c.motor, c.late);
    // The controller counts over all cases, so each case works with the difference.
    const uint32_t queries = controller_->MotorQueries();
    uint8_t up = 1;
    EXPECT_EQ(s_.ExecuteCommand(6, &up), c.result);
    EXPECT_EQ(States(), c.reported);
    const uint32_t asked = controller_->MotorQueries() - queries;
    EXPECT_EQ(asked, c.motor == sb::Qp68Controller::Motor::Never ? 50u : c.late + 1);
  }
  // GetMotor reads the position.
  controller_->SetMotorPosition(1);
  uint8_t position = 0;
  ASSERT_EQ(s_.ExecuteCommand(7, &position), 0);
  EXPECT_EQ(position, 1);
}

TEST_F(Qp68, ActionIndicatorSpeedGoesLowByteFirst) {
  // The two versions lie on either side of the limit: 0x2D0F gets the speed command and 0x2D0E
  // does not.
  for (const uint16_t version : {0x2D0F, 0x2D0E}) {
    SCOPED_TRACE(version);
    TestQp68 s;
    light_.version = version;
    // Cleared before the start, not after it as in Start(), because the commands of the start are
    // what is checked here.
    journal_.Clear();
    ASSERT_EQ(s.Initialize(&reader_, false), 0);
    const Lines speed = Only(journal_.Lines(), "light command 15");
    if (version == 0x2D0F)
      EXPECT_EQ(speed, (Lines{"light command 15 10 02"}));
    else
      EXPECT_TRUE(speed.empty());
    EXPECT_EQ(Only(journal_.Lines(), "diode"), (Lines{"diode 0 3", "diode 1 0"}));
  }
}

TEST_F(Qp68, UninitializeStopsTheWatchdogFirst) {
  Start(0x2D10, true);
  EXPECT_TRUE(s_.HasThread());
  uint8_t on = 1;
  ASSERT_EQ(s_.ExecuteCommand(ci::SEN_SET_TIMER, &on), 0);
  journal_.Clear();
  controller_->SetMotorPosition(0);
  EXPECT_EQ(s_.Uninitialize(), 0);
  EXPECT_FALSE(s_.HasThread());
  Lines sent;
  // The "i2c 32" lines are left out, so the check holds however often that command is sent. The
  // order of all the others counts.
  for (const auto& l : journal_.Lines())
    if (l.rfind("timer", 0) == 0 || (l.rfind("i2c", 0) == 0 && l != "i2c 32")) sent.push_back(l);
  // The watchdog is switched off before the closing commands go to the controller, when the end of
  // the polling thread leaves nobody to reload it.
  EXPECT_EQ(sent, (Lines{"timer 0", "i2c 35 00", "i2c 40 00", "i2c 12 01"}));
}

TEST_F(Qp68, ReloadTimerWaitsAFifthOfTheTimeoutInMilliseconds) {
  Start();
  // 60 / 5 = 12, taken as milliseconds; the sleep of 20 ms is past that.
  EXPECT_EQ(s_.WatchdogTimeout(), 60u);
  // 60 s timeout: a reload once 12 ms have passed, none right after it.
  std::this_thread::sleep_for(20ms);
  journal_.Clear();
  EXPECT_EQ(s_.ReloadTimer(), 0);
  // This call also returns 0 but sends nothing, so the result does not tell a caller whether a
  // reload went out.
  EXPECT_EQ(s_.ReloadTimer(), 0);
  EXPECT_EQ(Only(journal_.Lines(), "timer"), (Lines{"timer 2"}));
}

TEST_F(Qp68, ReloadTimerWithAFiveSecondTimeoutWaitsOneMillisecond) {
  namespace reg = platform::registry;
  // The process id in the name keeps test processes running side by side out of each other's
  // registry.
  const std::string dir =
      tavrin_test::RemoveAtExit(::testing::TempDir() + "qp68-registry-" + std::to_string(::getpid())).string();
  ::setenv("TAVRIN_REGISTRY_DIR", dir.c_str(), 1);
  // The value is written before the sensor starts, so that it is in place whenever the sensor
  // looks it up.
  ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\QztCamera",
                          u"WatchDogTimerTimeout", 5),
            0);
  Start();
  uint8_t on = 1;
  ASSERT_EQ(s_.ExecuteCommand(ci::SEN_SET_TIMER, &on), 0);
  EXPECT_EQ(s_.WatchdogTimeout(), 5u);
  // 5 / 5 = 1 ms, so 2 ms are enough for the reload to be due.
  std::this_thread::sleep_for(2ms);
  journal_.Clear();
  EXPECT_EQ(s_.ReloadTimer(), 0);
  EXPECT_EQ(Only(journal_.Lines(), "timer"), (Lines{"timer 2"}));
  ::unsetenv("TAVRIN_REGISTRY_DIR");
}

TEST_F(Qp68, PollingThreadReloadsTheWatchdogAndReports) {
  Start(0x2D10, true);
  ASSERT_EQ(s_.ExecuteCommand(ci::SEN_SET_SENSORSTATE_CB, &holder_), 0);
  // Set before the thread runs, so that its first poll already finds the combination that gives
  // state 1.
  controller_->SetState(0x0D, 3);
  ASSERT_EQ(s_.RunSensor(), 0);
  ASSERT_TRUE(WaitUntil([] { return States().size() >= 1; }));
  EXPECT_EQ(States().front(), 1);
  // A reload has gone out by the time the first state is reported.
  EXPECT_FALSE(Only(journal_.Lines(), "timer 2").empty());
  // Start() emptied the journal, so the indicator commands of the start cannot be the first ones
  // found.
  EXPECT_EQ(Only(journal_.Lines(), "diode").front(), "diode 0 1");
  EXPECT_EQ(s_.StopSensor(), 0);
  EXPECT_EQ(Only(journal_.Lines(), "diode").back(), "diode 0 3");
}

// ---- the GPIO optical line ----

class TestGpio : public ci::CamSensorGPIO {
 public:
  int32_t Sample(int32_t* out) { return GetStateReal(out); }
  // Plants the state that an undecided sample falls back on, without running the thread to get
  // there.
  void Remember(int32_t state) { lastState_ = state; }
};

// A sample takes three readings and changes the state only when all three agree: three covered
// ones give 1, three uncovered ones give 0. A mixed set returns the remembered state, so the same
// readings give 0 from 0 and 1 from 1.
TEST_F(Family, GpioHysteresis) {
  struct Case {
    const char* what;
    int32_t from;
    std::vector<bool> covered;
    int32_t state;
  };
  const Case cases[] = {
      {"clear, clear, set from 0", 0, {true, true, false}, 0},
      {"clear, clear, set from 1", 1, {true, true, false}, 1},
      {"three clear from 0", 0, {true, true, true}, 1},
      {"three set from 1", 1, {false, false, false}, 0},
      {"three clear from 1", 1, {true, true, true}, 1},
  };
  Reader reader(&usb_, &light_, &bus_, &windowCamera_, &port_);
  // The line is read on this device type; with 30, as in the next test, it is not.
  reader.deviceType = 32;
  TestGpio s;
  ASSERT_EQ(s.Initialize(&reader, false), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.Remember(c.from);
    signal_.ScriptReadings(c.covered);
    journal_.Clear();
    int32_t state = -1;
    ASSERT_EQ(s.Sample(&state), 0);
    EXPECT_EQ(state, c.state);
    // Each reading raises the line with a strobe and puts it back to 0 with a write, before the
    // next reading begins.
    EXPECT_EQ(journal_.Lines(), (Lines{"strobe 3 1 1", "write 3 0 1", "strobe 3 1 1", "write 3 0 1",
                                       "strobe 3 1 1", "write 3 0 1"}));
  }
}

TEST_F(Family, GpioOnOtherDeviceTypesNeverReports) {
  Reader reader(&usb_, &light_, &bus_, &windowCamera_, &port_);
  reader.deviceType = 30;
  TestGpio s;
  ASSERT_EQ(s.Initialize(&reader, true), 0);
  signal_.SetCovered(true);
  int32_t state = 7;
  EXPECT_EQ(s.Sample(&state), 0);
  // The call succeeds without writing its output, so a caller must have set the value beforehand.
  EXPECT_EQ(state, 7);
  EXPECT_EQ(signal_.Strobes(), 0u);
  journal_.Clear();
  EXPECT_EQ(s.Uninitialize(), 0);
  // As the line was not touched at the start on this type, the end leaves it alone too.
  EXPECT_TRUE(journal_.Lines().empty());
}

TEST_F(Family, GpioStartSetsLineZeroAndReturnsAFailedWrite) {
  Reader reader(&usb_, &light_, &bus_, &windowCamera_, &port_);
  reader.deviceType = 67;
  {
    TestGpio s;
    ASSERT_EQ(s.Initialize(&reader, true), 0);
    EXPECT_EQ(journal_.Lines(), (Lines{"light 0", "direction 3 1 1", "write 3 0 1"}));
    journal_.Clear();
    EXPECT_EQ(s.Uninitialize(), 0);
    // The end takes back the direction bit that the start had set from 0 to 1.
    EXPECT_EQ(journal_.Lines(), (Lines{"direction 3 0 1"}));
  }
  port_.failWrites = true;
  TestGpio s;
  EXPECT_EQ(s.Initialize(&reader, true), -12);
  // Unlike the camera sensors after a failed start, this one already has its thread when the error
  // comes back, so a failed Initialize does not mean there is nothing to end.
  EXPECT_TRUE(s.HasThread());
}

}  // namespace
