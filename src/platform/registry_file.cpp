// The hive files: JSON text read into the tree of a hive and written back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>
#include <utf8.h>

#include "platform/known_folders.h"
#include "platform/registry_node.h"

namespace platform::registry {

namespace {

using json = nlohmann::ordered_json;

// Size limit on the text LoadHive reads: exactly 16777216 bytes still pass, one more gives
// ERROR_BADDB, so a huge file can't fill memory.
constexpr size_t kMaxHiveFileSize = 16u << 20;
// Bounds the recursion of NodeFromJson, and with it the stack a deeply nested file can use. The
// root is depth 0, so keys may nest 512 levels below it.
constexpr int kMaxDepth = 512;

// A variable that is set but empty counts as unset, so callers test for an empty result instead of
// telling the two cases apart.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// The user's home folder as the known folders name it (where a relative
// HOME, which would name a folder below the working folder, is refused),
// else the root.
std::string HomeFolder() {
  std::string home;
  if (known_folders::GetFolderPathByCsidl(known_folders::CSIDL_PROFILE, home) != known_folders::S_OK) return "/";
  return home;
}

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback.
std::string XdgFolder(const char* name, const std::string& fallback) {
  std::string v = EnvOr(name, "");
  if (v.empty() || v[0] != '/') return fallback;
  return v;
}

// The first absolute folder of a colon-separated list, or an empty string when there is none.
// Empty and relative items are skipped: "conf::/opt/xdg:/etc/xdg" gives "/opt/xdg".
std::string FirstOfList(const std::string& list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty() && item[0] == '/') return item;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Throws on invalid UTF-16, such as a lone surrogate. EncodeTyped relies on that to fall back to
// hex.
std::string ToUtf8(std::u16string_view s) {
  std::string out;
  utf8::utf16to8(s.begin(), s.end(), std::back_inserter(out));
  return out;
}

// Throws on invalid UTF-8; during a load, LoadHive turns that into ERROR_BADDB.
std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  utf8::utf8to16(s.begin(), s.end(), std::back_inserter(out));
  return out;
}

// ---- values <-> JSON -------------------------------------------------------

const std::pair<uint32_t, const char*> kTypeNames[] = {
    {REG_NONE, "REG_NONE"},   {REG_SZ, "REG_SZ"},         {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},   {REG_MULTI_SZ, "REG_MULTI_SZ"}, {REG_QWORD, "REG_QWORD"}};

}  // namespace

// REG_MULTI_SZ is left out because its JSON form is an array of strings, not one string, so the
// converters below handle it separately.
bool IsText(uint32_t t) { return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_LINK; }

