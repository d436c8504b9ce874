// Checked reading of the stored key-point reference of a pattern: the
// descriptor matrix, the key points and the cell records as the pattern's
// parameter object carries them (Base64 texts of little-endian records).
// Unlike the plain readers of the pattern forms, a text that holds less than
// it declares is refused as a whole: the member reads as empty and nothing is
// taken past the decoded bytes. Readers never add a member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "authenticity/patterns/PatternJsonForms.h"

namespace keypoints {

// The matrix under key; empty when the member is absent, its shape members
// are missing or out of range, or its text decodes to fewer bytes than rows x
// stride (rows x columns four-byte values for 32-bit floats).
cv::Mat readStoredMat(const Json::Value& json, const std::string& key);
// The key points under key: one per complete 28-byte record, an incomplete
// tail ignored; empty when the member is absent or does not decode.
std::vector<cv::KeyPoint> readStoredKeyPoints(const Json::Value& json, const std::string& key);
// The cell records under key. A 32-byte header whose totalAtMax is 0 gives
// no record and its lists are not read. A text that ends inside a header or
// inside a list is refused: the answer is empty.
std::vector<patterns::CellRecord> readStoredCells(const Json::Value& json, const std::string& key);
// The cell records decoded from raw bytes, by the same rules.
std::vector<patterns::CellRecord> decodeCellRecords(const std::string& bytes);

}  // namespace keypoints
