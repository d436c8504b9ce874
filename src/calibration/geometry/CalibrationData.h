// Calibration records of a device (one per camera and light group), their
// saved form (the bytes a device stores) and the big-endian typed stream of
// the per-zoom data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/geometry/CalibrationIni.h"
#include "calibration/geometry/NodeGrid.h"

namespace calibration {

// Result codes of the calibration code.
namespace code {
constexpr int32_t kOk = 0;
constexpr int32_t kNotAnswered = 1;
constexpr int32_t kNoResolutionSection = -15000;
constexpr int32_t kNoSettings = -15001;
constexpr int32_t kNoSearchSettings = -15002;
constexpr int32_t kNoPhotograph = -15003;
constexpr int32_t kSearchFailed = -15005;
constexpr int32_t kBaseNotMatched = -15006;
constexpr int32_t kNoCalibration = -15011;
constexpr int32_t kBadRecord = -15012;
constexpr int32_t kWorkModeFailed = -15013;
constexpr int32_t kCorrectionFailed = -15014;
constexpr int32_t kSizeMismatch = -15015;
constexpr int32_t kBadInput = -15016;
constexpr int32_t kTooFewSquares = -15018;
constexpr int32_t kTargetTilted = -15019;
constexpr int32_t kTooManySquares = -15020;
constexpr int32_t kAnalysisFailed = -15024;
}  // namespace code

// Record flags.
constexpr int32_t kRecordListIndexMask = 0x0F;
constexpr int32_t kRecordPacked = 0x10;
constexpr int32_t kRecordFirstGroup = 0x20;

// The 56-byte record header, laid out as it is saved.
struct CalibrationRecordHeader {
  int32_t headerSize = 56;
  int32_t width = 0;
  int32_t height = 0;
  float squareWidth = 0.0f;
  float squareHeight = 0.0f;
  int32_t resolutionOut = 0;
  int32_t baseCol = 0;
  int32_t baseRow = 0;
  float baseX = 0.0f;
  float baseY = 0.0f;
  int32_t cols = 0;
  int32_t rows = 0;
  int32_t flags = 0;
  int32_t dataLength = 0;
};
static_assert(sizeof(CalibrationRecordHeader) == 56, "saved record header is 56 bytes");

struct CalibrationRecord {
  CalibrationRecordHeader header;
  NodeGrid grid;

  // Appends a record with a zero header (size 56) and an empty grid; its index.
  static size_t add(std::vector<std::unique_ptr<CalibrationRecord>>& records);
  static void clearAll(std::vector<std::unique_ptr<CalibrationRecord>>& records);
};

// The two light groups, lights in order of preference.
extern const uint32_t kFirstGroupLights[7];
extern const uint32_t kSecondGroupLights[6];
bool inFirstGroup(uint32_t light);
bool inSecondGroup(uint32_t light);

struct CalibrationBase {
  CalibrationSettings settings;
  std::vector<std::unique_ptr<CalibrationRecord>> records;
  int32_t deviceType = 0;
  int32_t calibrated = 0;
};

constexpr int32_t kFileHeaderSize = 36;

class ICalibrationInfoSave {
 public:
  explicit ICalibrationInfoSave(const CalibrationBase& base) : base_(base) {}
  virtual ~ICalibrationInfoSave() = default;
  virtual int32_t size(int32_t& size) = 0;
  virtual int32_t write(uint8_t* buffer, int32_t& size) = 0;

 protected:
  int32_t writeWith(uint8_t* buffer, int32_t& size, int32_t version, bool packed);
  const CalibrationBase& base_;
};

class CalibrationInfoSave_0_Usual : public ICalibrationInfoSave {
 public:
  using ICalibrationInfoSave::ICalibrationInfoSave;
  int32_t size(int32_t& size) override;
  int32_t write(uint8_t* buffer, int32_t& size) override;
};

class CalibrationInfoSave_7_Pack : public ICalibrationInfoSave {
 public:
  using ICalibrationInfoSave::ICalibrationInfoSave;
  int32_t size(int32_t& size) override;
  int32_t write(uint8_t* buffer, int32_t& size) override;
};

// Without a buffer stores the size, with one writes; always 0.
int32_t writeCalibrationData(const CalibrationBase& base, uint8_t* buffer, int32_t& size);

// Decoded saved form: what a load takes over once it has succeeded.
struct DecodedCalibration {
  int32_t version = 0;
  int32_t deviceType = 0;
  int32_t recordCount = 0;
  std::vector<std::unique_ptr<CalibrationRecord>> records;
};
// Checks the file header: 0, or kBadInput (short, total size not the
// length). Fills version, device type (0 for versions 0 and 1) and count.
int32_t readFileHeader(const uint8_t* data, size_t length, DecodedCalibration& out);
// Decodes the records after the header (only the first for device type 2):
// 0 or kBadRecord; `strict` refuses a record that reaches past the data,
// otherwise such a record ends the walk.
int32_t decodeRecords(const uint8_t* data, size_t length, DecodedCalibration& out, bool strict);

// Typed binary stream, both directions; values go most significant byte
// first.
class IBaseStream {
 public:
  virtual ~IBaseStream() = default;
  virtual void value(int32_t& v) = 0;
  virtual void value(float& v) = 0;
  virtual void value(int16_t& v) = 0;
  virtual bool reading() const = 0;
  virtual bool failed() const = 0;
};

namespace data_stream {
struct DataStreamRead {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
  int32_t error = 0;
  int32_t streamOrder = 0;
  int32_t machineOrder = 1;
};
struct DataStreamWrite {
  std::string* output = nullptr;
  int32_t error = 0;
  int32_t streamOrder = 0;
  int32_t machineOrder = 1;
};
}  // namespace data_stream

class InputDataStream : public IBaseStream {
 public:
  InputDataStream(const uint8_t* data, uint64_t size) { s_.data = data; s_.size = size; }
  void value(int32_t& v) override { read(&v, 4); }
  void value(float& v) override { read(&v, 4); }
  void value(int16_t& v) override { read(&v, 2); }
  bool reading() const override { return true; }
  bool failed() const override { return s_.error != 0; }
  uint64_t position() const { return s_.position; }

 private:
  void read(void* v, size_t n);
  data_stream::DataStreamRead s_;
};

class OutputDataStream : public IBaseStream {
 public:
  explicit OutputDataStream(std::string& out) { s_.output = &out; }
  void value(int32_t& v) override { write(&v, 4); }
  void value(float& v) override { write(&v, 4); }
  void value(int16_t& v) override { write(&v, 2); }
  bool reading() const override { return false; }
  bool failed() const override { return s_.error != 0; }

 private:
  void write(const void* v, size_t n);
  data_stream::DataStreamWrite s_;
};

}  // namespace calibration
