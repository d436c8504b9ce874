// The serial-port MRZ output: writes the MRZ text of each read document to a
// serial port framed by control bytes. Configured by the "serialPortOutput"
// settings object, opened on that setting or when a reader connects, closed
// when the reader disconnects. Its settings are the library's start-up
// serial output settings; the object holds the open port.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "platform/serial/termios_port.h"

class TSerialPortOutput {
 public:
  // Reads the keys of an object value; opens the port when "enabled" is
  // true.
  void Parse(const rapidjson::Value& value);
  // Opens the port when a port name is set and it is not open.
  void Enable();
  // Applies the fixed line settings, the modem lines and the time-outs.
  bool SetPortState(platform::serial::TermiosPort& port);
  // Frames and writes the text; false when the port is not open, the text
  // was the last one sent or the write failed.
  bool SendMrzIata(const std::string& text);
  void Close();
  // Forgets the last text sent, so that the same MRZ goes out again.
  void ForgetLastSent();
  bool IsOpen() const;
  std::string PortName() const;
  // The bytes that go out for one MRZ text with the current settings.
  static std::vector<uint8_t> Frame(const std::string& text);

 private:
  mutable std::mutex mutex_;
  platform::serial::TermiosPort port_;
  std::string lastSent_;
};
