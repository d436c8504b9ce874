// Parts of the flat layout walks, shared by the data-group and session
// block walks (internal to the chip results).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "RFIDSDKLib/results/rfid_flat_layout.h"

namespace RFIDFlat {

using Mode = RFIDFlatWalk::Mode;
using WalkFn = void (*)(const uint8_t*, uint8_t*, RFIDFlatWalk&);

// One record through its walk. Pack writes nothing for a null cursor (or
// one pointing at null); Relink takes the record at its own address and
// leaves the cursor after its last part; Check leaves cursor and remaining
// unchanged when the block is too short. PackedSize is exactly what Pack
// writes (absent data counts nothing).
void PackRecord(const void* record, size_t size, uint8_t** cursor, WalkFn walk);
void RelinkRecord(void* record, size_t size, uint8_t** cursor, WalkFn walk);
bool CheckRecord(const void* record, size_t size, uint8_t** cursor, uint64_t* remaining, WalkFn walk);
uint64_t PackedSize(const void* record, size_t size, WalkFn walk);

// A part of a record: where it is read from and where it lies in the block
// (the same address except in Pack; the source in Size mode). Null when the
// part is absent or the check failed.
struct Span {
  const uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  explicit operator bool() const { return src != nullptr; }
  Span At(uint64_t offset) const { return Span{src + offset, dst + offset}; }
};

template <typename T>
inline T Read(const uint8_t* base, size_t offset) {
  T v;
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}
inline const uint8_t* ReadPtr(const uint8_t* base, size_t offset) { return Read<const uint8_t*>(base, offset); }
inline void WritePtr(uint8_t* base, size_t offset, const void* p) { std::memcpy(base + offset, &p, sizeof p); }
// A signed count below zero counts as none.
inline uint64_t Count(int32_t n) { return n < 0 ? 0 : static_cast<uint64_t>(n); }

// The part the pointer at `offset` refers to, `bytes` long. The size of a
// byte block (`data`) counts also without its pointer, so a size may exceed
// what pack writes but never falls short of it.
inline Span Part(RFIDFlatWalk& w, Span record, size_t offset, uint64_t bytes, bool data = false) {
  if (!record || !w.ok) return {};
  const uint8_t* p = ReadPtr(record.src, offset);
  if (p != nullptr) w.AlignForPart();
  switch (w.mode) {
    case Mode::Size:
      if (p != nullptr || (data && w.countAbsentData)) w.size += bytes;
      if (p == nullptr) return {};
      return Span{p, const_cast<uint8_t*>(p)};
    case Mode::Pack: {
      if (p == nullptr) {
        WritePtr(record.dst, offset, nullptr);
        return {};
      }
      if (bytes != 0) std::memcpy(w.cursor, p, bytes);
      WritePtr(record.dst, offset, w.cursor);
      Span s{p, w.cursor};
      w.cursor += bytes;
      return s;
    }
    case Mode::Relink: {
      if (p == nullptr) return {};
      WritePtr(record.dst, offset, w.cursor);
      Span s{w.cursor, w.cursor};
      w.cursor += bytes;
      return s;
    }
    case Mode::Check: {
      if (p == nullptr) return {};
      if (w.remaining < bytes) {
        w.ok = false;
        return {};
      }
      w.remaining -= bytes;
      Span s{w.cursor, w.cursor};
      w.cursor += bytes;
      return s;
    }
  }
  return {};
}

// A pointer the layout has no part for: cleared in the copy and in a
// relinked block.
inline void Drop(RFIDFlatWalk& w, Span record, size_t offset) {
  if (record && (w.mode == Mode::Pack || w.mode == Mode::Relink)) WritePtr(record.dst, offset, nullptr);
}

// The data of a text field (Length at 40, Data at 44) or a byte field
// (Length at 8, Data at 12) at the offset.
inline void TextData(RFIDFlatWalk& w, Span record, size_t field) {
  if (!record) return;
  Part(w, record, field + offsetof(RFIDStringData, Data), Read<uint32_t>(record.src, field + offsetof(RFIDStringData, Length)), true);
}
inline void ByteData(RFIDFlatWalk& w, Span record, size_t field) {
  if (!record) return;
  Part(w, record, field + offsetof(RFIDBinaryData, Data), Read<uint32_t>(record.src, field + offsetof(RFIDBinaryData, Length)), true);
}
inline void Texts(RFIDFlatWalk& w, Span record, size_t first, size_t count) {
  for (size_t i = 0; i < count; ++i) TextData(w, record, first + i * sizeof(RFIDStringData));
}


}  // namespace RFIDFlat
