/*
 * Reads and writes registry values through UTF-16 calls, taking category and value names in UTF-8.
 * ReadDword and ReadText turn each failed open, wrong type or failed conversion into an empty
 * optional, so the public functions just choose between the two hives and a default. RegReadBool
 * and RegReadPath store a value found in the machine's hive through the write functions, so a
 * later read can stop at the user's hive. No state is kept here between calls.
 */
#include "quorzel/registry_access.h"

#include <cstring>
#include <optional>

#include "common/text/UtfConvert.h"
#include "platform/registry.h"

namespace quorzel {

namespace {

namespace reg = platform::registry;
using reg::Hive;

// Conversion errors end here as an empty string, so the callers need no handler of their own.
std::u16string Wide(std::string_view text) {
  try {
    return Utf8ToWStr(std::string(text));
  } catch (...) {
    return {};
  }
}

// Separators at either end are dropped: "SOFTWARE\Tavrin\" names the key
// "SOFTWARE\Tavrin".
std::u16string KeyPath(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.remove_prefix(1);
  return Wide(path);
}

std::optional<uint32_t> ReadDword(Hive hive, const std::u16string& key_path, std::string_view name) {
  reg::Key key;
  if (reg::Key::Open(hive, key_path, key) != reg::ERROR_SUCCESS) return std::nullopt;
  uint32_t type = 0, value = 0, size = sizeof(value);
  // The filter makes the call fail for a value of another type, and the size test accepts exactly
  // four bytes.
  if (key.GetValue(Wide(name), reg::RRF_RT_REG_DWORD, &type, &value, &size) != reg::ERROR_SUCCESS ||
      size != sizeof(value))
    return std::nullopt;
  return value;
}

std::optional<std::string> ReadText(Hive hive, const std::u16string& key_path, std::string_view name) {
  reg::Key key;
  if (reg::Key::Open(hive, key_path, key) != reg::ERROR_SUCCESS) return std::nullopt;
  std::u16string value_name = Wide(name);
  uint32_t type = 0, size = 0;
  const uint32_t filter = reg::RRF_RT_REG_SZ | reg::RRF_RT_REG_EXPAND_SZ;
  // With a null buffer this call only asks for the size in bytes.
  if (key.GetValue(value_name, filter, &type, nullptr, &size) != reg::ERROR_SUCCESS) return std::nullopt;
  // One unit more than reported leaves room for a terminator: a size of 10 bytes gives 6 units, so
  // 12 bytes are offered to the second call.
  std::u16string units(size / 2 + 1, u'\0');
  uint32_t got = static_cast<uint32_t>(units.size() * 2);
  if (key.GetValue(value_name, filter, &type, units.data(), &got) != reg::ERROR_SUCCESS) return std::nullopt;
  // The second call sets got to the bytes really stored; terminators counted in it are stripped
  // next.
  units.resize(got / 2);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  try {
    return WStrToUtf8(units);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string CategoryKeyPath(std::string_view category) {
  return "SOFTWARE\\Tavrin\\" + std::string(category);
}

void RegWriteString(std::string_view category, std::string_view name, std::string_view value) {
  reg::SetString(Hive::CurrentUser, KeyPath(CategoryKeyPath(category)), Wide(name), Wide(value));
}

void RegWriteBool(std::string_view category, std::string_view name, bool value) {
  reg::SetDword(Hive::CurrentUser, KeyPath(CategoryKeyPath(category)), Wide(name), value ? 1u : 0u);
}

bool RegReadBool(std::string_view category, std::string_view name) {
  const std::u16string path = KeyPath(CategoryKeyPath(category));
  // A stored 0 is an answer too: it gives false without a look at the machine's hive.
  if (auto user = ReadDword(Hive::CurrentUser, path, name)) return *user != 0;
  auto machine = ReadDword(Hive::LocalMachine, path, name);
  if (!machine) return false;
  // The copy is normalised, so a machine value of 5 is stored for the user as 1.
  RegWriteBool(category, name, *machine != 0);
  return *machine != 0;
}

std::string RegReadPath(std::string_view category, std::string_view name) {
  const std::u16string path = KeyPath(CategoryKeyPath(category));
  std::string value = ReadText(Hive::CurrentUser, path, name).value_or(std::string());
  if (value.empty()) {
    value = ReadText(Hive::LocalMachine, path, name).value_or(std::string());
    if (!value.empty()) RegWriteString(category, name, value);
  }
  // Added after the copy, so the registry keeps the text as found: "data" stays "data" there and
  // is returned as "data/".
  if (!value.empty() && value.back() != '/') value += '/';
  return value;
}

int32_t RegReadInteger(std::string_view key_path, std::string_view name) {
  const std::u16string path = KeyPath(key_path);
  // Values above 0x7FFFFFFF come out negative: 0xFFFFFFFF is returned as -1.
  if (auto user = ReadDword(Hive::CurrentUser, path, name)) return static_cast<int32_t>(*user);
  if (auto machine = ReadDword(Hive::LocalMachine, path, name)) return static_cast<int32_t>(*machine);
  return 0;
}

}  // namespace quorzel
