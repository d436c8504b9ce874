// The host request a thread works for, when that request came as a text the
// host may have passed on without writing it (the custom module request).
//
// Such a request opens a scope for its length. Work it hands to other
// threads carries the scope there (the task pool takes it with each task,
// the module initialiser with its run), so that "does this thread work for
// such a request?" has the same answer on every thread the request's work
// runs on: a routine that would open, list, make or write a file at a name
// the request gives leaves that name out, and the module orchestrator
// checks every command reached with the request's data as if the request
// had named it.
//
// The request's data are the addresses of its container list and its text,
// and of every list or text a module makes of them (a copy, a rewritten
// text, a member taken out) and hands on: whoever hands such data to
// another command marks it for the length of the call (Mark).
#pragma once

#include <memory>

namespace common::threads {

class RequestScope {
 public:
  class State;
  using Handle = std::shared_ptr<State>;

  // Opens the scope of a new request on this thread.
  RequestScope();
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

  // The request this thread works for, or null.
  static Handle Current();
  // True while this thread works for such a request.
  static bool Active();
  // True when `data` (a list or a text) is marked as the data of the
  // request this thread works for.
  static bool Carries(const void* data);
  // The request's own call: the command the request checked itself and
  // calls first (one it serves with data of its own may not be callable
  // with its list and text). Taken by that first call, and so by it only.
  static void Admit(int command);
  static bool TakeAdmitted(int command);

  // Marks the non-null addresses as the data of the request this thread
  // works for, for the mark's life; nothing when it works for none.
  class Mark {
   public:
    explicit Mark(const void* a, const void* b = nullptr, const void* c = nullptr);
    ~Mark();
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

   private:
    Handle state_;
    const void* data_[3] = {};
    int count_ = 0;
  };

  // Puts a carried request in place on this thread for the guard's life
  // (a null handle: no request), and the previous one back after it.
  class Enter {
   public:
    explicit Enter(Handle handle);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    Handle held_;
    State* previous_;
  };

 private:
  Handle held_;
  State* previous_;
};

}  // namespace common::threads
