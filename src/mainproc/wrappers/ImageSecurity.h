// The image security module: reads the device mark that the main object
// stamps along the edge columns of every image it hands out and answers
// which reader took a list of images.
//
// Commands: 205, 206 and 13800 answer 0 and do nothing; 13801 reads the
// images (RawImage and RawUncroppedImage containers) and answers one
// Internal_DeviceType container, plus the text {"deviceType": N}, when every
// image carries a mark with the same serial number. The output list and text
// belong to the module and stay valid until its next request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mainproc/wrappers/ProcessingUtilities.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/records/device_type_records.h"
#include "results/result_container.h"

namespace imageSecurity {

inline constexpr int kCommandInit = 13800;
inline constexpr int kCommandGetDeviceTypes = 13801;
// Module answers of the command.
inline constexpr int kResultOk = 0;
inline constexpr int kResultUnsupportedCommand = 1;
inline constexpr int kResultBadInputData = 2;

// Sum of the byte values of [first, first + count); 0 for an empty range.
uint64_t SumBytes(const uint8_t* first, size_t count);

// Refines the bit period from the edge positions found in a strip; false
// when there are fewer than 5 edges or the edges do not fit a period.
bool EstimateMarkPeriod(const std::vector<int32_t>& edges, double nominal, double& period);

// Decodes a strip of grey values (the values after the lead-in) into
// `count` payload bytes, least significant bit first; false when the strip
// holds no readable mark. Bytes without a complete group of 8 bits keep
// their value.
bool DecodeMarkStrip(const uint8_t* values, size_t length, uint8_t* payload, size_t count);

// Looks for the mark in the image of a RawImage or RawUncroppedImage
// container: the first six columns, then the last six rows; true with the
// 8 payload bytes when one is accepted.
bool ReadDeviceMark(const TResultContainer& image, uint8_t payload[8]);

// The device type record a mark describes (every other field zero).
TDeviceTypeInfo DeviceTypeFromMark(const uint8_t payload[8]);

class CImageSecurity : public moduleprocessgl::IProcessFunction {
 public:
  CImageSecurity();
  ~CImageSecurity() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

 private:
  void getInternalDeviceTypes(const TResultContainerList* input);

  lumtar::RclHolderSlot holder_;
  std::string text_;
};

// Registers the module with the main library's orchestrator once (again
// after the orchestrator let all modules go). The main library registers it
// as it loads; this covers programs that link the processing without it.
void EnsureImageSecurityRegistered();

}  // namespace imageSecurity
