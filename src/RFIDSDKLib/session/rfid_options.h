// The options of one chip-reading scenario: the parameters XML (one child
// element per key under a root that this object does not own), its
// normalisation, and the lists parsed from its structured keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

// A SAM entry: 1 to 27 bytes used of 28.
struct TRFIDSamEntry {
  uint32_t length = 0;
  uint8_t data[28] = {};
  bool read = false;
};

// A user-defined file to read.
struct TRFIDUserFile {
  std::string identifier;  // the element text; its size with the terminating zero is identifier.size() + 1
  uint32_t type = 3;
  bool sm = false;
  uint32_t length = 0;
  bool read = false;
};

// A counted array of data-group switches (0 skip, other read).
struct TRFIDDGSwitches {
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
};

class TRFIDOptions {
 public:
  static constexpr size_t kMifareKeys = 80;

  TRFIDOptions() { Reset(); }
  explicit TRFIDOptions(tinyxml2::XMLElement* rootElement) : root(rootElement) { Reset(); }

  // The root element (not owned); null: getters give defaults, setters and
  // the load do nothing.
  tinyxml2::XMLElement* root = nullptr;

  // Empties the user files, SAM entries and amendments; zero switches of
  // the fixed sizes 16, 21, 14, 24; every MIFARE key byte 0xFF.
  void Reset();
  // Normalises the tree (every key present with its effective value, in the
  // table's order) and fills the parsed lists; publishes the amendments to
  // the chip file parsers.
  void LoadFromXML();
  // Replaces the amendment list and publishes it to the chip file parsers,
  // as the load does: the parsers follow the list of the reading that runs.
  void SetAmendments(std::vector<std::string> names);

  void SetDGEnabled(uint32_t applicationType, uint32_t index, uint8_t value);
  bool IsAnyDGEnabled(uint32_t applicationType) const;
  const TRFIDDGSwitches* Switches(uint32_t applicationType) const;

  std::string GetOptionText(const char* key, const std::string& def) const;
  std::u16string GetOptionWText(const char* key, const std::u16string& def) const;
  void SetOptionWText(const char* key, const std::u16string& text);

  // A getter and a setter per key of the option table.
#define RFID_OPTION_FLAG(Name, Key, Default) \
  bool Get##Name();                         \
  void Set##Name(bool value);
#define RFID_OPTION_INT(Name, Key, Default) \
  int32_t Get##Name();                     \
  void Set##Name(int32_t value);
#define RFID_OPTION_TEXT(Name, Key, Default) \
  std::string Get##Name();                  \
  void Set##Name(const std::string& value);
#define RFID_OPTION_PATH(Name, Key, Default) \
  std::u16string Get##Name();               \
  void Set##Name(const std::u16string& value);
#include "RFIDSDKLib/session/rfid_option_keys.inc"
#undef RFID_OPTION_FLAG
#undef RFID_OPTION_INT
#undef RFID_OPTION_TEXT
#undef RFID_OPTION_PATH

  // The element names of the table, in its order.
  static const std::vector<const char*>& KeyNames();
  // Whether the key's value is a secret that no log shows: the access
  // password, the default CAN, PIN, PUK and SAI, the eSign PINs and the
  // MIFARE key table.
  static bool SecretKey(std::string_view key);

  TRFIDDGSwitches passportDGs, idDGs, licenceDGs, dtcDGs;
  std::vector<std::string> amendments;
  std::vector<TRFIDSamEntry> samEntries;
  std::vector<TRFIDUserFile> userFiles;
  std::array<uint8_t, kMifareKeys * 6> mifareKeys{};

 private:
  tinyxml2::XMLElement* Element(const char* key);
  bool ReadFlag(const char* key, bool def);
  void WriteFlag(const char* key, bool value);
  int32_t ReadInt(const char* key, int32_t def);
  void WriteInt(const char* key, int32_t value);
  std::string ReadText(const char* key, const std::string& def);
  void WriteText(const char* key, const std::string& value);
};

// Bytes written as two hexadecimal digits and one separator each; the
// number of bytes (0 when a pair does not read, the bytes so far kept).
uint32_t ParseHexByteList(const std::string& text, std::vector<uint8_t>& bytes);
// The same, where a "/" right after a pair's separator closes the group;
// the number of groups (0 when a pair does not read, closed groups kept).
uint32_t ParseHexByteGroups(const std::string& text, std::vector<std::vector<uint8_t>>& groups);
