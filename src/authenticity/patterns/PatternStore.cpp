// The reference-store container and its flat form.
#include "authenticity/patterns/PatternStore.h"

#include <cstring>

#include <opencv2/core/mat.hpp>

#include "authenticity/patterns/MaskLumData.h"
#include "procmgr/json_utils.h"

namespace patterns {
namespace {

constexpr int64_t kLargestAppend = 2126008810;  // 0.99 x the largest signed 32-bit value
constexpr size_t kEntrySize = 24;
// 4 bytes of record count plus 16 entries of 24 bytes make 388, where the data size follows.
constexpr size_t kDataSizeOffset = 388;

// Writes the low byte first whatever the machine's own byte order, so the flat form is portable:
// 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

// Each byte is widened to unsigned before shifting; as a plain int, a top byte of 128 or more
// would shift into the sign bit.
uint32_t GetU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// Leaves id, tag and the record's own bytes alone; callers that need the id reset do so
// themselves.
void EmptySlot(PatternRecord& slot) {
  slot.type = 0;
  slot.length = 0;
  slot.offset = 0;
  slot.data = nullptr;
}

}  // namespace

PatternRecord::PatternRecord(const PatternRecord& other) { *this = other; }

PatternRecord& PatternRecord::operator=(const PatternRecord& other) {
  if (this == &other) return *this;
  // A record either owns its bytes in own_ or merely points at foreign memory. An owning copy must
  // point into its own vector, or it would dangle once the source is gone; a borrowing copy shares
  // the pointer, and that memory has to outlive it.
  const bool ownData = other.data != nullptr && !other.own_.empty() && other.data == other.own_.data();
  type = other.type;
  length = other.length;
  offset = other.offset;
  id = other.id;
  tag = other.tag;
  own_ = other.own_;
  data = ownData ? own_.data() : other.data;
  return *this;
}

// Without freshSlot the id survives. The tag is left as it was in both cases.
void PatternRecord::init(PatternRecord& record, bool freshSlot) {
  record.type = 0;
  record.length = 0;
  record.offset = 0;
  record.data = nullptr;
  record.own_.clear();
  if (freshSlot) record.id = -1;
}

int32_t PatternRecord::appendData(PatternRecord& record, const uint8_t* bytes, int64_t n) {
  // The limit applies to the piece and, on the next line, to the total, which also keeps the
  // 32-bit length from overflowing.
  if (bytes == nullptr || n <= 0 || n >= kLargestAppend) return -1;
  if (static_cast<int64_t>(record.length) + n >= kLargestAppend) return -1;
  // Built in a separate vector so that the old bytes, borrowed or owned, stay readable until both
  // copies are done. Afterwards the record owns everything, even if it only borrowed before.
  std::vector<uint8_t> grown(static_cast<size_t>(record.length) + static_cast<size_t>(n));
  if (record.length != 0 && record.data != nullptr) std::memcpy(grown.data(), record.data, record.length);
  std::memcpy(grown.data() + record.length, bytes, static_cast<size_t>(n));
  record.own_ = std::move(grown);
  record.data = record.own_.data();
  record.length = static_cast<uint32_t>(record.own_.size());
  return 0;
}

// All records share one contiguous buffer, and each slot holds an offset and a pointer into it.
// Adding replaces the buffer, so pointers taken from slots earlier are invalid afterwards.
int32_t PatternStore::add(PatternStore& store, const PatternRecord& record) {
  // The order decides the code: a full store answers -1 even for an empty record.
  if (store.count >= kPatternStoreSlots) return -1;
  if (record.length == 0) return -2;
  if (record.type > 15) return -3;
  if (record.data == nullptr) return -4;
  const size_t oldSize = store.dataSize;
  const size_t newSize = oldSize + record.length;
  // Offsets and the data size are stored in 32 bits.
  if (newSize > UINT32_MAX) return -2;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[newSize]());
  if (oldSize != 0 && store.buffer) std::memcpy(grown.get(), store.buffer.get(), oldSize);
  // Copied before the old buffer is released, so the record may itself point into this store.
  std::memcpy(grown.get() + oldSize, record.data, record.length);
  store.buffer = std::move(grown);
  // Offsets stay valid but the old addresses do not. A 20 byte record added to 100 bytes then gets
  // offset 100, and the data size becomes 120.
  for (uint32_t i = 0; i < store.count; ++i) store.slots[i].data = store.buffer.get() + store.slots[i].offset;
  PatternRecord& slot = store.slots[store.count];
  PatternRecord::init(slot, true);
  slot.type = record.type;
  slot.length = record.length;
  slot.id = record.id;
  slot.tag = kPatternRecordTag;
  slot.offset = static_cast<uint32_t>(oldSize);
  slot.data = store.buffer.get() + oldSize;
  store.dataSize = static_cast<uint32_t>(newSize);
  store.count += 1;
  return 0;
}

