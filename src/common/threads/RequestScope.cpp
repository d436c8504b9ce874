#include "common/threads/RequestScope.h"

#include <mutex>
#include <utility>

namespace common::threads {

// What one request shares among the threads its work runs on.
class RequestScope::State : public std::enable_shared_from_this<State> {
 public:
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
  int admitted_ = 0;
  bool admittedOpen_ = false;
};

namespace {
// A plain pointer: the scopes and guards that set it hold the state. (A
// thread-local object with a destructor would keep the library from being
// unloaded while the thread lives.)
thread_local RequestScope::State* t_current = nullptr;
// The innermost word of the code that runs on this thread (null while a
// called module runs, until it declares its own).
thread_local const RequestScope::Declare* t_declared = nullptr;
// The innermost call of a module on this thread, with its caller's word.
thread_local const RequestScope::Callee* t_callee = nullptr;
bool coversNothing(int) { return false; }
}  // namespace

RequestScope::RequestScope() : held_(std::make_shared<State>()), previous_(t_current) { t_current = held_.get(); }

RequestScope::~RequestScope() { t_current = previous_; }

RequestScope::Handle RequestScope::Current() { return t_current ? t_current->shared_from_this() : nullptr; }

bool RequestScope::Active() { return t_current != nullptr; }

void RequestScope::Admit(int command) {
  if (t_current) t_current->Admit(command);
}

bool RequestScope::TakeAdmitted(int command) { return t_current && t_current->TakeAdmitted(command); }

RequestScope::Declare::Declare(OwnData) : previous_(t_declared) { t_declared = this; }

RequestScope::Declare::Declare(AsCalled) : previous_(t_declared) {
  if (!CalledWithOwnData()) covers_ = coversNothing;
  t_declared = this;
}

RequestScope::Declare::Declare(Covers covers) : covers_(covers), previous_(t_declared) {
  // A null list would cover every command.
  if (covers_ == nullptr) covers_ = coversNothing;
  t_declared = this;
}

RequestScope::Declare::~Declare() { t_declared = previous_; }

bool RequestScope::Declared(int command) {
  return t_declared != nullptr && (t_declared->covers_ == nullptr || t_declared->covers_(command));
}

bool RequestScope::CalledWithOwnData() {
  return t_callee != nullptr && t_callee->hidden_ != nullptr && t_callee->hidden_->covers_ == nullptr;
}

RequestScope::Callee::Callee() : hidden_(t_declared), previous_(t_callee) {
  t_declared = nullptr;
  t_callee = this;
}

RequestScope::Callee::~Callee() {
  t_callee = previous_;
  t_declared = hidden_;
}

RequestScope::Enter::Enter(Handle handle) : held_(std::move(handle)), previous_(t_current) { t_current = held_.get(); }

RequestScope::Enter::~Enter() { t_current = previous_; }

}  // namespace common::threads
