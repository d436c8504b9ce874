// The reader commands of _ExecuteCommand: the reader list, connection,
// lights and the light scan list, LEDs and sound, low light, video modes,
// calibration, batteries, the frequency divider, power management, user data
// and the capability words.
#include <algorithm>
#include <cstring>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"

namespace lumtar40::commands {

namespace {

constexpr int32_t kFrequencyDividerControl = 21;
constexpr int32_t kGetUserDataControl = 34;
constexpr int32_t kBatteryCountControl = 46;
constexpr int32_t kBatteryStatusControl = 47;

template <class T>
int32_t Put(intptr_t address, T value) {
  if (address == 0) return err::InvalidParameter;
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
  return err::NoError;
}

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Makes the reader preferred and current.
void Select(Lumtar40& object, TReaderDevice* reader) {
  for (TReaderDevice* other : object.ConnectedReaders()) other->selectionMark = other == reader;
  object.MakeCurrent(reader);
  object.SelectDocumentReader();
}

}  // namespace

int32_t DeviceCount(CommandCall& c) {
  if (!c.object) return err::NotInitialized;
  int32_t result = err::NoError;
  if (c.object->Readers().empty()) {
    c.object->RebuildReadersList(0);
    result = State().lastErrorCode;
  }
  const int32_t stored = Put(c.o, static_cast<int32_t>(c.object->Readers().size()));
  return stored != err::NoError ? stored : result;
}

int32_t DeviceFeatures(CommandCall& c) {
  if (!c.object) return err::NotInitialized;
  Lumtar40& object = *c.object;
  if (object.Readers().empty()) object.RebuildReadersList(0);
  const int32_t count = static_cast<int32_t>(object.Readers().size());
  const auto index = static_cast<int32_t>(c.p);
  if (index < -1 || index >= count || (index == -1 && count == 0)) return err::InvalidParameter;
  TReaderDevice* reader = nullptr;
  if (index == -1) {
    object.SelectDocumentReader();
    reader = object.CurrentReader();
  } else {
    reader = object.Readers()[static_cast<size_t>(index)].get();
  }
  if (!reader) return err::InvalidParameter;
  return Put(c.o, reinterpret_cast<uintptr_t>(&reader->deviceType));
}

int32_t DeviceRefreshList(CommandCall& c) {
  if (!c.object) return err::NotInitialized;
  if (c.object->CurrentReader()) return err::NotAvailable;
  c.object->RebuildReadersList(0);
  const int32_t count = static_cast<int32_t>(c.object->Readers().size());
  Put(c.o, count);
  return count == 0 ? err::NoDocumentReadersFound : err::NoError;
}

int32_t DeviceActiveIndex(CommandCall& c) {
  return Put(c.o, c.object ? c.object->CurrentReaderIndex() : -1);
}

int32_t DeviceConnect(CommandCall& c) {
  if (!c.object) return err::NotInitialized;
  const auto p = static_cast<int32_t>(c.p);
  // -2 rebuilds the full list of every family: the rebuild's flag asks for
  // the virtual reader alone, so it stays clear here too.
  if (c.object->Readers().empty() || p == -2) c.object->RebuildReadersList(0);
  const auto count = static_cast<int32_t>(c.object->Readers().size());
  // With no reader found the connect itself answers 50 (no readers), which
  // says more than an index out of range.
  if (p < -2 || (count > 0 && p >= count)) return err::InvalidParameter;
  return c.object->ConnectDevice(p == -2 ? -1 : p);
}

int32_t ScanListClear(CommandCall& c) { return c.object->ClearLightLists(); }

int32_t ScanListAddTo(CommandCall& c) {
  const auto mask = static_cast<uint32_t>(c.p);
  const int32_t result = c.object->GetLightsToAcquire(mask);
  c.object->AddRequestedLight(mask);
  // The packed colour calibrations of the lights not held yet are loaded
  // from the reader, once per light and calibration set.
  TColorCompensator& colour = lumtar::Wrappers().color;
  if (colour.IsActive()) colour.AddMissingCalibration();
  return result;
}

int32_t ScanListDefault(CommandCall& c) { return c.object->SetDefaultLights(); }

int32_t ScanListCount(CommandCall& c) {
  return Put(c.o, static_cast<int32_t>(c.object->AcquisitionLights().size()));
}

int32_t ScanListItem(CommandCall& c) {
  const auto& lights = c.object->AcquisitionLights();
  if (c.p < 0 || static_cast<size_t>(c.p) >= lights.size()) return err::InvalidParameter;
  return Put(c.o, static_cast<int32_t>(lights[static_cast<size_t>(c.p)]));
}

int32_t LightTurnOn(CommandCall& c) { return c.object->CurrentReader()->TurnLightOn(static_cast<uint32_t>(c.p)); }

int32_t DeviceLed(CommandCall& c) {
  if (c.p < 1) return err::InvalidParameter;
  if (!c.object) return err::NoError;
  c.object->automaticLed = false;
  const auto state = static_cast<uint32_t>(c.p);
  c.answeredByReader = true;
  return c.object->SetReaderLed(&state);
}

int32_t DeviceGetLed(CommandCall& c) {
  if (!c.o || !c.object || !c.object->CurrentReader()) return err::NoError;
  c.answeredByReader = true;
  return c.object->CurrentReader()->GetLED(reinterpret_cast<uint32_t*>(c.o));
}

int32_t PlaySound(CommandCall& c) { return c.object->CurrentReader()->Beep(); }

int32_t SetLowLight(CommandCall& c) {
  const auto level = static_cast<int16_t>(std::clamp<intptr_t>(c.p, 1, 10));
  for (auto& reader : c.object->Readers()) reader->lowLight[0] = reader->lowLight[1] = level;
  common::log::get_logger()->log("Lumtar40::_ExecuteCommand", common::log::level::Info,
                                 "ZOMA_Command_Device_Set_ParamLowLight = {}", c.object->CurrentReader()->lowLight[0]);
  return err::NoError;
}

int32_t GetLowLight(CommandCall& c) { return Put(c.o, static_cast<int32_t>(c.object->CurrentReader()->lowLight[0])); }

int32_t DeviceCalibration(CommandCall& c) {
  if (!State().notificationCallback.load()) return err::NotAvailable;
  if (!c.object) return err::NoActiveDevice;
  return c.object->Calibration();
}

int32_t IsCalibrated(CommandCall& c) {
  if (!c.o) return err::InvalidParameter;
  Lumtar40& object = *c.object;
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  TReaderDevice* before = object.CurrentReader();
  int32_t calibrated = 1;
  // Each reader is only made current, not selected as preferred: the
  // calibration state read here is the compensators', and a selection would
  // drop the stored device-type result of the reader that was current.
  for (auto& holder : object.Readers()) {
    TReaderDevice* reader = holder.get();
    object.MakeCurrent(reader);
    if (IsOneOf(reader->deviceType, {0x10000001, 0x10000004, 0x10000005, 0x10000006})) continue;
    if (reader->Kind() == reader_kind::kVirtual) continue;
    if ((w.distortion.IsActive() && !w.distortion.HasCalibration()) || (w.color.IsActive() && !w.color.DataLoaded()))
      calibrated = 0;
  }
  object.MakeCurrent(before);
  return Put(c.o, calibrated);
}

int32_t SetWorkingVideoMode(CommandCall& c) {
  Lumtar40& object = *c.object;
  const auto mode = static_cast<uint32_t>(c.p);
  bool low = false;
  bool high = false;
  for (auto& reader : object.Readers()) {
    const uint32_t masked = mode & reader->videoModeMask;
    low = low || masked == reader->GetMinResolutionMode();
    high = high || masked == reader->GetMaxResolutionMode();
  }
  int32_t result = (!low && !high && object.Readers().size() >= 2) ? err::InvalidParameter : err::NoError;
  TReaderDevice* current = object.CurrentReader();
  bool othersChanged = false;
  for (auto& holder : object.Readers()) {
    TReaderDevice* reader = holder.get();
    if (reader == current) continue;
    Select(object, reader);
    const auto target = static_cast<int32_t>(low ? reader->GetMinResolutionMode() : reader->GetMaxResolutionMode());
    if (target != reader->acquisitionMode) {
      object.ApplyWorkingVideoMode(target);
      othersChanged = true;
    }
  }
  Select(object, current);
  int32_t target = 0;
  if (low) {
    target = static_cast<int32_t>(current->GetMinResolutionMode());
  } else {
    target = static_cast<int32_t>(current->GetMaxResolutionMode());
    if (!high) {
      if (mode & current->videoModeMask)
        target = static_cast<int32_t>(mode);
      else
        result = err::InvalidParameter;
    }
  }
  if (target != current->acquisitionMode) {
    object.ApplyWorkingVideoMode(target);
    object.ReloadVideodetectionParams();
  } else if (othersChanged) {
    object.ReloadVideodetectionParams();
  }
  return result;
}

int32_t GetWorkingVideoMode(CommandCall& c) { return Put(c.o, c.object->CurrentReader()->acquisitionMode); }

int32_t GetBatteryStatus(CommandCall& c) {
  TReaderDevice* reader = c.object->CurrentReader();
  if ((reader->GetPowerFlags() & reader_feature::kBattery) == 0) {
    Put(c.o, 255);
    return err::NotOffered;
  }
  int32_t status = reader->GetBatteryStatus();
  if (c.p >= 0) {
    int32_t count = 0;
    if (reader->ExecuteControlCommand(kBatteryCountControl, &count) == 0 && c.p < count) {
      uint8_t value = static_cast<uint8_t>(c.p);
      if (reader->ExecuteControlCommand(kBatteryStatusControl, &value) == 0) status = value;
    }
  }
  return Put(c.o, status);
}

int32_t GetBatteryNumber(CommandCall& c) {
  TReaderDevice* reader = c.object->CurrentReader();
  if ((reader->GetPowerFlags() & reader_feature::kBattery) == 0) return err::NotOffered;
  if (!c.o) return err::InvalidParameter;
  return reader->ExecuteControlCommand(kBatteryCountControl, reinterpret_cast<void*>(c.o)) == 0 ? err::NoError
                                                                                                 : err::Failed;
}

int32_t SetFrequencyDivider(CommandCall& c) {
  const auto divider = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(c.p), 5));
  Options().frequencyDivider = divider;
  if (!c.object) return err::NoError;
  for (auto& reader : c.object->Readers()) {
    if (reader->Kind() != reader_kind::kOwn || reader->frequencyDivider == divider) continue;
    int32_t value = divider;
    if (reader->ExecuteControlCommand(kFrequencyDividerControl, &value) == 0) reader->frequencyDivider = divider;
  }
  return err::NoError;
}

