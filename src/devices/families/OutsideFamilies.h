// The outside vendors' reader families: each family is bound to a control
// library of its own that answers the own readers' command codes. The nine
// families share one body; what differs between them (library, device list
// form, messages, LED, calibration, frame conversion) is the family's
// description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/ReaderDevice.h"

namespace outside {

enum class ListForm { Full, Short };  // command 42 (29000 bytes) or 11 (28200)
enum class ModeRule { AllCodes, Codes17And20, FirstCode };
enum class ModeOrder { Desko, Arh, Fixed, Twain };
enum class LedRule { None, DeskoCompare, Desko, FlagOnly, AlwaysZero, NullRefused };
enum class CalibrationRule { Base, Command, ThreeM };
enum class Conversion { None, StateOnly, Rotation, FixedSize, Grey, ThreeM };

struct FamilyTraits {
  const char* className;
  const char* library;  // base name of the control library
  ListForm form;
  ModeRule modes;
  ModeOrder order;
  const char* homeVariable;  // folder variable of the library's own files, or null
  bool pinned;
  bool sharedAccess;
  uint32_t shotState;
  bool callback;         // the device callback (command 61)
  bool divider;          // the frequency divider (command 21)
  bool keepDriverVersion;
  bool removalNotice;
  bool lightAndBattery;  // the base light and battery bodies
  LedRule led;
  bool beep;
  CalibrationRule calibration;
  Conversion conversion;
  const char* enumerating;   // message of the enumeration
  const char* enumerationFailed;
  const char* connecting;
  const char* connected;
  const char* failed;
  const char* disconnected;
  bool announceFirst;     // the listing is announced before the library is loaded
  const char* sensorLog;  // format of the sensor switch line: on, then the answer
};

}  // namespace outside

// One reader of an outside family.
class TOutsideFamilyDevice : public TReaderDevice {
 public:
  explicit TOutsideFamilyDevice(const outside::FamilyTraits& traits);
  ~TOutsideFamilyDevice() override;
  const outside::FamilyTraits& Traits() const { return traits_; }

  // The family's readers from its control library's device list; empty when
  // the library is absent or has no list. `make` creates the family's object.
  static std::vector<std::unique_ptr<TReaderDevice>> Enumerate(
      const outside::FamilyTraits& traits, uint8_t logSwitch, std::unique_ptr<TOutsideFamilyDevice> (*make)());
  // The library file the family loads: by explicit path from the folder its
  // variable names when that folder holds it and may be trusted, else the
  // base name (the loader's own folders).
  static std::string LibraryFile(const outside::FamilyTraits& traits);

  bool Connect() override;
  void Disconnect(bool unplugged) override;
  bool IsDocumentAvailable() override;
  int32_t EnableSensor(bool on) override;
  int32_t SetLED(const uint32_t* led) override;
  int32_t Beep() override;
  int32_t Calibration() override;
  int32_t GetBatteryStatus() override;
  int32_t TurnLightOn(uint32_t lightMask) override;
  uint32_t GetMaxResolutionMode() const override;
  uint32_t GetMinResolutionMode() const override;
  bool IsDeviceOpen() const override;
  void SetVideodetectionParams(bool sensorOn) override;
  int32_t AcquireImages(int32_t keepPrevious, const std::vector<uint32_t>& lights, int32_t variant,
                        int32_t flag) override;
  int32_t StoreCalibrationData(int32_t kind, const TScannedImagesList* shots, int32_t index, const uint8_t* bytes,
                               size_t length) override;
  bool LoadCalibrationData(int32_t kind, void* destination, int32_t* count, int32_t index) override;
  // The 3M readers shoot no OFF frames.
  bool SupportsOffFrames() const override;

  // The frame conversions after a shot (public for the family tests).
  void ConvertByRotation();
  void ConvertToFixedSize();
  void ConvertToGrey();
  void CompleteResolutionAndCorrect();

  uint32_t lastLed = 0;
  int32_t shiftPage0 = -25;
  int32_t shiftPage1 = 25;
  bool RemovalNoticeRegistered() const { return removalNotice_ != nullptr; }

 private:
  const outside::FamilyTraits& traits_;
  void* removalNotice_ = nullptr;
};

// The nine families.
#define TAVRIN_OUTSIDE_FAMILY(Name)                                                       \
  class Name : public TOutsideFamilyDevice {                                              \
   public:                                                                                \
    Name();                                                                               \
    static const outside::FamilyTraits& FamilyTraits();                                   \
    static std::vector<std::unique_ptr<TReaderDevice>> EnumerateReaders(uint8_t logSwitch); \
  };
TAVRIN_OUTSIDE_FAMILY(TDeskoDevice)
TAVRIN_OUTSIDE_FAMILY(TDeskoIconDevice)
TAVRIN_OUTSIDE_FAMILY(TARHDevice)
TAVRIN_OUTSIDE_FAMILY(BKDevice)
TAVRIN_OUTSIDE_FAMILY(RQRxxDevice)
TAVRIN_OUTSIDE_FAMILY(T3MDevice)
namespace lumtar {
TAVRIN_OUTSIDE_FAMILY(TESM500Device)
TAVRIN_OUTSIDE_FAMILY(TESM600Device)
TAVRIN_OUTSIDE_FAMILY(TTwainDevice)
}  // namespace lumtar
#undef TAVRIN_OUTSIDE_FAMILY
