// The stops of a library's threads at process exit run before the library's
// static objects are destroyed, also those made after the stop was added:
// a host returns from main while the library's thread reads a table made
// late. Without the wrapper of static destructors the table goes first and
// the thread meets it destroyed. A starter's stop runs before a worker's
// added after it (7 otherwise). A stop that throws is said on the standard
// error, and the others still run.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The exit code of the host run with the library (and the entry it calls,
// when given); its standard error in `errors` when asked for.
int ExitCodeOfHost(const std::string& library, const char* entry = nullptr, std::string* errors = nullptr) {
  int pipeEnds[2] = {-1, -1};
  if (errors != nullptr && ::pipe(pipeEnds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (errors != nullptr) {
      ::dup2(pipeEnds[1], STDERR_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
    }
    ::execl(TAVRIN_EXIT_STOP_HOST, TAVRIN_EXIT_STOP_HOST, library.c_str(), entry, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (errors != nullptr) {
    ::close(pipeEnds[1]);
    if (child >= 0) {
      char buffer[512];
      ssize_t n = 0;
      while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) errors->append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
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

// A stop that throws does not end the process: it is said on the standard
// error, and the stops after it run (the last one ends the process with 5),
// with the wrapper of static destructors and without it.
TEST(ExitStops, OneThatThrowsIsSaidAndTheOthersRun) {
  for (const std::string library : {TAVRIN_EXIT_STOP_LIB, TAVRIN_EXIT_STOP_LIB_PLAIN}) {
    SCOPED_TRACE(library);
    std::string errors;
    EXPECT_EQ(ExitCodeOfHost(library, "AddThrowingStops", &errors), 5) << errors;
    for (const char* said : {"the worker's stop failed", "an exception of another type", "the last stop ran"})
      EXPECT_NE(errors.find(said), std::string::npos) << said << " in: " << errors;
  }
}

}  // namespace
