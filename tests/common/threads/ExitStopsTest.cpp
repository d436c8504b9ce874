// The stops of a library's threads at process exit run before the library's
// static objects are destroyed, also those made after the stop was added:
// a host returns from main while the library's thread reads a table made
// late. Without the wrapper of static destructors the table goes first and
// the thread meets it destroyed. A starter's stop runs before a worker's
// added after it (7 otherwise).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

int ExitCodeOfHost(const std::string& library) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(TAVRIN_EXIT_STOP_HOST, TAVRIN_EXIT_STOP_HOST, library.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0) return -1;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ExitStops, RunBeforeTheObjectsTheLibraryMadeAfterThem) {
  EXPECT_EQ(ExitCodeOfHost(TAVRIN_EXIT_STOP_LIB), 0);
  // The same library without the wrapper: the table made after the stop is
  // destroyed first (6: the thread saw it).
  EXPECT_EQ(ExitCodeOfHost(TAVRIN_EXIT_STOP_LIB_PLAIN), 6);
}

}  // namespace
