// The central layer over BlueZ.
#include "datatransfer/bluetooth/BleCentralBluez.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "common/log/function_scope.h"

namespace datatransfer::bluetooth {

namespace {

namespace lvl = common::log::level;

// Talks to BlueZ by reading its whole D-Bus object tree and picking the objects that carry the
// wanted interface, rather than following added and removed objects. The central makes one system
// bus connection on first use and runs its event loop on a separate thread, which is where
// notification handlers are called. A scan turns the device objects of one adapter into
// peripherals that share this connection. A peripheral finds its GATT objects by UUID in a fresh
// copy of the tree for each subscription or write. D-Bus failures pass to the caller as
// sdbus::Error, except where a method catches them.
constexpr const char* kService = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// The ATT MTU an LE link starts with; Mtu() falls back to it when BlueZ reports none.
constexpr uint16_t kDefaultMtu = 23;

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using Objects = std::map<sdbus::ObjectPath, Interfaces>;

// Takes a snapshot, keyed by object path, then interface, then property name. The call blocks for
// the reply, and later changes in BlueZ do not show in the returned map.
Objects ManagedObjects(sdbus::IConnection& bus) {
  auto root = sdbus::createProxy(bus, kService, "/");
  Objects objects;
  root->callMethod("GetManagedObjects").onInterface(kObjectManager).storeResultsTo(objects);
  return objects;
}

// Reads one property without throwing for a missing name or a value of another type: both give the
// fallback. An adapter without "Powered" thus reads as false, and a device without "UUIDs" as an
// empty list.
template <class T>
T Get(const Properties& properties, const char* name, T fallback = T()) {
  const auto it = properties.find(name);
  if (it == properties.end()) return fallback;
  try {
    return it->second.get<T>();
  } catch (const sdbus::Error&) {
    return fallback;
  }
}

// The step through unsigned char is needed because std::tolower is undefined for negative values,
// which a plain char can hold.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One remote device, addressed by its D-Bus object path. The order of the fields matters: device_
// is built from bus_ and path_, so both must be declared before it, and the proxies are destroyed
// before the connection they use.
class BluezPeripheral : public BlePeripheral {
 public:
  BluezPeripheral(std::shared_ptr<sdbus::IConnection> bus, std::string path, std::string identifier,
                  std::vector<std::string> uuids)
      : bus_(std::move(bus)),
        path_(std::move(path)),
        identifier_(std::move(identifier)),
        uuids_(std::move(uuids)),
        device_(sdbus::createProxy(*bus_, kService, path_)) {}

  // Releases the signal proxies without sending StopNotify or ending the link; that is the work of
  // Disconnect.
  ~BluezPeripheral() override {
    std::lock_guard<std::mutex> lock(mutex_);
    subscriptions_.clear();
  }

  std::string Identifier() override { return identifier_; }
  std::vector<std::string> ServiceUuids() override { return uuids_; }

