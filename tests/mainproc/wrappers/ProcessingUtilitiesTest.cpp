// The result-container filter, the output holder slot, the lights of a
// stage, page ordering, turn arithmetic and the small code tables.
#include <gtest/gtest.h>

#include <vector>

#include "devices/ReaderDevice.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "results/record_memory.h"

namespace {

using namespace lumtar;

// A pointer list of plain containers (type, page), owned by the fixture.
class ContainerListTest : public ::testing::Test {
 protected:
  // Builds the list from (type, page) pairs. Call it once per test, since a second call would
  // overwrite the array pointer without freeing the first array.
  void Make(std::vector<std::pair<uint32_t, uint32_t>> entries) {
    list.Count = static_cast<uint32_t>(entries.size());
    list.List = results::NewArray<TResultContainer*>(entries.size());
    // The containers belong to owned, so the list is marked as not owning them.
    list.Borrowed = 1;
    for (size_t i = 0; i < entries.size(); ++i) {
      auto c = std::make_unique<TResultContainer>();
      *c = TResultContainer{};
      c->result_type = entries[i].first;
      c->page_idx = entries[i].second;
      list.List[i] = c.get();
      owned.push_back(std::move(c));
    }
  }
  // Frees only the pointer array, with the counterpart of NewArray. The containers go with owned,
  // including those a filter took out of the list.
  void TearDown() override { results::DeleteArray(list.List); }
  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < list.Count; ++i) out.push_back(list.List[i]->result_type);
    return out;
  }

  TResultContainerPointersList list{};
  std::vector<std::unique_ptr<TResultContainer>> owned;
};

TEST_F(ContainerListTest, FilterRemovesWhatThePredicatePicksInOrder) {
  // The two type 1 entries differ by page, so the recorded pages 0 and 1 show which were removed
  // and in what order. Types 3 and 5 close up and keep their order.
  Make({{1, 0}, {3, 0}, {1, 1}, {5, 0}});
  std::vector<uint32_t> removed;
  int hooks = 0;
  const uint32_t count = FilterResultContainers(
      &list, [](TResultContainer* c) { return c->result_type == 1; },
      [&removed](TResultContainer* c) -> TResultContainer* {
        removed.push_back(c->page_idx);
        // Null puts nothing in the place of the removed entry.
        return nullptr;
      },
      [&hooks](TResultContainerPointersList*) { hooks += 1; }, [&hooks](TResultContainerPointersList*) { hooks += 10; });
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{3, 5}));
  EXPECT_EQ(removed, (std::vector<uint32_t>{0, 1}));
  // One hook adds 1 and the other 10, so a sum of 11 shows that each ran once.
  EXPECT_EQ(hooks, 11);
}

TEST_F(ContainerListTest, FilterThatKeepsAllCallsNothingAndRemovingAllLeavesAnEmptyArray) {
  Make({{1, 0}, {2, 0}});
  int hooks = 0;
  auto hook = [&hooks](TResultContainerPointersList*) { ++hooks; };
  EXPECT_EQ(FilterResultContainers(&list, [](TResultContainer*) { return false; }, {}, hook, hook), 0u);
  EXPECT_EQ(hooks, 0);
  // A missing predicate counts as picking nothing, so the list stays as it is.
  EXPECT_EQ(FilterResultContainers(&list, {}, {}, hook, hook), 0u);
  EXPECT_EQ(FilterResultContainers(
                &list, [](TResultContainer*) { return true; }, [](TResultContainer*) { return nullptr; }, hook, hook),
            2u);
  EXPECT_EQ(list.Count, 0u);
  TResultContainer** const array = list.List;  // the list is packed: read the field by value
  EXPECT_NE(array, nullptr);
  // A null list yields 0 even though the predicate would accept everything.
  EXPECT_EQ(FilterResultContainers(nullptr, [](TResultContainer*) { return true; }, {}, {}, {}), 0u);
}

