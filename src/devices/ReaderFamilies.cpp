#include "devices/ReaderFamilies.h"

#include <array>
#include <cstdlib>
#include <string>
#include <mutex>

#include "devices/families/CypressDevice.h"
#include "devices/families/OutsideFamilies.h"
#include "devices/families/ThirdPartyDevice.h"
#include "devices/DeviceListing.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::array<ReaderEnumerator, static_cast<size_t>(ReaderFamily::Count)> enumerators;
  VirtualReaderFactory virtualFactory;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The reader objects of the generic listing, with the folder their library
// was looked for in.
template <typename Device>
DeviceListReaderFactory ThirdPartyFactory(std::string folder) {
  return [folder](const std::string& library, int32_t index, const uint8_t* block, TReaderDevice*) {
    return std::unique_ptr<TReaderDevice>(std::make_unique<Device>(library, block, index, folder));
  };
}

}  // namespace

void SetReaderEnumerator(ReaderFamily family, ReaderEnumerator enumerator) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.enumerators[static_cast<size_t>(family)] = std::move(enumerator);
}

ReaderList EnumerateReaders(ReaderFamily family, bool log, TReaderDevice* virtualReader) {
  ReaderEnumerator enumerator;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    enumerator = r.enumerators[static_cast<size_t>(family)];
  }
  if (enumerator) return enumerator(log, virtualReader);
  ReaderList readers;
  const uint8_t logSwitch = log ? 1 : 0;
  switch (family) {
    case ReaderFamily::Own:
      lumtar::TCypressDevice::EnumerateReaders(readers, logSwitch);
      return readers;
    case ReaderFamily::BK:
      return BKDevice::EnumerateReaders(logSwitch);
    case ReaderFamily::QRxx:
      return RQRxxDevice::EnumerateReaders(logSwitch);
    case ReaderFamily::ThreeM:
      return T3MDevice::EnumerateReaders(logSwitch);
    case ReaderFamily::AdaptiveRecognition:
      // The outside vendor's listing: its library loads by its name alone,
      // PATH is not extended.
      return GetDevicesListExt("Hestle", "", ThirdPartyFactory<TARH_PRSDK_Device>(""), virtualReader, logSwitch);
    case ReaderFamily::DeskoPenta:
      return TDeskoDevice::EnumerateReaders(logSwitch);
    case ReaderFamily::DeskoIcon:
      return TDeskoIconDevice::EnumerateReaders(logSwitch);
    case ReaderFamily::ESeekM500:
      return lumtar::TESM500Device::EnumerateReaders(logSwitch);
    case ReaderFamily::ESeekM600:
      return lumtar::TESM600Device::EnumerateReaders(logSwitch);
    case ReaderFamily::Twain:
      return lumtar::TTwainDevice::EnumerateReaders(logSwitch);
    case ReaderFamily::ARH:
      return TARHDevice::EnumerateReaders(logSwitch);
    case ReaderFamily::XperixRealPass: {
      const std::string folder = "C:\\Program Files\\Xperix\\RealPassSDK\\Bin\\x64";
      Populate(readers, "Fennick", folder, ThirdPartyFactory<TXperixRealPassDevice>(folder), virtualReader,
               logSwitch);
      return readers;
    }
    case ReaderFamily::WiseCubeWsdef: {
      const char* value = std::getenv("WISECUBE_WSDEF");
      const std::string folder = value ? value : "";
      Populate(readers, "Lobrent", folder, ThirdPartyFactory<TWiseCubeWsdefDevice>(folder), virtualReader, logSwitch);
      return readers;
    }
    default:
      return readers;
  }
}

void SetVirtualReaderFactory(VirtualReaderFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.virtualFactory = std::move(factory);
}

std::unique_ptr<TVirtualDevice> MakeVirtualReader(bool log) {
  VirtualReaderFactory factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    factory = r.virtualFactory;
  }
  if (factory) return factory(log);
  auto reader = std::make_unique<TVirtualDevice>();
  reader->SetDeviceLog(log);
  return reader;
}
