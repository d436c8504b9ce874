#include "api/KeyboardAdapter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace com_to_hid {

namespace {

// Keyboard/keypad page usages 0x00 to 0x65 and the key codes that carry
// them, in usage order (USB HID Usage Tables, section 10).
constexpr uint16_t kUsageKeys[] = {
    0, 0, 0, 0,  // 0x00-0x03: no event, error roll-over, POST fail, undefined
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,  // 0x04-0x10
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,  // 0x11-0x1D
    KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9, KEY_0,                       // 0x1E-0x27
    KEY_ENTER, KEY_ESC, KEY_BACKSPACE, KEY_TAB, KEY_SPACE,                                      // 0x28-0x2C
    KEY_MINUS, KEY_EQUAL, KEY_LEFTBRACE, KEY_RIGHTBRACE, KEY_BACKSLASH,                         // 0x2D-0x31
    KEY_BACKSLASH,                                                                              // 0x32 non-US #
    KEY_SEMICOLON, KEY_APOSTROPHE, KEY_GRAVE, KEY_COMMA, KEY_DOT, KEY_SLASH,                    // 0x33-0x38
    KEY_CAPSLOCK,                                                                               // 0x39
    KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11,   // 0x3A-0x44
    KEY_F12, KEY_SYSRQ, KEY_SCROLLLOCK, KEY_PAUSE, KEY_INSERT, KEY_HOME, KEY_PAGEUP,            // 0x45-0x4B
    KEY_DELETE, KEY_END, KEY_PAGEDOWN, KEY_RIGHT, KEY_LEFT, KEY_DOWN, KEY_UP,                   // 0x4C-0x52
    KEY_NUMLOCK, KEY_KPSLASH, KEY_KPASTERISK, KEY_KPMINUS, KEY_KPPLUS, KEY_KPENTER,             // 0x53-0x58
    KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9, KEY_KP0,   // 0x59-0x62
    KEY_KPDOT, KEY_102ND, KEY_COMPOSE,                                                          // 0x63-0x65
};
static_assert(sizeof(kUsageKeys) / sizeof(kUsageKeys[0]) == 0x66);

constexpr uint16_t kModifierKeys[8] = {KEY_LEFTCTRL,  KEY_LEFTSHIFT,  KEY_LEFTALT,  KEY_LEFTMETA,
                                       KEY_RIGHTCTRL, KEY_RIGHTSHIFT, KEY_RIGHTALT, KEY_RIGHTMETA};

KeyEventSink* g_sink = nullptr;

// The software adapter together with the input device it owns.
class OwnedSoftwareAdapter : public AdapterLink {
 public:
  OwnedSoftwareAdapter(std::unique_ptr<UinputKeyboard> device, KeyEventSink& sink)
      : device_(std::move(device)), link_(sink) {}
  bool Write(const uint8_t* bytes, size_t size) override { return link_.Write(bytes, size); }
  bool ReadReply(uint8_t& byte, uint32_t timeoutMs) override { return link_.ReadReply(byte, timeoutMs); }

 private:
  std::unique_ptr<UinputKeyboard> device_;  // destroyed after the link
  SoftwareAdapterLink link_;
};

}  // namespace

uint16_t KeyCodeForUsage(uint8_t usage) {
  return usage < sizeof(kUsageKeys) / sizeof(kUsageKeys[0]) ? kUsageKeys[usage] : 0;
}

uint16_t KeyCodeForModifierBit(int bit) { return bit >= 0 && bit < 8 ? kModifierKeys[bit] : 0; }

// ---- Serial adapter ----

int SerialAdapterLink::Open(const std::string& name) {
  if (const int error = port_.Open(name); error != 0) return error;
  platform::serial::LineSettings settings;  // 9600 baud, 8 data bits, no parity, one stop bit
  if (!port_.ApplyLineSettings(settings)) {
    const int error = errno ? errno : EIO;
    port_.Close();
    return error;
  }
  port_.FlushInput();
  return 0;
}

