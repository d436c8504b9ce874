// The main library's internal event queue, which takes the place of the
// hidden window and its registered message: device changes are posted to
// it from any thread and taken off by the thread that serves it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace common::modularity {

// The name of the message that asks the main object to check the reader
// synchronisation.
inline constexpr std::u16string_view kSynchroMessageName = u"WM_TAVRIN_READER_SYNCHRO_CHECK";

// The number of a named message: the same name always gives the same number
// in this process, in the range 0xC000-0xFFFF; 0 when the range is used up
// or the name is empty.
uint32_t RegisterEventMessage(std::u16string_view name);

// Listeners standing in for the top-level windows of other programs, by
// window class: a named message "sent to the window" reaches the listener.
using WindowHook = std::function<void(uint32_t message, uint64_t wParam, int64_t lParam)>;
// Installs the listener of a window class; an empty one removes it.
void SetWindowHook(std::u16string_view windowClass, WindowHook hook);
// Hands the message to the class's listener; false when there is none.
bool SendToWindow(std::u16string_view windowClass, uint32_t message, uint64_t wParam, int64_t lParam);

struct QueuedEvent {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

class EventQueue {
 public:
  // Queues an event; false while the queue is closed.
  bool Post(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
  // The oldest event, waiting up to `timeout`; none on time-out or when the
  // queue is closed and empty.
  std::optional<QueuedEvent> Wait(std::chrono::milliseconds timeout);
  // The oldest event without waiting.
  std::optional<QueuedEvent> Poll();
  // Opens the queue for posting (it starts closed, as the window does not
  // exist before the main object initialises).
  void Open();
  // Refuses further posts, drops what is queued and wakes every waiter.
  void Close();
  bool IsOpen();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<QueuedEvent> events_;
  bool open_ = false;
};

// The main library's queue.
EventQueue& SynchroEventQueue();

}  // namespace common::modularity
