// The reading options over the parameters XML.
#include "RFIDSDKLib/session/rfid_options.h"

#include <openssl/evp.h>
#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

// Reads a whole decimal (or, with `hex`, "0x" hexadecimal) number.
bool ReadNumber(const char* text, bool hex, int64_t& out) {
  if (text == nullptr || *text == 0) return false;
  int base = 10;
  if (hex && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text += 2;
    base = 16;
    if (*text == 0) return false;
  }
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, base);
  if (errno != 0 || end == text || *end != 0) return false;
  out = value;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits, or one followed by a space.
bool ReadPair(const std::string& text, size_t at, uint8_t& out) {
  const int high = HexDigit(text[at]);
  if (high < 0) return false;
  if (text[at + 1] == ' ') {
    out = static_cast<uint8_t>(high);
    return true;
  }
  const int low = HexDigit(text[at + 1]);
  if (low < 0) return false;
  out = static_cast<uint8_t>(high * 16 + low);
  return true;
}

bool DecodeBase64(const char* text, std::vector<uint8_t>& out) {
  out.clear();
  if (text == nullptr) return false;
  const int length = static_cast<int>(std::strlen(text));
  out.resize(static_cast<size_t>(length) / 4 * 3 + 3);
  EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
  if (context == nullptr) return false;
  EVP_DecodeInit(context);
  int written = 0, last = 0;
  const bool good = EVP_DecodeUpdate(context, out.data(), &written, reinterpret_cast<const unsigned char*>(text), length) >= 0 &&
                    EVP_DecodeFinal(context, out.data() + written, &last) == 1;
  EVP_ENCODE_CTX_free(context);
  if (!good) return false;
  out.resize(static_cast<size_t>(written + last));
  return true;
}

bool AttributeFlag(const tinyxml2::XMLElement* element, const char* name) {
  const char* text = element->Attribute(name);
  if (text == nullptr) return false;
  if (std::strcmp(text, "true") == 0) return true;
  int64_t n = 0;
  return ReadNumber(text, false, n) && n != 0;
}

uint32_t AttributeUInt(const tinyxml2::XMLElement* element, const char* name, uint32_t def) {
  int64_t n = 0;
  return ReadNumber(element->Attribute(name), true, n) ? static_cast<uint32_t>(n) : def;
}

}  // namespace

uint32_t ParseHexByteList(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.size() < 3) return 0;
  for (size_t at = 0; at + 3 <= text.size(); at += 3) {
    uint8_t b = 0;
    if (!ReadPair(text, at, b)) return 0;
    bytes.push_back(b);
  }
  return static_cast<uint32_t>(bytes.size());
}

uint32_t ParseHexByteGroups(const std::string& text, std::vector<std::vector<uint8_t>>& groups) {
  groups.clear();
  if (text.size() < 3) return 0;
  std::vector<uint8_t> current;
  size_t at = 0;
  while (at + 3 <= text.size()) {
    uint8_t b = 0;
    if (!ReadPair(text, at, b)) return 0;
    current.push_back(b);
    if (at + 3 < text.size() && text[at + 3] == '/') {
      groups.push_back(current);
      current.clear();
      at += 5;
    } else {
      at += 3;
    }
  }
  if (!current.empty()) groups.push_back(current);
  return static_cast<uint32_t>(groups.size());
}

// --- Elements and values ---

tinyxml2::XMLElement* TRFIDOptions::Element(const char* key) {
  if (root == nullptr) return nullptr;
  tinyxml2::XMLElement* element = root->FirstChildElement(key);
  if (element == nullptr) element = root->InsertNewChildElement(key);
  return element;
}

bool TRFIDOptions::ReadFlag(const char* key, bool def) {
  const tinyxml2::XMLElement* element = Element(key);
  const char* text = element != nullptr ? element->GetText() : nullptr;
  if (text == nullptr) return def;
  if (std::strcmp(text, "true") == 0) return true;
  if (std::strcmp(text, "false") == 0) return false;
  int64_t n = 0;
  return ReadNumber(text, false, n) ? n != 0 : def;
}

void TRFIDOptions::WriteFlag(const char* key, bool value) {
  if (tinyxml2::XMLElement* element = Element(key)) element->SetText(value ? "true" : "false");
}

int32_t TRFIDOptions::ReadInt(const char* key, int32_t def) {
  const tinyxml2::XMLElement* element = Element(key);
  int64_t n = 0;
  return element != nullptr && ReadNumber(element->GetText(), true, n) ? static_cast<int32_t>(n) : def;
}

void TRFIDOptions::WriteInt(const char* key, int32_t value) {
  if (tinyxml2::XMLElement* element = Element(key)) element->SetText(std::to_string(value).c_str());
}

