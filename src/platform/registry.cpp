/*
 * Keeps a registry of keys and typed values as one tree per hive, loaded from and saved to a file.
 * Readers open a Key, which holds a shared reference into a loaded tree and answers queries from
 * it. Writers all go through Modify, which locks, loads the tree, applies one change and saves it
 * if the change succeeded. Both sides split paths and match names with the same helpers, so a key
 * is found again whatever its ASCII case.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/registry_node.h"

namespace platform::registry {

namespace {

// Not recursive: a change passed to Modify must not call another writing function, or the thread
// would block on itself.
std::mutex write_mutex;

// Runs `change` on the hive's tree under a process lock and a file lock,
// then saves the tree when the change succeeded.
template <typename Fn>
int32_t Modify(Hive hive, Fn&& change) {
  std::lock_guard<std::mutex> guard(write_mutex);
  std::string path = HiveFilePath(hive);
  if (int32_t rc = MakeParents(path); rc != ERROR_SUCCESS) return rc;
  int lock_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return ERROR_CANTWRITE;
  ::flock(lock_fd, LOCK_EX);
  std::shared_ptr<KeyNode> root;
  // Loaded after the locking steps, so the change applies to the current tree; saving one read
  // earlier could undo another writer's update.
  int32_t rc = LoadHive(hive, root);
  if (rc == ERROR_SUCCESS) {
    rc = change(*root);
    // Skipped when the change fails, so keys that FindOrCreate added before it met an over-long
    // name are not saved.
    if (rc == ERROR_SUCCESS) rc = SaveHive(hive, *root);
  }
  ::flock(lock_fd, LOCK_UN);
  ::close(lock_fd);
  return rc;
}

// Splits a key path at "\"; empty names (doubled, leading or trailing
// separators) are skipped.
std::vector<std::u16string> SplitKeyPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  // `start` may equal the size after a trailing separator; substr then yields an empty part, which
  // is skipped. "\A\\B\" gives "A" and "B".
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    auto part = path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Walks the path from the root and adds each missing key on the way. An empty path yields the root
// itself.
int32_t FindOrCreate(KeyNode& root, std::u16string_view path, KeyNode*& out) {
  KeyNode* node = &root;
  for (const auto& name : SplitKeyPath(path)) {
    if (name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    KeyNode* next = node->FindKey(name);
    if (!next) {
      auto child = std::make_shared<KeyNode>();
      child->name = name;
      // The raw pointer stays valid after the move and when `keys` grows, because the vector holds
      // shared pointers and the node itself does not move.
      next = child.get();
      node->keys.push_back(std::move(child));
    }
    node = next;
  }
  out = node;
  return ERROR_SUCCESS;
}

}  // namespace

// ---- KeyNode -----------------------------------------------------------------

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  // Folds A to Z only, so the lengths must agree and letters outside ASCII must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// Orders names by folding to upper case, which decides where characters between "Z" and "a" fall:
// "AB" sorts before "a_" because "B" is 0x42 and "_" is 0x5F. Folding to lower case would reverse
// them. When one name is a prefix of the other, the shorter comes first.
bool NameLess(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

KeyNode* KeyNode::FindKey(std::u16string_view key_name) const {
  for (const auto& k : keys)
    if (NamesEqual(k->name, key_name)) return k.get();
  return nullptr;
}

// The pointer leads into the `values` vector, so it must not be used after values are added or
// erased.
const Value* KeyNode::FindValue(std::u16string_view value_name) const {
  for (const auto& v : values)
    if (NamesEqual(v.name, value_name)) return &v;
  return nullptr;
}

// ---- Key ---------------------------------------------------------------------

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

int32_t Key::Open(Hive hive, std::u16string_view path, Key& out) {
  // Closing first means a failed Open leaves `out` closed instead of pointing at its former key.
  out.Close();
  std::shared_ptr<const KeyNode> root;
  if (int32_t rc = LoadHiveForReading(hive, root); rc != ERROR_SUCCESS) return rc;
  const KeyNode* node = root.get();
  for (const auto& name : SplitKeyPath(path)) {
    node = node->FindKey(name);
    if (!node) return ERROR_FILE_NOT_FOUND;
  }
  // Shares ownership of the whole tree, points at the key.
  out.node_ = std::shared_ptr<const KeyNode>(root, node);
  return ERROR_SUCCESS;
}

// Later queries on a closed key return ERROR_INVALID_HANDLE.
void Key::Close() { node_.reset(); }

int32_t Key::QueryInfo(uint32_t* sub_keys, uint32_t* values) const {
  if (!node_) return ERROR_INVALID_HANDLE;
  if (sub_keys) *sub_keys = static_cast<uint32_t>(node_->keys.size());
  if (values) *values = static_cast<uint32_t>(node_->values.size());
  return ERROR_SUCCESS;
}

// Values come in stored order, unlike the sorted keys of EnumKey. A name longer than `max_name`
// UTF-16 units gives ERROR_MORE_DATA and leaves `out` unchanged.
int32_t Key::EnumValue(uint32_t index, Value& out, size_t max_name) const {
  if (!node_) return ERROR_INVALID_HANDLE;
  if (index >= node_->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = node_->values[index];
  if (v.name.size() > max_name) return ERROR_MORE_DATA;
  out = v;
  return ERROR_SUCCESS;
}

int32_t Key::EnumKey(uint32_t index, std::u16string& name, size_t max_name) const {
  if (!node_) return ERROR_INVALID_HANDLE;
  if (index >= node_->keys.size()) return ERROR_NO_MORE_ITEMS;
  // `index` counts in name order, not stored order: with "beta" stored before "Alpha", index 0 is
  // "Alpha". The sort uses pointers, so the shared tree is not reordered, and it is repeated on
  // each call.
  std::vector<const KeyNode*> sorted;
  for (const auto& k : node_->keys) sorted.push_back(k.get());
  std::sort(sorted.begin(), sorted.end(),
            [](const KeyNode* a, const KeyNode* b) { return NameLess(a->name, b->name); });
  const std::u16string& found = sorted[index]->name;
  if (found.size() > max_name) return ERROR_MORE_DATA;
  name = found;
  return ERROR_SUCCESS;
}

// Passing no `data` asks for the size, or with no `size` either just checks that the value exists
// with an accepted type.
int32_t Key::GetValue(std::u16string_view name, uint32_t type_filter, uint32_t* type, void* data,
                      uint32_t* size) const {
  if (!node_) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  const Value* v = node_->FindValue(name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  uint32_t bit = 0;
  switch (v->type) {
    case REG_NONE: bit = RRF_RT_REG_NONE; break;
    case REG_SZ: bit = RRF_RT_REG_SZ; break;
    case REG_EXPAND_SZ: bit = RRF_RT_REG_EXPAND_SZ; break;
    case REG_BINARY: bit = RRF_RT_REG_BINARY; break;
    case REG_DWORD: bit = RRF_RT_REG_DWORD; break;
    case REG_MULTI_SZ: bit = RRF_RT_REG_MULTI_SZ; break;
    case REG_QWORD: bit = RRF_RT_REG_QWORD; break;
    // Other types have no filter bit, so they can be read only with RRF_RT_ANY.
    default: bit = 0; break;
  }
  if (type_filter != RRF_RT_ANY && (type_filter & bit) == 0) return ERROR_UNSUPPORTED_TYPE;
  // Works on a copy, since a terminator may be added and the stored value must stay as it is.
  std::vector<uint8_t> bytes = v->data;
  bool text_filter = (type_filter & (RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_MULTI_SZ)) != 0 &&
                     type_filter != RRF_RT_ANY;
  if (text_filter && (IsText(v->type) || v->type == REG_MULTI_SZ)) {
    // Text asked for by type gets a terminator if it lacks one. Bytes 41 00 become 41 00 00 00,
    // and the odd 41 00 42 is first padded to 41 00 42 00, then ended with 00 00. `needed` counts
    // these extra bytes.
    if (bytes.size() % 2 != 0) bytes.push_back(0);
    if (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) {
      bytes.push_back(0);
      bytes.push_back(0);
    }
  }
  if (type) *type = v->type;
  if (bytes.size() > 0xFFFFFFFFu) return ERROR_MORE_DATA;
  auto needed = static_cast<uint32_t>(bytes.size());
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  // A buffer that is too small receives no partial data; the caller gets the needed size and can
  // try again. `type` is already set by then.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *size = needed;
  return ERROR_SUCCESS;
}

// ---- writing -----------------------------------------------------------------

int32_t CreateKey(Hive hive, std::u16string_view path) {
  return Modify(hive, [&](KeyNode& root) {
    KeyNode* node;
    return FindOrCreate(root, path, node);
  });
}

int32_t SetValue(Hive hive, std::u16string_view path, std::u16string_view name, uint32_t type,
                 const void* data, size_t size) {
  // Checked before Modify, so bad arguments take no lock and touch no file. A null `data` is
  // accepted with size 0 and stores an empty value.
  if (name.size() > kMaxValueNameLength || (size > 0 && !data)) return ERROR_INVALID_PARAMETER;
  return Modify(hive, [&](KeyNode& root) {
    KeyNode* node;
    if (int32_t rc = FindOrCreate(root, path, node); rc != ERROR_SUCCESS) return rc;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(bytes, bytes + size);
    for (auto& v : node->values) {
      // An existing value keeps its place and the spelling of its stored name; its type and data
      // are replaced together.
      if (NamesEqual(v.name, name)) {
        v.type = type;
        v.data = std::move(copy);
        return ERROR_SUCCESS;
      }
    }
    node->values.push_back(Value{std::u16string(name), type, std::move(copy)});
    return ERROR_SUCCESS;
  });
}

int32_t SetString(Hive hive, std::u16string_view path, std::u16string_view name, std::u16string_view text,
                  uint32_t type) {
  std::vector<uint8_t> bytes;
  AppendUnits(bytes, std::u16string(text));
  return SetValue(hive, path, name, type, bytes.data(), bytes.size());
}

int32_t SetDword(Hive hive, std::u16string_view path, std::u16string_view name, uint32_t value) {
  uint8_t bytes[4];
  // Stores the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return SetValue(hive, path, name, REG_DWORD, bytes, sizeof(bytes));
}

int32_t SetQword(Hive hive, std::u16string_view path, std::u16string_view name, uint64_t value) {
  uint8_t bytes[8];
  // The same layout over eight bytes: the value 1 is stored as 01 followed by seven zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return SetValue(hive, path, name, REG_QWORD, bytes, sizeof(bytes));
}

int32_t SetMultiString(Hive hive, std::u16string_view path, std::u16string_view name,
                       const std::vector<std::u16string>& texts) {
  std::vector<uint8_t> bytes;
  for (const auto& t : texts) AppendUnits(bytes, t);
  // One zero UTF-16 unit closes the list. With no texts it is the whole value.
  bytes.push_back(0);
  bytes.push_back(0);
  return SetValue(hive, path, name, REG_MULTI_SZ, bytes.data(), bytes.size());
}

int32_t DeleteValue(Hive hive, std::u16string_view path, std::u16string_view name) {
  return Modify(hive, [&](KeyNode& root) {
    KeyNode* node = &root;
    for (const auto& part : SplitKeyPath(path)) {
      // Looks keys up without creating them, so deleting under an unknown path adds nothing and
      // reports ERROR_FILE_NOT_FOUND, as a missing value does.
      node = node->FindKey(part);
      if (!node) return ERROR_FILE_NOT_FOUND;
    }
    auto it = std::find_if(node->values.begin(), node->values.end(),
                           [&](const Value& v) { return NamesEqual(v.name, name); });
    if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
    node->values.erase(it);
    return ERROR_SUCCESS;
  });
}

int32_t DeleteTree(Hive hive, std::u16string_view path) {
  return Modify(hive, [&](KeyNode& root) {
    auto parts = SplitKeyPath(path);
    // A path without names means the root, which has no parent to be erased from, so the hive is
    // emptied instead.
    if (parts.empty()) {
      root.values.clear();
      root.keys.clear();
      return ERROR_SUCCESS;
    }
    KeyNode* parent = &root;
    // Stops one name early because the erase needs the parent's list: for "A\B\C" it walks to B
    // and then removes C with everything below it.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      parent = parent->FindKey(parts[i]);
      if (!parent) return ERROR_FILE_NOT_FOUND;
    }
    auto it = std::find_if(parent->keys.begin(), parent->keys.end(),
                           [&](const auto& k) { return NamesEqual(k->name, parts.back()); });
    if (it == parent->keys.end()) return ERROR_FILE_NOT_FOUND;
    parent->keys.erase(it);
    return ERROR_SUCCESS;
  });
}

}  // namespace platform::registry
