#include "common/types/signal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using common::type::signal;

TEST(SignalTest, SlotsRunInConnectionOrderWithArguments) {
  signal<int, const std::string&> s;
  std::vector<std::string> calls;
  s.connect([&](int n, const std::string& t) { calls.push_back("a" + std::to_string(n) + t); });
  s.connect([&](int n, const std::string& t) { calls.push_back("b" + std::to_string(n) + t); });
  s.emit(7, "x");
  EXPECT_EQ(calls, (std::vector<std::string>{"a7x", "b7x"}));
}

TEST(SignalTest, OnceSlotIsCalledOnlyByFirstEmission) {
  signal<> s;
  int once = 0, always = 0;
  s.connect([&] { ++once; }, true);
  s.connect([&] { ++always; });
  s.emit();
  EXPECT_EQ(s.size(), 1u);
  s.emit();
  EXPECT_EQ(once, 1);
  EXPECT_EQ(always, 2);
}

TEST(SignalTest, DisconnectAndClear) {
  signal<> s;
  s.emit();  // no slot: nothing happens
  int a = 0, b = 0;
  auto ca = s.connect([&] { ++a; });
  auto cb = s.connect([&] { ++b; });
  EXPECT_NE(ca.id, cb.id);
  EXPECT_EQ(ca.owner, &s);
  s.disconnect(ca.id);
  s.disconnect(12345);  // unknown identifier changes nothing
  s.emit();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  s.clear();
  s.emit();
  EXPECT_EQ(b, 1);
}

TEST(SignalTest, EmptyCallableIsDroppedOnEmission) {
  signal<> s;
  s.connect(nullptr);
  s.emit();
  EXPECT_EQ(s.size(), 0u);
}

TEST(SignalTest, ConcurrentEmitAndConnect) {
  signal<int> s;
  std::atomic<int> sum{0};
  s.connect([&](int n) { sum += n; });
  std::thread t([&] {
    for (int i = 0; i < 1000; ++i) s.connect([](int) {}, true);
  });
  for (int i = 0; i < 1000; ++i) s.emit(1);
  t.join();
  EXPECT_EQ(sum.load(), 1000);
}

}  // namespace