std::string TRFIDOptions::ReadText(const char* key, const std::string& def) {
  const tinyxml2::XMLElement* element = Element(key);
  const char* text = element != nullptr ? element->GetText() : nullptr;
  return text != nullptr ? std::string(text) : def;
}

void TRFIDOptions::WriteText(const char* key, const std::string& value) {
  if (tinyxml2::XMLElement* element = Element(key)) element->SetText(value.c_str());
}

std::string TRFIDOptions::GetOptionText(const char* key, const std::string& def) const {
  if (root == nullptr) return def;
  return const_cast<TRFIDOptions*>(this)->ReadText(key, def);
}

std::u16string TRFIDOptions::GetOptionWText(const char* key, const std::u16string& def) const {
  if (root == nullptr) return def;
  return RFIDUtils::ToWString(GetOptionText(key, RFIDUtils::ToUtf8String(def)));
}

void TRFIDOptions::SetOptionWText(const char* key, const std::u16string& text) {
  if (root != nullptr) WriteText(key, RFIDUtils::ToUtf8String(text));
}

// --- The accessors of the table ---

#define RFID_OPTION_FLAG(Name, Key, Default)                                  \
  bool TRFIDOptions::Get##Name() { return root ? ReadFlag(Key, Default) : Default; } \
  void TRFIDOptions::Set##Name(bool value) { WriteFlag(Key, value); }
#define RFID_OPTION_INT(Name, Key, Default)                                     \
  int32_t TRFIDOptions::Get##Name() { return root ? ReadInt(Key, Default) : Default; } \
  void TRFIDOptions::Set##Name(int32_t value) { WriteInt(Key, value); }
#define RFID_OPTION_TEXT(Name, Key, Default)                                                 \
  std::string TRFIDOptions::Get##Name() { return root ? ReadText(Key, Default) : Default; }      \
  void TRFIDOptions::Set##Name(const std::string& value) { WriteText(Key, value); }
#define RFID_OPTION_PATH(Name, Key, Default)                                                        \
  std::u16string TRFIDOptions::Get##Name() {                                                          \
    return root ? RFIDUtils::ToWString(ReadText(Key, RFIDUtils::ToUtf8String(Default))) : Default;    \
  }                                                                                                   \
  void TRFIDOptions::Set##Name(const std::u16string& value) { WriteText(Key, RFIDUtils::ToUtf8String(value)); }
#include "RFIDSDKLib/session/rfid_option_keys.inc"
#undef RFID_OPTION_FLAG
#undef RFID_OPTION_INT
#undef RFID_OPTION_TEXT
#undef RFID_OPTION_PATH

const std::vector<const char*>& TRFIDOptions::KeyNames() {
  static const std::vector<const char*> names = {
#define RFID_OPTION_FLAG(Name, Key, Default) Key,
#define RFID_OPTION_INT(Name, Key, Default) Key,
#define RFID_OPTION_TEXT(Name, Key, Default) Key,
#define RFID_OPTION_PATH(Name, Key, Default) Key,
#include "RFIDSDKLib/session/rfid_option_keys.inc"
#undef RFID_OPTION_FLAG
#undef RFID_OPTION_INT
#undef RFID_OPTION_TEXT
#undef RFID_OPTION_PATH
  };
  return names;
}

bool TRFIDOptions::SecretKey(std::string_view key) {
  static constexpr std::string_view kSecrets[] = {"Password",         "DefaultCAN",        "DefaultPIN",
                                                  "DefaultPUK",       "DefaultSAI",        "eSignPIN_Default",
                                                  "eSignPIN_NewValue", "MIFARE_KeyTable"};
  for (const std::string_view secret : kSecrets)
    if (key == secret) return true;
  return false;
}

// --- Lists and switches ---

void TRFIDOptions::Reset() {
  userFiles.clear();
  samEntries.clear();
  amendments.clear();
  const std::pair<TRFIDDGSwitches*, uint32_t> arrays[] = {{&passportDGs, 16}, {&idDGs, 21}, {&licenceDGs, 14}, {&dtcDGs, 24}};
  for (const auto& [array, size] : arrays) {
    array->count = size;
    array->bytes.assign(size, 0);
  }
  mifareKeys.fill(0xFF);
}

const TRFIDDGSwitches* TRFIDOptions::Switches(uint32_t applicationType) const {
  switch (applicationType) {
    case 1: return &passportDGs;
    case 2: return &idDGs;
    case 4: return &licenceDGs;
    case 8: return &dtcDGs;
    default: return nullptr;
  }
}

void TRFIDOptions::SetDGEnabled(uint32_t applicationType, uint32_t index, uint8_t value) {
  auto* array = const_cast<TRFIDDGSwitches*>(Switches(applicationType));
  if (array == nullptr || index >= array->count || index >= array->bytes.size()) return;
  array->bytes[index] = value;
}

