/*
 * Sends a page file to the library as a JSON request, turns the barcode containers of the answer
 * into report entries, then sends the readable codes back one at a time to have their payloads
 * split into document fields. ReadPageBarcodes drives both steps through CustomRequest;
 * CodesOfAnswer and FieldsOfAnswer pick containers by result_type and walk their records. The
 * second step pairs codes with raw fields by position, so it has to visit containers in the same
 * order and with the same filters as CodesOfAnswer. A failed request travels as an "error" member
 * of the returned JSON.
 */
#include "BarcodeReading.h"

#include <map>

namespace host {

using nlohmann::json;

namespace {

// Compared with a container's result_type, as is kBarcodeText. The 5 tested in CodeOfField is a
// barcode type (PDF417) and has nothing to do with this one.
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kBarcodeText = 18;
constexpr int32_t kMacroModule = 4;
constexpr uint32_t kWhiteLight = 6;

std::vector<uint8_t> FromBase64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  // A bit queue: six bits enter per character and a byte leaves once eight are waiting. "TW" gives
  // 19 and 22, so bits = 1238 with count 12; 1238 >> 4 = 77 is the first byte and four bits wait.
  // Older bits above them are cut off by the cast to uint8_t.
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;  // padding and line breaks
    bits = (bits << 6) | uint32_t(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(uint8_t(bits >> count));
    }
  }
  return out;
}