bool SerialAdapterLink::Write(const uint8_t* bytes, size_t size) {
  platform::serial::Timeouts t;
  t.writeConstant = 1000;
  port_.SetTimeouts(t);
  return port_.Write(bytes, size) == static_cast<long>(size);
}

bool SerialAdapterLink::ReadReply(uint8_t& byte, uint32_t timeoutMs) {
  platform::serial::Timeouts t;
  t.readConstant = timeoutMs;
  port_.SetTimeouts(t);
  return port_.Read(&byte, 1) == 1;
}

// ---- Input device ----

UinputKeyboard::~UinputKeyboard() {
  if (fd_ < 0) return;
  ioctl(fd_, UI_DEV_DESTROY);
  close(fd_);
}

int UinputKeyboard::Open(const std::string& device) {
  fd_ = open(device.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return errno;
  int error = 0;
  if (ioctl(fd_, UI_SET_EVBIT, EV_KEY) < 0 || ioctl(fd_, UI_SET_EVBIT, EV_SYN) < 0) error = errno;
  for (uint16_t key : kUsageKeys)
    if (!error && key && ioctl(fd_, UI_SET_KEYBIT, key) < 0) error = errno;
  for (uint16_t key : kModifierKeys)
    if (!error && ioctl(fd_, UI_SET_KEYBIT, key) < 0) error = errno;
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  std::strncpy(setup.name, "Tavrin keyboard output", UINPUT_MAX_NAME_SIZE - 1);
  if (!error && (ioctl(fd_, UI_DEV_SETUP, &setup) < 0 || ioctl(fd_, UI_DEV_CREATE) < 0)) error = errno;
  if (error) {
    close(fd_);
    fd_ = -1;
  }
  return error;
}

void UinputKeyboard::Emit(uint16_t type, uint16_t code, int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  if (write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return;
}

void UinputKeyboard::Key(uint16_t keyCode, bool down) { Emit(EV_KEY, keyCode, down ? 1 : 0); }
void UinputKeyboard::Sync() { Emit(EV_SYN, SYN_REPORT, 0); }

// ---- Software adapter ----

SoftwareAdapterLink::~SoftwareAdapterLink() { SetModifiers(0); }

void SoftwareAdapterLink::SetModifiers(uint8_t bits) {
  if (bits == held_) return;
  for (int bit = 0; bit < 8; ++bit) {
    const bool was = (held_ >> bit) & 1, now = (bits >> bit) & 1;
    if (was != now) sink_.Key(kModifierKeys[bit], now);
  }
  held_ = bits;
  sink_.Sync();
}

bool SoftwareAdapterLink::Write(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0) return false;
  replyPending_ = true;
  reply_ = bytes[0];
  // A keyboard report: command 0x05, length 8, the 8-byte report.
  if (size == 10 && bytes[0] == 0x05 && bytes[1] == 0x08) {
    SetModifiers(bytes[2]);
    if (const uint16_t key = KeyCodeForUsage(bytes[4]); key != 0) {
      sink_.Key(key, true);
      sink_.Sync();
      sink_.Key(key, false);
      sink_.Sync();
    }
  }
  return true;
}

bool SoftwareAdapterLink::ReadReply(uint8_t& byte, uint32_t) {
  if (!replyPending_) return false;
  replyPending_ = false;
  byte = reply_;
  return true;
}

void SetSoftwareAdapterSink(KeyEventSink* sink) { g_sink = sink; }
KeyEventSink* SoftwareAdapterSink() { return g_sink; }

std::unique_ptr<AdapterLink> OpenAdapter(const std::string& port, int& error) {
  error = 0;
  if (port == kSoftwareAdapterPort) {
    if (g_sink) return std::make_unique<OwnedSoftwareAdapter>(nullptr, *g_sink);
    auto device = std::make_unique<UinputKeyboard>();
    error = device->Open();
    if (error != 0) return nullptr;
    KeyEventSink& sink = *device;
    return std::make_unique<OwnedSoftwareAdapter>(std::move(device), sink);
  }
  auto link = std::make_unique<SerialAdapterLink>();
  error = link->Open(port);
  if (error != 0) return nullptr;
  return link;
}

}  // namespace com_to_hid
