#include "modularity/ModuleProcessFuncDLL.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/text/UtfConvert.h"

namespace {

using moduleprocessgl::ModuleProcessFuncDLL;

// A second handle on the probe library, to look inside it.
struct ProbeView {
  explicit ProbeView(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~ProbeView() {
    if (handle) dlclose(handle);
  }
  template <typename Fn>
  Fn* get(const char* name) {
    return reinterpret_cast<Fn*>(dlsym(handle, name));
  }
  void* handle;
};

std::u16string Wide(const char* path) { return Utf8ToWStr(path); }

TEST(ModuleProcessFuncDLL, ForwardsToTheLibraryAndReleasesItWhenDestroyed) {
  ProbeView view(TAVRIN_PROBE_A);
  ASSERT_NE(view.handle, nullptr);
  auto registerAnswer = view.get<int(int, int)>("probe_register");
  auto releases = view.get<int()>("probe_releases");
  auto lastCommand = view.get<int()>("probe_last_command");
  ASSERT_TRUE(registerAnswer && releases && lastCommand);
  ASSERT_EQ(registerAnswer(5151, 8), 1);
  const int releasedBefore = releases();
  {
    ModuleProcessFuncDLL binder;
    EXPECT_TRUE(binder.supportedCommands.empty());
    EXPECT_EQ(binder.process(5151, nullptr, nullptr, nullptr, nullptr), -1);  // nothing loaded yet
    ASSERT_TRUE(binder.Load(Wide(TAVRIN_PROBE_A)).good());
    ASSERT_TRUE(binder.IsBound());
    EXPECT_EQ(binder.process(5151, nullptr, nullptr, nullptr, nullptr), 8);
    EXPECT_EQ(binder.process(5152, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(binder.isCommandSupported(5151), 1);
    EXPECT_EQ(binder.isCommandSupported(203), 1);
    EXPECT_EQ(binder.isCommandSupported(5152), 0);
    EXPECT_EQ(releases(), releasedBefore);
  }
  EXPECT_EQ(releases(), releasedBefore + 1);
  EXPECT_EQ(lastCommand(), 206);
}

TEST(ModuleProcessFuncDLL, ALibraryWithoutTheExportsAnswersMinusOneAndSupportsNothing) {
  ModuleProcessFuncDLL binder;
  ASSERT_TRUE(binder.Load(Wide(TAVRIN_FAKE_WLT)).good());
  EXPECT_FALSE(binder.IsBound());
  EXPECT_EQ(binder.process(205, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(binder.isCommandSupported(205), 0);
}

TEST(ModuleProcessFuncDLL, AMissingLibraryIsReportedAndAnswersMinusOne) {
  ModuleProcessFuncDLL binder;
  auto code = binder.Load(u"/nonexistent/folder/libNoSuchModule.so");
  EXPECT_FALSE(code.good());
  EXPECT_EQ(binder.process(205, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(binder.Load(u"").value(), dll_helper::result_code_value::file_name_empty);
}

TEST(ModuleProcessFuncDLL, NamingAnotherLibraryUnbindsTheFirst) {
  ModuleProcessFuncDLL binder;
  ASSERT_TRUE(binder.Load(Wide(TAVRIN_PROBE_B)).good());
  ASSERT_TRUE(binder.IsBound());
  ASSERT_TRUE(binder.Load(Wide(TAVRIN_FAKE_WLT)).good());
  EXPECT_FALSE(binder.IsBound());
  EXPECT_EQ(binder.process(203, nullptr, nullptr, nullptr, nullptr), -1);
}

}  // namespace
