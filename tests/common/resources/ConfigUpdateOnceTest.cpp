// The configuration update of a whole process: named by CONFIG_UPDATE_FILE,
// read at the first data-file read and never again, applied to the data
// files it names, and logged once per file by name only. A program of its
// own, so that no earlier read has looked for the update yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <json/json.h>

#include "common/LogCapture.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/DataFiles.h"

namespace fs = std::filesystem;

namespace {

fs::path g_folder;

void FromFolder(const char* name, char* answer) { (g_folder / name).string().copy(answer, kFilePathBufferSize - 1); }

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Json::Value Read(const std::string& name) {
  std::string text;
  readConfigFile(name, text);
  Json::Value value;
  parseJsonBuffer(text.data(), text.size(), value);
  return value;
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  parseJsonBuffer(text.data(), text.size(), value);
  return value;
}

TEST(ConfigUpdateOnce, RemovesMergesAndIsReadOncePerProcess) {
  g_folder = fs::temp_directory_path() / ("tavrin_update_" + std::to_string(::getpid()));
  fs::create_directories(g_folder);
  SetFilePathFunction(&FromFolder);
  const fs::path update = g_folder / "update.json";
  Write(update, R"({"rules.json": {"remove": ["a:b", "x:missing"],
                                   "update": {"c": {"d": 5}, "n": {"k": 1}, "s": "secret-value"}},
                    "plain.txt": {"remove": ["a"]}})");
  ::setenv("CONFIG_UPDATE_FILE", update.c_str(), 1);
  Write(g_folder / "rules.json", R"({"a": {"b": 1, "k": 2}, "c": {"e": 1}, "n": 3, "x": {"y": 0}})");
  Write(g_folder / "plain.txt", "a = not json");

  tavrin_test::LogCapture log;
  const Json::Value expected =
      Parse(R"({"a": {"k": 2}, "c": {"d": 5, "e": 1}, "n": {"k": 1}, "x": {"y": 0}, "s": "secret-value"})");
  EXPECT_EQ(Read("rules.json"), expected);
  std::string plain;
  readConfigFile("plain.txt", plain);
  EXPECT_EQ(plain, "a = not json");

  // A change of the update on disk is not seen: it was read once.
  Write(update, R"({"rules.json": {"remove": ["a"]}})");
  EXPECT_EQ(Read("rules.json"), expected);

  const auto lines = log.take();
  size_t applied = 0;
  for (const auto& line : lines) {
    if (line.message.find("Configuration update applied to rules.json") != std::string::npos) ++applied;
    EXPECT_EQ(line.message.find("secret-value"), std::string::npos) << line.message;
  }
  EXPECT_EQ(applied, 1u);

  // A value set by the library later replaces the update for later reads.
  setConfigUpdate(Parse(R"({"rules.json": {"remove": ["c"]}})"));
  EXPECT_FALSE(Read("rules.json").isMember("c"));

  SetFilePathFunction(nullptr);
  ::unsetenv("CONFIG_UPDATE_FILE");
  fs::remove_all(g_folder);
}

}  // namespace