int32_t GetFrequencyDivider(CommandCall& c) { return Put(c.o, Options().frequencyDivider.load()); }

int32_t GetCalibrationFrequencyDivider(CommandCall& c) {
  if (!c.object || !c.object->CurrentReader()) return err::DeviceDisconnected;
  return Put(c.o, c.object->CurrentReader()->calibrationFrequencyDivider);
}

int32_t GetDriverVersion(CommandCall& c) {
  TReaderDevice* reader = c.object ? c.object->CurrentReader() : nullptr;
  if (!reader || reader->Kind() != reader_kind::kOwn) return Put(c.o, -1);
  return Put(c.o, static_cast<int32_t>(reader->driverVersion));
}

int32_t ApmMode(CommandCall& c) {
  for (auto& reader : c.object->Readers())
    if (reader->Kind() == reader_kind::kOwn) reader->SetApmMode(c.p != 0);
  return err::NoError;
}

int32_t SetVideoState(CommandCall& c) {
  for (auto& reader : c.object->Readers())
    if (reader->Kind() == reader_kind::kOwn) reader->EnableSensor(c.p != 0);
  return err::NoError;
}

int32_t ReadingCompleteCommand(CommandCall& c) {
  if (!c.object || !c.object->CurrentReader()) return err::NoError;
  c.object->CurrentReader()->ShowResultOnDisplay();
  c.object->ReadingComplete();
  c.object->EnableSensor(true, false);
  return err::NoError;
}

