#pragma once
// Counting a process's threads after the code under test started or ended
// its own. A thread that has been joined can still be listed in /proc for a
// moment: the kernel wakes the joining thread before it takes the task away.
// A thread that names itself when it starts is listed under its name only
// once it has been scheduled. Under load both moments stretch, so a count
// taken at once can see one too many or one too few.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace tavrin_test {

// The threads of this process whose names begin with `prefix`.
inline std::size_t ThreadsNamed(std::string_view prefix) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

// Counts with `count` until it is at most `limit`, for at most `patience`,
// and gives the last count. A thread that keeps running is still counted.
// The patience only guards against a thread that never ends: the count is
// taken again every few milliseconds and returned as soon as it settles.
template <typename Count>
auto SettledThreadCount(Count count, decltype(count()) limit,
                        std::chrono::milliseconds patience = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto n = count();
  while (n > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = count();
  }
  return n;
}

// Counts with `count` until it is at least `floor`, for at most `patience`,
// and gives the last count: the way in of the above, for threads that were
// started and name themselves.
template <typename Count>
auto StartedThreadCount(Count count, decltype(count()) floor,
                        std::chrono::milliseconds patience = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto n = count();
  while (n < floor && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = count();
  }
  return n;
}

}  // namespace tavrin_test