// The low byte goes first whatever the machine's byte order: "A" becomes 41 00 00 00. Empty text
// still yields the two zero bytes of the terminator.
void AppendUnits(std::vector<uint8_t>& out, const std::u16string& s) {
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

namespace {

// The data bytes that a typed "data" member stands for; false when it does
// not fit the type.
bool DecodeTyped(uint32_t type, const json& data, std::vector<uint8_t>& out) {
  out.clear();
  if (IsText(type)) {
    if (!data.is_string()) return false;
    AppendUnits(out, ToUtf16(data.get<std::string>()));
    return true;
  }
  if (type == REG_MULTI_SZ) {
    if (!data.is_array()) return false;
    for (const auto& item : data) {
      if (!item.is_string()) return false;
      std::u16string s = ToUtf16(item.get<std::string>());
      // A zero unit inside an item would read back as a separator: "a\0b" would give the same
      // bytes as the two items "a" and "b".
      if (s.find(u'\0') != std::u16string::npos) return false;
      AppendUnits(out, s);
    }
    // A further zero unit closes the list after the terminators of its items, so an empty array is
    // just two zero bytes.
    out.push_back(0);
    out.push_back(0);
    return true;
  }
  if (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) {
    // Negative numbers, fractions and anything above 4294967295 are refused rather than cut down
    // to 32 bits.
    if (!data.is_number_unsigned() || data.get<uint64_t>() > 0xFFFFFFFFu) return false;
    auto v = static_cast<uint32_t>(data.get<uint64_t>());
    for (int i = 0; i < 4; ++i) {
      // The value 1 becomes 01 00 00 00 for REG_DWORD and 00 00 00 01 for REG_DWORD_BIG_ENDIAN.
      int shift = type == REG_DWORD ? 8 * i : 8 * (3 - i);
      out.push_back(static_cast<uint8_t>(v >> shift));
    }
    return true;
  }
  if (type == REG_QWORD) {
    uint64_t v;
    if (data.is_number_unsigned()) {
      v = data.get<uint64_t>();
    } else if (data.is_number_integer()) {
      // A negative number is accepted as its two's complement bits, so -1 gives eight FF bytes.
      // EncodeTyped writes the same bytes back as the unsigned number.
      v = static_cast<uint64_t>(data.get<int64_t>());
    } else {
      return false;
    }
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return true;
  }
  // Types without a typed form, REG_BINARY among them, must use "hex"; a "data" member on them
  // makes the whole file unreadable.
  return false;
}

// The typed "data" member for the bytes, or null when only the hex form
// keeps them exactly.
json EncodeTyped(uint32_t type, const std::vector<uint8_t>& bytes) {
  json data;
  try {
    if (IsText(type) || type == REG_MULTI_SZ) {
      // Text needs whole 16-bit units and room for a terminator. Empty data therefore takes the
      // hex form, as an empty hex string, and stays distinct from empty text.
      if (bytes.size() % 2 != 0 || bytes.size() < 2) return nullptr;
      std::u16string units;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
      units.pop_back();  // the terminating zero, checked by the round trip
      if (IsText(type)) {
        data = ToUtf8(units);
      } else {
        data = json::array();
        if (!units.empty()) {
          // After the list's closing zero is gone, the last item's own terminator must remain.
          // Removing it too keeps the split below from adding an extra empty item.
          if (units.back() != u'\0') return nullptr;
          units.pop_back();
          size_t start = 0;
          // Splits at the zero units: the units a 0 b give "a" and "b". For the last item `end` is
          // npos, and substr cuts the oversized length at the end of the units.
          for (;;) {
            size_t end = units.find(u'\0', start);
            data.push_back(ToUtf8(std::u16string_view(units).substr(start, end - start)));
            if (end == std::u16string::npos) break;
            start = end + 1;
          }
        }
      }
    } else if (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) {
      if (bytes.size() != 4) return nullptr;
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        int shift = type == REG_DWORD ? 8 * i : 8 * (3 - i);
        v |= static_cast<uint32_t>(bytes[i]) << shift;
      }
      data = v;
    } else if (type == REG_QWORD) {
      if (bytes.size() != 8) return nullptr;
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
      data = v;
    } else {
      return nullptr;
    }
  } catch (const std::exception&) {
    return nullptr;  // invalid UTF-16: keep the bytes as hex
  }
  std::vector<uint8_t> back;
  // Decoding again proves that the typed form loses nothing. The bytes 41 00 42 00 have no
  // terminator: the loop above drops "B", decoding "A" gives 41 00 00 00, and the mismatch sends
  // the value to hex.
  if (!DecodeTyped(type, data, back) || back != bytes) return nullptr;
  return data;
}

// Two lower-case digits per byte, high half first, so 0x1F becomes "1f". FromHex reads this back.
std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Takes digits of either case. An odd count or any other character fails, and `out` may then hold
// the bytes decoded so far.
bool FromHex(const std::string& s, std::vector<uint8_t>& out) {
  if (s.size() % 2 != 0) return false;
  out.clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// A type may be given as a 32-bit number or as one of the names in kTypeNames, spelled exactly so.
// Numbers outside the table are accepted, which lets values of unknown types survive a load and a
// save.
bool ParseType(const json& j, uint32_t& type) {
  if (j.is_number_unsigned() && j.get<uint64_t>() <= 0xFFFFFFFFu) {
    type = static_cast<uint32_t>(j.get<uint64_t>());
    return true;
  }
  if (j.is_string()) {
    for (const auto& [number, name] : kTypeNames) {
      if (j.get<std::string>() == name) {
        type = number;
        return true;
      }
    }
  }
  return false;
}

// Prefers the name, so a file that says 4 is saved again with "REG_DWORD". A type outside the
// table stays a number, which ParseType reads back.
json TypeToJson(uint32_t type) {
  for (const auto& [number, name] : kTypeNames)
    if (number == type) return name;
  return type;
}

// Fills `node` and everything below it from one JSON object; both "values" and "keys" may be
// absent. One bad entry fails the whole load instead of being skipped, since a later save would
// otherwise drop it from the file. On failure `node` may be partly filled.
bool NodeFromJson(const json& j, KeyNode& node, int depth) {
  if (depth > kMaxDepth || !j.is_object()) return false;
  if (auto it = j.find("values"); it != j.end()) {
    if (!it->is_array()) return false;
    for (const auto& v : *it) {
      if (!v.is_object()) return false;
      Value value;
      auto name = v.find("name");
      auto type = v.find("type");
      if (name == v.end() || !name->is_string() || type == v.end() || !ParseType(*type, value.type)) return false;
      value.name = ToUtf16(name->get<std::string>());
      if (value.name.size() > kMaxValueNameLength) return false;
      // "hex" wins when both members are present. With neither, the value exists with empty data.
      if (auto hex = v.find("hex"); hex != v.end()) {
        if (!hex->is_string() || !FromHex(hex->get<std::string>(), value.data)) return false;
      } else if (auto data = v.find("data"); data != v.end()) {
        if (!DecodeTyped(value.type, *data, value.data)) return false;
      }
      if (node.FindValue(value.name)) return false;  // duplicate names
      node.values.push_back(std::move(value));
    }
  }
  if (auto it = j.find("keys"); it != j.end()) {
    if (!it->is_object()) return false;
    for (const auto& [name, sub] : it->items()) {
      auto child = std::make_shared<KeyNode>();
      child->name = ToUtf16(name);
      // A backslash separates names in a key path, so a key with one in its name could not be
      // reached by path.
      if (child->name.empty() || child->name.size() > kMaxKeyNameLength ||
          child->name.find(u'\\') != std::u16string::npos || node.FindKey(child->name))
        return false;
      if (!NodeFromJson(sub, *child, depth + 1)) return false;
      node.keys.push_back(std::move(child));
    }
  }
  return true;
}

// The reverse of NodeFromJson. Empty lists are left out, so a key without values or sub-keys
// becomes {}. The ordered JSON type keeps sub-keys in order of creation across a save and a load.
json NodeToJson(const KeyNode& node) {
  json j = json::object();
  if (!node.values.empty()) {
    json values = json::array();
    for (const auto& v : node.values) {
      json item = json::object();
      item["name"] = ToUtf8(v.name);
      item["type"] = TypeToJson(v.type);
      // A null here means that the typed form would not reproduce the bytes, so the raw hex is
      // stored instead.
      json typed = EncodeTyped(v.type, v.data);
      if (!typed.is_null()) {
        item["data"] = std::move(typed);
      } else {
        item["hex"] = ToHex(v.data);
      }
      values.push_back(std::move(item));
    }
    j["values"] = std::move(values);
  }
  if (!node.keys.empty()) {
    json keys = json::object();
    for (const auto& k : node.keys) keys[ToUtf8(k->name)] = NodeToJson(*k);
    j["keys"] = std::move(keys);
  }
  return j;
}

}  // namespace

// Reads the file on each call and hands out a fresh tree that the caller may change, unlike the
// shared one from LoadHiveForReading. `root` is set even on failure and may then be partial, so
// check the result before using or saving it.
int32_t LoadHive(Hive hive, std::shared_ptr<KeyNode>& root) {
  root = std::make_shared<KeyNode>();
  std::string path = HiveFilePath(hive);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    struct stat st {};
    // A file that stat finds but that did not open is an error; treating it as empty would let a
    // later save replace its contents. When stat fails as well, the hive counts as empty.
    return ::stat(path.c_str(), &st) == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  }
  std::string text;
  char buffer[65536];
  // The last block is normally short, which makes read() report failure although bytes arrived;
  // gcount() catches that remainder.
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxHiveFileSize) return ERROR_BADDB;
  }
  if (in.bad()) return ERROR_BADDB;
  try {
    // An empty file is not valid JSON, so it ends as ERROR_BADDB, unlike a missing one.
    json j = json::parse(text);
    if (!NodeFromJson(j, *root, 0)) return ERROR_BADDB;
  } catch (const std::exception&) {
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

namespace {

// What identifies the contents of a hive file without reading it: the file
// (device and inode), its size and its modification and change times.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// False when the file can't be looked at, for instance because it is missing; `stamp` is then left
// as it was.
bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// A file whose times lie this close to the moment it was read may still be
// changed within the same tick of the file system's clock without its stamp
// changing; its tree is not kept.
constexpr int64_t kSettledNanoseconds = int64_t{2'000'000'000};

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Takes the later of the two times, as a change of either may be the latest. With a last change at
// 10.0 s, a look at 11.5 s says no and one at 12.5 s says yes. Times in the future also count as
// not settled.
bool SettledBefore(const FileStamp& stamp, const timespec& now) {
  const int64_t last = std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed));
  return Nanoseconds(now) - last > kSettledNanoseconds;
}

// The path is stored beside the stamp because HiveFilePath follows the environment, so the same
// hive can point to another file on a later call.
struct KeptHive {
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const KeyNode> root;
};

std::mutex& KeptHivesMutex() {
  static std::mutex mutex;
  return mutex;
}

// The last tree read of each hive.
KeptHive& KeptHiveOf(Hive hive) {
  static KeptHive kept[2];
  return kept[hive == Hive::CurrentUser ? 0 : 1];
}

}  // namespace

