#include "api/KeyboardWedge.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <mutex>
#include <stdexcept>

#include <iconv.h>
#include <locale.h>

#include <json/value.h>

#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "modularity/StartupGlobals.h"
#include "results/records/candidate_records.h"
#include "results/records/verified_field_records.h"

namespace com_to_hid {

namespace {

constexpr uint8_t kShiftBit = 0x02;
constexpr uint8_t kCtrlBit = 0x01;
constexpr uint8_t kCapsLockUsage = 0x39;
constexpr uint8_t kDeleteByte = 0x7F;

Frame KeyFrame(uint8_t modifiers, uint8_t usage) { return Frame{0x05, 0x08, modifiers, 0, usage, 0, 0, 0, 0, 0}; }
const Frame kStickyOn{0x0A, 0x01, 0x0A};
const Frame kStickyOff{0x0A, 0x01, 0x00};

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void ReplaceEvery(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

void ReplaceEvery(std::u16string& text, const std::u16string& what, const std::u16string& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::string StringMember(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isString() ? v.asString() : std::string();
}

bool BoolMember(const Json::Value& object, const char* key, bool otherwise) {
  const Json::Value& v = object[key];
  return v.isBool() ? v.asBool() : otherwise;
}

// The key usage of a character of a combination text.
KeyUsage UsageOfChar(uint8_t c) { return c < 0x80 ? AsciiKeyUsage(c) : CyrillicKeyUsage(c); }

// ---- Finding field values in the stored results ----

const TListVerifiedFields* Verified(const TResultContainer* c) {
  return c && c->result_type == 15 && c->buffer ? reinterpret_cast<const TListVerifiedFields*>(c->buffer) : nullptr;
}

const TVerifiedFieldMap* FindVerifiedField(const TListVerifiedFields& list, uint32_t type, uint32_t lcid) {
  for (uint32_t i = 0; list.pFieldMaps && i < list.Count; ++i)
    if (list.pFieldMaps[i].wFieldType == type && list.pFieldMaps[i].wLCID == lcid) return &list.pFieldMaps[i];
  return nullptr;
}

bool SelectionMatches(const Json::Value& entry, Lumtar40& object) {
  const Json::Value& id = entry["documentId"];
  const int64_t documentId = id.isInt64() ? id.asInt64() : 0;
  // Compared by its 32 bits: the database writes a document number above
  // the signed range unsigned (3069557249), the candidate carries it signed
  // (-1225410047); either form names the document.
  const bool idNamed = documentId >= INT32_MIN && documentId <= static_cast<int64_t>(UINT32_MAX);
  const std::string documentType = StringMember(entry, "documentType");
  const std::string issuingState = StringMember(entry, "issuingState");
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const TResultContainerPointersList& results = object.Results();
  if (documentId != 0 && idNamed) {
    for (uint32_t i = 0; results.List && i < results.Count; ++i) {
      const TResultContainer* c = results.List[i];
      if (!c || c->result_type != 9 || !c->buffer) continue;
      if (static_cast<uint32_t>(reinterpret_cast<const TOneCandidate*>(c->buffer)->ID) ==
          static_cast<uint32_t>(documentId))
        return true;
    }
  }
  if (!documentType.empty()) {
    for (uint32_t i = 0; results.List && i < results.Count; ++i) {
      const TResultContainer* c = results.List[i];
      if (!c || c->result_type != 15 || static_cast<int32_t>(c->page_idx) != object.CurrentPage()) continue;
      // Only the first lexical result of the current page is examined.
      const TListVerifiedFields* list = Verified(c);
      if (!list) return false;
      const TVerifiedFieldMap* classCode = FindVerifiedField(*list, 0, 0);
      const TVerifiedFieldMap* state = FindVerifiedField(*list, 1, 0);
      const std::string classText = classCode && classCode->Field_MRZ ? classCode->Field_MRZ : "";
      const std::string stateText = state && state->Field_MRZ ? state->Field_MRZ : "";
      return classText == documentType && (issuingState.empty() || stateText == issuingState);
    }
  }
  return false;
}

// Document text without the bytes below 0x20 and 0x7F: a value read from a
// page, a chip or a barcode types as characters only and never presses
// Enter, Tab, Backspace or Delete in the focused application. Only the
// configured format's own text makes those keys. UTF-8 uses these bytes for
// nothing but the ASCII characters themselves, so no multi-byte character is
// cut.
std::string WithoutControlBytes(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<uint8_t>(*c);
    if (byte >= 0x20 && byte != kDeleteByte) out.push_back(*c);
  }
  return out;
}

// The text of the first field of the type and LCID in any stored lexical
// result, control bytes removed; false when there is none.
bool FindTextField(uint32_t type, uint32_t lcid, Lumtar40& object, std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const TResultContainerPointersList& results = object.Results();
  for (uint32_t i = 0; results.List && i < results.Count; ++i) {
    const TListVerifiedFields* list = Verified(results.List[i]);
    if (!list) continue;
    const TVerifiedFieldMap* field = FindVerifiedField(*list, type, lcid);
    if (!field) continue;
    for (const char* text : {field->Field_MRZ, field->Field_RFID, field->Field_Barcode, field->Field_Visual})
      if (text) {
        value = WithoutControlBytes(text);
        break;
      }
    return true;
  }
  return false;
}

// The date in `value` read with `input` and written with `output`; the value
// stays when the year read is not after 1900.
void ConvertDate(std::string& value, const std::string& input, const std::string& output) {
  if (std::setlocale(LC_ALL, nullptr) == nullptr) throw std::runtime_error("bad locale name");
  std::tm date{};
  if (strptime(value.c_str(), input.c_str(), &date) == nullptr || date.tm_year <= 0) return;
  locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (classic == static_cast<locale_t>(0)) throw std::runtime_error("bad locale name");
  char buffer[256];
  const size_t n = strftime_l(buffer, sizeof buffer, output.c_str(), &date, classic);
  freelocale(classic);
  value.assign(buffer, n);
}

void FinishTextValue(const Json::Value& element, std::string& value) {
  const std::string output = StringMember(element, "format");
  const std::string input = StringMember(element, "localeFormat");
  if (!output.empty() && !input.empty()) ConvertDate(value, input, output);
  std::u16string wide = Utf8ToWStr(value);
  if (BoolMember(element, "onlyFirstCapital", false) && !wide.empty())
    wide = std::u16string(1, static_cast<char16_t>(std::towupper(static_cast<wint_t>(wide[0]))));
  const Json::Value& replace = element["replace"];
  if (replace.isArray())
    for (const Json::Value& r : replace) {
      if (!r.isObject()) continue;
      const std::string from = StringMember(r, "from");
      if (!from.empty()) ReplaceEvery(wide, Utf8ToWStr(from), Utf8ToWStr(StringMember(r, "to")));
    }
  value = UncheckedWStrToUtf8(wide);
}

// The value of a placeholder; `found` tells whether a definition matched.
std::string FieldValue(const std::string& name, const Json::Value& fields, Lumtar40* object, bool& found) {
  found = false;
  std::string value;
  if (!fields.isArray()) return value;
  for (const Json::Value& element : fields) {
    if (!element.isObject() || StringMember(element, "name") != name) continue;
    if (element["default"].isString()) value = element["default"].asString();
    if (!object) continue;
    const Json::Value& selection = element["selection"];
    if (selection.isArray())
      for (const Json::Value& entry : selection)
        if (entry.isObject() && SelectionMatches(entry, *object)) {
          found = true;
          return StringMember(entry, "value");
        }
    const Json::Value& textFields = element["textField"];
    if (!textFields.isArray()) continue;
    for (const Json::Value& entry : textFields) {
      if (!entry.isObject() || !entry["type"].isUInt()) continue;
      const uint32_t lcid = entry["lcid"].isUInt() ? entry["lcid"].asUInt() : 0;
      if (!FindTextField(entry["type"].asUInt(), lcid, *object, value)) continue;
      if (!value.empty()) FinishTextValue(element, value);
      found = true;
      return value;
    }
  }
  return value;
}

// ---- Typing ----

// Sends the frame of one key, switching the layout first when needed.
bool TypeKey(AdapterLink& link, Frame frame, bool switchNeeded, bool& latin) {
  bool delivered = true;
  if (switchNeeded) {
    delivered = SendDataToCom(&link, latin ? ToCyrillicReport() : ToLatinReport());
    latin = !latin;
  }
  return SendDataToCom(&link, frame) && delivered;
}

bool TypeByte(AdapterLink& link, uint8_t byte, bool& latin) {
  bool switchNeeded = false;
  Frame frame = KeyReportForChar(byte, latin, switchNeeded);
  return TypeKey(link, std::move(frame), switchNeeded, latin);
}

bool TypeAltCode(AdapterLink& link, uint8_t byte) {
  const std::vector<uint8_t> digits = AltCodeDigits(byte);
  const std::string& combination = Settings().altCodeCombination;
  if (combination.empty()) return false;
  const uint8_t m = ModifierBits(combination);
  bool delivered = SendDataToCom(&link, KeyFrame(m, 0));
  for (uint8_t d : digits) {
    delivered = SendDataToCom(&link, KeyFrame(m, d)) && delivered;
    delivered = SendDataToCom(&link, KeyFrame(m, 0)) && delivered;
  }
  return SendDataToCom(&link, KeyFrame(0, 0)) && delivered;
}

std::mutex& RunMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// ---- Key reports ----

KeyUsage AsciiKeyUsage(uint8_t c) {
  if (c >= 'a' && c <= 'z') return {static_cast<uint8_t>(0x04 + c - 'a'), false};
  if (c >= 'A' && c <= 'Z') return {static_cast<uint8_t>(0x04 + c - 'A'), true};
  if (c == '0') return {0x62, false};
  if (c >= '1' && c <= '9') return {static_cast<uint8_t>(0x59 + c - '1'), false};
  switch (c) {
    case 0x08: return {0x2A, false};
    case 0x09: return {0x2B, false};
    case 0x0A:
    case 0x0D: return {0x28, false};
    case ' ': return {0x2C, false};
    case 0x7F: return {0x4C, false};
    case '\'': return {0x34, false};
    case '"': return {0x34, true};
    case ',': return {0x36, false};
    case '<': return {0x36, true};
    case '-': return {0x2D, false};
    case '_': return {0x2D, true};
    case '.': return {0x37, false};
    case '>': return {0x37, true};
    case '/': return {0x38, false};
    case '?': return {0x38, true};
    case ';': return {0x33, false};
    case ':': return {0x33, true};
    case '=': return {0x2E, false};
    case '+': return {0x2E, true};
    case '[': return {0x2F, false};
    case '{': return {0x2F, true};
    case '\\': return {0x31, false};
    case '|': return {0x31, true};
    case ']': return {0x30, false};
    case '}': return {0x30, true};
    case '`': return {0x35, false};
    case '~': return {0x35, true};
    case '!': return {0x1E, true};
    case '@': return {0x1F, true};
    case '#': return {0x20, true};
    case '$': return {0x21, true};
    case '%': return {0x22, true};
    case '^': return {0x23, true};
    case '&': return {0x24, true};
    case '*': return {0x25, true};
    case '(': return {0x26, true};
    case ')': return {0x27, true};
    default: return {0, false};
  }
}

KeyUsage CyrillicKeyUsage(uint8_t c) {
  // The US key of each letter from а to я in code-page order (ЙЦУКЕН).
  static constexpr char kKeys[] = "f,dult;pbqrkvyjghcnea[wxio]sm'.z";
  static_assert(sizeof kKeys == 33);
  if (c == 0xB8) return {AsciiKeyUsage('`').usage, false};  // ё
  if (c == 0xA8) return {AsciiKeyUsage('`').usage, true};   // Ё
  if (c >= 0xE0) return {AsciiKeyUsage(static_cast<uint8_t>(kKeys[c - 0xE0])).usage, false};
  if (c >= 0xC0) return {AsciiKeyUsage(static_cast<uint8_t>(kKeys[c - 0xC0])).usage, true};
  return {0, false};
}

Frame KeyReportForChar(uint8_t byte, bool layoutIsLatin, bool& switchNeeded) {
  const KeyUsage key = byte < 0x80 ? AsciiKeyUsage(byte) : CyrillicKeyUsage(byte);
  switchNeeded = byte < 0x80 ? !layoutIsLatin : layoutIsLatin;
  return KeyFrame(key.shift ? kShiftBit : 0, key.usage);
}

uint8_t ModifierBits(const std::string& combination) {
  const std::string upper = Upper(combination);
  uint8_t m = 0;
  if (upper.find("CTRL") != std::string::npos) m |= 0x01;
  if (upper.find("SHIFT") != std::string::npos) m |= 0x02;
  if (upper.find("ALT") != std::string::npos) m |= 0x04;
  if (upper.find("WIN") != std::string::npos || upper.find("GUI") != std::string::npos) m |= 0x08;
  return m;
}

Frame KeyCombinationReport(const std::string& combination) {
  if (combination.empty()) return {};
  KeyUsage key;
  const size_t apostrophe = combination.find('\'');
  if (apostrophe != std::string::npos && apostrophe + 2 < combination.size())
    key = UsageOfChar(static_cast<uint8_t>(combination[apostrophe + 1]));
  const bool caps = Upper(combination).find("CAPS") != std::string::npos;
  Frame frame = caps ? KeyFrame(0, kCapsLockUsage) : KeyFrame(key.shift ? kShiftBit : 0, key.usage);
  frame[2] |= ModifierBits(combination);
  return frame;
}

Frame ToLatinReport() {
  Frame frame = KeyCombinationReport(Settings().toLatin);
  return frame.empty() ? KeyFrame(0x06, 0x62) : frame;
}

Frame ToCyrillicReport() {
  Frame frame = KeyCombinationReport(Settings().toCyrillic);
  return frame.empty() ? KeyFrame(0x06, 0x59) : frame;
}

std::vector<uint8_t> AltCodeDigits(uint8_t byte) {
  std::vector<uint8_t> digits;
  for (int d : {byte / 100, byte / 10 % 10, byte % 10})
    digits.push_back(AsciiKeyUsage(static_cast<uint8_t>('0' + d)).usage);
  return digits;
}

const char* FrameKind(const Frame& frame) {
  if (frame == kStickyOn) return "sticky on";
  if (frame == kStickyOff) return "sticky off";
  if (frame.size() == 10 && frame[0] == 0x05 && frame[1] == 0x08) {
    if (frame[4] == kCapsLockUsage) return "caps lock";
    if (frame[2] == 0 && frame[4] == 0) return "release";
    return "key";
  }
  return "other";
}

// The Alt-code combination starts as the start-up default "ALT", not empty:
// a settings object that switches Alt codes on without naming a combination
// still types.
ProcessSettings& Settings() {
  static ProcessSettings settings{{}, {}, false, std::string(common::modularity::kDefaultKeyboardModifier)};
  return settings;
}

void ResetSettings() {
  Settings() = ProcessSettings{{}, {}, false, std::string(common::modularity::kDefaultKeyboardModifier)};
}

// ---- Sending ----

bool SendDataToCom(AdapterLink* link, const Frame& frame) {
  if (!link || frame.empty()) return false;
  common::log::scope_timer log("com_to_hid::SendDataToCom");
  // The frame's kind, not its bytes: the key reports spell out the typed
  // document data, which the log does not keep.
  log.log(common::log::level::Debug, "COM transmitting '{}' frame of {} bytes...", FrameKind(frame), frame.size());
  if (!link->Write(frame.data(), frame.size())) {
    log.log(common::log::level::Error, "COM transmitting error.");
    return false;
  }
  log.log(common::log::level::Debug, "COM transmitting OK.");
  uint8_t reply = 0;
  if (!link->ReadReply(reply, kReplyTimeoutMs)) {
    log.log(common::log::level::Warning, "COM transmit result: no reply.");
    return false;
  }
  const bool delivered = reply == frame[0];
  log.log(delivered ? common::log::level::Debug : common::log::level::Warning, "COM transmit result: {:02X} ({}).",
          reply, delivered);
  return delivered;
}

bool TypeText(AdapterLink& link, const std::string& text, bool clearField) {
  TAVRIN_FUNCTION_SCOPE_NAMED("com_to_hid::TypeText");
  const bool altCodes = Settings().enableAltCodes;
  bool delivered = true;
  bool latin = false;
  if (altCodes) {
    fs_.log("Sending 'enable sticky buttons'...");
    latin = SendDataToCom(&link, kStickyOn);
    fs_.log("'enable sticky buttons' Sent.");
  } else {
    fs_.log("Sending 'disable sticky buttons'...");
    const bool off = SendDataToCom(&link, kStickyOff);
    fs_.log("'disable sticky buttons' Sent.");
    fs_.log("Sending 'to latin'...");
    const bool toLatin = SendDataToCom(&link, ToLatinReport());
    fs_.log("'to latin' sent.");
    latin = off && toLatin;
  }
  delivered = latin;
  if (clearField) {
    bool switchNeeded = false;
    Frame selectAll = KeyReportForChar('a', latin, switchNeeded);
    selectAll[2] |= kCtrlBit;
    delivered = TypeKey(link, std::move(selectAll), switchNeeded, latin) && delivered;
    delivered = TypeByte(link, kDeleteByte, latin) && delivered;
  }
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    delivered = (altCodes ? TypeAltCode(link, byte) : TypeByte(link, byte, latin)) && delivered;
  }
  if (!altCodes && !latin) delivered = SendDataToCom(&link, ToLatinReport()) && delivered;
  return delivered;
}

bool WriteComPort(const std::string& text, const std::string& port, const std::string& toLatin,
                  const std::string& toCyrillic, bool clearField) {
  TAVRIN_FUNCTION_SCOPE_NAMED("com_to_hid::WriteComPort");
  Settings().toLatin = toLatin;
  Settings().toCyrillic = toCyrillic;
  fs_.log("Connecting port {}...", port);
  int error = 0;
  std::unique_ptr<AdapterLink> link = OpenAdapter(port, error);
  if (!link) {
    fs_.log(common::log::level::Error, "Port {} could not be opened: {}", port, std::strerror(error));
    return false;
  }
  fs_.log("Port {} connected.", port);
  fs_.log("Setting port {}...", port);
  fs_.log("Port {} settings applied.", port);
  return TypeText(*link, text, clearField);  // the link closes the port on every path
}

// ---- The whole run ----

std::string BuildText(const std::string& format, const Json::Value& fields, std::string& required,
                      Lumtar40* object) {
  std::string text = format;
  size_t from = 0;
  while (true) {
    const size_t open = format.find('%', from);
    if (open == std::string::npos) break;
    const size_t close = format.find('%', open + 1);
    if (close == std::string::npos) break;  // an unpaired last percent sign stays
    from = close + 1;
    const std::string name = format.substr(open + 1, close - open - 1);
    if (name.empty()) continue;
    bool found = false;
    const std::string value = FieldValue(name, fields, object, found);
    const std::string placeholder = "%" + name + "%";
    ReplaceEvery(text, placeholder, value);
    if (found) ReplaceEvery(required, placeholder, "");
  }
  return text;
}

std::string ToCodePage1251(const std::string& utf8) {
  const std::u16string wide = Utf8ToWStr(utf8);
  std::string out;
  out.reserve(wide.size());
  iconv_t cd = iconv_open("CP1251", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no code page 1251 conversion");
  for (char16_t unit : wide) {
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char result[4];
    char* inPtr = in;
    char* outPtr = result;
    size_t inLeft = 2, outLeft = sizeof result;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outPtr == result)
      out.push_back('?');  // the code page's default character
    else
      out.append(result, outPtr);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

bool SendDataToComPort() {
  TAVRIN_FUNCTION_SCOPE_NAMED("com_to_hid::SendDataToComPort");
  std::unique_lock<std::mutex> run(RunMutex(), std::try_to_lock);
  if (!run.owns_lock()) {
    fs_.log(common::log::level::Warning, "Keyboard output is busy: nothing typed.");
    return false;
  }
  try {
    fs_.log("Parsing externalSettingsJson...");
    const Json::Value root = common::modularity::GetExternalJson();
    if (!root.isObject()) return false;
    fs_.log("externalSettingsJson parsed.");
    const Json::Value& settings = root["com_to_hid"];
    if (!settings.isObject()) return false;
    const std::string port = StringMember(settings, "port");
    const std::string format = StringMember(settings, "format");
    const bool clearField = BoolMember(settings, "clearField", false);
    std::string required = StringMember(settings, "requiredFields");
    if (settings["enableAltCodes"].isBool()) Settings().enableAltCodes = settings["enableAltCodes"].asBool();
    if (settings["altCodeCombination"].isString())
      Settings().altCodeCombination = settings["altCodeCombination"].asString();
    // Called from inside a command, which keeps the main object alive.
    Lumtar40* object = lumtar40::MainObject();
    std::string text;
    if (!format.empty() && !port.empty()) text = BuildText(format, settings["fields"], required, object);
    if (!required.empty()) {
      if (object && object->CurrentReader()) {
        fs_.log("Not all required fields present. Set red LED.");
        const uint32_t red = 1;
        object->SetReaderLedIfEnabled(&red);
      }
      return false;
    }
    std::string encoded = ToCodePage1251(text);
    // The text is the document's data: the log keeps its length only.
    fs_.log("COM sending {} characters...", encoded.size());
    const Json::Value& replace = settings["replace"];
    if (replace.isArray())
      for (const Json::Value& r : replace) {
        if (!r.isObject()) continue;
        const std::string from = StringMember(r, "from");
        if (!from.empty()) ReplaceEvery(encoded, ToCodePage1251(from), ToCodePage1251(StringMember(r, "to")));
      }
    const bool delivered = WriteComPort(encoded, port, StringMember(settings, "toLatin"),
                                        StringMember(settings, "toCyrillic"), clearField);
    fs_.log("COM send complete.");
    return delivered;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "Keyboard output failed: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "Keyboard output failed: unknown exception");
  }
  return false;
}

}  // namespace com_to_hid
