// A stand-in of the outside letter-screen decoding library for tests: every
// call is appended to the file named by TAVRIN_JPTSTUB_LOG as one line
// "<entry point>|<argument>|..." (texts with \n, \r and \\ escaped), and the
// answers come from the "key=value" lines of the file named by
// TAVRIN_JPTSTUB_SETTINGS (read at every call):
//   <entry point>=<code>   the result of that entry point (default 0)
//   score=<float>          the score VerifyLSP and ReadDIPIP give
//   decoded=<text>         the text ReadDIPIP gives (\n escapes allowed)
//   ReadIniFail=<text>     ReadIni refuses paths containing the text
// VerifyLSP also logs "VerifyLSPRows|rows=<sum of the pixel row bytes>".
// Never installed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#define JPT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\' || c == '|')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

std::map<std::string, std::string> settings() {
  std::map<std::string, std::string> values;
  const char* path = std::getenv("TAVRIN_JPTSTUB_SETTINGS");
  if (!path) return values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = unescape(line.substr(eq + 1));
  }
  return values;
}

int32_t answer(const char* name) {
  const auto values = settings();
  const auto it = values.find(name);
  return it == values.end() ? 0 : std::atoi(it->second.c_str());
}

float score() {
  const auto values = settings();
  const auto it = values.find("score");
  return it == values.end() ? 0.0f : std::strtof(it->second.c_str(), nullptr);
}

void record(const std::string& line) {
  const char* path = std::getenv("TAVRIN_JPTSTUB_LOG");
  if (!path) return;
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

// The fields of the 40-byte header the module puts before the pixels.
struct ImageHeader {
  int32_t size = 0, width = 0, height = 0, sizeImage = 0;
  uint16_t bits = 0;
};

ImageHeader readHeader(const uint8_t* buffer) {
  ImageHeader h;
  std::memcpy(&h.size, buffer, 4);
  std::memcpy(&h.width, buffer + 4, 4);
  std::memcpy(&h.height, buffer + 8, 4);
  std::memcpy(&h.bits, buffer + 14, 2);
  std::memcpy(&h.sizeImage, buffer + 20, 4);
  return h;
}

// The image buffer as the module builds it: a 40-byte header, then pixels.
std::string describeImage(const uint8_t* buffer) {
  if (!buffer) return "image=null";
  const ImageHeader h = readHeader(buffer);
  std::ostringstream s;
  s << "image=" << h.size << "," << h.width << "x" << h.height << "x" << h.bits << "," << h.sizeImage;
  return s.str();
}

// The pixel rows after the header, as the sum of their bytes; "unreadable"
// unless the header is a 24-bit one whose image size its rows fill.
std::string describeRows(const uint8_t* buffer) {
  if (!buffer) return "rows=null";
  const auto [size, width, height, sizeImage, bits] = readHeader(buffer);
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  if (size != 40 || bits != 24 || width <= 0 || width > 100000 || rows == 0 || rows > 100000 ||
      sizeImage != ((static_cast<int64_t>(width) * 3 + 3) / 4) * 4 * rows)
    return "rows=unreadable";
  uint64_t sum = 0;
  for (int32_t i = 0; i < sizeImage; ++i) sum += buffer[40 + i];
  return "rows=" + std::to_string(sum);
}

}  // namespace

JPT_EXPORT int32_t VerifyLSP(const uint8_t* image, const char* mrz, float* value) {
  record(std::string("VerifyLSP|") + describeImage(image) + "|" + escape(mrz ? mrz : ""));
  record(std::string("VerifyLSPRows|") + describeRows(image));
  if (value) *value = score();
  return answer("VerifyLSP");
}

JPT_EXPORT int32_t SetFilterCrop(double a, double b, double c, double d) {
  std::ostringstream s;
  s << "SetFilterCrop|" << a << "|" << b << "|" << c << "|" << d;
  record(s.str());
  return answer("SetFilterCrop");
}

JPT_EXPORT int32_t SetLetterScreenFontSize(double size) {
  record("SetLetterScreenFontSize|" + std::to_string(size));
  return answer("SetLetterScreenFontSize");
}

JPT_EXPORT int32_t SetFilterUSM(double a, double b, int32_t c, int32_t d) {
  std::ostringstream s;
  s << "SetFilterUSM|" << a << "|" << b << "|" << c << "|" << d;
  record(s.str());
  return answer("SetFilterUSM");
}

JPT_EXPORT int32_t SetFilter(const char* text) {
  record(std::string("SetFilter|") + escape(text ? text : ""));
  return answer("SetFilter");
}

JPT_EXPORT int32_t SetGeneral(const char* text) {
  record(std::string("SetGeneral|") + escape(text ? text : ""));
  return answer("SetGeneral");
}

JPT_EXPORT int32_t SetField(const char* name, const char* value) {
  record(std::string("SetField|") + escape(name ? name : "") + "|" + escape(value ? value : ""));
  return answer("SetField");
}

JPT_EXPORT int32_t ReadIni(const char* path) {
  std::string content;
  if (path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    content = s.str();
  }
  record(std::string("ReadIni|") + escape(path ? path : "") + "|" + escape(content));
  const auto values = settings();
  const auto fail = values.find("ReadIniFail");
  if (path && fail != values.end() && !fail->second.empty() && std::strstr(path, fail->second.c_str())) return 3;
  return answer("ReadIni");
}

JPT_EXPORT int32_t ReadDIPIP(const uint8_t* image, char* out, int32_t* length, float* value) {
  record(std::string("ReadDIPIP|") + describeImage(image) + "|" + std::to_string(length ? *length : -1));
  const auto values = settings();
  const auto it = values.find("decoded");
  const std::string text = it == values.end() ? std::string() : it->second;
  if (out && length) {
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(*length > 0 ? *length : 0));
    std::memcpy(out, text.data(), n);
    *length = static_cast<int32_t>(n);
  }
  if (value) *value = score();
  return answer("ReadDIPIP");
}

JPT_EXPORT const char* JptError(int32_t code) {
  static thread_local char text[64];
  std::snprintf(text, sizeof text, "stand-in error %d", code);
  return text;
}

#ifndef JPTSTUB_WITHOUT_READVISIBLE
JPT_EXPORT int32_t ReadVisibleP() { return 0; }
#endif
JPT_EXPORT int32_t SimulateLensP() { return 0; }
