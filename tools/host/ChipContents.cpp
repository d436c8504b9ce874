/*
 * Turns the raw bytes of a chip's data groups into readable JSON, hands certificates and master
 * lists to the library's chip interface, and draws the list of failures from a finished report.
 * AddGroupContents chooses a reader by the group's "type"; the readers walk the bytes with ReadTlv
 * and FindTlv and write into the group passed in. SetTrustAnchors stands apart and talks to the
 * library through a function looked up at run time. ChipFailures sees nothing but the report's
 * JSON, so its verdict rests on the status strings and "listed" flags stored there. The functions
 * share no mutable state.
 */
#include "ChipContents.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace host {

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

// Chip interface command codes (Lumtar40.h, eRFID_Commands).
constexpr uint32_t kSetPassivePKD = 0x32;
constexpr uint32_t kSetTrustedPKD = 0x6B;
constexpr uint32_t kPkdBeginUpdate = 0x2000;
// Sent once per file, between kPkdBeginUpdate and kPkdEndUpdate.
constexpr uint32_t kPkdAddResource = 0x2001;
constexpr uint32_t kPkdEndUpdate = 0x2004;
// Resource origin "PKD" and types certificate and master list.
constexpr uint32_t kOriginPkd = 1;
constexpr uint32_t kResourceCertificate = 0;
constexpr uint32_t kResourceMasterList = 4;

#pragma pack(push, 4)
// The chip interface's PKD resource record.
struct PkdResource {
  uint32_t origin;
  // This and data point into the caller's buffers, which must live until the command returns.
  char* sourceName;
  uint32_t type;
  uint32_t status;
  uint32_t length;
  uint8_t* data;
};
#pragma pack(pop)
// Packing to four bytes leaves no gaps: 4 + 8 + 4 + 4 + 4 + 8 = 32 with 64-bit pointers. Natural
// alignment would give 40 and the fields would no longer be where the library reads them.
static_assert(sizeof(PkdResource) == 32);

// One BER-TLV: tag (up to four bytes), value.
struct Tlv {
  // The tag bytes as they stand, first one highest: 5F 1F is 0x5F1F.
  uint32_t tag = 0;
  // Points into the buffer that was parsed; nothing is copied.
  const uint8_t* value = nullptr;
  size_t length = 0;
  size_t size = 0;  // header and value
};

// The TLV at the start of [p, p + n); false when there is none.
bool ReadTlv(const uint8_t* p, size_t n, Tlv& out) {
  if (n < 2) return false;
  size_t i = 1;
  uint32_t tag = p[0];
  // Five set low bits announce further tag bytes, which go on while their top bit is set. A fifth
  // byte is refused, as it would not fit the 32-bit tag.
  if ((p[0] & 0x1F) == 0x1F) {
    do {
      if (i >= n || i > 3) return false;
      tag = tag << 8 | p[i];
    } while ((p[i++] & 0x80) != 0);
  }
  if (i >= n) return false;
  size_t length = p[i++];
  // 0x80 is BER's indefinite length, which is not supported here.
  if (length == 0x80) return false;
  // Long form: the low seven bits count the length bytes that follow, so 82 01 2C means 300.
  if (length > 0x80) {
    const size_t octets = length - 0x80;
    if (octets > 4 || i + octets > n) return false;
    length = 0;
    for (size_t k = 0; k < octets; ++k) length = length << 8 | p[i++];
  }
  // Written as a subtraction so that a huge length cannot overflow; i is at most n here. A value
  // running past the buffer is refused rather than cut.
  if (length > n - i) return false;
  // Filled on success alone. The size is at least 2, so loops that step by it move forward and
  // end.
  out = {tag, p + i, length, i + length};
  return true;
}

