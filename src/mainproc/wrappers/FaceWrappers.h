// The face wrappers: the face detection library (a library file that must
// export FaceDetectorExternal) and the in-process face comparison module.
#pragma once

#include <cstdint>

#include "mainproc/wrappers/SDKProcessingClass.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

class TFaceLocator : public lumtar::TSDKProcessingClass {
 public:
  using DetectorFunction = int32_t (*)(const TResultContainerList* input, TResultContainerList** output);
  using CallbackSetter = int32_t (*)(void* callback);

  ~TFaceLocator() override;
  bool Init() override;
  void Free(bool unload = true) override;
  // Clears the kept result.
  void ResetResults() override { keptResult = nullptr; }
  void ClearLastFace() { keptResult = nullptr; }

  DetectorFunction faceDetectorExternal = nullptr;
  CallbackSetter setNotifyFunction = nullptr;
  CallbackSetter setLogFunction = nullptr;
  // Cleared, never freed, by ResetResults, the destructor and the main
  // object; while set the face stage skips detection.
  void* keptResult = nullptr;
};

class TFaceVerificator : public lumtar::TSDKProcessingClass {
 public:
  ~TFaceVerificator() override;
  bool Init() override;
  void Free(bool unload = true) override;
  // Compares the portraits of the input (command 12801); owned copies of the
  // module's output go into `output`. 0, 13 when inactive or without input,
  // 54 on failure.
  int32_t Verify(const TResultContainerList* input, common::container::RclHolder& output);
};

// The text of a face-comparison answer code ("OK" ... "unknown").
const char* FaceVerificationCodeName(int32_t code);
