// Turns the codeword grid read from a PDF417 symbol into bytes: row
// indicator analysis, row alignment, Reed-Solomon correction over GF(929)
// and the text, byte and numeric compaction modes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "barcodes/pdf417reader/Cells.h"
#include "results/records/barcode_records.h"

namespace pdf417reader {

inline constexpr int kSegmentCount = 120;
inline constexpr int kSegmentBytes = 3096;
inline constexpr int kErasedCodeword = 9999;

// Result codes of the codeword decoding.
inline constexpr int kDecodeBadIndicators = -4501;
inline constexpr int kDecodeFailed = -4503;
inline constexpr int kDecodeBadColumns = -4504;
inline constexpr int kDecodeBadRows = -4505;
inline constexpr int kDecodeTooLarge = -4507;
inline constexpr int kDecodeNoCodewords = -4509;
inline constexpr int kDecodeUpsideDown = -4510;
inline constexpr int kDecodeBadLevel = -4511;
inline constexpr int kDecodeBadArguments = -6001;

// Segment types of the data modules.
inline constexpr int kSegmentText = 0;
inline constexpr int kSegmentByte = 1;
inline constexpr int kSegmentNumeric = 2;
inline constexpr int kSegmentShiftedByte = 3;
// A Macro PDF417 control block, never part of the data: the file id as text
// (three digits per codeword), the segment index in mReserved1 and 1 in
// mReserved2 for the file's last segment.
inline constexpr int kSegmentMacro = 4;
// Data segments carry in mReserved1 the ECI in force when they were opened,
// plus one (0: none).

// A Structured Append segment as its symbol decoded it, held until its file
// is complete: the symbol's data runs with the ECI each was opened under
// (plus one, 0: none), the ECI in force at its end (the same form) and the
// text the symbol gave alone.
struct HeldSegment {
  std::string fileId;
  int32_t index = 0;
  bool last = false;
  int32_t endEci = 0;
  std::vector<std::pair<int32_t, std::string>> runs;
  std::string alone;
};

class PDF417Decoder {
 public:
  static PDF417Decoder& instance();
  PDF417Decoder();
  PDF417Decoder(const PDF417Decoder&) = delete;
  PDF417Decoder& operator=(const PDF417Decoder&) = delete;

  // side 1: left indicators, 0: right indicators. 0 or an error code.
  int analyseRowIndicators(const std::vector<EdgeCode>& codes, int* columns, int* rows, int* level, int side);
  // The whole grid row-major, indicator columns included. Uses gridRows,
  // gridColumns and errorLevel.
  int decodeCodewords(const std::vector<EdgeCode>& codes, TDocBarCodeField& field);
  // Gives `result` its 120 empty segment buffers (kept by the decoder).
  void allocateSegments();
  // Empties the segment buffers (their memory kept for the next ones) and
  // zeroes `result`.
  void freeSegments();
  // The decoded data segments of `field` in order, as one byte string (the
  // bytes as the symbol holds them; a Macro control block is left out).
  static std::string segmentBytes(const TDocBarCodeField& field);
  // The data of the decoded segments as it is handed out: the bytes in
  // order; when an ECI names a character set, every segment converted to
  // UTF-8 from the set in force for it (ISO-8859-1 before the first ECI).
  static std::string dataText(const TDocBarCodeField& decoded);
  // Fills `field` with the modules handed out for the decoded segments: one
  // module holding dataText (at most 10000 bytes, else none), then the Macro
  // control block's module when the symbol has one. 0, or -1 without data.
  static int mergeSegments(const TDocBarCodeField& decoded, TDocBarCodeField& field);
  // The decoded symbol as a held segment; false when it has no Macro
  // control block. `endEci` is the decoder's ECI at the symbol's end.
  static bool holdSegment(const TDocBarCodeField& decoded, int32_t endEci, HeldSegment& out);
  // The texts of a file's segments given in index order, converted together:
  // an ECI in force at a segment's end holds in the next one, and a run under
  // one ECI that goes on across a segment's end is converted as one (its
  // text goes to the segment where it starts when a character straddles the
  // end). Empty when no segment names an ECI (the bytes stay as they are).
  static std::vector<std::string> fileTexts(const std::vector<HeldSegment>& ordered);
  // Keeps the Structured Append segment just decoded into `result` among
  // the held ones.
  void holdDecoded();
  // Every file whose segments 0 to the last are all among `fields` gets its
  // segments' texts from fileTexts; the held segments are dropped.
  void convertCompleteFiles(std::vector<TDocBarCodeField>& fields);

  // Steps of the decoding, open for the reader and for tests. `values` hold
  // codeword values, 9999 for an erasure.
  void alignRows(std::vector<int>& values, int dataColumns, int rows, int level, int side) const;
  void rewriteIndicators(std::vector<int>& values, int level) const;
  // Compaction decoding of values[1 .. length-1] into `field`'s segments,
  // starting in text compaction; resets the running state first.
  void decodeCompaction(const std::vector<int>& values, int length, TDocBarCodeField& field);

  int16_t fillValue = -1;
  uint8_t numericFill = 255;
  std::array<uint64_t, 16> powersOfNine{};
  int32_t position = 1;
  int32_t textOutput = 0;
  int32_t textSubMode = 0;
  int32_t segmentCount = 0;
  int64_t byteOutput = 0;
  // The ECI in force (-1: none) and the compaction mode the data is in
  // (900 text, 901 or 924 byte, 902 numeric), which goes on after an ECI.
  int32_t eci = -1;
  int32_t mode = 900;
  TDocBarCodeField result{};
  int32_t errorLevel = 0;
  uint64_t gridRows = 0;
  uint64_t gridColumns = 0;
  std::vector<HeldSegment> held;

 private:
  // One open segment, or nullptr when the 120 are used.
  TBarCodeModule* openSegment(TDocBarCodeField& field, int type);
  bool put(TBarCodeModule* segment, uint8_t byte);
  bool textRun(const std::vector<int>& v, int end, TDocBarCodeField& field);
  // The byte and numeric runs start at `position`, past their mode codeword.
  bool byteRun(const std::vector<int>& v, int end, TDocBarCodeField& field, int byteMode);
  bool numericRun(const std::vector<int>& v, int end, TDocBarCodeField& field);
  // At 925, 926 or 927: reads the ECI number.
  void readEci(const std::vector<int>& v, int end);
  // At 928: reads the Macro PDF417 control block to the end of the data.
  bool macroBlock(const std::vector<int>& v, int end, TDocBarCodeField& field);

  // The own segment buffers, once made, are kept all 0 but for the bytes
  // written into them: a segment's bytes are put one after the other from
  // its start, so the bytes of segment i that may not be 0 are those below
  // the most it ever held since it was last cleared, writtenBytes_[i] or
  // its module's length. Setting out the segments again clears those bytes
  // alone instead of all 120 x 3096.
  bool ownSegments(const TDocBarCodeField& field) const;
  void clearWrittenBytes();

  std::vector<TBarCodeModule> modules_;
  std::vector<uint8_t> buffers_;
  std::array<int32_t, kSegmentCount> writtenBytes_{};
};

}  // namespace pdf417reader
