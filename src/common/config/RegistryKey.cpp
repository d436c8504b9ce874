#include "common/config/RegistryKey.h"

#include <vector>

RegistryStringResult RegistryKey::GetStringValue(const std::u16string& name) const {
  namespace reg = platform::registry;
  RegistryStringResult result;
  for (;;) {
    uint32_t size = 0;
    int32_t rc = key_.GetValue(name, reg::RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (rc != reg::ERROR_SUCCESS) {
      result.status = rc;
      return result;
    }
    std::u16string text(size / 2, u'\0');
    rc = key_.GetValue(name, reg::RRF_RT_REG_SZ, nullptr, text.data(), &size);
    if (rc == reg::ERROR_MORE_DATA) continue;  // the value grew in between
    if (rc != reg::ERROR_SUCCESS) {
      result.status = rc;
      return result;
    }
    size_t units = size / 2;
    text.resize(units > 0 ? units - 1 : 0);
    result.ok = true;
    result.text = std::move(text);
    return result;
  }
}