bool TRFIDOptions::IsAnyDGEnabled(uint32_t applicationType) const {
  const TRFIDDGSwitches* array = Switches(applicationType);
  if (array == nullptr) return false;
  const size_t size = std::min<size_t>(array->count, array->bytes.size());
  auto on = [&](size_t index) { return index < size && array->bytes[index] != 0; };
  if (applicationType == 8) return on(16) || on(17) || on(21) || on(22) || on(23);  // DG17, DG18, DG22-DG24
  for (size_t i = 0; i < size; ++i)
    if (on(i)) return true;
  return false;
}

void TRFIDOptions::SetAmendments(std::vector<std::string> names) {
  amendments = std::move(names);
  RFIDFiles_SetAmendments(amendments);
}

void TRFIDOptions::LoadFromXML() {
  if (root == nullptr) return;
  const bool hadPassword = root->FirstChildElement("Password") != nullptr;
  Reset();
#define RFID_OPTION_FLAG(Name, Key, Default) Set##Name(Get##Name());
#define RFID_OPTION_INT(Name, Key, Default) Set##Name(Get##Name());
#define RFID_OPTION_TEXT(Name, Key, Default) Set##Name(Get##Name());
#define RFID_OPTION_PATH(Name, Key, Default) Set##Name(Get##Name());
#include "RFIDSDKLib/session/rfid_option_keys.inc"
#undef RFID_OPTION_FLAG
#undef RFID_OPTION_INT
#undef RFID_OPTION_TEXT
#undef RFID_OPTION_PATH

  if (!hadPassword) {
    switch (GetPACEPasswordType()) {
      case 2: SetPassword(GetDefaultCAN()); break;
      case 3: SetPassword(GetDefaultPIN()); break;
      case 4: SetPassword(GetDefaultPUK()); break;
      case 6: SetPassword(GetDefaultSAI()); break;
      default: break;
    }
  }

  const std::pair<const char*, TRFIDDGSwitches*> applications[] = {
      {"ePassport", &passportDGs}, {"eDTC_PC", &dtcDGs}, {"eID", &idDGs}, {"eDL", &licenceDGs}};
  for (const auto& [name, array] : applications) {
    const tinyxml2::XMLElement* app = root->FirstChildElement(name);
    for (uint32_t n = 1; n <= array->count; ++n) {
      const tinyxml2::XMLElement* dg = app != nullptr ? app->FirstChildElement(("DG" + std::to_string(n)).c_str()) : nullptr;
      bool value = true;
      if (dg != nullptr) {
        const char* text = dg->GetText();
        int64_t number = 0;
        value = text != nullptr && (std::strcmp(text, "true") == 0 || (ReadNumber(text, false, number) && number != 0));
      }
      array->bytes[n - 1] = value ? 1 : 0;
    }
  }

  if (const tinyxml2::XMLElement* list = root->FirstChildElement("Amendments"))
    for (const tinyxml2::XMLElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
      amendments.emplace_back(e->GetText() != nullptr ? e->GetText() : "");
  RFIDFiles_SetAmendments(amendments);

  if (const tinyxml2::XMLElement* list = root->FirstChildElement("SAM"))
    for (const tinyxml2::XMLElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
      std::vector<uint8_t> bytes;
      if (!DecodeBase64(e->GetText(), bytes) || bytes.empty() || bytes.size() > 27) continue;
      TRFIDSamEntry entry;
      entry.length = static_cast<uint32_t>(bytes.size());
      std::memcpy(entry.data, bytes.data(), bytes.size());
      entry.read = AttributeFlag(e, "read");
      samEntries.push_back(entry);
    }

  if (const tinyxml2::XMLElement* list = root->FirstChildElement("UserFiles"))
    for (const tinyxml2::XMLElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
      TRFIDUserFile file;
      file.identifier = e->GetText() != nullptr ? e->GetText() : "";
      file.type = AttributeUInt(e, "type", 3);
      file.sm = AttributeFlag(e, "sm");
      file.length = AttributeUInt(e, "length", 0);
      file.read = AttributeFlag(e, "read");
      userFiles.push_back(std::move(file));
    }

  if (const tinyxml2::XMLElement* list = root->FirstChildElement("MIFARE_KeyTable")) {
    size_t k = 0;
    for (const tinyxml2::XMLElement* e = list->FirstChildElement(); e != nullptr && k < kMifareKeys;
         e = e->NextSiblingElement(), ++k) {
      std::vector<uint8_t> key;
      ParseHexByteList(e->GetText() != nullptr ? e->GetText() : "", key);
      if (key.size() == 6) std::memcpy(mifareKeys.data() + k * 6, key.data(), 6);
    }
  }
}