// The first TLV with the tag inside the value (depth first through
// constructed objects).
bool FindTlv(const uint8_t* p, size_t n, uint32_t tag, Tlv& out, int depth = 0) {
  Tlv t;
  while (n > 0 && ReadTlv(p, n, t)) {
    if (t.tag == tag) {
      out = t;
      return true;
    }
    // Bit 0x20 of the first tag byte marks a constructed object, so the tag is shifted down to
    // that byte: 0x7F2E gives 0x7F, which is searched inside, 0x5F2E gives 0x5F, which is not.
    uint32_t first = t.tag;
    while (first > 0xFF) first >>= 8;
    // The depth limit bounds the recursion on deeply nested input. The object itself was compared
    // before its inside, so an outer match wins over a nested one.
    if ((first & 0x20) != 0 && depth < 8 && FindTlv(t.value, t.length, tag, out, depth + 1)) return true;
    p += t.size;
    n -= t.size;
  }
  return false;
}

std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// "<" fillers as spaces, trimmed.
std::string Clean(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '<' ? ' ' : c;
  const size_t from = out.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  const size_t to = out.find_last_not_of(' ');
  std::string trimmed = out.substr(from, to - from + 1);
  // Runs of spaces shrink to one: "JANE<<ANN<<<" ends as "JANE ANN".
  std::string single;
  for (char c : trimmed)
    if (!(c == ' ' && !single.empty() && single.back() == ' ')) single += c;
  return single;
}

// The fields of an MRZ (ICAO Doc 9303: TD1 three lines of 30, TD2 two of
// 36, TD3 two of 44).
json MrzFields(const std::vector<std::string>& lines) {
  json fields = json::object();
  auto names = [&](const std::string& text) {
    // The first double filler parts the names: "DOE<<JANE<ANN<<<" gives "DOE" and "JANE ANN".
    // Without one the whole text is the surname and the given names stay empty.
    const size_t split = text.find("<<");
    fields["surname"] = Clean(text.substr(0, split));
    fields["givenNames"] = split == std::string::npos ? "" : Clean(text.substr(split + 2));
  };
  // The lengths are checked before the columns are cut, since substr throws when it starts past
  // the end. Lines of another layout give an empty object.
  if (lines.size() == 3 && lines[0].size() == 30 && lines[1].size() == 30 && lines[2].size() == 30) {
    fields["documentCode"] = Clean(lines[0].substr(0, 2));
    fields["issuingState"] = Clean(lines[0].substr(2, 3));
    fields["documentNumber"] = Clean(lines[0].substr(5, 9));
    // Dates stay as the six digits of the zone, year first, with no century added. The check digit
    // after each is passed over, which is why the sex is taken from column 7.
    fields["dateOfBirth"] = lines[1].substr(0, 6);
    fields["sex"] = Clean(lines[1].substr(7, 1));
    fields["dateOfExpiry"] = lines[1].substr(8, 6);
    fields["nationality"] = Clean(lines[1].substr(15, 3));
    names(lines[2]);
  } else if (lines.size() == 2 && lines[0].size() == lines[1].size() &&
             (lines[0].size() == 44 || lines[0].size() == 36)) {
    const std::string& a = lines[0];
    const std::string& b = lines[1];
    fields["documentCode"] = Clean(a.substr(0, 2));
    fields["issuingState"] = Clean(a.substr(2, 3));
    names(a.substr(5));
    fields["documentNumber"] = Clean(b.substr(0, 9));
    fields["nationality"] = Clean(b.substr(10, 3));
    fields["dateOfBirth"] = b.substr(13, 6);
    fields["sex"] = Clean(b.substr(20, 1));
    fields["dateOfExpiry"] = b.substr(21, 6);
  }
  return fields;
}