  // Asks BlueZ each time instead of keeping a flag, so a link dropped by the device is noticed.
  // Throws sdbus::Error when the property cannot be read.
  bool IsConnected() override {
    return device_->getProperty("Connected").onInterface(kDevice).get<bool>();
  }
  void Connect() override { device_->callMethod("Connect").onInterface(kDevice); }
  void Disconnect() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [path, proxy] : subscriptions_) {
        // A failed StopNotify is ignored, so that one subscription that cannot be stopped, perhaps
        // because the link is already gone, keeps neither the others nor the Disconnect call below
        // from running.
        try {
          proxy->callMethod("StopNotify").onInterface(kGattCharacteristic);
        } catch (const sdbus::Error&) {
        }
      }
      subscriptions_.clear();
    }
    device_->callMethod("Disconnect").onInterface(kDevice);
  }

  // Takes the first non-zero MTU among the characteristics below this device, in path order.
  uint16_t Mtu() override {
    const Objects objects = ManagedObjects(*bus_);
    for (const auto& [path, interfaces] : objects) {
      const auto it = interfaces.find(kGattCharacteristic);
      // The added "/" keeps the match to this device's children: without it a path ending in
      // "dev_1" would also match the objects below "dev_12".
      if (it == interfaces.end() || std::string(path).rfind(path_ + "/", 0) != 0) continue;
      const uint16_t mtu = Get<uint16_t>(it->second, "MTU", 0);
      if (mtu != 0) return mtu;
    }
    return kDefaultMtu;
  }

  // Subscribes with a proxy of its own for the characteristic, kept in subscriptions_ because
  // destroying it ends the signal delivery. The handler runs on the bus's thread, not on the
  // caller's. When the lookup or StartNotify throws, nothing is stored.
  void Notify(const std::string& service, const std::string& characteristic, Handler handler) override {
    const std::string path = CharacteristicPath(service, characteristic);
    auto proxy = sdbus::createProxy(*bus_, kService, path);
    proxy->uponSignal("PropertiesChanged")
        .onInterface(kProperties)
        .call([handler = std::move(handler)](const std::string& interface, const Properties& changed,
                                             const std::vector<std::string>&) {
          // PropertiesChanged is sent for any interface of the object and for properties other
          // than "Value", so both are checked before the handler is called.
          if (interface != kGattCharacteristic) return;
          const auto it = changed.find("Value");
          if (it == changed.end()) return;
          handler(it->second.get<std::vector<uint8_t>>());
        });
    // The signal handler is registered before StartNotify; in the other order a value sent at once
    // could be missed.
    proxy->finishRegistration();
    proxy->callMethod("StartNotify").onInterface(kGattCharacteristic);
    std::lock_guard<std::mutex> lock(mutex_);
    // A second subscription to the same characteristic replaces the first proxy, and with it the
    // first handler.
    subscriptions_[path] = std::move(proxy);
  }

  // Each write looks the path up again, which costs one GetManagedObjects round trip per chunk.
  void WriteCommand(const std::string& service, const std::string& characteristic,
                    const std::vector<uint8_t>& value) override {
    auto proxy = sdbus::createProxy(*bus_, kService, CharacteristicPath(service, characteristic));
    // "command" asks for a write without response: a normal return does not show that the device
    // received the value.
    const Properties options{{"type", sdbus::Variant(std::string("command"))}};
    proxy->callMethod("WriteValue").onInterface(kGattCharacteristic).withArguments(value, options);
  }

 private:
  // The characteristic's object: BlueZ writes UUIDs in lower case.
  std::string CharacteristicPath(const std::string& service, const std::string& characteristic) {
    // One snapshot serves both passes, so the service and its characteristic come from the same
    // state of the tree.
    const Objects objects = ManagedObjects(*bus_);
    std::string servicePath;
    for (const auto& [path, interfaces] : objects) {
      const auto it = interfaces.find(kGattService);
      if (it == interfaces.end()) continue;
      // The owning device is compared as well as the UUID, since several devices can offer the
      // same service. The second pass ties the characteristic to the service's path for the same
      // reason.
      if (Get<sdbus::ObjectPath>(it->second, "Device") == path_ &&
          Lower(Get<std::string>(it->second, "UUID")) == Lower(service))
        servicePath = path;
    }
    if (servicePath.empty()) throw std::runtime_error("service not found: " + service);
    for (const auto& [path, interfaces] : objects) {
      const auto it = interfaces.find(kGattCharacteristic);
      if (it == interfaces.end()) continue;
      if (Get<sdbus::ObjectPath>(it->second, "Service") == servicePath &&
          Lower(Get<std::string>(it->second, "UUID")) == Lower(characteristic))
        return path;
    }
    throw std::runtime_error("characteristic not found: " + characteristic);
  }

  // Shared with the central, so the connection outlives it if need be. The central's destructor
  // leaves the event loop, however, so notifications end with the central.
  std::shared_ptr<sdbus::IConnection> bus_;
  std::string path_;
  std::string identifier_;
  std::vector<std::string> uuids_;
  std::unique_ptr<sdbus::IProxy> device_;
  // Guards subscriptions_; the other fields are not reassigned after construction.
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> subscriptions_;
};

}  // namespace

