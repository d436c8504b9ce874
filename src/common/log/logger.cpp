#include "common/log/logger.h"

#include <unistd.h>
#include <sys/syscall.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <locale>

#include "common/log/writers.h"

namespace common::log {

namespace {

uint64_t cached_process_id = 0;

void append_utf16_as_utf8_unchecked(const char16_t* p, size_t n, fmt::basic_memory_buffer<char, 255>& out) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = p[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= n) break;  // a lead surrogate in the last position is dropped
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(p[i + 1]) - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

}  // namespace

uint64_t hash_thread_id(uint32_t os_thread_id) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (int i = 0; i < 4; ++i) {
    h ^= (os_thread_id >> (8 * i)) & 0xFF;
    h *= 0x100000001b3ULL;
  }
  return h;
}

uint64_t current_thread_hash() {
  thread_local uint64_t hash = hash_thread_id(static_cast<uint32_t>(::syscall(SYS_gettid)));
  return hash;
}

int64_t now_100ns() {
  using namespace std::chrono;
  return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
             system_clock::now().time_since_epoch())
      .count();
}

logger::logger(std::shared_ptr<writer::base> default_writer)
    : default_writer_(std::move(default_writer)) {}

void logger::set_explicitly(bool on) {
  explicitly_set = true;
  enabled = on;
}

void logger::set_if_not_explicit(bool on) {
  if (!explicitly_set) enabled = on;
}

void logger::emit(std::string_view tag, int32_t lvl) {
  record rec;
  rec.time = now_100ns();
  rec.level = lvl;
  rec.tag = tag;
  rec.message = std::string_view(buffer_.data(), buffer_.size());
  rec.thread_id = current_thread_hash();
  if (cached_process_id == 0) cached_process_id = static_cast<uint64_t>(::getpid());
  rec.process_id = cached_process_id;
  dispatch(rec);
}

void logger::log_narrow(std::string_view tag, int32_t lvl, std::string_view format,
                        fmt::format_args args) noexcept {
  std::unique_lock<std::recursive_mutex> lock(mutex_, std::defer_lock);
  try {
    lock.lock();
    if (!enabled || !level_passes(lvl, threshold)) return;
    buffer_.clear();
    try {
      fmt::vformat_to(std::back_inserter(buffer_), format, args);
    } catch (const fmt::format_error& e) {
      std::fprintf(stderr, "Failed format string '%.*s'\n", static_cast<int>(format.size()), format.data());
      report_write_error(e.what());
      return;
    }
    emit(tag, lvl);
  } catch (const std::exception& e) {
    report_write_error(e.what());
  } catch (...) {
    report_write_error("Rethrowing unknown exception in logger");
  }
}

void logger::log_wide(std::string_view tag, int32_t lvl, std::u16string_view format,
                      fmt::basic_format_args<fmt::buffer_context<char16_t>> args) noexcept {
  std::unique_lock<std::recursive_mutex> lock(mutex_, std::defer_lock);
  try {
    lock.lock();
    if (!enabled || !level_passes(lvl, threshold)) return;
    wide_buffer_.clear();
    try {
      fmt::vformat_to(std::back_inserter(wide_buffer_), format, args);
    } catch (const fmt::format_error& e) {
      fmt::basic_memory_buffer<char, 255> tmp;
      append_utf16_as_utf8_unchecked(format.data(), format.size(), tmp);
      std::fprintf(stderr, "Failed format string: '%.*s'\n", static_cast<int>(tmp.size()), tmp.data());
      report_write_error(e.what());
      return;
    }
    buffer_.clear();
    append_utf16_as_utf8_unchecked(wide_buffer_.data(), wide_buffer_.size(), buffer_);
    emit(tag, lvl);
  } catch (const std::exception& e) {
    report_write_error(e.what());
  } catch (...) {
    report_write_error("Rethrowing unknown exception in logger");
  }
}

void logger::dispatch(const record& rec) {
  const bool flush_after = level_passes(rec.level, flush_level);
  auto serve = [&](const std::shared_ptr<writer::base>& w, bool flushing) {
    if (!w) return;
    try {
      if (flushing) {
        w->flush();
      } else if (level_passes(rec.level, w->level)) {
        w->write(rec);
      }
    } catch (const std::exception& e) {
      report_write_error(e.what());
    } catch (...) {
      report_write_error("Rethrowing unknown exception in logger");
    }
  };
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    serve(default_writer_, false);
    for (const auto& w : writers_) serve(w, false);
  }
  if (flush_after) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    serve(default_writer_, true);
    for (const auto& w : writers_) serve(w, true);
  }
}

void logger::add_writer(std::shared_ptr<writer::base> w) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& existing : writers_)
    if (existing.get() == w.get()) return;
  writers_.push_back(std::move(w));
}

void logger::report_write_error(const std::string& text) noexcept {
  try {
    if (error_handler) error_handler(text);
  } catch (...) {
  }
  if (text == "basic_ios::clear: iostream error") return;
  std::fprintf(stderr, "Failed write log line: %s \n", text.c_str());
}

const std::shared_ptr<logger>& get_logger() {
  static std::shared_ptr<logger> instance = [] {
    auto w = std::make_shared<writer::windows<std::mutex>>();
    w->level = level::Debug;
    return std::make_shared<logger>(std::move(w));
  }();
  return instance;
}

int32_t level_from_string(std::string_view name) {
  static constexpr std::pair<std::string_view, int32_t> kNames[] = {
      {"Debug", level::Debug}, {"Info", level::Info}, {"Warning", level::Warning},
      {"Error", level::Error}, {"FatalError", level::FatalError}};
  const std::locale loc;
  for (const auto& [n, v] : kNames) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i)
      same = std::toupper(n[i], loc) == std::toupper(name[i], loc);
    if (same) return v;
  }
  return level::Info;
}

}  // namespace common::log
