// Scoped function log: "begin" when a function starts, "end" with the elapsed
// milliseconds when it is left (also by an exception), and the elapsed time
// appended to every line logged through the scope in between.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "common/log/logger.h"

namespace common::log {

class scope_timer {
 public:
  explicit scope_timer(std::string_view tag) : start(std::chrono::steady_clock::now()), tag(tag) {}

  std::chrono::duration<double, std::milli> elapsed() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  }

  // The caller's text followed by " (<elapsed>ms)"; the caller's braces are
  // filled by the caller's arguments when the logger formats the line. A line
  // the logger would drop (logging off, or a level above its threshold) is not
  // formatted at all: nobody would see the elapsed text.
  template <typename... Args>
  void log(int32_t lvl, std::string_view format, Args&&... args) {
    const auto& logger = get_logger();
    if (!logger->accepts(lvl)) return;
    auto ms = elapsed();
    buffer.clear();
    fmt::format_to(std::back_inserter(buffer), "{} ({})", format, ms);
    logger->log(tag, lvl, std::string_view(buffer.data(), buffer.size()), std::forward<Args>(args)...);
  }

  template <typename... Args>
  void log(int32_t lvl, std::u16string_view format, Args&&... args) {
    const auto& logger = get_logger();
    if (!logger->accepts(lvl)) return;
    auto ms = elapsed();
    wide_buffer.clear();
    fmt::format_to(std::back_inserter(wide_buffer), u"{} ({})", format, ms);
    logger->log(tag, lvl, std::u16string_view(wide_buffer.data(), wide_buffer.size()),
                std::forward<Args>(args)...);
  }

  // The "begin" line: no elapsed time.
  void log_plain(int32_t lvl, std::string_view text) {
    const auto& logger = get_logger();
    if (!logger->accepts(lvl)) return;
    buffer.clear();
    fmt::format_to(std::back_inserter(buffer), "{}", text);
    logger->log(tag, lvl, std::string_view(buffer.data(), buffer.size()));
  }

  std::chrono::steady_clock::time_point start;
  std::string_view tag;

 private:
  fmt::basic_memory_buffer<char16_t, 255> wide_buffer;
  fmt::basic_memory_buffer<char, 255> buffer;
};

class function_scope {
 public:
  explicit function_scope(std::string_view name, int32_t lvl = level::Info)
      : name_(name), level(lvl), timer(name_) {}
  function_scope(const function_scope&) = delete;
  function_scope& operator=(const function_scope&) = delete;

  template <typename... Args>
  void log(int32_t lvl, std::string_view format, Args&&... args) {
    timer.log(lvl, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void log(const char* format, Args&&... args) {
    timer.log(level, std::string_view(format), std::forward<Args>(args)...);
  }
  void log(std::string text) { timer.log(level, std::string_view(text)); }

  const std::string& name() const { return name_; }

  // The operation's return code: the closing line then reads
  // "end, result = <code> (<code in hex>)".
  void set_result(int32_t code) { result = code; }

 private:
  std::string name_;

 public:
  int32_t level;
  scope_timer timer;
  std::optional<int32_t> result;
};

// Writes "begin" when made and "end" with the elapsed time when destroyed.
class function_scope_guard {
 public:
  function_scope_guard(scope_timer* timer, const int32_t* lvl) : timer_(timer), level_(lvl), armed_(true) {
    timer_->log_plain(*level_, "begin");
  }
  explicit function_scope_guard(function_scope& scope) : function_scope_guard(&scope.timer, &scope.level) {
    result_ = &scope.result;
  }
  ~function_scope_guard() {
    if (!armed_) return;
    if (result_ != nullptr && result_->has_value()) {
      timer_->log(*level_, std::string_view("end, result = {0} ({0:#04x})"), result_->value());
    } else {
      timer_->log(*level_, std::string_view("end"));
    }
  }
  function_scope_guard(const function_scope_guard&) = delete;
  function_scope_guard& operator=(const function_scope_guard&) = delete;

 private:
  scope_timer* timer_;
  const int32_t* level_;
  const std::optional<int32_t>* result_ = nullptr;
  bool armed_;
};

}  // namespace common::log

// Opens a scoped log named after the enclosing function: a scope `fs_` and its
// guard. Use `TAVRIN_FUNCTION_SCOPE_NAMED` to give the name explicitly.
#define TAVRIN_FUNCTION_SCOPE_NAMED(name)              \
  ::common::log::function_scope fs_{(name)};           \
  ::common::log::function_scope_guard fs_guard_{fs_}
#define TAVRIN_FUNCTION_SCOPE() TAVRIN_FUNCTION_SCOPE_NAMED(__PRETTY_FUNCTION__)