int32_t PatternStore::addBytes(PatternStore& store, int32_t type, int64_t length, const uint8_t* bytes,
                               int32_t id) {
  // Repeats the order of the checks in add, where a full store comes before a bad length.
  if (length <= 0) return store.count >= kPatternStoreSlots ? -1 : -2;
  // Checked before the cast below, which would otherwise cut the length silently.
  if (length > UINT32_MAX) return -2;
  PatternRecord record;
  record.type = type;
  record.length = static_cast<uint32_t>(length);
  // The cast only serves the field's type: add reads the bytes and copies them. A null pointer is
  // refused there with -4.
  record.data = const_cast<uint8_t*>(bytes);
  record.id = id;
  return add(store, record);
}

// Closes the gap in both the data and the slots. With records of 10, 20 and 30 bytes, removing
// index 1 leaves 40 bytes, and the third record moves to slot 1 with its offset going from 30 to
// 10.
int32_t PatternStore::remove(PatternStore& store, uint32_t index) {
  if (index >= store.count) return -1;
  const PatternRecord& victim = store.slots[index];
  // Taken by value, because victim refers to a slot that the shift below overwrites.
  const uint64_t removed = victim.length;
  const uint64_t start = victim.offset;
  // All checks come before the first change, so a refused removal leaves the store as it was.
  if (start + removed > store.dataSize) return -1;
  // Every later record must lie after the removed one inside the data.
  for (uint32_t i = index + 1; i < store.count; ++i) {
    const uint64_t off = store.slots[i].offset;
    // Also guarantees that subtracting the removed length from a later offset cannot wrap below 0.
    if (off < removed || off < start + removed || off + store.slots[i].length > store.dataSize) return -1;
  }
  const size_t newSize = static_cast<size_t>(store.dataSize - removed);
  std::unique_ptr<uint8_t[]> shrunk(newSize != 0 ? new uint8_t[newSize]() : nullptr);
  if (start != 0) std::memcpy(shrunk.get(), store.buffer.get(), static_cast<size_t>(start));
  if (index + 1 < store.count) {
    const uint64_t from = store.slots[index + 1].offset;
    if (from < store.dataSize) {
      const size_t moved = static_cast<size_t>(store.dataSize - from);
      const size_t to = static_cast<size_t>(start);
      if (to + moved <= newSize) std::memcpy(shrunk.get() + to, store.buffer.get() + from, moved);
    }
    for (uint32_t i = index; i + 1 < store.count; ++i) {
      store.slots[i] = store.slots[i + 1];
      store.slots[i].offset -= static_cast<uint32_t>(removed);
      // Can point into the new buffer already: handing it to the store later does not change its
      // address.
      store.slots[i].data = shrunk.get() + store.slots[i].offset;
    }
  }
  // After the shift the last used slot is a duplicate of its neighbour, or the removed record
  // itself, so it is emptied.
  PatternRecord& last = store.slots[store.count - 1];
  EmptySlot(last);
  last.id = -1;
  store.count -= 1;
  store.dataSize = static_cast<uint32_t>(newSize);
  store.buffer = std::move(shrunk);
  // The records before the removed one move to the new buffer as well.
  for (uint32_t i = 0; i < index && i < store.count; ++i) store.slots[i].data = store.buffer.get() + store.slots[i].offset;
  return 0;
}

