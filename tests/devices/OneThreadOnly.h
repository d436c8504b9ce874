// A thread starter for the reader objects' threads that makes the first
// thread asked for and refuses every later one, as a system short of
// threads does; the plain starter is back when it goes out of scope.
#pragma once

#include <functional>
#include <system_error>
#include <thread>

#include "devices/ReaderDevice.h"

struct OneThreadOnly {
  OneThreadOnly() {
    reader_hooks::SetThreadStarter([this](std::function<void()> body) -> std::thread {
      if (made++ == 0) return std::thread(std::move(body));
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
  }
  ~OneThreadOnly() { reader_hooks::SetThreadStarter(nullptr); }
  OneThreadOnly(const OneThreadOnly&) = delete;
  OneThreadOnly& operator=(const OneThreadOnly&) = delete;

  int made = 0;  // the threads asked for, made or not
};
