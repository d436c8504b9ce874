// Calibration records, their saved form and the typed data stream.
#include "calibration/geometry/CalibrationData.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

namespace calibration {

// Turns the calibration records of a device into one block of bytes and back, and moves single
// numbers through a typed stream. Saving takes two calls: one with a null buffer gives the size,
// the next needs a buffer of exactly that size, and both work it out with the same function.
// Loading also has two steps, since the record walk relies on the version, device type and count
// that the header check has filled in. The block keeps the machine's byte order, while the streams
// reverse bytes when their two order fields differ.
const uint32_t kFirstGroupLights[7] = {0x6, 0x800000, 0x4, 0x2, 0x20, 0x400000, 0x4000006};
const uint32_t kSecondGroupLights[6] = {0x18, 0x1000000, 0x10, 0x8, 0x40, 0x10000000};

// The top four bits are dropped before the comparison, so 0x80000006 is found as 0x6. What remains
// must equal an entry as a whole: 0x26 is refused, although 0x20 and 0x6 are both listed.
bool inFirstGroup(uint32_t light) {
  const uint32_t l = light & 0x0FFFFFFFu;
  return std::find(std::begin(kFirstGroupLights), std::end(kFirstGroupLights), l) != std::end(kFirstGroupLights);
}

bool inSecondGroup(uint32_t light) {
  const uint32_t l = light & 0x0FFFFFFFu;
  return std::find(std::begin(kSecondGroupLights), std::end(kSecondGroupLights), l) != std::end(kSecondGroupLights);
}

// Each record is its own heap object, so pointers to earlier records stay valid when the vector
// grows.
size_t CalibrationRecord::add(std::vector<std::unique_ptr<CalibrationRecord>>& records) {
  records.push_back(std::make_unique<CalibrationRecord>());
  return records.size() - 1;
}

void CalibrationRecord::clearAll(std::vector<std::unique_ptr<CalibrationRecord>>& records) { records.clear(); }

namespace {

// Widened to 64 bits before multiplying, so large grids do not overflow. A grid of 3 columns and 2
// rows takes 48 bytes raw and 16 + 24 = 40 packed.
int64_t rawLength(const CalibrationRecord& r) { return static_cast<int64_t>(r.grid.cols) * r.grid.rows * 8; }
int64_t packedLength(const CalibrationRecord& r) { return 16 + static_cast<int64_t>(r.grid.cols) * r.grid.rows * 4; }

// Without records the raw form is still a valid size, the 36 header bytes alone, but the packed
// form is refused. One packed record of 3 x 2 points gives 36 + 56 + 40 = 132. Totals beyond 32
// bits are refused because the saved size field is an int32_t.
int32_t computeSize(const CalibrationBase& base, bool packed, int32_t& size) {
  size = 0;
  if (!base.calibrated) return 1;
  if (packed && base.records.empty()) return 1;
  int64_t total = kFileHeaderSize;
  for (const auto& r : base.records) total += 56 + (packed ? packedLength(*r) : rawLength(*r));
  if (total > INT32_MAX) return 1;
  size = static_cast<int32_t>(total);
  return 0;
}

void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int32_t ICalibrationInfoSave::writeWith(uint8_t* buffer, int32_t& size, int32_t version, bool packed) {
  int32_t computed = 0;
  if (computeSize(base_, packed, computed) != 0) return code::kSizeMismatch;
  if (buffer == nullptr) {
    size = computed;
    return 0;
  }
  if (size != computed) return code::kSizeMismatch;
  put32(buffer, kFileHeaderSize);
  put32(buffer + 4, computed);
  put32(buffer + 8, version);
  put32(buffer + 12, static_cast<int32_t>(base_.records.size()));
  put32(buffer + 16, base_.deviceType);
  size_t at = kFileHeaderSize;
  for (const auto& r : base_.records) {
    // Works on a copy: the header size, packed flag and data length set below go into the saved
    // bytes only, and the record in memory keeps its own.
    CalibrationRecordHeader h = r->header;
    h.headerSize = 56;
    std::string bytes;
    if (packed) {
      std::ostringstream out;
      if (r->grid.cols == 0) {
        // An empty grid still takes its packed header: no nodes follow.
        const int32_t zero[4] = {0, 0, 0, 0};
        out.write(reinterpret_cast<const char*>(zero), sizeof zero);
      } else {
        r->grid.writePacked(out);
      }
      bytes = out.str();
      h.flags |= kRecordPacked;
    } else {
      bytes.assign(reinterpret_cast<const char*>(r->grid.points.data()), static_cast<size_t>(rawLength(*r)));
      // The flag follows the form written now, so a record that was loaded packed is not marked
      // packed when it is saved raw.
      h.flags &= ~kRecordPacked;
    }
    h.dataLength = static_cast<int32_t>(bytes.size());
    // The packed size was only predicted; this stops the copy from running past the buffer if the
    // grid wrote more than that.
    if (at + 56 + bytes.size() > static_cast<size_t>(computed)) return code::kSizeMismatch;
    std::memcpy(buffer + at, &h, 56);
    std::memcpy(buffer + at + 56, bytes.data(), bytes.size());
    at += 56 + bytes.size();
  }
  return 0;
}

int32_t CalibrationInfoSave_0_Usual::size(int32_t& size) { return computeSize(base_, false, size); }
int32_t CalibrationInfoSave_0_Usual::write(uint8_t* buffer, int32_t& size) { return writeWith(buffer, size, 7, false); }
int32_t CalibrationInfoSave_7_Pack::size(int32_t& size) { return computeSize(base_, true, size); }
int32_t CalibrationInfoSave_7_Pack::write(uint8_t* buffer, int32_t& size) { return writeWith(buffer, size, 9, true); }

int32_t writeCalibrationData(const CalibrationBase& base, uint8_t* buffer, int32_t& size) {
  std::unique_ptr<ICalibrationInfoSave> writer;
  if (base.settings.saveDataMode == 7)
    writer = std::make_unique<CalibrationInfoSave_7_Pack>(base);
  else
    writer = std::make_unique<CalibrationInfoSave_0_Usual>(base);
  if (buffer == nullptr) {
    // The return value is 0 either way, so a size that cannot be given shows as 0.
    if (writer->size(size) != 0) size = 0;
  } else {
    writer->write(buffer, size);
  }
  return 0;
}

int32_t readFileHeader(const uint8_t* data, size_t length, DecodedCalibration& out) {
  if (data == nullptr || length < static_cast<size_t>(kFileHeaderSize)) return code::kBadInput;
  // The stored total must match the length exactly, so data cut short or with bytes appended are
  // refused.
  if (static_cast<int64_t>(get32(data + 4)) != static_cast<int64_t>(length)) return code::kBadInput;
  out.version = get32(data + 8);
  const int32_t low = out.version & 0xFF;
  out.deviceType = (low == 0 || low == 1) ? 0 : get32(data + 16);
  out.recordCount = get32(data + 12);
  return 0;
}

// Needs a successful readFileHeader on the same data: the first four bytes are read here without a
// length check.
int32_t decodeRecords(const uint8_t* data, size_t length, DecodedCalibration& out, bool strict) {
  out.records.clear();
  int32_t count = out.recordCount;
  if (out.deviceType == 2 && count > 1) count = 1;
  const int32_t headerField = get32(data);
  // A header longer than 36 bytes is stepped over by its own stated size; smaller or negative
  // values fall back to 36.
  size_t at = headerField >= kFileHeaderSize ? static_cast<size_t>(headerField) : kFileHeaderSize;
  const bool oldVersion = (out.version & 0xFF) < 7;
  for (int32_t i = 0; i < count; ++i) {
    // The position is compared first because the subtraction is unsigned and would wrap to a huge
    // number.
    if (at > length || length - at < 56) {
      if (strict) return code::kBadRecord;
      break;
    }
    CalibrationRecordHeader h;
    std::memcpy(&h, data + at, 56);
    if (h.headerSize != 56 || h.dataLength < 0) return code::kBadRecord;
    // A record without data is passed over, so fewer records than the header's count may come out.
    if (h.dataLength == 0) {
      at += 56;
      continue;
    }
    if (length - at - 56 < static_cast<size_t>(h.dataLength)) {
      if (strict) return code::kBadRecord;
      break;
    }
    const uint8_t* body = data + at + 56;
    auto record = std::make_unique<CalibrationRecord>();
    record->header = h;
    if (oldVersion && i == 0) record->header.flags |= kRecordFirstGroup;
    if (h.flags & kRecordPacked) {
      size_t used = 0;
      if (record->grid.readPacked(body, static_cast<size_t>(h.dataLength), &used) != 0) return code::kBadRecord;
    } else {
      // Two negative sides would give a positive product, such as -3 x -2 = 6, and pass the length
      // check below.
      if (h.cols < 0 || h.rows < 0) return code::kBadRecord;
      // Both sides are 32-bit, so their product fits; its eight bytes a
      // point may not.
      const int64_t points = static_cast<int64_t>(h.cols) * h.rows;
      if (points > std::numeric_limits<int64_t>::max() / 8) return code::kBadRecord;
      const int64_t need = points * 8;
      // Raw data must fill the grid exactly: 3 x 2 points need 48 bytes, and 40 or 56 are refused.
      if (need != h.dataLength) return code::kBadRecord;
      if (record->grid.allocate(h.cols, h.rows) != 0) return code::kBadRecord;
      std::memcpy(record->grid.points.data(), body, static_cast<size_t>(need));
    }
    out.records.push_back(std::move(record));
    at += 56 + static_cast<size_t>(h.dataLength);
  }
  return 0;
}

// Takes at most four bytes, the size of the local buffer. After a failure the value keeps its old
// content and later reads fail too, so a caller may read several values and ask failed() once.
void InputDataStream::read(void* v, size_t n) {
  if (s_.error != 0 || s_.position + n > s_.size) {
    s_.error = 1;
    return;
  }
  uint8_t b[4];
  std::memcpy(b, s_.data + s_.position, n);
  s_.position += n;
  // With the default orders the bytes are reversed: 00 00 01 02 reads as 258 on a little-endian
  // machine.
  if (s_.streamOrder != s_.machineOrder) std::reverse(b, b + n);
  std::memcpy(v, b, n);
}

// The mirror of read, with the same four-byte limit and the same lasting error; a stream without
// an output string fails at its first write.
void OutputDataStream::write(const void* v, size_t n) {
  if (s_.error != 0 || s_.output == nullptr) {
    s_.error = 1;
    return;
  }
  uint8_t b[4];
  std::memcpy(b, v, n);
  if (s_.streamOrder != s_.machineOrder) std::reverse(b, b + n);
  s_.output->append(reinterpret_cast<const char*>(b), n);
}

}  // namespace calibration
