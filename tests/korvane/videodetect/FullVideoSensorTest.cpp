// The full-frame video sensor as the camera-sensor objects drive it: module
// commands through the library's orchestrator and the caller-side helpers,
// with drawn frames delivered under the lights the thread asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "Threads.h"
#include "korvane/videodetect/FullVideoSensor.h"
#include "modularity/ModuleOrchestrator.h"
#include "videodetect/RenderedDocuments.h"

namespace {

using namespace fullvideosensor;
using namespace videodetect_test;
using common::modularity::ModuleOrchestrator;
using nlohmann::json;

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

class FullVideoSensorTest : public ::testing::Test {
 protected:
  void SetUp() override { ModuleOrchestrator::Instance().RegisterModule<FullVideoSensor>(); }
  void TearDown() override {
    Call(kCmdFree);
    ModuleOrchestrator::Instance().UnregisterModule<FullVideoSensor>();
  }

  static int Call(int command, const char* text = nullptr, const VideoRawFrame* frame = nullptr,
                  std::string* reply = nullptr) {
    char* out = nullptr;
    const int r = ModuleOrchestrator::Instance().Call(command, reinterpret_cast<const TResultContainerList*>(frame),
                                                      text, nullptr, &out);
    if (reply != nullptr) *reply = out != nullptr ? out : "";
    return r;
  }
  static std::shared_ptr<FullVideoSensor> Module() {
    return ModuleOrchestrator::Instance().GetTypedModule<FullVideoSensor>().lock();
  }
  static void FullView() {
    ASSERT_EQ(Call(kCmdSetDetectMode, R"({"ImageROI":{"left":0,"right":1,"top":1,"bottom":0}})"), 0);
  }
};

// The glass as a camera of the given raw format delivers it: grey (7) as
// it is; a Bayer mosaic (1) at twice the size, every 2 x 2 cell one value.
struct Camera {
  int32_t format;
  cv::Size grey;  // size of the grey picture the detector sees
  float pxPerMm;

