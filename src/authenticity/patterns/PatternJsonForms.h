// Binary data inside pattern descriptions: matrices as Base64 with their
// shape in sibling keys, key-point and cell-record lists as Base64 of fixed
// little-endian records, small signed byte lists, and rectangles as corner
// text ("left,top,right,bottom"). What teaching writes reads back
// unchanged. Readers never add members to the value they read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace patterns {

// Per-cell statistics record (the meaning of the fields is its writer's).
struct CellRecord {
  int32_t f0 = 0;
  int32_t f1 = 0;
  int32_t f2 = 0;
  int32_t f3 = 0;
  int32_t f4 = 0;
  uint8_t flag = 0;
  int32_t f6 = 0;
  int32_t f7 = 0;
  std::vector<int32_t> L1;
  std::vector<int32_t> L2;

  bool operator==(const CellRecord& other) const;
};

// Base64 converters; an empty list or matrix gives empty text.
std::string matToBase64(const cv::Mat& m);
// Fills a matrix created with its size and depth; left as created when the
// text does not decode or holds too few bytes.
void base64ToMat(const std::string& text, cv::Mat& m, int32_t step);
std::string keyPointsToBase64(const std::vector<cv::KeyPoint>& points);
std::vector<cv::KeyPoint> base64ToKeyPoints(const std::string& text);
std::string cellsToBase64(const std::vector<CellRecord>& cells);
// Records one after the other until the bytes are used up, each with its two
// counted lists; a text that ends inside a record or whose count exceeds
// what follows gives no record at all.
std::vector<CellRecord> base64ToCells(const std::string& text);
// The same over decoded bytes.
std::vector<CellRecord> decodeCellRecords(const std::string& bytes);
// One byte per value (its low byte); read back as signed values.
std::string bytesToBase64(const std::vector<int32_t>& values);
std::vector<int32_t> base64ToBytes(const std::string& text);

// Writers and readers of the members of a description object. These are
// the only readers of stored references (descriptors, key points, cells):
// what a text does not fully hold is not read.
void writeMatToJson(Json::Value& json, const std::string& key, const cv::Mat& m);
// Empty when the member is absent, its shape members are missing or out of
// range, or its text decodes to fewer bytes than rows x stride (rows x
// columns four-byte values for 32-bit floats).
cv::Mat readMatFromJson(const Json::Value& json, const std::string& key);
void writeKeyPointsToJson(Json::Value& json, const std::string& key, const std::vector<cv::KeyPoint>& points);
std::vector<cv::KeyPoint> readKeyPointsFromJson(const Json::Value& json, const std::string& key);
void writeCellsToJson(Json::Value& json, const std::string& key, const std::vector<CellRecord>& cells);
std::vector<CellRecord> readCellsFromJson(const Json::Value& json, const std::string& key);
std::vector<int32_t> readByteListFromJson(const Json::Value& json, const std::string& key);
// The four integers of the corner text as written; all -1 when the member is
// absent, all 0 when it does not hold four integers.
void readIntQuadFromJson(const Json::Value& json, const std::string& key, int32_t out[4]);
// (x, y, width, height) of a corner text, or of the last of an array of
// them; all -1 when absent.
cv::Rect ReadRectFromJson(const Json::Value& json, const std::string& key);
// Appends the rectangles of an array of corner texts or of one text of
// them; -1 (list unchanged) when the member is absent, else 0.
int32_t readRectListFromJson(const Json::Value& json, const std::string& key, std::vector<cv::Rect>& rects);
// The corner texts each followed by one space; -1 for an empty key or list.
int32_t writeRectListToJson(Json::Value& json, const std::string& key, const std::vector<cv::Rect>& rects);
// Appends (x, y) of every {"x", "y"} object of the array; -1 when the
// member is absent or empty.
int32_t readPointsFromJson(const Json::Value& json, const std::string& key, std::vector<cv::Point>& points);
// Sets "x" and "y" of the existing array elements from the points; -1 for
// an empty key or point list.
int32_t writePointsToJson(Json::Value& json, const std::string& key, const std::vector<cv::Point>& points);
// target[decimal id] := the description; nothing without "id".
void storeDescriptionById(Json::Value& target, const Json::Value& description);

}  // namespace patterns
