// Utilities of the chip reader.
#include "RFIDSDKLib/rfid_utils.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "common/files/FileUtils.h"
#include "common/files/SlashPath.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/codecs/base64_text.h"


namespace {
constexpr std::array<RFIDHexEntry, 256> MakeHexTable() {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<RFIDHexEntry, 256> table{};
  for (int b = 0; b < 256; ++b) {
    RFIDHexEntry& e = table[static_cast<size_t>(b)];
    e.printable = (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
    e.printableWide = static_cast<char16_t>(static_cast<unsigned char>(e.printable));
    e.text[0] = digits[b >> 4];
    e.text[1] = digits[b & 15];
    e.text[2] = ' ';
    e.text[3] = 0;
    for (int i = 0; i < 4; ++i) e.textWide[i] = static_cast<char16_t>(e.text[i]);
  }
  return table;
}
}  // namespace

constinit const std::array<RFIDHexEntry, 256> RFIDLogHexTable = MakeHexTable();

namespace RFIDUtils {

const char16_t* const UnknownName = u"<неизвестно>";

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

size_t LastSeparator(const std::u16string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i - 1;
  return std::u16string::npos;
}

// Path text for the file system; an unconvertible path gives empty text.
SlashPath ToSlashPath(const std::u16string& path) {
  try {
    return SlashPath(path);
  } catch (const std::exception&) {
    return SlashPath();
  }
}

std::mutex& RandomMutex() {
  static std::mutex m;
  return m;
}
std::function<void(uint8_t*, size_t)>& RandomSource() {
  static std::function<void(uint8_t*, size_t)> source;
  return source;
}

std::u16string Ascii(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

}  // namespace

// --- Text ---

std::u16string ToWString(const std::string& utf8) {
  if (utf8.empty()) return {};
  try {
    return UncheckedUtf8ToWStr(utf8);
  } catch (const std::exception&) {
    return Utf8ToWStr(utf8);
  }
}

std::u16string ToWStringC(const char* utf8) { return utf8 == nullptr ? std::u16string() : ToWString(utf8); }

std::string ToUtf8String(const std::u16string& text) {
  try {
    return UncheckedWStrToUtf8(text);
  } catch (const std::exception&) {
    return WStrToUtf8(text);
  }
}

std::u16string ToUpper(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(std::towupper(c));
  return text;
}

std::u16string ToLower(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(std::towlower(c));
  return text;
}

std::string ToUpperA(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::u16string IntToWText(int32_t value) { return Ascii(std::to_string(value).c_str()); }

bool IsLetters(const uint8_t* bytes, size_t length, bool upperOnly) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b == 0 || (b >= 'A' && b <= 'Z')) continue;
    if (!upperOnly && b >= 'a' && b <= 'z') continue;
    return false;
  }
  return true;
}

bool IsHexDigits(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b == 0 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F')) continue;
    return false;
  }
  return true;
}

std::u16string NameByCode(int32_t code, const CodeNameTable* table) {
  if (table != nullptr)
    for (uint64_t i = 0; i < table->count; ++i)
      if (table->entries[i].code == code) return table->entries[i].name;
  return UnknownName;
}

uint32_t FindString(const std::vector<std::string>& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == text) return static_cast<uint32_t>(i);
  return 0xFFFFFFFFu;
}

// --- Time ---

int64_t PerformanceCounter() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

int64_t PerformanceFrequency() {
  using P = std::chrono::steady_clock::period;
  return static_cast<int64_t>(P::den / P::num);
}