// Callers may share one tree, hence the const. The lock is not held while the file is read, so two
// threads may both read it; each gets a complete tree of its own, and the later store replaces the
// earlier.
int32_t LoadHiveForReading(Hive hive, std::shared_ptr<const KeyNode>& root) {
  const std::string path = HiveFilePath(hive);
  FileStamp before;
  // The stamp is taken before reading so that the check further down can notice a change made
  // meanwhile. If it fails, `before` stays all zero and won't match the stamp of a real file.
  if (StampOf(path, before)) {
    std::lock_guard<std::mutex> lock(KeptHivesMutex());
    const KeptHive& kept = KeptHiveOf(hive);
    if (kept.root && kept.path == path && kept.stamp == before) {
      root = kept.root;
      return ERROR_SUCCESS;
    }
  }
  std::shared_ptr<KeyNode> read;
  const int32_t rc = LoadHive(hive, read);
  root = read;
  // Kept only when the file did not change while it was read and had
  // settled before.
  FileStamp after;
  timespec now{};
  if (rc == ERROR_SUCCESS && StampOf(path, after) && after == before && ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
      SettledBefore(after, now)) {
    std::lock_guard<std::mutex> lock(KeptHivesMutex());
    // Replaces the slot without touching trees already handed out; their holders keep them alive
    // through the shared pointer.
    KeptHiveOf(hive) = KeptHive{path, after, root};
  }
  return rc;
}