// Ids and tags in the slots survive this; reset also sets the ids to -1.
void PatternStore::clear(PatternStore& store) {
  store.count = 0;
  store.buffer.reset();
  store.dataSize = 0;
  for (PatternRecord& slot : store.slots) EmptySlot(slot);
}

void PatternStore::reset(PatternStore& store) {
  clear(store);
  for (PatternRecord& slot : store.slots) slot.id = -1;
}

int32_t PatternStore::serialize(const PatternStore& store, uint8_t* out, size_t capacity) {
  if (out == nullptr || capacity < flatSize(store)) return -1;
  // Unused entries, and the four bytes at offset 12 of each entry, stay 0 because nothing below
  // writes them.
  std::memset(out, 0, kPatternStoreHeadSize);
  PutU32(out, store.count);
  for (uint32_t i = 0; i < store.count && i < kPatternStoreSlots; ++i) {
    uint8_t* e = out + 4 + i * kEntrySize;
    const PatternRecord& s = store.slots[i];
    PutU32(e, static_cast<uint32_t>(s.type));
    PutU32(e + 4, s.length);
    PutU32(e + 8, s.offset);
    PutU32(e + 16, static_cast<uint32_t>(s.id));
    PutU32(e + 20, s.tag);
  }
  PutU32(out + kDataSizeOffset, store.dataSize);
  if (store.dataSize != 0 && store.buffer) std::memcpy(out + kPatternStoreHeadSize, store.buffer.get(), store.dataSize);
  return 0;
}

// Reads the layout of serialize. Entries are collected and checked in a local array first, so a
// refusal leaves the store untouched, except for the oversize case, which empties it.
int32_t PatternStore::deserialize(PatternStore& store, const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < kPatternStoreHeadSize) return -1;
  const int32_t count = static_cast<int32_t>(GetU32(bytes));
  if (count < 0 || count > static_cast<int32_t>(kPatternStoreSlots)) return -1;
  const uint64_t dataSize = GetU32(bytes + kDataSizeOffset);
  if (dataSize != 0 && kPatternStoreHeadSize + dataSize > kPatternStoreMaxFlatSize) {
    reset(store);
    for (PatternRecord& slot : store.slots) {
      slot.id = 0;
      slot.tag = 0;
    }
    return -1;
  }
  // Must precede reading the data; bytes beyond the announced size are ignored.
  if (size < kPatternStoreHeadSize + dataSize) return -1;
  PatternRecord read[kPatternStoreSlots];
  uint64_t position = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes + 4 + static_cast<size_t>(i) * kEntrySize;
    read[i].type = static_cast<int32_t>(GetU32(e));
    read[i].length = GetU32(e + 4);
    read[i].offset = GetU32(e + 8);
    read[i].id = static_cast<int32_t>(GetU32(e + 16));
    read[i].tag = GetU32(e + 20);
    // A record must lie inside the data both where its entry says and
    // where the records before it end.
    if (static_cast<uint64_t>(read[i].offset) + read[i].length > dataSize) return -1;
    if (position + read[i].length > dataSize) return -1;
    position += read[i].length;
  }
  std::unique_ptr<uint8_t[]> buffer(dataSize != 0 ? new uint8_t[dataSize]() : nullptr);
  if (dataSize != 0) std::memcpy(buffer.get(), bytes + kPatternStoreHeadSize, static_cast<size_t>(dataSize));
  // Comes after the allocation, so running out of memory there still leaves the old content in
  // place.
  reset(store);
  store.buffer = std::move(buffer);
  store.count = static_cast<uint32_t>(count);
  store.dataSize = static_cast<uint32_t>(dataSize);
  position = 0;
  for (int32_t i = 0; i < count; ++i) {
    store.slots[i] = read[i];
    // The pointer follows from the lengths of the records before it, while the offset stays as
    // read: lengths 10, 20 and 5 put the pointers at 0, 10 and 30.
    store.slots[i].data = store.buffer ? store.buffer.get() + position : nullptr;
    position += read[i].length;
  }
  return 0;
}

