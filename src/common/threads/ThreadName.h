// Names the calling thread, as debuggers, `top -H` and /proc/<pid>/task/*/comm
// show it. The names begin with "tv-", so a host (or a test) can tell the
// threads named so from its own and from those of the libraries we call
// (the reader library's threads keep the process's name); the kernel keeps
// at most 15 characters.
#pragma once

#include <pthread.h>

namespace common::threads {

// The system keeps names of at most 15 characters and refuses a longer one
// (the thread then keeps the name it had).
inline void NameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

}  // namespace common::threads
