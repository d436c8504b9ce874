// The process's named events and removal notices.
#include "platform/named_objects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::named::NamedEvent;
using platform::named::Objects;

TEST(NamedObjectsTest, TheProgramExportsTheRegistryItUses) {
  EXPECT_EQ(&Objects(), TavrinNamedObjects());
  EXPECT_EQ(Objects().size, sizeof(TavrinNamedObjectTable));
}

TEST(NamedObjectsTest, EventsOfOneNameAreOneAutoResetEvent) {
  NamedEvent signaller("NamedObjectsTest.one");
  NamedEvent waiter("NamedObjectsTest.one");
  NamedEvent other("NamedObjectsTest.other");
  EXPECT_FALSE(waiter.Wait(1));  // created non-signalled
  ASSERT_TRUE(signaller.Set());
  EXPECT_FALSE(other.Wait(1));
  EXPECT_TRUE(waiter.Wait(1));
  EXPECT_FALSE(waiter.Wait(1));  // reset by the wait that took it
  // Two signals before a wait are one.
  signaller.Set();
  signaller.Set();
  EXPECT_TRUE(waiter.Wait(1));
  EXPECT_FALSE(signaller.Wait(1));
}

TEST(NamedObjectsTest, AWaitEndsWhenAnotherThreadSignals) {
  NamedEvent waiter("NamedObjectsTest.thread");
  std::thread signaller([] {
    NamedEvent event("NamedObjectsTest.thread");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  EXPECT_TRUE(waiter.Wait(20000));
  signaller.join();
}

TEST(NamedObjectsTest, AnEventLivesWhileAHandleIsOpen) {
  auto first = std::make_unique<NamedEvent>("NamedObjectsTest.life");
  first->Set();
  NamedEvent second("NamedObjectsTest.life");
  first.reset();
  EXPECT_TRUE(second.Wait(1));  // still the same event
  second.Close();
  NamedEvent fresh("NamedObjectsTest.life");
  fresh.Set();
  fresh.Close();
  NamedEvent again("NamedObjectsTest.life");
  EXPECT_FALSE(again.Wait(1));  // every handle was closed: a new event
}

TEST(NamedObjectsTest, NullAndEmptyNamesAreRefused) {
  const TavrinNamedObjectTable& t = Objects();
  EXPECT_EQ(t.openEvent(nullptr), nullptr);
  EXPECT_EQ(t.openEvent(""), nullptr);
  EXPECT_EQ(t.setEvent(nullptr), -1);
  EXPECT_EQ(t.waitEvent(nullptr, 0), -1);
  t.closeEvent(nullptr);
  NamedEvent none;
  EXPECT_FALSE(none.Set());
  EXPECT_FALSE(none.Wait(0));
  EXPECT_EQ(t.registerRemoval(1, nullptr, nullptr), nullptr);
}

TEST(NamedObjectsTest, RemovalNoticesReachTheRegistrationsOfTheirHandle) {
  const TavrinNamedObjectTable& t = Objects();
  std::vector<std::pair<int, uint64_t>> heard;
  auto notice = [](void* context, uint64_t handle) {
    auto* pair = static_cast<std::pair<std::vector<std::pair<int, uint64_t>>*, int>*>(context);
    pair->first->emplace_back(pair->second, handle);
  };
  std::pair<std::vector<std::pair<int, uint64_t>>*, int> a{&heard, 1}, b{&heard, 2};
  void* ra = t.registerRemoval(7, notice, &a);
  void* rb = t.registerRemoval(8, notice, &b);
  ASSERT_NE(ra, nullptr);
  t.deviceRemoved(8);
  t.deviceRemoved(9);
  EXPECT_EQ(heard, (std::vector<std::pair<int, uint64_t>>{{2, 8}}));
  t.unregisterRemoval(rb);
  t.deviceRemoved(8);
  t.deviceRemoved(7);
  EXPECT_EQ(heard, (std::vector<std::pair<int, uint64_t>>{{2, 8}, {1, 7}}));
  t.unregisterRemoval(ra);
  t.unregisterRemoval(nullptr);
  t.deviceRemoved(7);
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
