// A registry of our own: named keys holding typed values, in two hives (the
// current user's and the machine's), each kept in one JSON file.
//
// By default the user hive is $XDG_CONFIG_HOME/Tavrin/registry/user.json
// (~/.config when unset) and the machine hive is the first folder of
// $XDG_CONFIG_DIRS (/etc/xdg when unset) + Tavrin/registry/machine.json. When
// the environment variable TAVRIN_REGISTRY_DIR names a folder, both hives
// live there as user.json and machine.json (tests point it at a scratch
// folder).
//
// Key paths use "\" between names; names of keys and values compare
// without regard to ASCII letter case and keep the case they were created
// with. Values hold raw data with a type number, as on Windows: text types
// hold UTF-16 little-endian with a terminating zero, numbers little-endian
// (big-endian for REG_DWORD_BIG_ENDIAN). Every open reads the hive file
// anew; writes replace the file atomically.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Hive : uint32_t { CurrentUser = 0, LocalMachine = 1 };

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr uint32_t REG_LINK = 6;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// Type filters of Key::GetValue.
inline constexpr uint32_t RRF_RT_REG_NONE = 0x01;
inline constexpr uint32_t RRF_RT_REG_SZ = 0x02;
inline constexpr uint32_t RRF_RT_REG_EXPAND_SZ = 0x04;
inline constexpr uint32_t RRF_RT_REG_BINARY = 0x08;
inline constexpr uint32_t RRF_RT_REG_DWORD = 0x10;
inline constexpr uint32_t RRF_RT_REG_MULTI_SZ = 0x20;
inline constexpr uint32_t RRF_RT_REG_QWORD = 0x40;
inline constexpr uint32_t RRF_RT_ANY = 0xFFFF;

// Status codes (the Windows error numbers).
inline constexpr int32_t ERROR_SUCCESS = 0;
inline constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr int32_t ERROR_MORE_DATA = 234;
inline constexpr int32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr int32_t ERROR_BADDB = 1009;
inline constexpr int32_t ERROR_CANTWRITE = 1013;
inline constexpr int32_t ERROR_UNSUPPORTED_TYPE = 1630;

// Longest key name and longest value name, in UTF-16 units.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;

struct Value {
  std::u16string name;
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
};

struct KeyNode;

// An open key: what the key held when it was opened.
class Key {
 public:
  Key();
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;

  // Opens `path` under the hive; an empty path is the hive's root.
  // ERROR_FILE_NOT_FOUND when a key on the way is missing, ERROR_BADDB when
  // the hive file cannot be read.
  static int32_t Open(Hive hive, std::u16string_view path, Key& out);

  bool is_open() const { return node_ != nullptr; }
  void Close();

  // Numbers of sub-keys and of values.
  int32_t QueryInfo(uint32_t* sub_keys, uint32_t* values) const;
  // The value at `index`, in the order of creation. ERROR_NO_MORE_ITEMS past
  // the end; ERROR_MORE_DATA when its name is longer than `max_name`.
  int32_t EnumValue(uint32_t index, Value& out, size_t max_name = kMaxValueNameLength) const;
  // The sub-key name at `index`, sub-keys sorted by name without regard to
  // case. ERROR_NO_MORE_ITEMS past the end; ERROR_MORE_DATA when the name is
  // longer than `max_name`.
  int32_t EnumKey(uint32_t index, std::u16string& name, size_t max_name = kMaxKeyNameLength) const;
  // Reads a value of this key. `type_filter` is a set of RRF_RT_* bits;
  // a value of another type gives ERROR_UNSUPPORTED_TYPE, a missing one
  // ERROR_FILE_NOT_FOUND. With `data` null only the size is returned; a
  // buffer smaller than the data gives ERROR_MORE_DATA with the size needed.
  // Text data read through a text filter always ends with a zero unit.
  int32_t GetValue(std::u16string_view name, uint32_t type_filter, uint32_t* type, void* data,
                   uint32_t* size) const;

 private:
  std::shared_ptr<const KeyNode> node_;
};

// Writing. Missing keys on the way are created. Names longer than the limits
// above, or empty key names inside the path, give ERROR_INVALID_PARAMETER;
// a hive file that cannot be read is never overwritten (ERROR_BADDB).
int32_t CreateKey(Hive hive, std::u16string_view path);
int32_t SetValue(Hive hive, std::u16string_view path, std::u16string_view name, uint32_t type,
                 const void* data, size_t size);
int32_t SetString(Hive hive, std::u16string_view path, std::u16string_view name, std::u16string_view text,
                  uint32_t type = REG_SZ);
int32_t SetDword(Hive hive, std::u16string_view path, std::u16string_view name, uint32_t value);
int32_t SetQword(Hive hive, std::u16string_view path, std::u16string_view name, uint64_t value);
int32_t SetMultiString(Hive hive, std::u16string_view path, std::u16string_view name,
                       const std::vector<std::u16string>& texts);
int32_t DeleteValue(Hive hive, std::u16string_view path, std::u16string_view name);
// Deletes the key with everything below it; an empty path empties the hive.
int32_t DeleteTree(Hive hive, std::u16string_view path);

// The file that holds the hive (UTF-8 path).
std::string HiveFilePath(Hive hive);

// What an open of the hive reads now, as a token compared by identity: the
// token an earlier call gave means the hive file is still the very file read
// then, unchanged since, so everything read from the hive meanwhile is what a
// read now gives. Null when no tree of the file as it is now is kept (the file
// is missing, has not been read as it is, or changed too recently to be kept).
// Nothing is read: one look at the file's stamp.
std::shared_ptr<const void> HiveContentsToken(Hive hive);

}  // namespace platform::registry
