// Log writers and the line formatter.
//
// The debugger-output writer (standard error on this platform) is made by
// every logger and always served first; the buffered writer collects the
// lines of a session in memory, capped in size, until it is read and emptied.
#pragma once

#include <atomic>
#include <cstdint>
#include <locale>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "common/log/logger.h"

namespace common::log {

// A formatted line: 255 characters inline, heap only beyond.
using line_buffer = fmt::basic_memory_buffer<char, 255>;

class base_formatter {
 public:
  virtual ~base_formatter() = default;
  // Appends one line for `rec` to `out`.
  virtual void format(const record& rec, line_buffer& out) = 0;
};

class default_formatter : public base_formatter {
 public:
  // Digit groups of three separated by an apostrophe.
  template <typename CharT>
  struct quoted_numpunct : std::numpunct<CharT> {
    CharT do_thousands_sep() const override { return CharT('\''); }
    std::string do_grouping() const override { return "\003"; }
  };

  default_formatter(bool show_time, bool show_level, std::locale loc)
      : show_time(show_time), show_level(show_level), locale(std::move(loc)) {}
  void format(const record& rec, line_buffer& out) override;

  bool show_time;
  bool show_level;
  std::locale locale;
};

// Page-file usage of this process in bytes: the virtual memory size of the
// process; 0 when it cannot be read.
uint64_t process_pagefile_usage();
// Appends the page-file figure as the line shows it: "{", the number
// right-aligned in 13 characters with the locale's digit grouping, "} ".
void format_pagefile_usage(line_buffer& out, uint64_t bytes, const std::locale& loc);

namespace writer {

class base {
 public:
  virtual ~base() = default;
  virtual void set_formatter(std::unique_ptr<base_formatter> f) = 0;
  virtual void write(const record& rec) = 0;
  virtual void flush() = 0;

  std::atomic<int32_t> level{level::Info};
};

template <typename Mutex>
class base_interface : public base {
 public:
  base_interface();
  void set_formatter(std::unique_ptr<base_formatter> f) override {
    std::lock_guard<Mutex> lock(mutex_);
    set_formatter_unlocked(std::move(f));
  }
  void write(const record& rec) override {
    std::lock_guard<Mutex> lock(mutex_);
    write_unlocked(rec);
  }
  void flush() override {
    std::lock_guard<Mutex> lock(mutex_);
    flush_unlocked();
  }

 protected:
  virtual void write_unlocked(const record& rec) = 0;
  virtual void flush_unlocked() = 0;
  virtual void set_formatter_unlocked(std::unique_ptr<base_formatter> f) {
    formatter = std::move(f);
  }

  Mutex mutex_;
  std::unique_ptr<base_formatter> formatter;
};

// Sends each line, converted to UTF-16, to the debugger output. On this
// platform the debugger output is the standard error stream, which receives
// the UTF-8 line.
template <typename Mutex>
class windows : public base_interface<Mutex> {
 public:
  // The last line sent, as UTF-16 with its terminating zero; kept for
  // inspection.
  std::u16string last_wide_line() {
    std::lock_guard<Mutex> lock(this->mutex_);
    return std::u16string(wide_line.data(), wide_line.size());
  }

 protected:
  void write_unlocked(const record& rec) override;
  void flush_unlocked() override {}

 private:
  line_buffer line;
  fmt::basic_memory_buffer<char16_t, 255> wide_line;
};

// Collects lines in memory once switched on. The line that crosses the cap is
// kept whole; every later line is dropped until `clear`.
template <typename Mutex, uint64_t MaxSize>
class buffered : public base_interface<Mutex> {
 public:
  void get_text(std::string& out) {
    std::lock_guard<Mutex> lock(this->mutex_);
    if (&out != &text) out = text;
  }
  void clear() {
    std::lock_guard<Mutex> lock(this->mutex_);
    text.clear();
    full = false;
  }

  const uint64_t max_size = MaxSize;
  std::atomic<bool> enabled{false};
  std::atomic<bool> full{false};

 protected:
  void write_unlocked(const record& rec) override {
    if (!enabled || full) return;
    line.clear();
    this->formatter->format(rec, line);
    if (line.size() > max_size - std::min<uint64_t>(max_size, text.size())) full = true;
    text.append(line.data(), line.size());
  }
  void flush_unlocked() override {}

 private:
  line_buffer line;
  std::string text;
};

using session_writer = buffered<std::mutex, 0x8000000>;

}  // namespace writer

// The library's single session writer, made on first use.
std::shared_ptr<writer::session_writer> get_buffered_writer();

// Converts UTF-8 to UTF-16 without validation, never reading past `size`:
// a lead byte takes the bytes after it as continuation unchecked, any other
// byte of 0x80 or more becomes the code unit of the same value, and a
// sequence that the end cuts short is dropped.
void utf8_to_utf16_unchecked(const char* data, size_t size,
                             fmt::basic_memory_buffer<char16_t, 255>& out);

}  // namespace common::log
