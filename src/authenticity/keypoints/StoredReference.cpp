/*
 * Reads the stored reference of a pattern out of its JSON parameters and checks lengths before
 * anything is built from them. Matrices and key points are decoded here once as a test, then
 * handed to the plain readers, which take the same JSON member again; cell records are parsed here
 * directly from the decoded bytes. A failed check gives an empty result, so callers test for
 * emptiness and get no reason.
 */
#include "authenticity/keypoints/StoredReference.h"

#include <cstring>

#include "results/codecs/base64.h"

namespace keypoints {

namespace {

constexpr size_t kCellHeader = 32;

// The lookup goes through find, which adds nothing to the object. The pointer belongs to json and
// is valid only while that stays unchanged.
const Json::Value* memberOf(const Json::Value& json, const std::string& key) {
  if (!json.isObject() || key.empty()) return nullptr;
  return json.find(key.data(), key.data() + key.size());
}

// Decoded bytes of a string member; false for an absent member, one that is
// not a string or a text that is no valid Base64.
bool decodedMember(const Json::Value& json, const std::string& key, std::string& bytes) {
  const Json::Value* v = memberOf(json, key);
  if (v == nullptr || !v->isString()) return false;
  const std::string text = v->asString();
  // An empty text counts as decoded with zero bytes and does not reach the decoder.
  if (text.empty()) {
    bytes.clear();
    return true;
  }
  Base64Decoder decoder(text);
  decoder.Decode();
  if (decoder.status() != Base64Decoder::Ok) return false;
  bytes = decoder.Result();
  return true;
}

// The answer -1 stands for a missing or unusable number; the range checks in readStoredMat then
// refuse it.
int64_t intMember(const Json::Value& json, const std::string& key) {
  const Json::Value* v = memberOf(json, key);
  if (v == nullptr || v->isNull() || !v->isConvertibleTo(Json::intValue)) return -1;
  return v->asInt64();
}

int32_t wordAt(const std::string& bytes, size_t at) {
  int32_t v = 0;
  // Copied bytewise because the offset need not be aligned. The caller must have made sure that
  // four bytes remain.
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

}  // namespace

cv::Mat readStoredMat(const Json::Value& json, const std::string& key) {
  std::string bytes;
  if (!decodedMember(json, key, bytes)) return {};
  const int64_t cols = intMember(json, key + "_COLS");
  const int64_t rows = intMember(json, key + "_ROWS");
  const int64_t depth = intMember(json, key + "_DEPTH");
  const int64_t step = intMember(json, key + "_STEP");
  // Each number fits 32 bits after the conversion test in intMember, so the 64-bit product cannot
  // overflow.
  if (cols <= 0 || rows <= 0 || depth < 0 || depth > CV_64F || cols * rows > (int64_t{1} << 26)) return {};
  const int64_t elem = static_cast<int64_t>(CV_ELEM_SIZE(CV_MAKETYPE(static_cast<int>(depth), 1)));
  int64_t needed = 0;
  if (depth == CV_32F) {
    needed = rows * cols * 4;
  } else {
    // A stride shorter than a row would make rows overlap. Float matrices skip this test, as their
    // size is taken without the stride: 10 rows of 64 columns need 2560 bytes.
    if (step < cols * elem) return {};
    needed = rows * step;
  }
  if (static_cast<int64_t>(bytes.size()) < needed) return {};
  cv::Mat m = patterns::readMatFromJson(json, key);
  if (m.rows != rows || m.cols != cols) return {};
  return m;
}

std::vector<cv::KeyPoint> readStoredKeyPoints(const Json::Value& json, const std::string& key) {
  std::string bytes;
  if (!decodedMember(json, key, bytes)) return {};
  return patterns::readKeyPointsFromJson(json, key);
}

std::vector<patterns::CellRecord> decodeCellRecords(const std::string& bytes) {
  std::vector<patterns::CellRecord> cells;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kCellHeader) return {};
    patterns::CellRecord c;
    c.f0 = wordAt(bytes, at);
    c.f1 = wordAt(bytes, at + 4);
    c.f2 = wordAt(bytes, at + 8);
    c.f3 = wordAt(bytes, at + 12);
    c.f4 = wordAt(bytes, at + 16);
    // One byte is used here and the next three are skipped, so the following word starts at 24.
    c.flag = static_cast<uint8_t>(bytes[at + 20]);
    c.f6 = wordAt(bytes, at + 24);
    c.f7 = wordAt(bytes, at + 28);
    at += kCellHeader;
    // Writers never store such a header: it carries no lists.
    if (c.f4 == 0) continue;
    for (std::vector<int32_t>* list : {&c.L1, &c.L2}) {
      if (bytes.size() - at < 4) return {};
      const uint64_t n = static_cast<uint32_t>(wordAt(bytes, at));
      at += 4;
      // Dividing the remaining bytes avoids an overflow and bounds the reserve below: with 10
      // bytes left a count of 3 is refused. A negative count reads as a huge unsigned one and
      // fails too.
      if (n > (bytes.size() - at) / 4) return {};
      list->reserve(static_cast<size_t>(n));
      for (uint64_t i = 0; i < n; ++i, at += 4) list->push_back(wordAt(bytes, at));
    }
    cells.push_back(std::move(c));
  }
  return cells;
}

std::vector<patterns::CellRecord> readStoredCells(const Json::Value& json, const std::string& key) {
  std::string bytes;
  if (!decodedMember(json, key, bytes)) return {};
  return decodeCellRecords(bytes);
}

}  // namespace keypoints