TEST_F(ContainerListTest, SortingOrdersByPage) {
  Make({{1, 3}, {2, 0}, {3, 2}, {4, 1}});
  SortContainersByPage(list);
  std::vector<uint32_t> pages;
  for (uint32_t i = 0; i < list.Count; ++i) pages.push_back(list.List[i]->page_idx);
  EXPECT_EQ(pages, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(ProcessingUtilitiesTest, RelativeTurns) {
  struct Case {
    int32_t a, b, turn;
  };
  // The cases fit a count of quarter turns in which code 1 is 0, 4 is 1, 2 is 2 and 8 is 3, and
  // the result is b minus a modulo 4. For (4, 1) that is 0 - 1, or 3, hence code 8; for (8, 4) it
  // is 1 - 3, or 2, hence code 2. The value 3 is no such code and leads to 1, no turn.
  for (const Case& c : {Case{4, 1, 8}, Case{2, 4, 8}, Case{3, 1, 1}, Case{1, 3, 1}, Case{1, 4, 4}, Case{8, 4, 2},
                        Case{2, 2, 1}})
    EXPECT_EQ(RelativeTurn(c.a, c.b), c.turn) << c.a << " " << c.b;
}

TEST(ProcessingUtilitiesTest, CodeTables) {
  // Lights 1 and 4 add their number, shifted left by 28 bits, to 0x80000000. For 9 the bare marker
  // comes back, not bits spilled from the shift.
  EXPECT_EQ(BayerLightMarker(1), 0x90000000u);
  EXPECT_EQ(BayerLightMarker(4), 0xC0000000u);
  EXPECT_EQ(BayerLightMarker(9), 0x80000000u);
  EXPECT_TRUE(IsAcceptedCalibrationImageWord(0x40000006));
  EXPECT_TRUE(IsAcceptedCalibrationImageWord(0x11000000));
  // The same low part is accepted above with 0x40000000 set, so the low bits alone do not decide.
  // The next line shows that the high bit alone does not either.
  EXPECT_FALSE(IsAcceptedCalibrationImageWord(0x00000006));
  EXPECT_FALSE(IsAcceptedCalibrationImageWord(0x40000020));
  EXPECT_TRUE(IsAlwaysPresentResultType(75));
  EXPECT_TRUE(IsAlwaysPresentResultType(95));
  EXPECT_FALSE(IsAlwaysPresentResultType(83));
  const int32_t values[] = {3, -1, 7};
  // The count is passed both unsigned and signed. A negative one gives an empty array, and a null
  // source still gives a JSON array.
  EXPECT_EQ(MakeJsonIntArray(values, 3u).size(), 3u);
  EXPECT_EQ(MakeJsonIntArray(values, 3)[1].asInt(), -1);
  EXPECT_TRUE(MakeJsonIntArray(nullptr, 3u).isArray());
  EXPECT_EQ(MakeJsonIntArray(values, -2).size(), 0u);
  EXPECT_FALSE(HasDoubleFrameLightsSafe(nullptr));
  EXPECT_FALSE(IsNotType10000001Safe(nullptr));
}

TEST(ProcessingUtilitiesTest, TheHolderSlotIsMadeOnce) {
  RclHolderSlot slot;
  common::container::RclHolder& first = EnsureRclHolder(slot);
  // Comparing addresses shows that the second call returns the existing holder and does not
  // replace it, so the first reference stays valid.
  EXPECT_EQ(&EnsureRclHolder(slot), &first);
}

// A reader reduced to its list of supported lights, which the calls below use to decide what
// stays.
struct LightReader : TReaderDevice {
  explicit LightReader(std::vector<int32_t> lights) : TReaderDevice(reader_kind::kOwn) { supportedLights = lights; }
};

TEST(ProcessingUtilitiesTest, LightsOfAStage) {
  std::vector<uint32_t> out;
  ProcessLightsFromFlags(2 | 4, out, nullptr);
  // Flags 2 and 4 together also yield the full light 6, placed ahead of its halves.
  EXPECT_EQ(out, (std::vector<uint32_t>{6, 2, 4}));
  ProcessLightsFromFlags(0x18 | 0x80 | 1 | 0x400, out, nullptr);
  // 0x18 comes out as 24 alone, without 8 and 16, unlike the pair above. 0x400 becomes 3072, which
  // is 0x400 | 0x800, and light 1 goes last. Nothing is left from the previous call, so the output
  // is replaced and not appended to.
  EXPECT_EQ(out, (std::vector<uint32_t>{24, 128, 3072, 1}));
  // Only what the reader offers stays.
  LightReader front({0x800000, 0x1000000, 128});
  ProcessLightsFromFlags(6 | 24 | 128 | 256, out, &front);
  EXPECT_EQ(out, (std::vector<uint32_t>{128}));
  // Half lights offered without the full ones: the full lights become their
  // front counterparts.
  LightReader halves({2, 4, 8, 16});
  ProcessLightsFromFlags(6 | 24, out, &halves);
  // The front lights appear although this reader does not list them: having the halves is enough.
  // Each takes the place of its full light, 0x800000 for 6 and 0x1000000 for 24.
  EXPECT_EQ(out, (std::vector<uint32_t>{0x800000, 2, 4, 0x1000000}));
  LightReader full({6, 2, 4, 24});
  // The exchange also works the other way: a reader with the full lights gets 6 and 24 for the
  // front ones. Its halves 2 and 4 are not added, as the flags did not ask for them.
  ProcessLightsFromFlags(0x800000 | 0x1000000, out, &full);
  EXPECT_EQ(out, (std::vector<uint32_t>{6, 24}));
}

}  // namespace
