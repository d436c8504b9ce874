// Relative rectangles of document descriptions.
#include "dochelpers/fields/rel_rect.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A decimal number at the start of a piece, after blanks; 0 when there is
// none. Independent of the process locale.
double leadingNumber(const std::string& piece) {
  size_t i = 0;
  while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t' || piece[i] == '\n' || piece[i] == '\r' ||
                              piece[i] == '\v' || piece[i] == '\f'))
    ++i;
  // The sign is taken off here because from_chars accepts no leading plus.
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
    negative = piece[i] == '-';
    ++i;
  }
  double value = 0;
  // Parsing stops at the first character that cannot belong to the number, so "12abc" gives 12. No
  // digits, or a value outside the range of double, gives 0.
  const auto result = std::from_chars(piece.data() + i, piece.data() + piece.size(), value);
  if (result.ec != std::errc()) return 0;
  return negative ? -value : value;
}

}  // namespace

int32_t TruncatedPixel(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  // Limits are tested before the cast, because converting an out-of-range double to an integer is
  // undefined. 3e9 becomes 2147483647.
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t ParseRelRect(const Json::Value& value, float rect[4]) {
  if (value.isObject()) {
    // A missing member reads as null, which converts to 0.
    rect[0] = value["left"].asFloat();
    rect[1] = value["top"].asFloat();
    rect[2] = value["right"].asFloat();
    rect[3] = value["bottom"].asFloat();
    return 0;
  }
  // Null becomes an empty text, which splits into a single piece and so leaves the rectangle
  // untouched.
  const std::string text = value.isNull() ? std::string() : value.asString();
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    // Empty pieces are kept: "1,,3,4" still counts as four, and its second number reads as 0.
    const size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (pieces.size() != 4) return 0;
  // A piece of "500000000" becomes the fraction 0.5.
  for (size_t i = 0; i < 4; ++i) rect[i] = static_cast<float>(leadingNumber(pieces[i]) / 1e9);
  return 0;
}

void RelRectToAbsolute(const TRect& relative, int32_t width, int32_t height, TRect& out) {
  const double w = width == 0 ? 1.0 : static_cast<double>(width);
  // Evaluated as (value x 1e-9) x width: whole fractions of round widths then
  // land exactly on their pixel instead of just below it.
  auto scaled = [w](int32_t v) { return v * 1e-9 * w; };
  out.left = TruncatedPixel(scaled(relative.left));
  out.right = TruncatedPixel(scaled(relative.right));
  if (height != 0) {
    // The scaled value uses the width even for y, since the width is the unit of both axes. With
    // width 1000, height 600 and top 500000000, the row is 600 - 500 = 100.
    out.top = TruncatedPixel(height - scaled(relative.top));
    out.bottom = TruncatedPixel(height - scaled(relative.bottom));
  } else {
    out.top = TruncatedPixel(scaled(std::min(relative.top, relative.bottom)));
    out.bottom = TruncatedPixel(scaled(std::max(relative.top, relative.bottom)));
  }
}
