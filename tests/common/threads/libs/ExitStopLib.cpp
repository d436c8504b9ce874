// A library with one thread that reads a table the library makes only after
// the thread's stop was added, as a library's worker reads a lookup table it
// first needs late. The table marks itself gone when it is destroyed and
// waits while the thread runs: a thread still reading then sees the mark,
// says so and ends the process with 6. Built twice: with the wrapper of static
// destructors (the stop runs before the table goes) and without it.
//
// The reading thread stands for one that starts other work; a worker's stop,
// added after it, must run after it all the same (7 otherwise).
//
// AddThrowingStops adds stops that throw, a starter's and a worker's, and
// before them the worker's stop that runs last and ends the process with 5:
// the stops after one that throws still run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "common/threads/ExitStops.h"

namespace {

std::atomic<bool> g_running{false};

struct Table {
  std::atomic<bool> standing{true};
  // While the reader still runs it is given time (up to 10 s) to read the
  // mark, however busy the machine.
  ~Table() {
    standing = false;
    for (int i = 0; i < 10000 && g_running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

Table& LateTable() {
  static Table table;
  return table;
}

std::atomic<bool> g_read{false};
std::thread* g_reader = nullptr;

void StopReader() {
  g_running = false;
  if (g_reader && g_reader->joinable()) g_reader->join();
}

void StopWorker() {
  if (g_running) {
    std::fprintf(stderr, "the worker's stop ran while the reader still ran\n");
    ::_exit(7);
  }
}

void StopThatThrows() { throw std::runtime_error("the worker's stop failed"); }

void StarterStopThatThrows() { throw 42; }

void LastStop() {
  std::fprintf(stderr, "the last stop ran\n");
  ::_exit(5);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void AddThrowingStops() {
  common::threads::AddExitStop(&LastStop);
  common::threads::AddExitStop(&StopThatThrows);
  common::threads::AddExitStop(&StarterStopThatThrows, common::threads::ExitStopRank::Starter);
}

extern "C" __attribute__((visibility("default"))) void StartReading() {
  common::threads::AddExitStop(&StopReader, common::threads::ExitStopRank::Starter);
  common::threads::AddExitStop(&StopWorker);
  g_running = true;
  g_reader = new std::thread([] {
    while (g_running) {
      if (g_read && !LateTable().standing) {
        std::fprintf(stderr, "the reader read the table after it was destroyed\n");
        ::_exit(6);
      }
      g_read = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The table is made here, after the stop was added.
  while (!g_read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  LateTable();
}
