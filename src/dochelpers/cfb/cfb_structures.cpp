// Header, allocation tables and directory of compound files.
#include "dochelpers/cfb/cfb_structures.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ole {

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kEntrySize = 128;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int compareNames(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const int ca = std::toupper(static_cast<unsigned char>(a[i]));
    const int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

}  // namespace

void FileHeader::Load(const uint8_t* bytes) {
  std::memcpy(signature.data(), bytes, signature.size());
  sectorShift = le16(bytes + 30);
  miniSectorShift = le16(bytes + 32);
  numFatSectors = le32(bytes + 44);
  firstDirectorySector = le32(bytes + 48);
  miniStreamCutoff = le32(bytes + 56);
  firstMiniFatSector = le32(bytes + 60);
  numMiniFatSectors = le32(bytes + 64);
  firstDifatSector = le32(bytes + 68);
  numDifatSectors = le32(bytes + 72);
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) difat[i] = le32(bytes + 76 + 4 * i);
}

bool FileHeader::HasSignature() const { return std::memcmp(signature.data(), kSignature, sizeof(kSignature)) == 0; }

bool FileHeader::IsValid() const {
  if (miniStreamCutoff != kMiniStreamCutoff) return false;
  if (numFatSectors == 0) return false;
  if (numFatSectors < kHeaderDifatEntries && numDifatSectors != 0) return false;
  if (miniSectorShift > sectorShift) return false;
  return sectorShift >= 7 && sectorShift <= 30;
}

void SectorTable::Load(const std::string& bytes) {
  entries_.resize(bytes.size() / 4);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i] = le32(p + 4 * i);
}

std::vector<uint32_t> SectorTable::Chain(uint32_t start) const {
  std::vector<uint32_t> chain;
  if (start >= entries_.size()) return chain;
  std::vector<bool> seen(entries_.size(), false);
  uint32_t current = start;
  while (current < entries_.size() && current != kDifatSector && current != kFatSector && current != kEndOfChain) {
    if (seen[current]) break;
    seen[current] = true;
    chain.push_back(current);
    current = entries_[current];
  }
  return chain;
}

DirectoryTree::DirectoryTree() {
  DirectoryEntry root;
  root.valid = true;
  root.name = "Root Entry";
  root.storage = true;
  entries_.push_back(root);
}

void DirectoryTree::Load(const std::string& bytes) {
  entries_.clear();
  const auto* base = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t offset = 0; offset + kEntrySize <= bytes.size(); offset += kEntrySize) {
    const uint8_t* p = base + offset;
    DirectoryEntry entry;
    const size_t nameBytes = std::min<size_t>(le16(p + 64), 64);
    const uint8_t type = p[66];
    entry.valid = nameBytes != 0 && (type == 1 || type == 2 || type == 5);
    for (size_t i = 0; 2 * i < nameBytes; ++i) {
      const uint8_t ch = p[2 * i];
      if (ch == 0) break;
      entry.name.push_back(static_cast<char>(ch));
    }
    // Property-set stream names begin with a control character.
    if (!entry.name.empty() && static_cast<uint8_t>(entry.name[0]) < 32) entry.name.erase(0, 1);
    entry.storage = type != 2;
    entry.left = le32(p + 68);
    entry.right = le32(p + 72);
    entry.child = le32(p + 76);
    entry.start = le32(p + 116);
    entry.size = le32(p + 120);
    entries_.push_back(std::move(entry));
  }
}

const DirectoryEntry* DirectoryTree::FindChild(const DirectoryEntry& parent, const std::string& name) const {
  uint32_t current = parent.child;
  // A sibling tree visits each entry at most once; more steps mean a loop.
  for (size_t steps = 0; steps < entries_.size(); ++steps) {
    if (current == 0 || current >= entries_.size()) return nullptr;
    const DirectoryEntry& entry = entries_[current];
    const int order = compareNames(entry.name, name);
    if (order == 0) return &entry;
    current = order < 0 ? entry.right : entry.left;
  }
  return nullptr;
}

const DirectoryEntry* DirectoryTree::Find(const std::string& path) const {
  if (entries_.empty()) return nullptr;
  const DirectoryEntry* current = &entries_[0];
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) {
      current = FindChild(*current, path.substr(pos, slash - pos));
      if (current == nullptr) return nullptr;
    }
    pos = slash + 1;
  }
  return current;
}

}  // namespace ole
