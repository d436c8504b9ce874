#include "api/SerialPortOutput.h"

#include "common/log/function_scope.h"
#include "results/json/json_members.h"

void TSerialPortOutput::Parse(const rapidjson::Value& value) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TSerialPortOutput::Parse");
  if (!value.IsObject()) return;
  const rapidjson::Value& enabled = JsonMemberOrNull(value, "enabled");
  const rapidjson::Value& name = JsonMemberOrNull(value, "serialNumber");
  if (name.IsString()) portName_.assign(name.GetString(), name.GetStringLength());
  if (enabled.IsBool() && enabled.GetBool()) Enable();
}

void TSerialPortOutput::Enable() {
  if (portName_.empty() || open_) return;
  TAVRIN_FUNCTION_SCOPE_NAMED("TSerialPortOutput::Enable");
  fs_.log(common::log::level::Error, "Failed to connect to port {}.", portName_);
}

bool TSerialPortOutput::SendMrzIata(const std::string& text) {
  if (!open_ || text == lastSent_) return false;
  return false;
}
