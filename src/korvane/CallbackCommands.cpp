// Registration of the device callback's event types and the named-events
// switch.
#include <cstring>
#include <vector>

#include "korvane/Commands.h"
#include "korvane/Handlers.h"
#include "korvane/KorvaneLog.h"

namespace korvane {

namespace {

// The main record first, then the listed records, each opened with a reader.
std::vector<DevicePtr> OpenedRecords() {
  std::vector<DevicePtr> out;
  DevicePtr main = Registry().Main();
  if (main->Opened() && main->Reader()) out.push_back(main);
  for (const DevicePtr& r : Registry().List())
    if (r->Opened() && r->Reader()) out.push_back(r);
  return out;
}

}  // namespace

int32_t RP_FX_RegisterForCB(void* p) {
  Log("RP_FX_RegisterForCB: START");
  if (!p) return kUnsupported;
  int32_t type = 0;
  std::memcpy(&type, p, sizeof type);
  LibraryValues& values = Values();
  if (values.IsRegistered(type)) {
    Log("RP_FX_RegisterForCB: This CB type has already registered");
    Log("RP_FX_RegisterForCB: END({})", 0);
    return 0;
  }
  values.Register(type);
  int32_t result = 0;
  switch (type) {
    case 3:
      for (const DevicePtr& r : OpenedRecords()) GetUsbObserver().WatchHandle(r->Handle());
      Log("RP_FX_RegisterForCB: KRVXCB_USBDEATTACH");
      break;
    case 4:
      Log("RP_FX_RegisterForCB: KRVXCB_USBATTACH");
      break;
    case 5:
      values.framesCallback = values.deviceCallback.load();
      Log("RP_FX_RegisterForCB: KRVXCB_GETFRAMES");
      break;
    case 1:
    case 2:
    case 6: {
      const int32_t code = type == 1 ? 10 : (type == 2 ? 11 : 12);
      Log(type == 1   ? "RP_FX_RegisterForCB: SEN_SET_SENSORSTATE_CB"
          : type == 2 ? "RP_FX_RegisterForCB: SEN_SET_VIDEOSENS_CB2"
                      : "RP_FX_RegisterForCB: SEN_SET_VIDEOSENS_CB_ALL");
      for (const DevicePtr& r : OpenedRecords()) {
        std::shared_ptr<hw::IReaderDevice> reader = r->Reader();
        if (hw::ISensor* sensor = reader ? reader->GetSensor(false) : nullptr)
          result = sensor->SwitchRFID(code, &values.deviceCallback);
      }
      break;
    }
    default:
      break;
  }
  Log("RP_FX_RegisterForCB: END({})", result);
  return result;
}

int32_t RP_FX_EnableNamedEvents(void* p) {
  Log("RP_FX_EnableNamedEvents: START");
  if (!p) return kUnsupported;
  Log("RP_FX_EnableNamedEvents: parameters OK");
  int32_t value = 0;
  std::memcpy(&value, p, sizeof value);
  Values().namedEvents = value != 0 ? 1 : 0;
  Log("RP_FX_EnableNamedEvents: END");
  return 0;
}

}  // namespace korvane