// Writes width and height as 4 bytes each, then one bit per pixel, row after row with the lowest
// bit first. Rows are not padded, so a new row can start in the middle of a byte.
int32_t convertToBitBuffer(const cv::Mat& mask, std::vector<uint8_t>& out) {
  if (mask.empty() || mask.type() != CV_8UC1) return -1;
  const int64_t w = mask.cols;
  const int64_t h = mask.rows;
  // 8 bytes of head and one for a partly filled last byte: 10 x 3 pixels need 30 bits, giving 3 +
  // 9 = 12 bytes. With 16 pixels the spare byte is where the index ends up, still inside the
  // buffer.
  out.assign(static_cast<size_t>(h * w / 8 + 9), 0);
  PutU32(out.data(), static_cast<uint32_t>(w));
  PutU32(out.data() + 4, static_cast<uint32_t>(h));
  size_t byte = 8;
  int bit = 0;
  for (int r = 0; r < mask.rows; ++r) {
    const uint8_t* row = mask.ptr<uint8_t>(r);
    for (int c = 0; c < mask.cols; ++c) {
      if (row[c] != 0) out[byte] = static_cast<uint8_t>(out[byte] | (1u << bit));
      if (++bit == 8) {
        bit = 0;
        if (++byte >= out.size()) return -1;
      }
    }
  }
  return 0;
}

int32_t convertToBitBuffer(std::vector<uint8_t>& out) {
  // Lives until the return, so the shared mask is held for the whole conversion.
  LockedMaskLum data;
  return convertToBitBuffer(data->m_maskLum, out);
}

bool maskFromBitBuffer(const std::string& bytes, cv::Mat& mask) {
  if (bytes.size() < 8) return false;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t w = static_cast<int32_t>(GetU32(in));
  const int32_t h = static_cast<int32_t>(GetU32(in + 4));
  // Bounds the allocation below, and also refuses sizes that turn negative in the signed cast.
  if (w < 1 || w > 599 || h < 1 || h > 599) return false;
  // A buffer too short for the size it announces is refused as a whole
  // rather than giving a mask with invented pixels.
  const size_t needed = static_cast<size_t>(w) * static_cast<size_t>(h) / 8 + 9;
  if (bytes.size() < needed) return false;
  cv::Mat out(h, w, CV_8UC1);
  size_t k = 0;
  for (int r = 0; r < h; ++r) {
    uint8_t* row = out.ptr<uint8_t>(r);
    // k runs on across rows, matching the unpadded writer: pixel 13 is bit 5 of byte 9. Set pixels
    // come back as 255 whatever non-zero value they had.
    for (int c = 0; c < w; ++c, ++k) row[c] = (in[8 + k / 8] >> (k % 8)) & 1u ? 255 : 0;
  }
  // Assigned last, so the caller's mask is unchanged on every refusal.
  mask = out;
  return true;
}

int32_t PackPatternJson(const Json::Value& entry, PatternRecord& record) {
  PatternRecord::init(record, true);
  record.type = kRecordMaskLumJson;
  record.id = 99;
  const std::string text = rclhelp::jsonToCompactString(entry);
  // The bytes are copied into the record, which therefore stays valid after the local text is
  // gone.
  PatternRecord::appendData(record, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()));
  return 0;
}

}  // namespace patterns
