#include "devices/ReaderFamilies.h"

#include <array>
#include <mutex>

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
  if (!enumerator) return {};
  return enumerator(log, virtualReader);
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