std::shared_ptr<const void> HiveContentsToken(Hive hive) {
  // The kept tree while the file is the one it was read from (as
  // LoadHiveForReading hands it out); nothing is read here.
  const std::string path = HiveFilePath(hive);
  FileStamp now;
  if (!StampOf(path, now)) return nullptr;
  std::lock_guard<std::mutex> lock(KeptHivesMutex());
  const KeptHive& kept = KeptHiveOf(hive);
  // The token shares ownership of the tree. While a caller holds it, that address can't be reused
  // for a newer tree, so comparing pointers is enough to tell contents apart.
  if (kept.root && kept.path == path && kept.stamp == now) return kept.root;
  return nullptr;
}

// Creates each folder above the file, outermost first: "/a/b/user.json" makes "/a", then "/a/b".
// New folders are open to the owner only.
int32_t MakeParents(const std::string& file) {
  std::string folder = file.substr(0, file.rfind('/'));
  if (folder.empty()) return ERROR_SUCCESS;
  // Starting at 1 skips the leading slash, which would otherwise give an empty folder name.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      std::string part = folder.substr(0, pos);
      // Folders that exist already are the normal case and keep their mode.
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_CANTWRITE;
    }
  }
  return ERROR_SUCCESS;
}

// The hive holds the archive key: the new text goes into a fresh file made
// owner-only (0600) whatever the process umask, written and synced before it
// is renamed over the hive, so a save never leaves a half-written or
// readable copy. A hive that exists keeps its own mode.
int32_t SaveHive(Hive hive, const KeyNode& root) {
  std::string path = HiveFilePath(hive);
  std::string text = NodeToJson(root).dump(2) + "\n";
  // Placed beside the hive because rename can't cross file systems. mkostemp replaces the six X
  // characters in place, so `temp` then holds the real name.
  std::string temp = path + ".tmp.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return ERROR_CANTWRITE;
  auto fail = [&temp, fd] {
    ::close(fd);
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  };
  mode_t mode = 0600;
  struct stat existing {};
  // lstat doesn't follow links, so only a regular file at the path passes on its permission bits.
  if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 0777;
  if (::fchmod(fd, mode) != 0) return fail();
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure too, since retrying could loop forever.
    if (n <= 0) return fail();
    done += static_cast<size_t>(n);
  }
  // Synced before the rename, or a crash could leave the hive's name on a file whose data never
  // reached the disk.
  if (::fsync(fd) != 0) return fail();
  // Doesn't go through fail(), which would close the descriptor a second time.
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// Reads the environment afresh on each call, so a changed variable takes effect at once.
// TAVRIN_REGISTRY_DIR is used as given, while the XDG variables count only with absolute paths.
std::string HiveFilePath(Hive hive) {
  std::string dir = EnvOr("TAVRIN_REGISTRY_DIR", "");
  const char* file = hive == Hive::CurrentUser ? "user.json" : "machine.json";
  if (!dir.empty()) return dir + "/" + file;
  if (hive == Hive::CurrentUser)
    return XdgFolder("XDG_CONFIG_HOME", HomeFolder() + "/.config") + "/Tavrin/registry/" + file;
  std::string machine = FirstOfList(EnvOr("XDG_CONFIG_DIRS", ""));
  if (machine.empty()) machine = "/etc/xdg";
  return machine + "/Tavrin/registry/" + file;
}

}  // namespace platform::registry
