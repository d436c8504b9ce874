// Support of the main library tests that run the interface in process: a
// scratch folder with an initialised library, fake readers, and builders of
// result containers in the result model's own memory conventions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiCodes.h"
#include "api/Dispatcher.h"
#include "api/LibraryLifecycle.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/ScratchFolder.h"
#include "devices/ReaderDevice.h"
#include "results/container_copy.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace apitest {

// A reader whose answers the test chooses, recording what it was asked.
class FakeReader : public TReaderDevice {
 public:
  explicit FakeReader(int32_t kind) : TReaderDevice(kind) {}

  uint32_t GetDeviceFlags() const override { return flags; }
  uint32_t GetPowerFlags() const override { return power; }
  std::vector<uint32_t> GetSupportedLights() const override { return supported; }
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    controls.emplace_back(code, parameter);
    if (onControl) onControl(code, parameter);
    return controlAnswer;
  }
  int32_t EnableSensor(bool on) override {
    sensorCalls.push_back(on);
    return 0;
  }
  int32_t SetLED(const uint32_t* led) override {
    leds.push_back(led ? *led : 0);
    return 7;
  }
  bool ReadingCompleteQuery() const override { return refusesWait; }
  int32_t ResolutionPpm() const override { return ppm; }
  int32_t SetThreadMode(uint32_t mode) override {
    threadModes.push_back(mode);
    return 0;
  }
  // Packed colour calibrations (kind 5) asked for, as (light, set); the
  // answer is the reader's own.
  bool LoadCalibrationData(int32_t kind, void* destination, int32_t* count, int32_t index) override {
    if (kind == 5 && destination)
      calibrationLoads.emplace_back(static_cast<const TResultContainer*>(destination)->light, index);
    return TReaderDevice::LoadCalibrationData(kind, destination, count, index);
  }

  std::vector<std::pair<uint32_t, int32_t>> calibrationLoads;
  uint32_t flags = 0;
  uint32_t power = 0;
  std::vector<uint32_t> supported;
  int32_t controlAnswer = 0;
  bool refusesWait = false;
  int32_t ppm = 0;
  std::vector<std::pair<int32_t, void*>> controls;
  // Fills what a control command answers into its parameter, when set.
  std::function<void(int32_t, void*)> onControl;
  std::vector<bool> sensorCalls;
  std::vector<uint32_t> leds;
  std::vector<uint32_t> threadModes;
};

// A library loaded and initialised in a scratch folder; freed afterwards.
class ApiTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("run"));
    lumtar40::State().loadFailed = false;
    ASSERT_TRUE(lumtar40::OnLibraryLoad(""));
    ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
    object = lumtar40::MainObject();
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    lumtar40::Free();
    ScratchFolder::TearDown();
  }

  // Adds a reader and makes it the connected current reader.
  FakeReader* AddReader(int32_t kind) {
    object->Readers().push_back(std::make_unique<FakeReader>(kind));
    object->SelectReader(static_cast<int32_t>(object->Readers().size()) - 1);
    return static_cast<FakeReader*>(object->Readers().back().get());
  }

  int32_t Run(int32_t command, intptr_t p = 0, intptr_t o = 0) { return lumtar40::ExecuteCommand(command, p, o); }

  Lumtar40* object = nullptr;
};

// Text fields (result types 3, 17, 18): type and value per field.
inline TResultContainer TextResult(uint32_t type, const std::vector<std::pair<uint16_t, std::string>>& fields,
                                   uint32_t page = 0) {
  auto* info = new TDocVisualExtendedInfo{};
  info->Reset(static_cast<uint32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) info->pArrayFields[i].SetValue(fields[i].second, 0, fields[i].first);
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = sizeof(TDocVisualExtendedInfo);
  c.buffer = reinterpret_cast<uint8_t*>(info);
  c.page_idx = page;
  return c;
}

// An authenticity result: one check per entry (type, element types).
inline TResultContainer AuthenticityResult(const std::vector<std::pair<int32_t, std::vector<int32_t>>>& checks,
                                           uint32_t page = 0) {
  auto* list = new TAuthenticityCheckList{0, nullptr};
  for (const auto& [type, elements] : checks) {
    auto* check = new TAuthenticityCheckResult{type, 1, 0, nullptr};
    check->List = results::NewArray<void*>(elements.size());
    for (size_t e = 0; e < elements.size(); ++e) {
      auto* element = new TAuthenticityElement{};
      element->ElementType = elements[e];
      check->List[e] = element;
    }
    check->Count = static_cast<int32_t>(elements.size());
    list->Add(check);
  }
  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = sizeof(TAuthenticityCheckList);
  c.buffer = reinterpret_cast<uint8_t*>(list);
  c.page_idx = page;
  return c;
}

// Graphic fields (types 6, 32, 35, 38) without fields.
inline TResultContainer GraphicsResult(uint32_t type, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = sizeof(TDocGraphicsInfo);
  c.buffer = reinterpret_cast<uint8_t*>(new TDocGraphicsInfo{0, nullptr});
  c.page_idx = page;
  return c;
}

// A container of raw bytes (types 25, 29, 64 ...).
inline TResultContainer BytesResult(uint32_t type, const std::string& bytes, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = static_cast<uint32_t>(bytes.size());
  c.buffer = results::NewBytes(bytes.data(), bytes.size());
  c.page_idx = page;
  return c;
}

// A raw image of the size filled with a gradient, owning its blocks.
inline TRawImageContainer* MakeImage(int32_t width, int32_t height, int32_t bits, int32_t ppm = 11811) {
  auto* image = new TRawImageContainer{AllocBitmapInfo(), nullptr};
  BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biSizeImage = DibRowBytes(width, static_cast<uint32_t>(bits)) * static_cast<uint32_t>(height);
  h.biXPelsPerMeter = h.biYPelsPerMeter = ppm;
  for (int i = 0; i < 256; ++i) image->bmi->bmiColors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  image->bits = AllocImageBits(h.biSizeImage);
  for (uint32_t i = 0; i < h.biSizeImage; ++i) image->bits[i] = static_cast<uint8_t>(i * 7);
  return image;
}

inline void FreeImage(TRawImageContainer* image) {
  FreeRawImageBlocks(*image);
  delete image;
}

// Releases what a builder above allocated.
inline void Release(TResultContainer& c) { releaseContainerBuffer(&c); }

inline std::string Text(const TResultContainer* c) {
  return c && c->XML_buffer ? std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length) : "";
}

}  // namespace apitest
