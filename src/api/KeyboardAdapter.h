// The links to a COM-to-HID keyboard adapter: the serial port of a real
// adapter (9600 baud, 8N1, the reply byte awaited at most 500 ms), and the
// software adapter named "uinput", which answers each frame's first byte
// itself and turns its keyboard reports into key events of the kernel's
// user-level input device (or hands them to a recorder where there is none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/termios_port.h"

namespace com_to_hid {

// One adapter connection: a frame goes out, one reply byte comes back.
class AdapterLink {
 public:
  virtual ~AdapterLink() = default;
  // True when the whole frame was written.
  virtual bool Write(const uint8_t* bytes, size_t size) = 0;
  // True with the reply byte; false when nothing came in time or the read
  // failed.
  virtual bool ReadReply(uint8_t& byte, uint32_t timeoutMs) = 0;
};

// A real adapter on a serial port.
class SerialAdapterLink : public AdapterLink {
 public:
  // Opens the terminal and applies 9600 8N1; 0 or the system error (ENOTTY
  // for a file that is not a terminal).
  int Open(const std::string& name);
  bool Write(const uint8_t* bytes, size_t size) override;
  bool ReadReply(uint8_t& byte, uint32_t timeoutMs) override;

 private:
  platform::serial::TermiosPort port_;
};

// The Linux key code of a keyboard-page usage (0 for usages without a key).
uint16_t KeyCodeForUsage(uint8_t usage);
// The key codes of the modifier bits of a boot-keyboard report, bit 0 first
// (left Ctrl, Shift, Alt, GUI, then the right-hand ones).
uint16_t KeyCodeForModifierBit(int bit);

// Where the software adapter's key events go.
class KeyEventSink {
 public:
  virtual ~KeyEventSink() = default;
  // One key goes down (true) or up (false).
  virtual void Key(uint16_t keyCode, bool down) = 0;
  // The end of one report's events.
  virtual void Sync() = 0;
};

// The kernel's user-level input device: a virtual keyboard created on
// "/dev/uinput" and removed again on destruction.
class UinputKeyboard : public KeyEventSink {
 public:
  ~UinputKeyboard() override;
  // 0 or the system error of opening or creating the device.
  int Open(const std::string& device = "/dev/uinput");
  void Key(uint16_t keyCode, bool down) override;
  void Sync() override;

 private:
  void Emit(uint16_t type, uint16_t code, int32_t value);
  int fd_ = -1;
};

// A recorder of key events, standing in where no input device exists.
struct RecordedKey {
  uint16_t keyCode;
  bool down;
};
class KeyEventRecorder : public KeyEventSink {
 public:
  void Key(uint16_t keyCode, bool down) override { events.push_back({keyCode, down}); }
  void Sync() override { ++reports; }
  std::vector<RecordedKey> events;
  size_t reports = 0;
};

// The software adapter. A key report sets the held modifiers to those of
// its modifier byte and taps the key of its first slot (down, then up); the
// release-all report lets every modifier go; sticky-button frames change
// nothing. Every frame is answered with its own first byte.
class SoftwareAdapterLink : public AdapterLink {
 public:
  explicit SoftwareAdapterLink(KeyEventSink& sink) : sink_(sink) {}
  // Lets the held modifiers go.
  ~SoftwareAdapterLink() override;
  bool Write(const uint8_t* bytes, size_t size) override;
  bool ReadReply(uint8_t& byte, uint32_t timeoutMs) override;

 private:
  void SetModifiers(uint8_t bits);
  KeyEventSink& sink_;
  uint8_t held_ = 0;
  bool replyPending_ = false;
  uint8_t reply_ = 0;
};

// The name of the software adapter's port.
inline constexpr const char* kSoftwareAdapterPort = "uinput";

// A sink that takes the software adapter's events instead of the input
// device (tests install a recorder); null (the default) for the device.
void SetSoftwareAdapterSink(KeyEventSink* sink);
KeyEventSink* SoftwareAdapterSink();

// Opens the link that a port name stands for: the software adapter for
// "uinput" (the installed sink, else the input device), else the serial port.
// Null with `error` set when it cannot be opened.
std::unique_ptr<AdapterLink> OpenAdapter(const std::string& port, int& error);

}  // namespace com_to_hid
