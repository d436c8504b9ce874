#include "common/log/writers.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <fmt/chrono.h>

namespace common::log {

namespace {

// Writes `value` as lower-case hex centred in six characters filled with '0';
// a longer text keeps only its last six characters.
void append_id(line_buffer& out, uint64_t value) {
  char tmp[32];
  auto end = fmt::format_to(tmp, "{:0^6x}", value);
  size_t len = static_cast<size_t>(end - tmp);
  const char* start = len > 6 ? end - 6 : tmp;
  out.append(start, end);
}

}  // namespace

uint64_t process_pagefile_usage() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      unsigned long long kb = 0;
      if (std::sscanf(line.c_str() + 7, "%llu", &kb) == 1) return kb * 1024ULL;
      return 0;
    }
  }
  return 0;
}

void format_pagefile_usage(line_buffer& out, uint64_t bytes, const std::locale& loc) {
  fmt::format_to(std::back_inserter(out), loc, "{{{:>13L}}} ", bytes);
}

void default_formatter::format(const record& rec, line_buffer& out) {
  auto it = std::back_inserter(out);
  if (show_time) {
    std::time_t secs = static_cast<std::time_t>(rec.time / 10000000);
    std::tm local{};
    localtime_r(&secs, &local);
    fmt::format_to(it, "[{:%H:%M:%S}.{:03}] ", local, (rec.time / 10000) % 1000);
  }
  out.push_back('(');
  append_id(out, rec.process_id);
  out.push_back(':');
  append_id(out, rec.thread_id);
  out.append(std::string_view(") "));
  format_pagefile_usage(out, process_pagefile_usage(), locale);
  if (show_level) {
    static constexpr char kLetters[] = "FEWID";
    char letter = rec.level >= 0 && rec.level <= 4 ? kLetters[rec.level] : ' ';
    out.push_back(letter);
    out.push_back(' ');
  }
  if (!rec.tag.empty()) {
    out.append(rec.tag);
    out.append(std::string_view(": "));
  }
  if (!rec.message.empty()) out.append(rec.message);
  out.push_back('\n');
}

void utf8_to_utf16_unchecked(const char* data, size_t size,
                             fmt::basic_memory_buffer<char16_t, 255>& out) {
  size_t i = 0;
  while (i < size) {
    auto b = static_cast<unsigned char>(data[i]);
    size_t extra = 0;
    uint32_t cp = b;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    }
    if (i + extra >= size && extra > 0) break;  // cut short by the end: dropped
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(data[i + k]) & 0x3F);
    i += extra + 1;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

namespace writer {

template <typename Mutex>
base_interface<Mutex>::base_interface() {
  std::locale loc(std::locale(), new default_formatter::quoted_numpunct<char>());
  formatter = std::make_unique<default_formatter>(false, true, loc);
}

template <typename Mutex>
void windows<Mutex>::write_unlocked(const record& rec) {
  line.clear();
  this->formatter->format(rec, line);
  line.push_back('\0');
  wide_line.clear();
  utf8_to_utf16_unchecked(line.data(), line.size(), wide_line);
  // The debugger output of this platform: standard error, as UTF-8.
  std::fwrite(line.data(), 1, line.size() - 1, stderr);
}

template class base_interface<std::mutex>;
template class windows<std::mutex>;

}  // namespace writer

std::shared_ptr<writer::session_writer> get_buffered_writer() {
  static std::shared_ptr<writer::session_writer> instance =
      std::make_shared<writer::session_writer>();
  return instance;
}

}  // namespace common::log
