#include "imaging/AllocationRegistry.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace imaging {
namespace {

void* Block() { return std::malloc(16); }

TEST(AllocationRegistryTest, RecordsABlockOnceAndForgetsItOnRelease) {
  AllocationRegistry registry;
  void* block = Block();
  EXPECT_TRUE(registry.Register(block));
  EXPECT_TRUE(registry.Register(block));
  EXPECT_EQ(registry.CountForCurrentThread(), 1u);
  EXPECT_EQ(registry.Release(block), 1);
  EXPECT_FALSE(registry.IsRegistered(block));
  EXPECT_FALSE(registry.Register(nullptr));
}

TEST(AllocationRegistryTest, ReleaseAnswersZeroOnlyForAnEmptyRegistry) {
  AllocationRegistry registry;
  int unrecorded = 0;
  EXPECT_EQ(registry.Release(&unrecorded), 0);
  void* block = Block();
  registry.Register(block);
  EXPECT_EQ(registry.Release(&unrecorded), 1);  // nothing freed, registry not empty
  EXPECT_TRUE(registry.IsRegistered(block));
}

TEST(AllocationRegistryTest, ThreadReleaseLeavesOtherThreadsBlocks) {
  AllocationRegistry registry;
  void* mine1 = Block();
  void* mine2 = Block();
  registry.Register(mine1);
  registry.Register(mine2);
  void* theirs = Block();
  std::thread([&] { registry.Register(theirs); }).join();
  EXPECT_TRUE(registry.ReleaseThread());
  EXPECT_FALSE(registry.IsRegistered(mine1));
  EXPECT_FALSE(registry.IsRegistered(mine2));
  EXPECT_TRUE(registry.IsRegistered(theirs));
  EXPECT_FALSE(registry.ReleaseThread());  // nothing left under this thread
  EXPECT_TRUE(registry.ReleaseAll());
  EXPECT_FALSE(registry.ReleaseAll());
}

TEST(AllocationRegistryTest, DetachedBlockSurvivesReleasesAndCanBeRecordedAgain) {
  AllocationRegistry registry;
  void* block = Block();
  registry.Register(block);
  EXPECT_EQ(registry.Detach(block), block);
  EXPECT_EQ(registry.Detach(block), nullptr);
  registry.ReleaseThread();
  registry.ReleaseAll();
  EXPECT_FALSE(registry.IsRegistered(block));
  EXPECT_TRUE(registry.Register(block));
  EXPECT_TRUE(registry.IsRegistered(block));
  registry.ReleaseAll();
}

TEST(AllocationRegistryTest, LibraryRegistryFreesAThreadsBlocksWhenTheThreadEnds) {
  void* block = nullptr;
  std::thread([&] {
    block = AllocateRegisteredBlock(32);
    EXPECT_TRUE(IsAllocationRegistered(block));
  }).join();
  EXPECT_FALSE(IsAllocationRegistered(block));
}

}  // namespace
}  // namespace imaging