// Whether the bytes are UTF-8 text without control characters other than
// line ends, tabs and the separators payloads use (record and group
// separators).
bool IsText(const std::vector<uint8_t>& bytes) {
  // Empty input counts as text, so an empty module is reported as "data" with an empty string.
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = bytes[i];
    if (b < 0x20) {
      if (b != '\n' && b != '\r' && b != '\t' && b != 0x1c && b != 0x1d && b != 0x1e) return false;
      ++i;
      continue;
    }
    if (b == 0x7f) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Well-formed sequences only: no overlong form, no surrogate, nothing
    // beyond U+10FFFF (the report's JSON could not carry them).
    const int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    // The last continuation byte sits at i + more and must exist; a sequence cut off by the end of
    // the data makes the whole payload binary.
    if (more < 0 || i + size_t(more) >= bytes.size()) return false;
    // Keeps the payload bits of the lead byte: five, four or three for one, two or three
    // continuation bytes. E2 82 AC starts with 2, then becomes 0x82 and 0x20AC.
    uint32_t code = b & (0x7Fu >> (more + 1));
    for (int k = 1; k <= more; ++k) {
      if ((bytes[i + size_t(k)] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[i + size_t(k)] & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 would decode to 0, ED A0 80 to the
    // surrogate 0xD800 and F4 90 80 80 to 0x110000.
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += size_t(more) + 1;
  }
  return i == bytes.size();
}

// The member of a container that holds a record with fields ("pArrayFields").
const json* RecordOf(const json& container) {
  // The pointer returned leads into the container, so it is valid while that object lives
  // unchanged; ReadPageBarcodes also compares it by address.
  for (auto it = container.begin(); it != container.end(); ++it)
    if (it->is_object() && it->contains("pArrayFields")) return &*it;
  return nullptr;
}

// Accepts the list at the top level or under "ContainerList". The result refers into the answer,
// or to a static empty array, so the answer has to outlive the loop over it.
const json& ContainersOf(const json& answer) {
  static const json kNone = json::array();
  if (answer.is_object() && answer.contains("List") && answer["List"].is_array()) return answer["List"];
  if (answer.is_object() && answer.contains("ContainerList") && answer["ContainerList"].is_object() &&
      answer["ContainerList"].contains("List"))
    return answer["ContainerList"]["List"];
  return kNone;
}

json CodeOfField(const json& field) {
  const int32_t type = field.value("bcType_DECODE", 0);
  json code{{"symbology", BarcodeTypeName(type)},
            {"type", type},
            {"result", field.value("bcCodeResult", 0)}};
  if (field.contains("bcROI_DETECT")) code["position"] = field["bcROI_DETECT"];
  if (!field.contains("bcDataModule") || !field["bcDataModule"].is_array()) return code;
  for (const json& module : field["bcDataModule"]) {
    const std::string base64 = module.value("mData", std::string());
    const std::vector<uint8_t> bytes = FromBase64(base64);
    // Tested before the check for existing data, so a Macro PDF417 segment is picked up even when
    // it follows the data module.
    if (module.value("mType", 0) == kMacroModule && type == 5) {
      code["macroSegment"] = {{"fileId", std::string(bytes.begin(), bytes.end())},
                              {"segmentIndex", module.value("mReserved1", 0)},
                              {"lastSegment", module.value("mReserved2", 0) == 1}};
      continue;
    }
    // The first data module wins. The loop goes on because a macro module may still come.
    if (code.contains("data") || code.contains("dataBase64")) continue;
    if (IsText(bytes))
      code["data"] = std::string(bytes.begin(), bytes.end());
    else
      code["dataBase64"] = base64;
    // Counts decoded bytes, not characters or Base64 digits.
    code["length"] = bytes.size();
  }
  return code;
}

// One custom request; the parsed answer, or an object with "error".
json CustomRequest(LumtarLibrary& lib, const json& request) {
  // The library receives the address of this text as an integer, so the string has to live until
  // the call returns.
  const std::string text = request.dump();
  const char* answer = nullptr;
  const int32_t rc = lib.ExecuteCommand(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(text.c_str()),
                                        reinterpret_cast<intptr_t>(&answer));
  const std::string command = std::to_string(request.value("command", 0));
  if (rc != ZOMA_Error_NoError)
    return {{"error", "the custom request of command " + command + " answered " + std::to_string(rc)}};
  // No answer is not an error: the empty object has no containers and so yields no codes or
  // fields.
  if (!answer || !*answer) return json::object();
  json parsed = json::parse(answer, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return {{"error", "the answer of the custom request of command " + command + " is not a JSON object"}};
  return parsed;
}

}  // namespace

const char* BarcodeTypeName(int32_t type) {
  static const std::map<int32_t, const char*> kNames{
      {1, "Code 128"},        {2, "Code 39"},     {3, "EAN-8"},          {4, "ITF"},
      {5, "PDF417"},          {6, "Standard 2 of 5"}, {7, "Matrix 2 of 5"}, {8, "IATA 2 of 5"},
      {9, "Codabar"},         {10, "UPC-A"},      {11, "Code 93"},       {12, "UPC-E"},
      {13, "EAN-13"},         {14, "QR Code"},    {15, "Aztec"},         {16, "DataMatrix"},
      {18, "Code 11"},        {19, "JAB Code"}};
  const auto it = kNames.find(type);
  return it != kNames.end() ? it->second : "unknown";
}

std::string Base64(std::span<const uint8_t> bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  // At most two bytes remain, and they are padded with zero bits to whole six-bit digits: 4D
  // becomes "TQ==", 4D 61 becomes "TWE=". With nothing left neither branch runs.
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint32_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

json CodesOfAnswer(const json& answer) {
  json codes = json::array();
  for (const json& container : ContainersOf(answer)) {
    if (container.value("result_type", 0u) != kBarCodes) continue;
    const json* record = RecordOf(container);
    if (!record || !(*record)["pArrayFields"].is_array()) continue;
    for (const json& field : (*record)["pArrayFields"]) codes.push_back(CodeOfField(field));
  }
  return codes;
}

json FieldsOfAnswer(const json& answer) {
  json fields = json::array();
  for (const json& container : ContainersOf(answer)) {
    if (container.value("result_type", 0u) != kBarcodeText) continue;
    const json* record = RecordOf(container);
    if (!record || !(*record)["pArrayFields"].is_array()) continue;
    for (const json& field : (*record)["pArrayFields"]) {
      // A missing or non-integer type becomes -1 and a missing name an empty string, so an odd
      // field keeps its place in the list.
      json entry{{"type", field.contains("wFieldType") && field["wFieldType"].is_number_integer()
                              ? field["wFieldType"].get<int>() : -1},
                 {"name", field.contains("FieldName") && field["FieldName"].is_string()
                              ? field["FieldName"].get<std::string>() : std::string()}};
      // A field whose text cannot be read is still listed, with the reason.
      if (!field.contains("Buf_Text"))
        entry["text"] = "";
      else if (field["Buf_Text"].is_string())
        entry["text"] = field["Buf_Text"];
      else
        entry["error"] = "the field's text is not a JSON string";
      fields.push_back(std::move(entry));
    }
  }
  return fields;
}

json ReadPageBarcodes(LumtarLibrary& lib, std::span<const uint8_t> file) {
  // Both arrays exist from the start, so callers find them even beside an "error".
  json result{{"codes", json::array()}, {"fields", json::array()}};
  const json request{{"command", kReadBarcodesCommand},
                     {"images", json::array({{{"light", kWhiteLight}, {"pageIdx", 0}, {"data", Base64(file)}}})}};
  const json answer = CustomRequest(lib, request);
  if (answer.contains("error")) {
    result["error"] = answer["error"];
    return result;
  }
  result["codes"] = CodesOfAnswer(answer);
  if (result["codes"].empty()) return result;
  // The payload converter takes each code in a barcode container of its own,
  // so that a code it refuses is known: its answer lists only the fields it
  // made, and the reason of a refusal goes to the library's log.
  size_t index = 0;
  for (const json& container : ContainersOf(answer)) {
    if (container.value("result_type", 0u) != kBarCodes) continue;
    const json* record = RecordOf(container);
    if (!record || !(*record)["pArrayFields"].is_array()) continue;
    // The key of the record is found by address, since RecordOf returns the value alone. It is
    // needed to reach the same member in the copy made below.
    std::string recordKey;
    for (auto it = container.begin(); it != container.end(); ++it)
      if (&*it == record) recordKey = it.key();
    for (const json& field : (*record)["pArrayFields"]) {
      // The index moves on before the skip below; a skipped field still has its entry in "codes",
      // and the later ones would otherwise be paired with the wrong code.
      json& code = result["codes"][index++];
      if (field.value("bcCodeResult", 0) != 0 || !field.contains("bcDataModule")) continue;
      // A copy keeps the container's other members as the library sent them, while the record is
      // cut down to this one field and its count, if present, set to match.
      json single = container;
      single[recordKey]["pArrayFields"] = json::array({field});
      if (single[recordKey].contains("nFields")) single[recordKey]["nFields"] = 1;
      const json converted =
          CustomRequest(lib, {{"command", kConvertPayloadCommand}, {"List", json::array({single})}});
      // One failed conversion is noted on its own code and the remaining codes are still
      // converted.
      if (converted.contains("error")) {
        code["payloadError"] = converted["error"];
        continue;
      }
      json fields = FieldsOfAnswer(converted);
      if (fields.empty())
        code["payloadError"] =
            "the payload converter gave no fields for this code: its parser refused the payload (the library log "
            "says why)";
      for (json& f : fields) result["fields"].push_back(std::move(f));
    }
  }
  return result;
}

}  // namespace host
