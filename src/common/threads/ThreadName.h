// Names the calling thread, as debuggers, `top -H` and /proc/<pid>/task/*/comm
// show it. Every thread the libraries start carries a name beginning with
// "tv-", so a host (or a test) can tell ours from its own and from those of
// the libraries we call; the kernel keeps at most 15 characters.
#pragma once

#include <pthread.h>

namespace common::threads {

inline void NameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

}  // namespace common::threads
