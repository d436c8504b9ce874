// A small thread-safe notification list: owners expose one signal per event,
// others connect callables to it, the owner emits it with the event's
// arguments.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace common::type {

template <typename... Args>
class signal {
 public:
  using slot_function = std::function<void(Args...)>;
  // Opaque, unique among the signal's connections for the signal's lifetime.
  using identifier = std::uintptr_t;

  // What connect returns: the signal and the identifier of the slot.
  struct connection {
    signal* owner = nullptr;
    identifier id = 0;
  };

  signal() = default;
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;

  // Appends a slot; a slot connected with `once` is removed after its first
  // call.
  connection connect(slot_function fn, bool once = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    identifier id = ++last_id_;
    slots_.push_back(slot{std::move(fn), id, once});
    return connection{this, id};
  }

  // Removes every slot with this identifier; an unknown identifier changes
  // nothing.
  void disconnect(identifier id) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                                [id](const slot& s) { return s.id == id; }),
                 slots_.end());
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.clear();
  }

  // Calls every slot in connection order under the signal's mutex, then drops
  // the once-slots and the empty ones. A slot must not connect to, disconnect
  // from or emit the same signal.
  void emit(Args... args) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : slots_) {
      if (s.fn) s.fn(args...);
    }
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                                [](const slot& s) { return !s.fn || s.once; }),
                 slots_.end());
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
  }

 private:
  struct slot {
    slot_function fn;
    identifier id;
    bool once;
  };

  std::mutex mutex_;
  std::vector<slot> slots_;
  identifier last_id_ = 0;
};

}  // namespace common::type