void AddMrz(json& group, const Bytes& bytes) {
  Tlv mrz;
  if (!FindTlv(bytes.data(), bytes.size(), 0x5F1F, mrz)) return;
  const std::string text = Text(mrz.value, mrz.length);
  // The object holds the lines without breaks, so the total length tells the layout: 90 = 3 x 30,
  // 72 = 2 x 36, 88 = 2 x 44. Text of another length is kept as a single line without fields.
  const size_t width = text.size() == 90 ? 30 : text.size() == 72 ? 36 : text.size() == 88 ? 44 : 0;
  std::vector<std::string> lines;
  if (width == 0)
    lines.push_back(text);
  else
    for (size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
  group["mrz"] = {{"lines", lines}, {"fields", MrzFields(lines)}};
}

// Width and height of a JPEG (its first start-of-frame) or a JPEG 2000
// image (the codestream's SIZ or the JP2 image header).
bool ImageSize(const uint8_t* p, size_t n, bool jpeg, uint32_t& width, uint32_t& height) {
  if (jpeg) {
    // Starts behind the two-byte start marker and hops from segment to segment; a segment's length
    // counts its own two bytes but not the marker, hence 2 + length. The bound covers the reads up
    // to i + 8.
    for (size_t i = 2; i + 9 < n;) {
      if (p[i] != 0xFF) return false;
      const uint8_t marker = p[i + 1];
      const size_t length = static_cast<size_t>(p[i + 2] << 8 | p[i + 3]);
      // C4, C8 and CC lie in the start-of-frame range but are not frame headers (C4 holds Huffman
      // tables), so their bytes must not be taken for a size.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        height = static_cast<uint32_t>(p[i + 5] << 8 | p[i + 6]);
        width = static_cast<uint32_t>(p[i + 7] << 8 | p[i + 8]);
        return true;
      }
      i += 2 + length;
    }
    return false;
  }
  // The boxes of a JP2 file are not parsed; the scan runs over them to the first FF 51. From there
  // the marker, Lsiz and Rsiz take six bytes, so the width is at i + 6 and the height at i + 10.
  for (size_t i = 0; i + 16 < n; ++i) {
    if (p[i] == 0xFF && p[i + 1] == 0x51) {  // SIZ: Xsiz, Ysiz after Lsiz and Rsiz
      auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(p[at] << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]);
      };
      if (i + 14 > n) return false;
      width = be32(i + 6);
      height = be32(i + 10);
      return true;
    }
  }
  return false;
}

void AddFaceImages(json& group, const Bytes& bytes, const std::string& saveFolder) {
  static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static const uint8_t kJp2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static const uint8_t kJ2c[] = {0xFF, 0x4F, 0xFF, 0x51};
  json images = json::array();
  // Each biometric data block (5F2E or 7F2E) holds one facial record.
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  int index = 0;
  while (n > 0) {
    Tlv block;
    if (!FindTlv(p, n, 0x5F2E, block) && !FindTlv(p, n, 0x7F2E, block)) break;
    const uint8_t* data = block.value;
    const size_t size = block.length;
    auto find = [&](const uint8_t* magic, size_t m) -> const uint8_t* {
      // Adding m on the left avoids size - m, which would wrap for a block shorter than the
      // signature.
      for (size_t i = 0; i + m <= size; ++i)
        if (std::memcmp(data + i, magic, m) == 0) return data + i;
      return nullptr;
    };
    const uint8_t* image = find(kJpeg, sizeof kJpeg);
    std::string format = "JPEG";
    // The JP2 signature is tried before the bare codestream, because a JP2 file contains a
    // codestream and would otherwise be reported from its middle on.
    if (image == nullptr && (image = find(kJp2, sizeof kJp2)) != nullptr) format = "JPEG 2000";
    if (image == nullptr && (image = find(kJ2c, sizeof kJ2c)) != nullptr) format = "JPEG 2000 codestream";
    if (image != nullptr) {
      // Counts images found, not blocks, so the file names DG2-1, DG2-2 have no gaps.
      ++index;
      // The image is taken to run from its signature to the end of the block; the record headers
      // before it are left out.
      const size_t length = static_cast<size_t>(data + size - image);
      json entry{{"format", format}, {"size", length}};
      uint32_t width = 0, height = 0;
      if (ImageSize(image, length, format == "JPEG", width, height)) {
        entry["width"] = width;
        entry["height"] = height;
      }
      if (!saveFolder.empty()) {
        // A folder that cannot be created does not throw; the write below then fails and is
        // reported as "saveError".
        std::error_code ec;
        std::filesystem::create_directories(saveFolder, ec);
        const std::string file = saveFolder + "/DG2-" + std::to_string(index) + (format == "JPEG" ? ".jpg" : ".jp2");
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image), static_cast<std::streamsize>(length));
        if (out) entry["file"] = file;
        else entry["saveError"] = "cannot write " + file;
      }
      images.push_back(entry);
    }
    // The next block after this one.
    const size_t consumed = static_cast<size_t>(block.value + block.length - p);
    p += consumed;
    n -= consumed;
  }
  group["faceImages"] = images;
}

