/*
 * Tables of short texts fix what the parser makes of sections, keys and values, which texts it
 * refuses and with which message, and what blank trimming changes. The parsed result is a map of
 * sections to key maps, read directly where presence matters and through value() elsewhere. A last
 * test goes through a real file on disk.
 */
#include "authenticity/config/ConfigFile.h"

#include <cstdio>
#include <unistd.h>

namespace {

using authconfig::ConfigFile;
using authconfig::ConfigFileError;

TEST(ConfigFile, KeyLines) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* value;
    bool present;
  } cases[] = {
      {"[s]\na=1", "s", "a", "1", true},
      {"[s]\na = 1", "s", "a ", " 1", true},
      {"[s]\n=5", "s", "", "5", true},
      {"[s]\nkey=", "s", "key", "", true},
      {"[s]\na=b=c", "s", "a", "", false},
      {"[s]\n;a=1", "s", ";a", "", false},
      {"[]\n[s]\nx=1", "", "x", "", false},
      {" [s]\n[t]\nx=1", "t", "x", "1", true},
      {"[s]\nnoequals", "s", "noequals", "", false},
      {"[s]\na=1\r", "s", "a", "1\r", true},
  };
  for (const Case& c : cases) {
    const auto sections = ConfigFile::parseText(c.text);
    auto s = sections.find(c.section);
    // Presence is tested apart from the value because "key=" is a present key with an empty value,
    // which value() would not tell from a missing one.
    const bool present = s != sections.end() && s->second.count(c.key) != 0;
    EXPECT_EQ(present, c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(s->second.at(c.key), c.value) << c.text;
    }
  }
}

TEST(ConfigFile, TrimmedLines) {
  // With trimming, the indented header and the tabbed key are recognised and the carriage return
  // is dropped, so the value is "1" and not "1\r".
  const auto sections = ConfigFile::parseText("  [s] \r\n\ta=1\r\n", ConfigFile::LineTrim::Blanks);
  EXPECT_EQ(ConfigFile::value(sections, "s", "a"), "1");
  EXPECT_EQ(ConfigFile::value(sections, "s", "b"), "");
  EXPECT_EQ(ConfigFile::value(sections, "t", "a"), "");
}

TEST(ConfigFile, DuplicatesAndStrayKeysThrow) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[s]\n[s]\n", "s appears twice in config file"},
      {"[s]\na=1\na=2\n", "a appears twice in section"},
      {"[s]\n=1\n=2\n", " appears twice in section"},
      {"a=1\n[s]\n", "a=1 does not occur within a section"},
      // a header with a carriage return is no header when nothing is trimmed
      {"[s]\r\na=1\n", "a=1 does not occur within a section"},
  };
  for (const Case& c : cases) {
    try {
      ConfigFile::parseText(c.text);
      // Reached when the text was accepted although it should have thrown.
      ADD_FAILURE() << c.text;
    } catch (const ConfigFileError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The same key in two sections is allowed.
  const auto sections = ConfigFile::parseText("[a]\nk=1\n[b]\nk=2\n");
  EXPECT_EQ(ConfigFile::value(sections, "b", "k"), "2");
}

TEST(ConfigFile, LoadsFromAPath) {
  const std::string path = std::filesystem::temp_directory_path() / ("configfile_test-" + std::to_string(::getpid()) + ".ini");
  {
    // The inner scope closes the stream, so the text is on disk before load() reads it.
    std::ofstream out(path);
    out << "[x]\nk=v\n";
  }
  EXPECT_EQ(ConfigFile::value(ConfigFile::load(path), "x", "k"), "v");
  std::remove(path.c_str());
  // A missing file gives an empty map, not an exception.
  EXPECT_TRUE(ConfigFile::load(path).empty());
}

}  // namespace
