// JSON forms of matrices, key points, cell records, byte lists and rectangles.
#include "authenticity/patterns/PatternJsonForms.h"

#include <cstring>
#include <sstream>
#include <utility>

#include "common/text/StringUtils.h"
#include "results/codecs/base64.h"

namespace patterns {
namespace {

// Five floats and two 32-bit integers, 7 x 4 bytes. keyPointsToBase64 and base64ToKeyPoints must
// keep the same field order, since the text carries no version or count.
constexpr size_t kKeyPointSize = 28;
// Fixed part of a cell record: f0 to f4 in bytes 0-19, flag at 20, three filler bytes, f6 at 24
// and f7 at 28. The two counted lists follow it.
constexpr size_t kCellHeadSize = 32;

std::string Encode(const std::string& bytes) {
  if (bytes.empty()) return {};
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

// The decoded bytes; nothing at all for a text with a character outside the
// alphabet or misplaced padding.
std::string Decode(const std::string& text) {
  if (text.empty()) return {};
  Base64Decoder decoder(text);
  decoder.Decode();
  // Bad text becomes an empty string, so the readers need no error path of their own: their length
  // checks refuse it, or their loops end with an empty list.
  if (decoder.status() != Base64Decoder::Ok) return {};
  return decoder.Result();
}

void PutBytes(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

template <typename T>
void PutLe(std::string& out, T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));  // the platforms we build for are little-endian
  PutBytes(out, b, sizeof(T));
}

// Copies instead of casting the pointer, because a value may start at an offset that is not
// aligned for T. There is no bounds check here; callers must have made sure that at + sizeof(T)
// lies within the string.
template <typename T>
T GetLe(const std::string& in, size_t at) {
  T v;
  std::memcpy(&v, in.data() + at, sizeof(T));
  return v;
}

// The member's text; empty for an absent member or one that is no string.
std::string TextOf(const Json::Value& json, const std::string& key) {
  if (!json.isObject()) return {};
  const Json::Value* v = json.find(key.data(), key.data() + key.size());
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

// Looks up through the const find, which adds no member, and tests for an object first because
// find on another type such as an array or a string is an error in JsonCpp. A member holding null
// is still found.
const Json::Value* MemberOf(const Json::Value& json, const std::string& key) {
  if (!json.isObject()) return nullptr;
  return json.find(key.data(), key.data() + key.size());
}

int32_t IntOf(const Json::Value& json, const std::string& key, int32_t absent) {
  const Json::Value* v = MemberOf(json, key);
  // JsonCpp treats null as convertible to 0, hence the extra test: without it a null "_COLS" would
  // read as 0 instead of as absent. Numbers outside the int range also give the absent value.
  if (v == nullptr || !v->isConvertibleTo(Json::intValue) || v->isNull()) return absent;
  return v->asInt();
}

}  // namespace

bool CellRecord::operator==(const CellRecord& o) const {
  return f0 == o.f0 && f1 == o.f1 && f2 == o.f2 && f3 == o.f3 && f4 == o.f4 && flag == o.flag && f6 == o.f6 &&
         f7 == o.f7 && L1 == o.L1 && L2 == o.L2;
}

std::string matToBase64(const cv::Mat& m) {
  if (m.empty() || m.rows <= 0 || m.cols <= 0) return {};
  std::string bytes;
  // Floats are written value by value without row padding, so 2 rows of 3 columns give 24 bytes
  // whatever the stride. Other depths are copied as they lie in memory, padding included, and can
  // only be read back with the step that writeMatToJson stores next to them.
  if (m.depth() == CV_32F) {
    bytes.reserve(static_cast<size_t>(m.rows) * m.cols * 4);
    for (int r = 0; r < m.rows; ++r)
      for (int c = 0; c < m.cols; ++c) PutLe<float>(bytes, m.at<float>(r, c));
  } else {
    bytes.assign(reinterpret_cast<const char*>(m.data), static_cast<size_t>(m.rows) * m.step[0]);
  }
  return Encode(bytes);
}

// The shape comes from the matrix the caller has created, and step is the row stride inside the
// text, not that of m. For floats step is ignored because their values are packed.
void base64ToMat(const std::string& text, cv::Mat& m, int32_t step) {
  if (m.empty()) return;
  const std::string bytes = Decode(text);
  if (m.depth() == CV_32F) {
    const size_t values = static_cast<size_t>(m.rows) * m.cols;
    if (bytes.size() < values * 4) return;
    size_t k = 0;
    for (int r = 0; r < m.rows; ++r)
      for (int c = 0; c < m.cols; ++c, ++k) m.at<float>(r, c) = GetLe<float>(bytes, k * 4);
    return;
  }
  const size_t row = static_cast<size_t>(m.cols) * m.elemSize();
  // A stride shorter than one row would make rows overlap. With 3 one-byte columns and step 4, row
  // is 3: row r is taken from offset r x 4 and the fourth byte is skipped as padding.
  if (step <= 0 || static_cast<size_t>(step) < row) return;
  if (bytes.size() < static_cast<size_t>(m.rows) * static_cast<size_t>(step)) return;
  for (int r = 0; r < m.rows; ++r) std::memcpy(m.ptr(r), bytes.data() + static_cast<size_t>(r) * step, row);
}

std::string keyPointsToBase64(const std::vector<cv::KeyPoint>& points) {
  std::string bytes;
  bytes.reserve(points.size() * kKeyPointSize);
  // Written member by member rather than as a block, so the stored form does not depend on how
  // cv::KeyPoint is laid out in memory.
  for (const cv::KeyPoint& p : points) {
    PutLe<float>(bytes, p.pt.x);
    PutLe<float>(bytes, p.pt.y);
    PutLe<float>(bytes, p.size);
    PutLe<float>(bytes, p.angle);
    PutLe<float>(bytes, p.response);
    PutLe<int32_t>(bytes, p.octave);
    PutLe<int32_t>(bytes, p.class_id);
  }
  return Encode(bytes);
}

std::vector<cv::KeyPoint> base64ToKeyPoints(const std::string& text) {
  const std::string bytes = Decode(text);
  std::vector<cv::KeyPoint> points;
  // Stops at the last complete record: 60 bytes give two points and the remaining 4 bytes are
  // ignored. Cell records are handled differently, as decodeCellRecords refuses a cut text
  // completely.
  for (size_t at = 0; at + kKeyPointSize <= bytes.size(); at += kKeyPointSize) {
    cv::KeyPoint p;
    p.pt.x = GetLe<float>(bytes, at);
    p.pt.y = GetLe<float>(bytes, at + 4);
    p.size = GetLe<float>(bytes, at + 8);
    p.angle = GetLe<float>(bytes, at + 12);
    p.response = GetLe<float>(bytes, at + 16);
    p.octave = GetLe<int32_t>(bytes, at + 20);
    p.class_id = GetLe<int32_t>(bytes, at + 24);
    points.push_back(p);
  }
  return points;
}

// Each record takes 32 bytes plus a 4-byte count and the values for each list. With two values in
// L1 and none in L2 that is 32 + 4 + 8 + 4 = 48 bytes. An empty list still writes its count,
// because the reader expects both counts after every head.
std::string cellsToBase64(const std::vector<CellRecord>& cells) {
  std::string bytes;
  for (const CellRecord& c : cells) {
    for (int32_t v : {c.f0, c.f1, c.f2, c.f3, c.f4}) PutLe<int32_t>(bytes, v);
    bytes.push_back(static_cast<char>(c.flag));
    // Filler that keeps f6 at offset 24, where decodeCellRecords looks for it.
    bytes.append(3, '\0');
    PutLe<int32_t>(bytes, c.f6);
    PutLe<int32_t>(bytes, c.f7);
    for (const std::vector<int32_t>* list : {&c.L1, &c.L2}) {
      PutLe<uint32_t>(bytes, static_cast<uint32_t>(list->size()));
      for (int32_t v : *list) PutLe<int32_t>(bytes, v);
    }
  }
  return Encode(bytes);
}

std::vector<CellRecord> base64ToCells(const std::string& text) { return decodeCellRecords(Decode(text)); }

std::vector<CellRecord> decodeCellRecords(const std::string& bytes) {
  std::vector<CellRecord> cells;
  size_t at = 0;
  // Every head is followed by its two lists, also when its f4 is 0: the
  // writer stores them that way, and a reader that took the bytes after
  // such a head as the next head would misread every later record.
  while (at < bytes.size()) {
    // A text that ends inside a record is refused as a whole rather than
    // read up to the cut: a cut text is a damaged reference, and a shorter
    // cell list would pass for a reference of fewer cells.
    if (bytes.size() - at < kCellHeadSize) return {};
    CellRecord c;
    c.f0 = GetLe<int32_t>(bytes, at);
    c.f1 = GetLe<int32_t>(bytes, at + 4);
    c.f2 = GetLe<int32_t>(bytes, at + 8);
    c.f3 = GetLe<int32_t>(bytes, at + 12);
    c.f4 = GetLe<int32_t>(bytes, at + 16);
    c.flag = static_cast<uint8_t>(bytes[at + 20]);
    c.f6 = GetLe<int32_t>(bytes, at + 24);
    c.f7 = GetLe<int32_t>(bytes, at + 28);
    at += kCellHeadSize;
    for (std::vector<int32_t>* list : {&c.L1, &c.L2}) {
      // The subtraction cannot wrap: at moves forward only over bytes already checked to exist, so
      // it never passes the end.
      if (bytes.size() - at < 4) return {};
      const uint64_t n = GetLe<uint32_t>(bytes, at);
      at += 4;
      // The count is compared with the number of values that still fit, before reserve, so a
      // damaged count cannot ask for gigabytes. With 12 bytes left, 3 is accepted and 4 refuses
      // the whole text.
      if (n > (bytes.size() - at) / 4) return {};
      list->reserve(static_cast<size_t>(n));
      for (uint64_t i = 0; i < n; ++i, at += 4) list->push_back(GetLe<int32_t>(bytes, at));
    }
    cells.push_back(std::move(c));
  }
  return cells;
}

std::string bytesToBase64(const std::vector<int32_t>& values) {
  std::string bytes;
  bytes.reserve(values.size());
  // Keeps the low byte, so -128..127 survive the round trip: -1 is stored as 0xFF and read as -1,
  // whereas 200 comes back as -56.
  for (int32_t v : values) bytes.push_back(static_cast<char>(static_cast<uint8_t>(v & 0xFF)));
  return Encode(bytes);
}

std::vector<int32_t> base64ToBytes(const std::string& text) {
  const std::string bytes = Decode(text);
  std::vector<int32_t> values;
  values.reserve(bytes.size());
  // The cast to int8_t is needed because plain char is unsigned on some platforms, where 0xFF
  // would otherwise read as 255.
  for (char b : bytes) values.push_back(static_cast<int8_t>(b));
  return values;
}

// The shape goes into sibling members named after the key, and readMatFromJson gives no matrix
// without columns, rows, depth and step. An empty matrix writes nothing, so members left from an
// earlier write under the same key stay.
void writeMatToJson(Json::Value& json, const std::string& key, const cv::Mat& m) {
  if (key.empty() || m.empty() || m.rows <= 0 || m.cols <= 0) return;
  json[key] = matToBase64(m);
  json[key + "_COLS"] = m.cols;
  json[key + "_ROWS"] = m.rows;
  json[key + "_DEPTH"] = m.depth();
  json[key + "_CHANNEL"] = m.channels();
  json[key + "_STEP"] = static_cast<Json::Int64>(m.step[0]);
}

cv::Mat readMatFromJson(const Json::Value& json, const std::string& key) {
  if (MemberOf(json, key) == nullptr) return {};
  // Absent shape members become -1 and then fail the range test below. That test multiplies in 64
  // bits and stops at 1 << 26 elements, for example 8192 x 8192, before memory is requested.
  const int32_t cols = IntOf(json, key + "_COLS", -1);
  const int32_t rows = IntOf(json, key + "_ROWS", -1);
  const int32_t depth = IntOf(json, key + "_DEPTH", -1);
  // Shapes past what a description can carry are not created.
  if (cols <= 0 || rows <= 0 || depth < 0 || depth > CV_64F || static_cast<int64_t>(cols) * rows > (1 << 26)) return {};
  // Without its row step the data cannot be laid out: no matrix.
  if (MemberOf(json, key + "_STEP") == nullptr) return {};
  const int64_t step = IntOf(json, key + "_STEP", -1);
  const std::string bytes = Decode(TextOf(json, key));
  // Only a matrix whose data is all there is read: a text that holds less
  // than its shape declares is refused whole.
  const int64_t elem = static_cast<int64_t>(CV_ELEM_SIZE(CV_MAKETYPE(depth, 1)));
  // Bytes the text must hold: 10 rows of 3 one-byte columns with step 4 need 40. A step shorter
  // than a row yields -1 and is refused. The conditions match those in base64ToMat, which would
  // otherwise return early and leave the new matrix with uninitialised pixels.
  const int64_t needed = depth == CV_32F ? int64_t{rows} * cols * 4 : (step < cols * elem ? -1 : rows * step);
  if (needed < 0 || static_cast<int64_t>(bytes.size()) < needed) return {};
  cv::Mat m(rows, cols, CV_MAKETYPE(depth, 1));
  base64ToMat(TextOf(json, key), m, static_cast<int32_t>(step));
  return m;
}

void writeKeyPointsToJson(Json::Value& json, const std::string& key, const std::vector<cv::KeyPoint>& points) {
  if (key.empty() || points.empty()) return;
  json[key] = keyPointsToBase64(points);
}

std::vector<cv::KeyPoint> readKeyPointsFromJson(const Json::Value& json, const std::string& key) {
  return base64ToKeyPoints(TextOf(json, key));
}

void writeCellsToJson(Json::Value& json, const std::string& key, const std::vector<CellRecord>& cells) {
  if (key.empty() || cells.empty()) return;
  json[key] = cellsToBase64(cells);
}

std::vector<CellRecord> readCellsFromJson(const Json::Value& json, const std::string& key) {
  return base64ToCells(TextOf(json, key));
}

std::vector<int32_t> readByteListFromJson(const Json::Value& json, const std::string& key) {
  return base64ToBytes(TextOf(json, key));
}

void readIntQuadFromJson(const Json::Value& json, const std::string& key, int32_t out[4]) {
  if (MemberOf(json, key) == nullptr) {
    for (int i = 0; i < 4; ++i) out[i] = -1;
    return;
  }
  StringUtils::ParseIntQuad(TextOf(json, key), out);
}

// For an array the last item counts. An empty array, a last item that is no string or a member of
// another type leaves the text empty, and parseRectText decides what that gives; the -1 rectangle
// here stands for an absent member.
cv::Rect ReadRectFromJson(const Json::Value& json, const std::string& key) {
  const Json::Value* v = MemberOf(json, key);
  if (v == nullptr) return cv::Rect(-1, -1, -1, -1);
  std::string text;
  if (v->isString()) {
    text = v->asString();
  } else if (v->isArray() && !v->empty()) {
    const Json::Value& last = (*v)[v->size() - 1];
    if (last.isString()) text = last.asString();
  }
  return parseRectText(text);
}

int32_t readRectListFromJson(const Json::Value& json, const std::string& key, std::vector<cv::Rect>& rects) {
  const Json::Value* v = MemberOf(json, key);
  if (v == nullptr) return -1;
  // Items that are no strings are skipped, so the number appended may be smaller than the array.
  // Nothing is cleared first; callers who want a fresh list must pass an empty one.
  if (v->isArray()) {
    for (const Json::Value& item : *v)
      if (item.isString()) rects.push_back(parseRectText(item.asString()));
    return 0;
  }
  if (!v->isString()) return 0;
  // Splits at white space, the form writeRectListToJson produces; the space after the last
  // rectangle adds no token. A corner text with spaces inside would be torn into several.
  std::istringstream in(v->asString());
  std::string token;
  while (in >> token) rects.push_back(parseRectText(token));
  return 0;
}

int32_t writeRectListToJson(Json::Value& json, const std::string& key, const std::vector<cv::Rect>& rects) {
  if (key.empty() || rects.empty()) return -1;
  std::string text;
  for (const cv::Rect& r : rects) text += StringUtils::RectToLtrbString(r) + " ";
  json[key] = text;
  return 0;
}

int32_t readPointsFromJson(const Json::Value& json, const std::string& key, std::vector<cv::Point>& points) {
  const Json::Value* v = MemberOf(json, key);
  if (v == nullptr || !v->isArray() || v->empty()) return -1;
  for (const Json::Value& item : *v) {
    // Items that are no objects are dropped, so positions in the result can shift against the
    // array. A missing or non-numeric coordinate counts as 0.
    if (!item.isObject()) continue;
    points.emplace_back(IntOf(item, "x", 0), IntOf(item, "y", 0));
  }
  return 0;
}

int32_t writePointsToJson(Json::Value& json, const std::string& key, const std::vector<cv::Point>& points) {
  if (key.empty() || points.empty()) return -1;
  const Json::Value* v = MemberOf(json, key);
  // Only an array already present is updated. An absent member or one of another type is left as
  // it is, and the result is still 0, so 0 does not prove that anything was written.
  if (v == nullptr || !v->isArray()) return 0;
  Json::Value& array = json[key];
  // The shorter side decides: 6 points for an array of 4 set the first 4 elements, and the last 2
  // points are dropped. Other members of the elements are kept.
  const Json::ArrayIndex n = std::min<Json::ArrayIndex>(array.size(), static_cast<Json::ArrayIndex>(points.size()));
  for (Json::ArrayIndex i = 0; i < n; ++i) {
    if (!std::as_const(array)[i].isObject()) continue;
    array[i]["x"] = points[i].x;
    array[i]["y"] = points[i].y;
  }
  return 0;
}

void storeDescriptionById(Json::Value& target, const Json::Value& description) {
  const Json::Value* id = MemberOf(description, "id");
  // A null id is refused explicitly since it would convert to 0 and be filed under "0". A second
  // description with the same id replaces the first.
  if (id == nullptr || !id->isConvertibleTo(Json::intValue) || id->isNull()) return;
  target[std::to_string(id->asInt())] = description;
}

}  // namespace patterns
