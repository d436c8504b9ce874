// Packed pattern records and the reference-store container: at most sixteen
// typed records over one shared data buffer, with the flat byte form that the
// engine compresses into a store blob. Plain structures with free-standing
// operations; nothing here throws, every refusal is a return code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace cv {
class Mat;
}

namespace patterns {

// Record types of a store.
enum PatternRecordType : int32_t {
  kRecordEtalonShow = 4,     // JPEG of the etalon show image (UV store)
  kRecordShapeEtalon = 5,    // JPEG of the shape etalon (UV store)
  kRecordKeyPointJson = 7,   // key-point pattern description
  kRecordTemplate = 8,       // JPEG of a pattern's etalon image
  kRecordStaticJson = 9,     // static pattern description
  kRecordMaskLumJson = 10,   // luminescence-mask pattern description
  kRecordStatus = 11,        // the store's 16-bit stamp
  kRecordExtendedFirst = 12, // 12..15: pages under the extended lights
  kRecordExtendedLast = 15,
};

inline constexpr uint32_t kPatternRecordTag = 4960;
inline constexpr uint32_t kPatternStoreSlots = 16;
inline constexpr size_t kPatternStoreHeadSize = 396;
// The largest flat form a store takes in.
inline constexpr size_t kPatternStoreMaxFlatSize = 10000000;

// One packed record. Outside a container `data` points at the record's own
// bytes (appendData) or at bytes its builder keeps; inside a container it
// points into the container's buffer.
struct PatternRecord {
  int32_t type = 0;
  uint32_t length = 0;
  uint32_t offset = 0;
  uint8_t* data = nullptr;
  int32_t id = -1;
  uint32_t tag = 0;

  PatternRecord() = default;
  PatternRecord(const PatternRecord& other);
  PatternRecord& operator=(const PatternRecord& other);

  // Type, length, offset 0 and no data; `freshSlot` also sets the id to -1.
  static void init(PatternRecord& record, bool freshSlot);
  // Appends n bytes to the record's own buffer; -1 for null bytes, n <= 0 or
  // n >= 2126008810.
  static int32_t appendData(PatternRecord& record, const uint8_t* bytes, int64_t n);

 private:
  std::vector<uint8_t> own_;
};

struct PatternStore {
  uint32_t count = 0;
  PatternRecord slots[kPatternStoreSlots];
  uint32_t dataSize = 0;
  std::unique_ptr<uint8_t[]> buffer;

  PatternStore() = default;
  PatternStore(const PatternStore&) = delete;
  PatternStore& operator=(const PatternStore&) = delete;

  // 0; -1 full, -2 length 0, -3 type above 15, -4 null data.
  static int32_t add(PatternStore& store, const PatternRecord& record);
  // Builds a record of the bytes and adds it (-2 also for a negative length).
  static int32_t addBytes(PatternStore& store, int32_t type, int64_t length, const uint8_t* bytes, int32_t id);
  // 0, or -1 for an index not below the count or an inconsistent store.
  static int32_t remove(PatternStore& store, uint32_t index);
  // No records, no buffer; ids and tags of the slots stay.
  static void clear(PatternStore& store);
  // As clear, and every slot's id -1.
  static void reset(PatternStore& store);
  // The size of the flat form: the head and the data.
  static size_t flatSize(const PatternStore& store) { return kPatternStoreHeadSize + store.dataSize; }
  // 0, or -1 when out is null or the capacity is below the flat size.
  static int32_t serialize(const PatternStore& store, uint8_t* out, size_t capacity);
  // Reads a flat form. -1 leaves the store untouched, except for a flat form
  // above the size limit, which empties it. Every record's extent is checked
  // against the data before anything is taken.
  static int32_t deserialize(PatternStore& store, const uint8_t* bytes, size_t size);
};

// The luminescence-mask bit buffer of a one-channel 8-bit mask: W and H,
// then one bit per pixel, row after row (H * W / 8 + 9 bytes). -1 for an
// empty or non-8-bit one-channel mask.
int32_t convertToBitBuffer(const cv::Mat& mask, std::vector<uint8_t>& out);
// The same for the process-wide luminescence mask.
int32_t convertToBitBuffer(std::vector<uint8_t>& out);
// The mask of a bit buffer (255 for a set bit). False, the mask untouched,
// unless W and H are 1..599 and the buffer holds all W * H / 8 + 9 bytes.
bool maskFromBitBuffer(const std::string& bytes, cv::Mat& mask);
// Record type 10, id 99, data the compact JSON text of the entry (no
// terminating zero), held by the record. Returns 0.
int32_t PackPatternJson(const Json::Value& entry, PatternRecord& record);

}  // namespace patterns
