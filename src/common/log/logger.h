// The library-wide logger: one per shared library, off until switched on.
//
// A call names a tag, a level and a fmt format text with its arguments. The
// logger filters by level, formats into its reusable buffer, stamps the
// record with time, thread and process, and hands it to its writers. Nothing
// thrown while formatting or writing reaches the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace common::log {

// Levels; a record of level L passes a threshold T when L <= T (unsigned).
namespace level {
inline constexpr int32_t FatalError = 0;
inline constexpr int32_t Error = 1;
inline constexpr int32_t Warning = 2;
inline constexpr int32_t Info = 3;
inline constexpr int32_t Debug = 4;
}  // namespace level

// What the writers receive. `message` points into the logger's buffer and is
// valid only while the record is being dispatched.
struct record {
  int64_t time = 0;  // 100 ns intervals since 1970-01-01 UTC
  int32_t level = 0;
  std::string_view tag;
  std::string_view message;
  uint64_t thread_id = 0;
  uint64_t process_id = 0;
};

namespace writer {
class base;
}

// Passes a level check: unsigned comparison, so negative levels never pass.
inline bool level_passes(int32_t lvl, int32_t limit) {
  return static_cast<uint32_t>(lvl) <= static_cast<uint32_t>(limit);
}

// FNV-1a over the four bytes of an operating-system thread id, least
// significant byte first.
uint64_t hash_thread_id(uint32_t os_thread_id);
// Hash of the calling thread's id.
uint64_t current_thread_hash();
// 100 ns intervals since the Unix epoch, from the system clock.
int64_t now_100ns();

class logger {
 public:
  using error_handler_t = std::function<void(const std::string&)>;

  explicit logger(std::shared_ptr<writer::base> default_writer);
  logger(const logger&) = delete;
  logger& operator=(const logger&) = delete;

  template <typename... Args>
  void log(std::string_view tag, int32_t lvl, std::string_view format, Args&&... args) noexcept {
    log_narrow(tag, lvl, format, fmt::make_format_args(args...));
  }

  template <typename... Args>
  void log(std::string_view tag, int32_t lvl, std::u16string_view format, Args&&... args) noexcept {
    log_wide(tag, lvl, format,
             fmt::make_format_args<fmt::buffer_context<char16_t>>(args...));
  }

  // Hands one finished record to the default writer and then to each added
  // writer whose level lets it through; a flush pass follows for records of
  // `flush_level` or lower.
  void dispatch(const record& rec);
  // Appends a writer unless the same object is already in the list.
  void add_writer(std::shared_ptr<writer::base> w);
  void report_write_error(const std::string& text) noexcept;

  // Whether a record of this level would be written now: lets callers skip
  // building a line nobody reads.
  bool accepts(int32_t lvl) const noexcept {
    return enabled.load(std::memory_order_relaxed) &&
           level_passes(lvl, threshold.load(std::memory_order_relaxed));
  }

  std::atomic<bool> enabled{false};
  std::atomic<bool> explicitly_set{false};
  std::atomic<bool> depersonalize{false};
  std::atomic<int32_t> threshold{level::Info};
  std::atomic<int32_t> flush_level{level::Info};
  error_handler_t error_handler;

  // Switches logging on or off on behalf of the host or the environment; from
  // then on weaker switches no longer apply.
  void set_explicitly(bool on);
  // Switches logging on or off unless it was set explicitly before.
  void set_if_not_explicit(bool on);

 private:
  void log_narrow(std::string_view tag, int32_t lvl, std::string_view format,
                  fmt::format_args args) noexcept;
  void log_wide(std::string_view tag, int32_t lvl, std::u16string_view format,
                fmt::basic_format_args<fmt::buffer_context<char16_t>> args) noexcept;
  void emit(std::string_view tag, int32_t lvl);

  std::recursive_mutex mutex_;
  fmt::basic_memory_buffer<char, 255> buffer_;
  fmt::basic_memory_buffer<char16_t, 255> wide_buffer_;
  std::vector<std::shared_ptr<writer::base>> writers_;
  std::shared_ptr<writer::base> default_writer_;
};

// The library's logger, made on first use.
const std::shared_ptr<logger>& get_logger();

// Level number of a level name ("Debug", "Info", "Warning", "Error",
// "FatalError", any case); Info when the text names none.
int32_t level_from_string(std::string_view name);

}  // namespace common::log
