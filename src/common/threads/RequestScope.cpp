#include "common/threads/RequestScope.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace common::threads {

// The data marked for one request, from every thread its work runs on.
class RequestScope::State : public std::enable_shared_from_this<State> {
 public:
  void Add(const void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++marks_[data];
  }
  void Remove(const void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = marks_.find(data);
    if (it != marks_.end() && --it->second == 0) marks_.erase(it);
  }
  bool Has(const void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_.count(data) != 0;
  }
  void Admit(int command) {
    std::lock_guard<std::mutex> lock(mutex_);
    admitted_ = command;
    admittedOpen_ = true;
  }
  bool TakeAdmitted(int command) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!admittedOpen_ || admitted_ != command) return false;
    admittedOpen_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const void*, int> marks_;
  int admitted_ = 0;
  bool admittedOpen_ = false;
};

namespace {
// A plain pointer: the scopes and guards that set it hold the state. (A
// thread-local object with a destructor would keep the library from being
// unloaded while the thread lives.)
thread_local RequestScope::State* t_current = nullptr;
}  // namespace

RequestScope::RequestScope() : held_(std::make_shared<State>()), previous_(t_current) { t_current = held_.get(); }

RequestScope::~RequestScope() { t_current = previous_; }

RequestScope::Handle RequestScope::Current() { return t_current ? t_current->shared_from_this() : nullptr; }

bool RequestScope::Active() { return t_current != nullptr; }

bool RequestScope::Carries(const void* data) { return data != nullptr && t_current && t_current->Has(data); }

void RequestScope::Admit(int command) {
  if (t_current) t_current->Admit(command);
}

bool RequestScope::TakeAdmitted(int command) { return t_current && t_current->TakeAdmitted(command); }

RequestScope::Mark::Mark(const void* a, const void* b, const void* c) : state_(Current()) {
  if (!state_) return;
  for (const void* d : {a, b, c})
    if (d != nullptr) {
      data_[count_++] = d;
      state_->Add(d);
    }
}

RequestScope::Mark::~Mark() {
  for (int i = 0; i < count_; ++i) state_->Remove(data_[i]);
}

RequestScope::Enter::Enter(Handle handle) : held_(std::move(handle)), previous_(t_current) { t_current = held_.get(); }

RequestScope::Enter::~Enter() { t_current = previous_; }

}  // namespace common::threads
