#include "modularity/EventQueue.h"

#include <map>
#include <string>

namespace common::modularity {

uint32_t RegisterEventMessage(std::u16string_view name) {
  static std::mutex mutex;
  static std::map<std::u16string, uint32_t, std::less<>> numbers;
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = numbers.find(name);
  if (it != numbers.end()) return it->second;
  const uint32_t next = 0xC000 + static_cast<uint32_t>(numbers.size());
  if (next > 0xFFFF) return 0;
  numbers.emplace(std::u16string(name), next);
  return next;
}

bool EventQueue::Post(uint32_t message, uint64_t wParam, int64_t lParam) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return false;
    events_.push_back({message, wParam, lParam});
  }
  cv_.notify_one();
  return true;
}

std::optional<QueuedEvent> EventQueue::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, timeout, [this] { return !events_.empty() || !open_; });
  if (events_.empty()) return std::nullopt;
  QueuedEvent e = events_.front();
  events_.pop_front();
  return e;
}

std::optional<QueuedEvent> EventQueue::Poll() { return Wait(std::chrono::milliseconds(0)); }

void EventQueue::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
}

void EventQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    events_.clear();
  }
  cv_.notify_all();
}

bool EventQueue::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

EventQueue& SynchroEventQueue() {
  static EventQueue queue;
  return queue;
}

namespace {

struct WindowHooks {
  std::mutex mutex;
  std::map<std::u16string, WindowHook, std::less<>> hooks;
};

WindowHooks& Hooks() {
  static WindowHooks hooks;
  return hooks;
}

}  // namespace

void SetWindowHook(std::u16string_view windowClass, WindowHook hook) {
  WindowHooks& h = Hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (hook) {
    h.hooks[std::u16string(windowClass)] = std::move(hook);
  } else if (auto it = h.hooks.find(windowClass); it != h.hooks.end()) {
    h.hooks.erase(it);
  }
}

bool SendToWindow(std::u16string_view windowClass, uint32_t message, uint64_t wParam, int64_t lParam) {
  WindowHook hook;
  {
    WindowHooks& h = Hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.hooks.find(windowClass);
    if (it == h.hooks.end()) return false;
    hook = it->second;
  }
  // Called outside the lock: a listener may install or remove listeners.
  hook(message, wParam, lParam);
  return true;
}

}  // namespace common::modularity