  cv::Mat raw(const std::vector<DrawnDoc>& docs, int32_t light) const {
    uint8_t value = light == LM_IR ? 200 : light == LM_OFF ? 15 : 120;
    cv::Mat g = Frame(grey, docs, value);
    if (format == 7) return g;
    cv::Mat big;
    cv::resize(g, big, cv::Size(grey.width * 2, grey.height * 2), 0, 0, cv::INTER_NEAREST);
    return big;
  }
};

struct RunCase {
  const char* name;
  Camera camera;
};

class FullVideoSensorRuns : public FullVideoSensorTest, public ::testing::WithParamInterface<RunCase> {};

// Empty glass, then a card, then the card lying still: the sleep times of
// the absent, moving and locating states come back, then the card is
// reported ready where it was drawn.
TEST_P(FullVideoSensorRuns, FramesUnderRequestedLightsFindTheCard) {
  const Camera cam = GetParam().camera;
  ASSERT_EQ(Call(kCmdInit), 0);
  FullView();
  // Frames wider than 1500 columns are halved before the analysis; the
  // drawn card is placed in units of the delivered frame.
  const cv::Size rawSize = cam.format == 7 ? cam.grey : cv::Size(cam.grey.width * 2, cam.grey.height * 2);
  const float k = rawSize.width / (cam.pxPerMm * 1000.0f * (cam.format == 7 ? 1 : 2));
  ASSERT_EQ(Call(kCmdSetDetectMode, json{{"VideodetectionKResolution", k}}.dump().c_str()), 0);
  const DrawnDoc card{{cam.grey.width * 0.5f, cam.grey.height * 0.5f}, kId1, 12, cam.pxPerMm};
  std::set<int> sleeps;
  int status = 0;
  json pos;
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  int cardFrom = 8;
  // The loop ends as soon as the card is ready; the long limit is for a
  // loaded machine, where the analysis falls behind the frames. The replies
  // give the state the analysis last reached, so on a loaded machine a
  // short state can pass between two of them: the card is then taken away
  // and laid down again until every state has been seen.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    std::string text;
    ASSERT_EQ(Call(kCmdGetNeedLight, nullptr, nullptr, &text), 0);
    const int light = json::parse(text)["NeedLight"].get<int>();
    std::vector<DrawnDoc> docs;
    if (frames >= cardFrom) docs.push_back(card);
    const cv::Mat raw = cam.raw(docs, light);
    const VideoRawFrame frame{raw.cols, raw.rows, raw.data, cam.format};
    const std::string req = json{{"ImageLigthType", light}}.dump();
    ASSERT_EQ(Call(kCmdUpdateImage, req.c_str(), &frame, &text), 0);
    const json reply = json::parse(text);
    sleeps.insert(reply["SleepTime"].get<int>());
    status = reply["DetectStatus"].get<int>();
    pos = reply["DocPos"];
    ++frames;
    if (status == eDocSt_Ready && sleeps.count(0) && sleeps.count(50) && sleeps.count(100)) break;
    if (status == eDocSt_Ready && frames > cardFrom) cardFrom = frames + 8;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  EXPECT_EQ(status, eDocSt_Ready);
  EXPECT_EQ(sleeps.count(100), 1u);
  EXPECT_EQ(sleeps.count(50), 1u);
  EXPECT_EQ(sleeps.count(0), 1u);
  ASSERT_TRUE(pos.is_object());
  EXPECT_EQ(pos["docType"].get<int>(), 0);
  EXPECT_TRUE(pos["ugol"].is_number_float());
  const auto drawn = card.corners();
  for (const auto& d : drawn) {
    double best = 1e9;
    for (int i = 0; i < 4; ++i) {
      const double dx = pos["corners" + std::to_string(i) + "x"].get<double>() - d.x / cam.grey.width;
      const double dy = pos["corners" + std::to_string(i) + "y"].get<double>() - d.y / cam.grey.height;
      best = std::min(best, std::max(std::fabs(dx), std::fabs(dy)));
    }
    EXPECT_LT(best, 0.02) << d;
  }
  EXPECT_EQ(Call(kCmdFree), 0);
  EXPECT_FALSE(Module()->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Cameras, FullVideoSensorRuns,
                         ::testing::Values(RunCase{"Grey", {7, {640, 480}, 4.0f}},
                                           RunCase{"Bayer", {1, {640, 480}, 4.0f}},
                                           RunCase{"GreyWide", {7, {1600, 1100}, 8.0f}}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(FullVideoSensorTest, LidOpenFrameSetsReaderOpen) {
  ASSERT_EQ(Call(kCmdInit), 0);
  FullView();
  const cv::Size size(320, 240);
  int open = -1;
  const auto start = std::chrono::steady_clock::now();
  bool lidShown = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    int light = -1;
    ASSERT_EQ(processFunc(eVD_GetNeedLight, &light, nullptr, nullptr, nullptr, nullptr), 0);
    // With the lid open, room light falls on the glass in the lights-off
    // frame.
    cv::Mat raw(size, CV_8UC1, cv::Scalar(light == LM_OFF ? 90 : 0));
    VideoRawFrame frame{raw.cols, raw.rows, raw.data, 7};
    int32_t status = 0, sleep = 0;
    uint8_t position[44];
    ASSERT_EQ(processFunc(eVD_UpdateImage, &frame, &light, &status, position, &sleep), 0);
    lidShown = lidShown || light == LM_OFF;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(processFunc(eVD_IsReaderOpen, &open, nullptr, nullptr, nullptr, nullptr), 0);
    if (open == 1) break;
  }
  EXPECT_TRUE(lidShown);
  EXPECT_EQ(open, 1);
  std::string text;
  ASSERT_EQ(Call(kCmdIsReaderOpen, nullptr, nullptr, &text), 0);
  EXPECT_EQ(text, R"({"IsReaderOpen":1})");
}

TEST_F(FullVideoSensorTest, StartAndStop) {
  const int before = ThreadCount();
  struct {
    const char* name;
    int command;
    bool running;
  } rows[] = {
      {"StopBeforeStart", kCmdFree, false}, {"Start", kCmdInit, true},    {"StartAgain", kCmdInit, true},
      {"Stop", kCmdFree, false},            {"StopAgain", kCmdFree, false}, {"StartBy205", kCmdModulesInit, true},
      {"StopBy206", kCmdModulesFree, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Module()->process(r.command, nullptr, nullptr, nullptr, nullptr), 0) << r.name;
    EXPECT_EQ(Module()->isRunning(), r.running) << r.name;
    if (!r.running) EXPECT_EQ(tavrin_test::SettledThreadCount(ThreadCount, before), before) << r.name;
  }
}

// A start whose detection thread cannot be made fails and leaves the
// module stopped, so that the next start makes the thread instead of
// answering success with no thread behind it.
TEST_F(FullVideoSensorTest, StartWithoutThreadLeavesItStopped) {
  struct ResetStarter {
    ~ResetStarter() { setDetectionThreadStarter(nullptr); }
  } reset;
  const std::shared_ptr<FullVideoSensor> module = Module();
  ASSERT_TRUE(module != nullptr);
  setDetectionThreadStarter([](VideoDetectionThreadContext*) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_NE(Call(kCmdInit), 0);
  EXPECT_FALSE(module->isRunning());

  int started = 0;
  setDetectionThreadStarter([&started](VideoDetectionThreadContext* context) {
    ++started;
    return std::thread(VideoDetectionThread, context);
  });
  EXPECT_EQ(Call(kCmdInit), 0);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(module->isRunning());
}

TEST_F(FullVideoSensorTest, DeviceTypeAndNeedLightReply) {
  const struct {
    const char* name;
    const char* request;
    int result;
    int lightOffAfter;
  } rows[] = {
      {"Plain", R"({"DeviceType":227020053})", 0, 0},            // 0xD881115
      {"LightOffList", R"({"DeviceType":224739328})", 0, 1},     // 0xD654000
      {"ZeroKeeps", R"({"DeviceType":0})", 0, 1},
      {"DoesNotParse", R"({"DeviceType":)", 1, 1},
      {"NoText", nullptr, 1, 1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Call(kCmdSetDeviceType, r.request), r.result) << r.name;
    std::string text;
    ASSERT_EQ(Call(kCmdGetNeedLight, nullptr, nullptr, &text), 0) << r.name;
    const json reply = json::parse(text);
    EXPECT_EQ(reply["LightOffAfter"].get<int>(), r.lightOffAfter) << r.name;
    for (const char* key : {"NeedLight", "DetectStatus", "DocPos"}) EXPECT_TRUE(reply.contains(key)) << key;
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact reply";
  }
}

TEST_F(FullVideoSensorTest, DeviceTable) {
  const struct {
    uint32_t type;
    float k;
    int threshold;
    bool lightOff;
  } rows[] = {
      {0xD832115, 0.13653333f, 30, false}, {0xD681115, 0.13003175f, 40, false}, {0xD694100, 0.13860963f, 40, true},
      {0xD818115, 0.08752137f, 40, false}, {0xD172115, 0.128f, 40, false},      {0x1D671110, 0.13003175f, 40, true},
      {0x12345678, 0.13003175f, 40, false},
  };
  for (const auto& r : rows) {
    EXPECT_FLOAT_EQ(KResolutionForDevice(static_cast<int32_t>(r.type)), r.k) << std::hex << r.type;
    EXPECT_EQ(BinarizationThresholdForDevice(static_cast<int32_t>(r.type)), r.threshold) << std::hex << r.type;
    EXPECT_EQ(IsLightOffDevice(static_cast<int32_t>(r.type)), r.lightOff) << std::hex << r.type;
  }
}

// Requests that cannot be served answer their error and change nothing.
TEST_F(FullVideoSensorTest, BadRequests) {
  ASSERT_EQ(Call(kCmdInit), 0);
  uint8_t pixel = 7;
  const VideoRawFrame onePixel{1, 1, &pixel, 7};
  const VideoRawFrame noData{64, 64, nullptr, 7};
  const VideoRawFrame negative{-5, 64, &pixel, 7};
  const VideoRawFrame huge{1 << 20, 1 << 20, &pixel, 7};
  std::vector<uint8_t> odd(65 * 33, 40);
  const VideoRawFrame oddBayer{65, 33, odd.data(), 3};
  const VideoRawFrame unknownFormat{65, 33, odd.data(), 12};
  const struct {
    const char* name;
    int command;
    const char* text;
    const VideoRawFrame* frame;
    int result;
  } rows[] = {
      {"UpdateNoText", kCmdUpdateImage, nullptr, &onePixel, 1},
      {"UpdateNoFrame", kCmdUpdateImage, R"({"ImageLigthType":2})", nullptr, 1},
      {"UpdateNotJson", kCmdUpdateImage, "{not json", &onePixel, 1},
      {"UpdateNoLight", kCmdUpdateImage, R"({"Light":2})", &onePixel, 1},
      {"UpdateNoData", kCmdUpdateImage, R"({"ImageLigthType":2})", &noData, 1},
      {"UpdateNegativeSize", kCmdUpdateImage, R"({"ImageLigthType":2})", &negative, 1},
      {"UpdateHuge", kCmdUpdateImage, R"({"ImageLigthType":2})", &huge, 1},
      {"UpdateOnePixel", kCmdUpdateImage, R"({"ImageLigthType":2})", &onePixel, 0},
      {"UpdateOddBayer", kCmdUpdateImage, R"({"ImageLigthType":2})", &oddBayer, 0},
      {"UpdateUnknownFormat", kCmdUpdateImage, R"({"ImageLigthType":2})", &unknownFormat, 0},
      {"SettingsNotJson", kCmdSetDetectMode, "{oops", nullptr, 0},
      {"SettingsNotObject", kCmdSetDetectMode, "null", nullptr, 1},
      {"SettingsRoiNotObject", kCmdSetDetectMode, R"({"ImageROI":3})", nullptr, 1},
      {"SettingsRoiNoRight", kCmdSetDetectMode, R"({"ImageROI":{"left":0}})", nullptr, 1},
      {"SettingsModeText", kCmdSetDetectMode, R"({"DetectMode":"two"})", nullptr, 1},
      {"SettingsHugePpm", kCmdSetDetectMode, R"({"VideodetectionFramePpm":1e300})", nullptr, 0},
      {"UnknownCommand", 1407, "{}", nullptr, 1},
  };
  for (const auto& r : rows) {
    std::string text;
    EXPECT_EQ(Call(r.command, r.text, r.frame, &text), r.result) << r.name;
    if (r.result != 0) EXPECT_TRUE(text.empty()) << r.name;
  }
  EXPECT_EQ(Module()->process(1407, nullptr, "{}", nullptr, nullptr), 1);
  // Full view, then frames the thread cannot use: it goes on waiting.
  ASSERT_EQ(Call(kCmdSetDetectMode, R"({"ImageROI":{"left":0,"right":1,"top":1,"bottom":0}})"), 0);
  for (const VideoRawFrame* f : {&onePixel, &oddBayer, &unknownFormat})
    for (int light : {LM_IR, LM_OFF}) {
      const std::string req = json{{"ImageLigthType", light}}.dump();
      EXPECT_EQ(Call(kCmdUpdateImage, req.c_str(), f), 0);
    }
  EXPECT_TRUE(Module()->isRunning());
  EXPECT_EQ(Call(kCmdFree), 0);
  EXPECT_FALSE(Module()->isRunning());
}

TEST_F(FullVideoSensorTest, SettingsNeedTheDetector) {
  EXPECT_EQ(Call(kCmdSetDetectMode, R"({"DetectMode":1})"), 1);
  ASSERT_EQ(Call(kCmdInit), 0);
  const struct {
    const char* name;
    const char* text;
    int lightOffAfter;
  } rows[] = {
      {"Mode1", R"({"DetectMode":1})", 1},
      {"Mode9", R"({"DetectMode":9})", 1},
      {"NoTextResetsMode", nullptr, 0},
      {"Mode8", R"({"DetectMode":8})", 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Call(kCmdSetDetectMode, r.text), 0) << r.name;
    int light = 0, off = -1;
    ASSERT_EQ(processFunc(eVD_GetNeedLight, &light, &off, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(off, r.lightOffAfter) << r.name;
  }
}

TEST_F(FullVideoSensorTest, DetectParamRequests) {
  ASSERT_EQ(Call(kCmdInit), 0);
  const float fov[4] = {0, 1, 1, 0};
  const float k[1] = {0.2f};
  const struct {
    const char* name;
    int32_t subCode;
    int32_t value;
    const float* data;
    int result;
  } rows[] = {
      {"OnlyFormatted", eBSP_SetDetectOnlyFormattedDoc, 0, nullptr, 0},
      {"Mode", eBSP_SetDetectMode, 8, nullptr, 0},
      {"FrameMode", eBSP_SetVideodetectionFrameMode, 1, nullptr, 0},
      {"FieldOfView", eBSP_SetFieldOfView, 0, fov, 0},
      {"FieldOfViewNoData", eBSP_SetFieldOfView, 0, nullptr, 1},
      {"Ppm", eBSP_SetDevicePPM, 5000, k, 0},
      {"Unknown", 3, 0, nullptr, 1},
  };
  for (const auto& r : rows) EXPECT_EQ(setDetectParam(r.subCode, r.value, r.data), r.result) << r.name;
  // The helpers refuse missing outputs.
  int32_t status = 0;
  EXPECT_EQ(processFunc(eVD_UpdateImage, nullptr, nullptr, &status, nullptr, nullptr), 1);
  EXPECT_EQ(processFunc(99, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  int32_t type = 0xD832115;
  EXPECT_EQ(processFunc(eVD_SetDeviceType, &type, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(BayerToGrey, HalvesAndMixesTheMosaic) {
  // One 2 x 2 cell: p p' / q q'.
  const uint8_t cell[4] = {10, 40, 70, 100};
  cv::Mat raw(2, 2, CV_8UC1, const_cast<uint8_t*>(cell));
  const struct {
    int32_t format;
    int32_t result;
    int value;
  } rows[] = {
      {1, 0, (40 + 70 + (10 + 100) / 2) / 3}, {2, 0, (40 + 70 + (10 + 100) / 2) / 3},
      {3, 0, (10 + 100 + (70 + 40) / 2) / 3}, {4, 0, (10 + 100 + (70 + 40) / 2) / 3},
      {0, -1, 0},                             {7, -1, 0},
  };
  for (const auto& r : rows) {
    cv::Mat out;
    ASSERT_EQ(BayerToGrey(raw, r.format, out), r.result) << r.format;
    if (r.result != 0) continue;
    ASSERT_EQ(out.size(), cv::Size(1, 1));
    EXPECT_EQ(out.at<uint8_t>(0, 0), r.value) << r.format;
  }
  cv::Mat odd(5, 7, CV_8UC1, cv::Scalar(50)), out;
  ASSERT_EQ(BayerToGrey(odd, 1, out), 0);
  EXPECT_EQ(out.size(), cv::Size(3, 2));
}

TEST(ResultSync, WaitTakesOnlyNewFramesOfItsLight) {
  ResultSync sync;
  const cv::Mat early(4, 4, CV_8UC1, cv::Scalar(1));
  sync.putImage(early, LM_IR, 100);
  cv::Mat got;
  int32_t ppm = 0;
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sync.putImage(cv::Mat(4, 4, CV_8UC1, cv::Scalar(2)), LM_OFF, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sync.putImage(cv::Mat(4, 4, CV_8UC1, cv::Scalar(3)), LM_IR, 300);
  });
  EXPECT_EQ(sync.waitImage(LM_IR, got, ppm), 0);
  producer.join();
  EXPECT_EQ(got.at<uint8_t>(0, 0), 3);
  EXPECT_EQ(ppm, 300);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sync.requestStop();
  });
  EXPECT_EQ(sync.waitImage(LM_IR, got, ppm), 1);
  stopper.join();
  EXPECT_EQ(sync.waitImage(LM_IR, got, ppm), 1);
}

}  // namespace
