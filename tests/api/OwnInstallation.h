// An installation of a test's own for the loaded main library: the folder
// registered as the product's installation with a fresh archive key, and
// the MRZ formats archive packed there with that key. `setEnvironment`
// keeps the key in the test's environment (the packing script and the
// library read it there).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "platform/registry.h"

namespace api_test {

inline ::testing::AssertionResult MakeOwnInstallation(
    const std::string& folder, const std::function<void(const char*, const std::string&)>& setEnvironment) {
  std::filesystem::create_directories(folder);
  std::random_device random;
  std::string key, iv;
  for (std::string* text : {&key, &iv})
    for (int i = 0; i < 32; ++i) *text += "0123456789ABCDEF"[random() % 16];
  namespace reg = platform::registry;
  const std::u16string product = u"Software\\Tavrin\\Orvessa (x64)";
  const auto utf16 = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  for (const auto& [name, value] : {std::pair{u"Path", folder}, std::pair{u"ArchiveKey", key}, std::pair{u"ArchiveIv", iv}})
    if (reg::SetString(reg::Hive::LocalMachine, product, name, utf16(value)) != reg::ERROR_SUCCESS)
      return ::testing::AssertionFailure() << "the installation's setting cannot be written";
  setEnvironment("TAVRIN_ARCHIVE_KEY", key);
  setEnvironment("TAVRIN_ARCHIVE_IV", iv);
  const std::string pack = "/usr/bin/python3 '" + std::string(TAVRIN_SOURCE_DIR) + "/scripts/pack_archives.py' --out '" +
                           folder + "/mrz_formats.ra'";
  if (std::system(pack.c_str()) != 0) return ::testing::AssertionFailure() << "packing failed: " << pack;
  return ::testing::AssertionSuccess();
}

}  // namespace api_test
