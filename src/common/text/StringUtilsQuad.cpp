// Number quadruples and rectangles as comma-separated text.
#include <sstream>

#include <opencv2/core/types.hpp>

#include "common/text/StringUtils.h"

namespace {

// Reads up to four numbers; true when all four were read.
template <typename T>
bool ReadQuad(const std::string& text, T out[4]) {
  std::istringstream in(text);
  for (int i = 0; i < 4; ++i) {
    if (!(in >> out[i])) return false;
    if (in.peek() == ',') in.get();
  }
  return true;
}

template <typename T>
void ParseQuad(const std::string& text, T out[4]) {
  T values[4] = {};
  if (!ReadQuad(text, values))
    for (T& v : values) v = T();
  for (int i = 0; i < 4; ++i) out[i] = values[i];
}

}  // namespace

void StringUtils::ParseIntQuad(const std::string& text, int32_t out[4]) { ParseQuad(text, out); }

void StringUtils::ParseFloatQuad(const std::string& text, float out[4]) { ParseQuad(text, out); }

std::string StringUtils::RectToString(int32_t a, int32_t b, int32_t c, int32_t d) {
  std::ostringstream out;
  out << a << ',' << b << ',' << c << ',' << d;
  return out.str();
}

std::string StringUtils::RectToLtrbString(const cv::Rect& rect) {
  return RectToString(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
}

cv::Rect parseRectText(const std::string& text) {
  int32_t v[4];
  StringUtils::ParseIntQuad(text, v);
  return cv::Rect(v[0], v[1], v[2] - v[0], v[3] - v[1]);
}

std::array<float, 4> parseFloatRectText(const std::string& text) {
  std::array<float, 4> out{0, 0, 0, 0};
  std::istringstream in(text);
  for (float& v : out) {
    if (!(in >> v)) return {0, 0, 0, 0};
    in >> std::ws;
    if (in.peek() == ',') in.get();
  }
  return out;
}