// The text fields of DG11 (additional personal details) and DG12
// (additional document details), ICAO Doc 9303-10.
void AddTextFields(json& group, const Bytes& bytes) {
  static const std::map<uint32_t, const char*> kNames = {
      {0x5F0E, "fullName"},          {0x5F0F, "otherName"},          {0x5F10, "personalNumber"},
      {0x5F2B, "fullDateOfBirth"},   {0x5F11, "placeOfBirth"},       {0x5F42, "permanentAddress"},
      {0x5F12, "telephone"},         {0x5F13, "profession"},         {0x5F14, "title"},
      {0x5F15, "personalSummary"},   {0x5F17, "otherTravelDocuments"}, {0x5F18, "custodyInformation"},
      {0x5F19, "issuingAuthority"},  {0x5F26, "dateOfIssue"},        {0x5F1A, "otherPersons"},
      {0x5F1B, "endorsements"},      {0x5F1C, "taxOrExitRequirements"}, {0x5F55, "personalizationTime"},
      {0x5F56, "personalizationDeviceSerial"}};
  Tlv outer;
  // The outermost object is the data group itself, and the fields are its direct children. Tags
  // without an entry in the table, such as the tag list 5C, are passed over.
  if (!ReadTlv(bytes.data(), bytes.size(), outer)) return;
  json fields = json::object();
  const uint8_t* p = outer.value;
  size_t n = outer.length;
  Tlv t;
  while (n > 0 && ReadTlv(p, n, t)) {
    const auto it = kNames.find(t.tag);
    if (it != kNames.end()) {
      std::string text;
      for (size_t i = 0; i < t.length; ++i) {
        const char c = static_cast<char>(t.value[i]);
        text += c == '<' ? ' ' : c;
      }
      // A repeated tag turns the single string into an array, so readers of "fields" must accept
      // both forms.
      if (fields.contains(it->second)) {
        if (!fields[it->second].is_array()) fields[it->second] = json::array({fields[it->second]});
        fields[it->second].push_back(text);
      } else {
        fields[it->second] = text;
      }
    } else if (t.tag == 0xA0) {
      // A count and a list of names (other names, other persons): the
      // names inside are taken one by one.
      Tlv inner;
      const uint8_t* q = t.value;
      size_t m = t.length;
      // The count has no entry in the table and is skipped. A name from here is stored in an array
      // even when it is the sole one, and its fillers are kept.
      while (m > 0 && ReadTlv(q, m, inner)) {
        const auto name = kNames.find(inner.tag);
        if (name != kNames.end()) {
          if (!fields.contains(name->second)) fields[name->second] = json::array();
          fields[name->second].push_back(Text(inner.value, inner.length));
        }
        q += inner.size;
        m -= inner.size;
      }
    }
    p += t.size;
    n -= t.size;
  }
  group["fields"] = fields;
}

bool ReadWholeFile(const std::string& path, Bytes& out, std::string& reason) {
  // With an error code a missing path or a denied folder gives false here instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    reason = path + ": not a readable file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) {
    reason = path + ": cannot be read";
    return false;
  }
  if (out.empty()) {
    reason = path + ": empty";
    return false;
  }
  return true;
}

// Searching backwards from position 0 allows a match at the start alone, so the rest of the text
// is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Notifications of a signer check that leave its chain untrusted.
const char* const kChainFailures[] = {
    "ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA",  "ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted",
    "ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid", "ntfLDS_Auth_SignerInfo_Certificate_Revoked",
    "ntfLDS_Auth_SignerInfo_Certificate_Validity"};

}  // namespace

bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
  // Padding and white space are skipped, while a foreign character fails the whole text; out then
  // still holds the bytes decoded up to it. Bits left over at the end are dropped, so "TQ==" gives
  // the single byte 4D.
  out.clear();
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    else return false;
    buffer = buffer << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(buffer >> bits));
    }
  }
  return true;
}

bool SetTrustAnchors(void* library, const ChipTrust& trust, std::string& reason) {
  using Execute = uint32_t (*)(uint32_t, intptr_t, intptr_t);
  auto execute = reinterpret_cast<Execute>(::dlsym(library, "RFID_ExecuteCommand"));
  if (execute == nullptr) {
    reason = "the library has no chip interface";
    return false;
  }
  // Comes after the lookup, so a library without a chip interface is reported even when there are
  // no anchors to set.
  if (trust.Empty()) return true;
  // What the integrator names is trusted.
  execute(kSetTrustedPKD, 1, 0);
  if (!trust.pkdFolder.empty()) {
    std::string folder = trust.pkdFolder;
    const uint32_t rc = execute(kSetPassivePKD, reinterpret_cast<intptr_t>(folder.c_str()), 0);
    // The chip interface answers 1 for success, not 0.
    if (rc != 1) {
      reason = "--pkd " + trust.pkdFolder + ": refused by the library (code " + std::to_string(rc) + ")";
      return false;
    }
  }
  bool ok = true;
  // Opened once the folder has been accepted, so the early returns above leave no update pending.
  // From here on the code runs through to kPkdEndUpdate even when a file fails.
  execute(kPkdBeginUpdate, 0, 0);
  auto add = [&](const std::string& path, uint32_t type, const char* option) {
    Bytes bytes;
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) {
      reason = std::string(option) + " " + why;
      return false;
    }
    std::string name = std::filesystem::path(path).filename().string();
    // The record borrows name and bytes, both locals of this call, which is enough as the command
    // runs before they go.
    PkdResource resource{kOriginPkd, name.data(), type, 0, static_cast<uint32_t>(bytes.size()), bytes.data()};
    const uint32_t rc = execute(kPkdAddResource, reinterpret_cast<intptr_t>(&resource), 0);
    if (rc != 1) {
      reason = std::string(option) + " " + path + ": refused by the library (code " + std::to_string(rc) + ")";
      return false;
    }
    return true;
  };
  // After the first failure the remaining files are neither read nor added, so reason keeps naming
  // the file that failed first.
  for (const std::string& file : trust.cscaFiles) ok = ok && add(file, kResourceCertificate, "--csca");
  for (const std::string& file : trust.masterLists) ok = ok && add(file, kResourceMasterList, "--masterlist");
  execute(kPkdEndUpdate, 0, 0);
  return ok;
}

void AddGroupContents(json& group, const std::vector<uint8_t>& bytes, const std::string& saveFolder) {
  const std::string type = group.value("type", std::string());
  // A group without bytes stays as it was, with no empty "mrz", "faceImages" or "fields" member.
  if (bytes.empty()) return;
  if (type == "dftPassport_DG1") AddMrz(group, bytes);
  else if (type == "dftPassport_DG2") AddFaceImages(group, bytes, saveFolder);
  else if (type == "dftPassport_DG11" || type == "dftPassport_DG12") AddTextFields(group, bytes);
}

std::vector<std::string> ListedGroups(const std::vector<uint8_t>& efCom) {
  // EF.COM (60): the tag list 5C names the data groups by their tags.
  static const std::map<uint8_t, int> kGroups = {{0x61, 1},  {0x75, 2},  {0x63, 3},  {0x76, 4},  {0x65, 5},
                                                 {0x66, 6},  {0x67, 7},  {0x68, 8},  {0x69, 9},  {0x6A, 10},
                                                 {0x6B, 11}, {0x6C, 12}, {0x6D, 13}, {0x6E, 14}, {0x6F, 15},
                                                 {0x70, 16}};
  std::vector<std::string> listed;
  Tlv list;
  if (!FindTlv(efCom.data(), efCom.size(), 0x5C, list)) return listed;
  // The listed tags are one byte long, so the value is read byte by byte: 61 75 6E gives DG1, DG2,
  // DG14, in the file's order. Unknown tags are left out, and a file without the list gives an
  // empty result.
  for (size_t i = 0; i < list.length; ++i) {
    const auto it = kGroups.find(list.value[i]);
    if (it != kGroups.end()) listed.push_back("DG" + std::to_string(it->second));
  }
  return listed;
}