namespace {
std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

std::u16string DateTimeText() {
  const std::tm tm = LocalNow();
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return Ascii(text);
}

std::u16string TimeText() {
  const std::tm tm = LocalNow();
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return Ascii(text);
}

int32_t ElapsedMs(int64_t start, int64_t end) {
  return static_cast<int32_t>(static_cast<double>(end - start) / static_cast<double>(PerformanceFrequency()) * 1000.0);
}

// --- Paths and files ---

std::u16string IncludeTrailingBackslash(const std::u16string& path) {
  if (path.empty() || !IsSeparator(path.back())) return path + u"\\";
  return path;
}

std::u16string ExtractFilePath(const std::u16string& path) {
  const size_t i = LastSeparator(path);
  return i == std::u16string::npos ? std::u16string() : path.substr(0, i + 1);
}

std::u16string ExtractFileName(const std::u16string& path) {
  const size_t i = LastSeparator(path);
  std::u16string name = i == std::u16string::npos ? path : path.substr(i + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  return name;
}

std::u16string ChangeFileExt(const std::u16string& path, const std::u16string& extension) {
  const std::u16string folder = ExtractFilePath(path);
  std::u16string ext = extension;
  if (ext.empty() || ext[0] != u'.') ext.insert(ext.begin(), u'.');
  return folder + ExtractFileName(path) + ext;
}

std::u16string CleanFileName(std::u16string name) {
  static const std::u16string bad = u"\\/:*?\"<>|";
  for (char16_t& c : name)
    if (bad.find(c) != std::u16string::npos) c = u'_';
  return name;
}

bool DirectoryExists(const std::u16string& path) {
  if (path.empty()) return false;
  struct stat st {};
  const std::string p = ToSlashPath(path).ToString();
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  struct stat st {};
  const std::string p = ToSlashPath(path).ToString();
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::u16string& path) {
  const SlashPath sp = ToSlashPath(path);
  const std::string text = sp.ToString();
  if (text.empty()) return false;
  // Folders made here hold logs and certificates: owner only.
  std::string current;
  size_t pos = 0;
  while (pos != std::string::npos) {
    const size_t next = text.find('/', pos + 1);
    current = text.substr(0, next);
    if (!current.empty()) ::mkdir(current.c_str(), 0700);
    pos = next;
  }
  return DirectoryExists(path);
}

bool DeleteFileIfExists(const std::u16string& path) {
  if (!FileExists(path)) return false;
  return std::remove(ToSlashPath(path).ToString().c_str()) == 0;
}

uint32_t ListFolder(const std::u16string& folder, TRFIDStringList& list) {
  const std::u16string withSlash = IncludeTrailingBackslash(folder);
  list.Add(withSlash);
  const SlashPath base = ToSlashPath(folder);
  for (const SlashPath& name : ListDirectory(base))
    list.Add(ToWString(SlashPath::Join(base, name).ToString()));
  return list.count;
}

uint32_t FindFiles(const std::u16string& folder, const std::u16string& mask, TRFIDStringList& list) {
  const std::u16string withSlash = IncludeTrailingBackslash(folder);
  if (!DirectoryExists(withSlash)) return list.count;
  std::u16string wide = StringUtils::ReplaceAll(mask, u".", u"\\.");
  wide = StringUtils::ReplaceAll(wide, u"*", u".*");
  wide = StringUtils::ReplaceAll(wide, u"?", u".");
  const std::string pattern = ToUtf8String(wide);
  std::regex re;
  try {
    re = std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error&) {
    return list.count;
  }
  const SlashPath base = ToSlashPath(folder);
  for (const SlashPath& name : ListDirectory(base)) {
    const SlashPath full = SlashPath::Join(base, name);
    if (full.IsDirectory()) continue;
    if (std::regex_match(name.FileName(), re)) list.Add(ToWString(full.ToString()));
  }
  return list.count;
}

// --- Encodings and data ---

std::string Base64Encode(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0 || length > 0x7FFFFFFF) return {};
  return EncodeBase64(bytes, static_cast<int32_t>(length));
}

bool Base64Decode(const std::string& text, uint8_t* out, uint32_t* size, const char* alphabet) {
  if (text.empty() || size == nullptr || alphabet == nullptr) return false;
  uint8_t reverse[256];
  std::fill(std::begin(reverse), std::end(reverse), 255);
  for (int i = 0; i < 64 && alphabet[i] != 0; ++i) reverse[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  reverse[static_cast<uint8_t>('=')] = 64;

  std::string bytes;
  uint32_t group[4];
  int pending = 0;
  auto flushPartial = [&]() {
    if (pending == 1 || pending == 2) {
      bytes.push_back(static_cast<char>((group[0] << 2) | (pending == 2 ? group[1] >> 4 : 0)));
    } else if (pending == 3) {
      bytes.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
      bytes.push_back(static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
    }
  };
  bool ended = false;
  for (unsigned char c : text) {
    const uint8_t v = reverse[c];
    if (v == 255) continue;
    if (v == 64) {
      flushPartial();
      ended = true;
      break;
    }
    group[pending++] = v;
    if (pending == 4) {
      bytes.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
      bytes.push_back(static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
      bytes.push_back(static_cast<char>(((group[2] & 0x03) << 6) | group[3]));
      pending = 0;
    }
  }
  if (!ended) flushPartial();
  const uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (out != nullptr && *size >= needed) std::copy(bytes.begin(), bytes.end(), out);
  *size = needed;
  return true;
}

bool Base64DecodeStd(const std::string& text, uint8_t* out, uint32_t* size) {
  return Base64Decode(text, out, size, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

std::u16string BytesToHexText(const uint8_t* bytes, size_t length) {
  std::u16string out;
  if (bytes == nullptr || length == 0) return out;
  out.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) out.append(RFIDLogHexTable[bytes[i]].textWide, 3);
  out.pop_back();  // no trailing space
  return out;
}

std::u16string FiveBytesToHex(const uint8_t* bytes) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string out;
  if (bytes == nullptr) return out;
  for (int i = 0; i < 5; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string Deflate(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return {};
  return ZlibCompressString(std::string(reinterpret_cast<const char*>(bytes), length), 9);
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  if (count == 0) return out;
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  {
    std::lock_guard<std::mutex> lock(RandomMutex());
    if (RandomSource()) {
      RandomSource()(p, count);
      return out;
    }
  }
  if (RAND_bytes(p, static_cast<int>(count)) != 1) throw std::runtime_error("random generator failed");
  return out;
}

void SetRandomSourceForTesting(std::function<void(uint8_t*, size_t)> source) {
  std::lock_guard<std::mutex> lock(RandomMutex());
  RandomSource() = std::move(source);
}

std::string NarrowString(const char16_t* first, const char16_t* last) {
  std::string out;
  for (; first != nullptr && first != last; ++first) out.push_back(static_cast<char>(*first & 0xFF));
  return out;
}

}  // namespace RFIDUtils
