#include "quorzel/module_callbacks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "quorzel/module_paths.h"

namespace quorzel {
namespace {

void NotifyA(int64_t, int64_t) {}
void NotifyB(int64_t, int64_t) {}
void PathA(const char*, char*) {}
int g_log_a = 0;

class ModuleCallbacks : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseConnection();
    SetFilePathFunction(nullptr);
  }
  static int Count(const char* what) {
    auto fn = reinterpret_cast<int (*)(const char*)>(::dlsym(DravlikHandle(), "fake_count"));
    return fn ? fn(what) : -1;
  }
  static void* Last(const char* what) {
    auto fn = reinterpret_cast<void* (*)(const char*)>(::dlsym(DravlikHandle(), "fake_last"));
    return fn ? fn(what) : nullptr;
  }
};

TEST_F(ModuleCallbacks, ProcessglStoresCallbacksAndAnswersOneOtherwise) {
  EXPECT_EQ(ProcessCommand(205, reinterpret_cast<void*>(&NotifyA)), 1);
  EXPECT_EQ(ProcessCommand(202, reinterpret_cast<void*>(&PathA)), 0);
  EXPECT_EQ(GetFilePathFunction(), &PathA);
  EXPECT_EQ(ProcessCommand(202, nullptr), 0);
  EXPECT_EQ(GetFilePathFunction(), &PathA);
  EXPECT_EQ(ProcessCommand(201, reinterpret_cast<void*>(&NotifyA)), 0);
  EXPECT_EQ(ProcessCommand(201, nullptr), 0);
  EXPECT_EQ(NotifyFunction(), &NotifyA);
  EXPECT_EQ(ProcessCommand(200, &g_log_a), 0);
  EXPECT_EQ(ProcessCommand(200, nullptr), 0);
  EXPECT_EQ(LogFunction(), &g_log_a);
  EXPECT_EQ(ProcessCommand(203, nullptr), 1);
  EXPECT_EQ(ProcessCommand(-1, nullptr), 1);
}

TEST_F(ModuleCallbacks, SettersReachDravlikOnlyAfterConnecting) {
  ASSERT_FALSE(DravlikLoaded());
  EXPECT_EQ(SetNotifyFunction(reinterpret_cast<void*>(&NotifyA)), 0);
  EXPECT_EQ(SetLogFunction(&g_log_a), 0);
  EXPECT_EQ(NotifyFunction(), &NotifyA);

  // Connecting hands the stored callbacks on once each.
  ASSERT_TRUE(ConnectDravlik());
  ASSERT_TRUE(DravlikLoaded());
  EXPECT_EQ(Count("notify"), 1);
  EXPECT_EQ(Count("log"), 1);
  EXPECT_EQ(Count("processgl201"), 0);

  // After connecting the notify callback reaches Dravlik twice.
  EXPECT_EQ(SetNotifyFunction(reinterpret_cast<void*>(&NotifyB)), 0);
  EXPECT_EQ(Count("notify"), 2);
  EXPECT_EQ(Count("processgl201"), 1);
  EXPECT_EQ(Last("notify"), reinterpret_cast<void*>(&NotifyB));

  // A nil log callback clears ours and leaves Dravlik's alone.
  EXPECT_EQ(SetLogFunction(nullptr), 0);
  EXPECT_EQ(LogFunction(), nullptr);
  EXPECT_EQ(Count("log"), 1);
  EXPECT_EQ(Last("log"), &g_log_a);

  // Releasing keeps the callbacks.
  ReleaseConnection();
  EXPECT_FALSE(DravlikLoaded());
  EXPECT_EQ(DravlikHandle(), nullptr);
  EXPECT_EQ(dravlik::DRAVLIK_Init, nullptr);
  EXPECT_EQ(NotifyFunction(), &NotifyB);
  EXPECT_EQ(SetNotifyFunction(nullptr), 0);
  EXPECT_EQ(NotifyFunction(), nullptr);
}

}  // namespace
}  // namespace quorzel