std::vector<std::string> ChipFailures(const json& report) {
  std::vector<std::string> failures;
  if (report.contains("error")) failures.push_back(report["error"].get<std::string>());
  // Here too 1 means success. A result that is absent or not stored as an unsigned number is not
  // judged.
  if (report.contains("result") && report["result"].is_number_unsigned() && report["result"].get<uint32_t>() != 1) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", report["result"].get<uint32_t>());
    const std::string status = report.value("sessionStatus", std::string());
    failures.push_back(std::string("the reading ended with code ") + code + (status.empty() ? "" : " (" + status + ")"));
  }
  // A reading that ends without a single data group has read nothing.
  bool anyGroup = false;
  for (const json& group : report.value("dataGroups", json::array()))
    anyGroup |= StartsWith(group.value("name", std::string()), "DG");
  // An "error" already explains why nothing was read, so it is not reported twice.
  if (!report.contains("error") && !anyGroup) failures.push_back("no data group was read");
  // With EF.COM read, the data groups it lists are the document's; others
  // (read for a protocol, such as DG14 or DG15) count when their read fails.
  bool anyListed = false;
  // When no group is marked as listed, the filter below is dropped and the authentication of every
  // DG counts.
  for (const json& group : report.value("dataGroups", json::array())) anyListed |= group.value("listed", false);
  for (const json& group : report.value("dataGroups", json::array())) {
    const std::string name = group.value("name", group.value("type", std::string("?")));
    const std::string reading = group.value("readingStatus", std::string());
    const std::string pa = group.value("paStatus", std::string());
    // With DG1 and DG2 listed, a DG14 read besides them is not held to passive authentication, yet
    // it still fails below if it could not be read.
    const bool dataGroup = StartsWith(name, "DG") && (!anyListed || group.value("listed", false));
    // Files that are not data groups and are not on the chip (the
    // application directory, EF.CardAccess of a chip without PACE) are
    // shown, not failed.
    const bool absentExtra = !StartsWith(name, "DG") && StartsWith(reading, "RFID_Error_NotAvailable");
    // A missing status is an empty string and counts as not read. The two branches exclude each
    // other, so an unread group is not also reported for its authentication.
    if (!StartsWith(reading, "RFID_Error_NoError") && !absentExtra) {
      failures.push_back(name + " could not be read: " + (reading.empty() ? "not read" : reading));
    } else if (dataGroup && !StartsWith(pa, "RFID_Error_NoError")) {
      failures.push_back(name + " failed passive authentication: " + pa);
    }
  }
  for (const json& so : report.value("securityObjects", json::array()))
    for (const json& signer : so.value("signers", json::array())) {
      const std::string pa = signer.value("paStatus", std::string());
      const std::string file = so.value("file", std::string("the security object"));
      if (!StartsWith(pa, "RFID_Error_NoError")) failures.push_back("the signature of " + file + " is not verified: " + pa);
      // The chain's trust as the check notes it.
      for (const json& n : signer.value("notifications", json::array())) {
        // An entry that is not a string becomes empty text, which matches none of the codes.
        const std::string text = n.is_string() ? n.get<std::string>() : std::string();
        for (const char* code : kChainFailures)
          if (StartsWith(text, code)) failures.push_back("the signer of " + file + " is not trusted: " + text);
      }
    }
  // Active authentication is optional: an absent status or a value other than "failed" adds
  // nothing.
  const std::string aa = report.value("activeAuthentication", std::string());
  if (aa == "failed") failures.push_back("active authentication failed");
  if (report.contains("verdict") && report["verdict"].is_string() && report["verdict"] != "passed")
    failures.push_back("verdict: " + report["verdict"].get<std::string>());
  return failures;
}

}  // namespace host
