#include "api/SerialPortOutput.h"

#include <cerrno>
#include <cstring>

#include <termios.h>

#include "common/log/function_scope.h"
#include "modularity/StartupGlobals.h"
#include "results/json/json_members.h"

namespace {

using common::modularity::SerialOutputSettings;
using common::modularity::SerialPortOutputSettings;

// The low 8 bits of each non-negative integer, 0 for any other element; a
// value that is not an array empties the sequence.
std::vector<uint8_t> ByteSequence(const rapidjson::Value& value) {
  std::vector<uint8_t> bytes;
  if (!value.IsArray()) return bytes;
  for (const rapidjson::Value& e : value.GetArray()) {
    uint8_t b = 0;
    if (e.IsUint64())
      b = static_cast<uint8_t>(e.GetUint64() & 0xFF);
    bytes.push_back(b);
  }
  return bytes;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

void TSerialPortOutput::Parse(const rapidjson::Value& value) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TSerialPortOutput::Parse");
  if (!value.IsObject()) return;
  bool enable = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    SerialOutputSettings& s = SerialPortOutputSettings();
    const rapidjson::Value& enabled = JsonMemberOrNull(value, "enabled");
    if (enabled.IsBool()) {
      s.enabled = enabled.GetBool();
      enable = s.enabled;
    }
    const rapidjson::Value& name = JsonMemberOrNull(value, "serialNumber");
    if (name.IsString()) s.serialNumber.assign(name.GetString(), name.GetStringLength());
    struct Key {
      const char* name;
      std::vector<uint8_t>& bytes;
    };
    const Key keys[] = {{"transBegin", s.transBegin}, {"transEnd", s.transEnd}, {"mrzBegin", s.mrzBegin},
                        {"mrzEnd", s.mrzEnd},         {"strEnd", s.strEnd}};
    for (const Key& k : keys)
      if (value.HasMember(k.name)) k.bytes = ByteSequence(value[k.name]);
    const rapidjson::Value& last = JsonMemberOrNull(value, "needLastStrEnd");
    if (last.IsBool()) s.needLastStrEnd = last.GetBool();
  }
  if (enable) Enable();
}

void TSerialPortOutput::Enable() {
  std::lock_guard<std::mutex> lock(mutex_);
  SerialOutputSettings& s = SerialPortOutputSettings();
  if (s.serialNumber.empty() || port_.IsOpen()) return;
  TAVRIN_FUNCTION_SCOPE_NAMED("TSerialPortOutput::Enable");
  const int error = port_.Open(s.serialNumber);
  if (error != 0) {
    // A name that opens a file or a device other than a terminal is refused.
    if (error == ENOTTY) fs_.log(common::log::level::Error, "{} is not a serial port.", s.serialNumber);
    fs_.log(common::log::level::Error, "Failed to connect to port {}.", s.serialNumber);
    s.portOpen = false;
    return;
  }
  fs_.log("Port {} connected.", s.serialNumber);
  SetPortState(port_);
  s.portOpen = true;
}

bool TSerialPortOutput::SetPortState(platform::serial::TermiosPort& port) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TSerialPortOutput::SetPortState");
  const SerialOutputSettings& s = SerialPortOutputSettings();
  termios current{};
  if (!port.GetAttributes(current)) {
    fs_.log(common::log::level::Error, "unable to get port state.");
    return false;
  }
  fs_.log("Got port state.");
  platform::serial::LineSettings line;
  line.baudRate = s.baudRate;
  line.dataBits = 8;
  line.parity = 0;
  line.stopBits = 1;
  line.flowControl = 0;
  if (!port.ApplyLineSettings(line)) return false;
  // A pseudo-terminal or an adapter without modem lines refuses these; the
  // port works without them.
  if (!port.SetDtr(true)) fs_.log(common::log::level::Warning, "DTR not set: {}", std::strerror(errno));
  if (!port.SetRts(true)) fs_.log(common::log::level::Warning, "RTS not set: {}", std::strerror(errno));
  fs_.log("Port state applied.");
  platform::serial::Timeouts t;
  t.interByte = 50;
  t.readMultiplier = 10;
  t.readConstant = 50;
  t.writeMultiplier = 10;
  t.writeConstant = 50;
  port.SetTimeouts(t);
  return true;
}

std::vector<uint8_t> TSerialPortOutput::Frame(const std::string& text) {
  const SerialOutputSettings& s = SerialPortOutputSettings();
  std::vector<uint8_t> out;
  Append(out, s.transBegin);
  Append(out, s.mrzBegin);
  for (char c : text) {
    if (c == '^')
      Append(out, s.strEnd);
    else
      out.push_back(static_cast<uint8_t>(c));
  }
  if (s.needLastStrEnd) Append(out, s.strEnd);
  Append(out, s.mrzEnd);
  Append(out, s.transEnd);
  return out;
}

bool TSerialPortOutput::SendMrzIata(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!port_.IsOpen() || text == lastSent_) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("TSerialPortOutput::SendMrzIata");
  const std::vector<uint8_t> frame = Frame(text);
  const long written = port_.Write(frame.data(), frame.size());
  if (written >= 0 && static_cast<size_t>(written) == frame.size()) {
    fs_.log("COM transmit OK.");
    lastSent_ = text;
    return true;
  }
  fs_.log(common::log::level::Error, "COM transmit failed.");
  return false;
}

void TSerialPortOutput::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  port_.Close();
  SerialPortOutputSettings().portOpen = false;
}

void TSerialPortOutput::ForgetLastSent() {
  std::lock_guard<std::mutex> lock(mutex_);
  lastSent_.clear();
}

bool TSerialPortOutput::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_.IsOpen();
}

std::string TSerialPortOutput::PortName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SerialPortOutputSettings().serialNumber;
}
