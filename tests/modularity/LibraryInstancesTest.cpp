// Each shared library carrying the module framework has its own orchestrator
// and logger: two of them loaded into one process do not see each other's
// modules or logging switches, nor those of the program that loads them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/log/logger.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

struct Probe {
  explicit Probe(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle) return;
    processgl = reinterpret_cast<moduleprocessgl::ProcessGlFunction>(dlsym(handle, "probe_processgl"));
    loggerEnabled = reinterpret_cast<int (*)()>(dlsym(handle, "probe_logger_enabled"));
    logger = reinterpret_cast<const void* (*)()>(dlsym(handle, "probe_logger"));
    orchestrator = reinterpret_cast<const void* (*)()>(dlsym(handle, "probe_orchestrator"));
    registerAnswer = reinterpret_cast<int (*)(int, int)>(dlsym(handle, "probe_register"));
  }
  ~Probe() {
    if (handle) dlclose(handle);
  }
  bool ok() const { return handle && processgl && loggerEnabled && logger && orchestrator && registerAnswer; }
  int Call(int command) { return processgl(command, nullptr, nullptr, nullptr, nullptr); }

  void* handle;
  moduleprocessgl::ProcessGlFunction processgl = nullptr;
  int (*loggerEnabled)() = nullptr;
  const void* (*logger)() = nullptr;
  const void* (*orchestrator)() = nullptr;
  int (*registerAnswer)(int, int) = nullptr;
};

TEST(LibraryInstances, EachLibraryHasItsOwnOrchestratorAndLogger) {
  Probe a(TAVRIN_PROBE_A);
  Probe b(TAVRIN_PROBE_B);
  ASSERT_TRUE(a.ok()) << dlerror();
  ASSERT_TRUE(b.ok()) << dlerror();

  EXPECT_NE(a.orchestrator(), b.orchestrator());
  EXPECT_NE(a.logger(), b.logger());
  EXPECT_NE(a.orchestrator(), &common::modularity::ModuleOrchestrator::Instance());
  EXPECT_NE(a.logger(), common::log::get_logger().get());

  // Logging switched on in one library only.
  auto own = common::log::get_logger();
  const bool ownBefore = own->enabled;
  EXPECT_EQ(a.loggerEnabled(), 0);
  EXPECT_EQ(b.loggerEnabled(), 0);
  EXPECT_EQ(a.Call(203), 0);
  EXPECT_EQ(a.loggerEnabled(), 1);
  EXPECT_EQ(b.loggerEnabled(), 0);
  EXPECT_EQ(own->enabled, ownBefore);
  EXPECT_EQ(a.Call(204), 0);
  EXPECT_EQ(a.loggerEnabled(), 0);

  // A module registered in one library answers there only.
  ASSERT_EQ(a.registerAnswer(4242, 17), 1);
  EXPECT_EQ(a.Call(4242), 17);
  EXPECT_EQ(b.Call(4242), 1);
  EXPECT_FALSE(common::modularity::ModuleOrchestrator::Instance().IsCommandAvailable(4242));
  ASSERT_EQ(b.registerAnswer(4242, 23), 1);
  EXPECT_EQ(b.Call(4242), 23);
  EXPECT_EQ(a.Call(4242), 17);
}

TEST(LibraryInstances, TheImagingDeliverableKeepsItsModulesToItself) {
  void* imaging = dlopen((std::string(TAVRIN_BIN_DIR) + "/libImaging.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(imaging, nullptr) << dlerror();
  auto processgl = reinterpret_cast<moduleprocessgl::ProcessGlFunction>(dlsym(imaging, "processgl"));
  auto supported = reinterpret_cast<moduleprocessgl::IsCommandSupportedFunction>(dlsym(imaging, "isCommandSupported"));
  ASSERT_TRUE(processgl && supported);
  Probe a(TAVRIN_PROBE_A);
  ASSERT_TRUE(a.ok());
  auto probeSupported = reinterpret_cast<moduleprocessgl::IsCommandSupportedFunction>(dlsym(a.handle, "isCommandSupported"));
  ASSERT_NE(probeSupported, nullptr);

  // The imaging module registered with the library's own orchestrator only.
  EXPECT_NE(supported(13101), 0);
  EXPECT_EQ(probeSupported(13101), 0);
  EXPECT_FALSE(common::modularity::ModuleOrchestrator::Instance().IsCommandAvailable(13101));
  ASSERT_EQ(a.registerAnswer(4343, 5), 1);
  EXPECT_EQ(supported(4343), 0);
  EXPECT_EQ(processgl(4343, nullptr, nullptr, nullptr, nullptr), 1);

  // Logging switched on in the imaging library leaves the others' alone.
  EXPECT_EQ(processgl(203, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(a.loggerEnabled(), 0);
  EXPECT_EQ(processgl(204, nullptr, nullptr, nullptr, nullptr), 0);
  dlclose(imaging);
}

}  // namespace