int32_t GetUserData(CommandCall& c) {
  TReaderDevice* reader = c.object ? c.object->CurrentReader() : nullptr;
  if (!reader) return err::NotInitialized;
  return reader->ExecuteControlCommand(kGetUserDataControl, reinterpret_cast<void*>(c.o));
}

int32_t UseSideCalibrationLight(CommandCall& c) {
  Options().sideLightCalibration = c.p != 0;
  lumtar::Wrappers().color.SetSideLights(c.p != 0);
  return err::NoError;
}

int32_t GetSdkCapabilities(CommandCall& c) {
  c.object->RefreshCapabilities();
  return Put(c.o, State().capabilities.load());
}

int32_t GetSdkAuthCapabilities(CommandCall& c) { return Put(c.o, State().authCapabilities.load()); }

int32_t SetGlareCompensation(CommandCall& c) {
  Lumtar40& object = *c.object;
  TReaderDevice* current = object.CurrentReader();
  const bool on = c.p != 0;
  const auto apply = [&](TReaderDevice* reader) {
    // Glare compensation needs separate top and side lights.
    if (reader->topAndSideLights) {
      const bool changed = reader->glareCompensation != on;
      reader->glareCompensation = on;
      if (changed) object.ApplyWorkingVideoMode(-1);
    } else {
      reader->glareCompensation = false;
    }
    if (c.o) *reinterpret_cast<uint8_t*>(c.o) = reader->glareCompensation ? 1 : 0;
  };
  for (auto& holder : object.Readers()) {
    TReaderDevice* reader = holder.get();
    if (reader == current) continue;
    Select(object, reader);
    apply(reader);
  }
  Select(object, current);
  apply(current);
  return err::NoError;
}

int32_t SetSmartUv(CommandCall& c) {
  for (auto& reader : c.object->Readers()) {
    // Smart ultraviolet shoots an OFF frame after the UV one.
    if (!reader->SupportsOffFrames()) continue;
    reader->smartUv = c.p != 0;
    if (c.o) *reinterpret_cast<uint8_t*>(c.o) = reader->smartUv ? 1 : 0;
  }
  return err::NoError;
}

int32_t SetRotateResultImages(CommandCall& c) {
  for (auto& reader : c.object->Readers()) {
    reader->rotateResultImages = c.p != 0;
    if (c.o) *reinterpret_cast<uint8_t*>(c.o) = reader->rotateResultImages ? 1 : 0;
  }
  return err::NoError;
}

}  // namespace lumtar40::commands
