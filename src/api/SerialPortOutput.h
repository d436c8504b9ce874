// The serial-port MRZ output: writes the MRZ text of each read document to a
// COM port framed by control bytes. Configured by the "serialPortOutput"
// settings object, opened on that setting or when a reader connects, closed
// when the reader disconnects.
//
// This platform has no serial-port layer yet: opening a port fails and is
// logged, so the output stays closed and writes are skipped.
#pragma once

#include <string>

#include <rapidjson/document.h>

class TSerialPortOutput {
 public:
  // Reads "enabled" and "serialNumber" of an object value; opens the port
  // when "enabled" is true.
  void Parse(const rapidjson::Value& value);
  // Opens the port when a port name is set and it is not open.
  void Enable();
  // Frames and writes the text; false when the port is not open or the text
  // was the last one sent.
  bool SendMrzIata(const std::string& text);
  void Close() { open_ = false; }
  // Forgets the last text sent, so that the same MRZ goes out again.
  void ForgetLastSent() { lastSent_.clear(); }
  bool IsOpen() const { return open_; }
  const std::string& PortName() const { return portName_; }

 private:
  std::string portName_;
  bool open_ = false;
  std::string lastSent_;
};
