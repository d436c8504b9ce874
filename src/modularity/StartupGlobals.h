// Process-wide objects of the main library built while it loads, before its
// entry point and before any exported call: the loading thread's number, the
// host's external JSON, output defaults, the liveness statistics keys and
// the calibration folder. The reader library names, the locks and the event
// queue have headers of their own. BuildStartupGlobals makes them all in
// their order; each is also made on first use. No certificate-and-key bundle
// is kept among them: nothing in the library reads one.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

class TExtPortrait;

namespace common::modularity {

// Builds every start-up object in order; run once by the main library's
// load step.
void BuildStartupGlobals();

// The operating-system number of the thread that loaded the library, as
// decimal text.
const std::string& LoadingThreadIdText();

// The host's JSON parameters (a JSON null until the host gives some).
Json::Value GetExternalJson();
void SetExternalJson(Json::Value value);

// The initial value of the keyboard output's modifier combination.
inline constexpr std::string_view kDefaultKeyboardModifier = "ALT";

// Settings of the serial-port output, with their defaults.
struct SerialOutputSettings {
  bool enabled = false;
  std::string serialNumber;
  std::vector<uint8_t> transBegin{0x1C};
  std::vector<uint8_t> transEnd{0x1D};
  std::vector<uint8_t> mrzBegin{0x02};
  std::vector<uint8_t> mrzEnd{0x03};
  std::vector<uint8_t> strEnd{0x0D};
  bool needLastStrEnd = true;
  uint32_t baudRate = 9600;
  uint8_t dataBits = 8;
  uint8_t parity = 0;    // none
  uint8_t stopBits = 0;  // one stop bit
  bool portOpen = false;
};
// The settings keys that override the defaults.
inline constexpr std::array<std::string_view, 8> kSerialOutputKeys{
    "enabled", "serialNumber", "transBegin", "transEnd", "mrzBegin", "mrzEnd", "strEnd", "needLastStrEnd"};
// The library's serial output settings, built with the defaults.
SerialOutputSettings& SerialPortOutputSettings();

// Keys of the document-liveness frame statistics.
inline constexpr std::array<std::string_view, 5> kLivenessFrameKeys{
    "framesWithoutText", "framesWithText", "framesWithoutFace", "framesWithFace", "ignoreFaceResult"};

inline const double kPi = 4.0 * std::atan(1.0);

// The library's face-service client, built with its defaults at load.
TExtPortrait& StartupExtPortrait();

// The folder under which each reader's calibration data is kept. At load:
// the application-data folder joined with "calibration" (the relative path
// "calibration" when there is none).
std::u16string CalibrationFolder();
// The folder of archived data; empty until the entry point sets it.
std::u16string ArchDataFolder();
// The entry point's step: with an application-data folder, the calibration
// folder becomes "<folder>/Calibration/" and the archive folder
// "<folder>/ArchData/", each created when missing. An empty folder changes
// nothing.
void SetDataFoldersFromAppData(const std::string& appDataFolder);

}  // namespace common::modularity
