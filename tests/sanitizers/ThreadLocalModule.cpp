// A loaded library with a thread-local slot: each thread that touches it gets
// a block of its own from the loader, made when it is first used.
extern "C" __attribute__((visibility("default"))) long* ThreadLocalSlot() {
  thread_local long slot = 0;
  return &slot;
}
