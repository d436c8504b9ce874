// An open registry key held by its owner, with the read of one text value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

// Either a value's text or the status code of the failed registry call.
struct RegistryStringResult {
  bool ok = false;
  std::u16string text;
  int32_t status = 0;
};

class RegistryKey {
 public:
  // Opens the key; the registry status code (0 on success).
  int32_t Open(platform::registry::Hive hive, const std::u16string& path) {
    return platform::registry::Key::Open(hive, path, key_);
  }
  bool is_open() const { return key_.is_open(); }
  const platform::registry::Key& key() const { return key_; }

  // The text of a string value (REG_SZ only). A value of another type gives
  // the type-mismatch status, a missing one the file-not-found status.
  RegistryStringResult GetStringValue(const std::u16string& name) const;

 private:
  platform::registry::Key key_;
};
