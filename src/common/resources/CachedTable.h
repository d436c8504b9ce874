// A look-up table that is filled once from a data file and then only read.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace common::resources {

// Hands out a reference to an immutable map: the shared empty map until a fill
// yields entries, then the filled map, which is never replaced. Fills are
// serialised; a fill that yields nothing is tried again on the next call.
template <typename Map>
class CachedTable {
 public:
  const Map& get(const std::function<void(Map&)>& fill) {
    if (const Map* filled = published_.load(std::memory_order_acquire)) return *filled;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const Map* filled = published_.load(std::memory_order_acquire)) return *filled;
    auto map = std::make_unique<Map>();
    try {
      fill(*map);
    } catch (...) {
      // A damaged file keeps the entries read before the fault; the fault
      // itself reaches the caller.
      publish(std::move(map));
      throw;
    }
    return publish(std::move(map));
  }

  // Forgets the filled map so that the next call reads the file again. The
  // map itself is kept, since callers may still hold references to it.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!storage_) return;
    published_.store(nullptr, std::memory_order_release);
    retired_.push_back(std::move(storage_));
  }

 private:
  const Map& publish(std::unique_ptr<Map> map) {
    if (map->empty()) return empty_;
    storage_ = std::move(map);
    published_.store(storage_.get(), std::memory_order_release);
    return *storage_;
  }

  std::mutex mutex_;
  std::unique_ptr<Map> storage_;
  std::vector<std::unique_ptr<Map>> retired_;
  std::atomic<const Map*> published_{nullptr};
  const Map empty_{};
};

}  // namespace common::resources