BleCentralBluez::BleCentralBluez(Sleep sleep) : sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

BleCentralBluez::~BleCentralBluez() {
  // bus_ is null when no call has needed the bus yet.
  if (bus_) bus_->leaveEventLoop();
}

// The lock makes simultaneous first calls share one connection. bus_ is set last: when connecting
// or starting the loop throws, it stays null and the next call tries again.
std::shared_ptr<sdbus::IConnection> BleCentralBluez::Bus() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!bus_) {
    std::shared_ptr<sdbus::IConnection> bus = sdbus::createSystemBusConnection();
    bus->enterEventLoopAsync();  // signals arrive on the bus's own thread
    bus_ = std::move(bus);
  }
  return bus_;
}

// True as soon as one adapter is powered. An sdbus::Error is logged and counts as off, while
// Adapters and Scan let it through.
bool BleCentralBluez::Enabled() {
  common::log::function_scope fs("BleCentralBluez::Enabled");
  try {
    const Objects objects = ManagedObjects(*Bus());
    for (const auto& [path, interfaces] : objects) {
      const auto it = interfaces.find(kAdapter);
      if (it != interfaces.end() && Get<bool>(it->second, "Powered")) return true;
    }
  } catch (const sdbus::Error& e) {
    fs.log(lvl::Error, "BlueZ is not reachable: {}", e.what());
  }
  return false;
}

std::vector<BleAdapterInfo> BleCentralBluez::Adapters() {
  std::vector<BleAdapterInfo> adapters;
  const Objects objects = ManagedObjects(*Bus());
  for (const auto& [path, interfaces] : objects) {
    const auto it = interfaces.find(kAdapter);
    if (it == interfaces.end()) continue;
    const std::string p = path;
    // The identifier is the last part of the path: "/org/bluez/hci0" gives "hci0". Scan builds the
    // path again from it, so the two must stay in step.
    adapters.push_back({p.substr(p.rfind('/') + 1), Get<std::string>(it->second, "Address")});
  }
  return adapters;
}

// Blocks the caller for the whole duration and reads the devices once discovery has stopped.
// Devices BlueZ already knew on this adapter are therefore returned too, not just those seen
// during this scan.
std::vector<std::shared_ptr<BlePeripheral>> BleCentralBluez::Scan(const BleAdapterInfo& adapter,
                                                                  std::chrono::milliseconds duration,
                                                                  const std::function<void()>& started,
                                                                  const std::function<void()>& stopped) {
  const std::shared_ptr<sdbus::IConnection> bus = Bus();
  const std::string adapterPath = "/org/bluez/" + adapter.identifier;
  auto proxy = sdbus::createProxy(*bus, kService, adapterPath);
  // Limits discovery to Low Energy; it is set before discovery starts so that it applies from the
  // beginning.
  proxy->callMethod("SetDiscoveryFilter")
      .onInterface(kAdapter)
      .withArguments(Properties{{"Transport", sdbus::Variant(std::string("le"))}});
  proxy->callMethod("StartDiscovery").onInterface(kAdapter);
  if (started) started();
  sleep_(duration);
  proxy->callMethod("StopDiscovery").onInterface(kAdapter);
  if (stopped) stopped();
  std::vector<std::shared_ptr<BlePeripheral>> found;
  for (const auto& [path, interfaces] : ManagedObjects(*bus)) {
    const auto it = interfaces.find(kDevice);
    // The tree holds the devices of all adapters; one without an "Adapter" property reads as an
    // empty path and is skipped.
    if (it == interfaces.end() || Get<sdbus::ObjectPath>(it->second, "Adapter") != adapterPath) continue;
    std::string identifier = Get<std::string>(it->second, "Name");
    // A device without a name is identified by its address.
    if (identifier.empty()) identifier = Get<std::string>(it->second, "Address");
    found.push_back(std::make_shared<BluezPeripheral>(bus, path, identifier,
                                                      Get<std::vector<std::string>>(it->second, "UUIDs")));
  }
  return found;
}

}  // namespace datatransfer::bluetooth
