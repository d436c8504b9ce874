// The host request a thread works for, when that request came as a text the
// host may have passed on without writing it (the custom module request).
//
// Such a request opens a scope for its length. Work it hands to other
// threads carries the scope there (the task pool takes it with each task,
// the module initialiser with its run), so that "does this thread work for
// such a request?" has the same answer on every thread the request's work
// runs on: a routine that would open, list, make or write a file at a name
// the request gives leaves that name out, and the module orchestrator
// checks every command reached while the request runs.
//
// Inside the scope the orchestrator refuses every call of a command that is
// not callable with a request's data, unless the calling code declares what
// the call hands on (Declare): only what the library built, or the
// request's data to a command the declaring code lists with its reason. A
// forwarder that declares nothing is refused, whatever it hands on (the
// request's containers as they came, copied, referenced, its text rewritten
// or with members taken out): the rule does not hang on every forwarder
// remembering what it made of the request's data.
//
// The scope is the main library's: the request comes in there and its work
// runs in the main library's code. The other shipped libraries carry this
// code too (each its own copy, so Active() is false in them), and need
// none: no request's work runs in them. The imaging library is loaded by the
// host alone (the main library carries the imaging code itself); the
// comparison library is loaded by the MRZ reader library, which the main
// library binds only for the host's own processing commands, never for a
// module command; the reader control library takes the device layer's
// reader commands, records that layer builds (no container or text of a
// request), runs its modules on its own orchestrator for its own calls
// only, and opens files only in its own and its firmware folders.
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
  // The request's own call: the command the request checked itself and
  // calls first (one it serves with data of its own may not be callable
  // with its list and text). Taken by that first call, and so by it only.
  static void Admit(int command);
  static bool TakeAdmitted(int command);

  // The calling code's word on what the calls it makes on this thread hand
  // on, for the guard's life. Inside a request's scope the module
  // orchestrator lets a call of a command that is not callable with a
  // request's data through only when such a word covers it. The word covers
  // the calls the declaring code makes itself: while the called module runs
  // the orchestrator hides it (the module's own calls need words of its
  // own), and a worker the code hands work to starts with none.
  class Declare {
   public:
    // The calls carry only what the library built: no container of the
    // request, no copy or reference of one, nothing of its text (rewritten
    // or a member taken out). Covers every command.
    struct OwnData {};
    explicit Declare(OwnData);
    // The word of the module's own caller passed on: every command when
    // the module runs for a call declared to carry only what the library
    // built (CalledWithOwnData), none otherwise. For a module that hands on
    // what it was given, or what it made of it.
    struct AsCalled {};
    explicit Declare(AsCalled);
    // The calls hand on the request's data, to the commands `covers`
    // accepts only: a list kept in one place, each command with the reason
    // why it may take them.
    using Covers = bool (*)(int command);
    explicit Declare(Covers covers);
    ~Declare();
    Declare(const Declare&) = delete;
    Declare& operator=(const Declare&) = delete;

   private:
    friend class RequestScope;
    Covers covers_ = nullptr;  // null: every command
    const Declare* previous_;
  };
  // True when the innermost word of this thread's calling code covers a
  // call of `command`.
  static bool Declared(int command);
  // True while the module that runs on this thread was called with the
  // word that the call carries only what the library built (inside a
  // request's scope: the module runs a request of the library's own).
  static bool CalledWithOwnData();

  // Hides this thread's words for the guard's life: the orchestrator holds
  // one while the called module runs.
  class Callee {
   public:
    Callee();
    ~Callee();
    Callee(const Callee&) = delete;
    Callee& operator=(const Callee&) = delete;

   private:
    friend class RequestScope;
    const Declare* hidden_;
    const Callee* previous_;
  };

  // Puts a carried request in place on this thread for the guard's life
  // (a null handle: no request), and the previous one back after it. The
  // work it runs starts with no word of the code that handed it over.
  class Enter {
   public:
    explicit Enter(Handle handle);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    Handle held_;
    State* previous_;
    Callee callee_;
  };

 private:
  Handle held_;
  State* previous_;
};

}  // namespace common::threads
