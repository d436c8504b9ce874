// The string list with objects, the object release of record lists and the
// narrowing of wide texts.
#include <gtest/gtest.h>

#include <string>

#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_string_list.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {
// Release is a plain function without a context, so the count has to be global. It runs on across
// calls, and each test that uses it starts by setting it to zero.
int gReleased = 0;
// The cast is right only for objects made with new int.
void Release(void* object) {
  ++gReleased;
  delete static_cast<int*>(object);
}
}  // namespace

TEST(StringListTest, GrowsByItsStep) {
  struct Case {
    uint32_t entries, capacityBefore, capacityAfter;
  };
  // Step 4: from 0 to 4, a full list of 4 to 8, 6 entries in 6 slots to 8.
  const Case cases[] = {{0, 0, 4}, {4, 4, 8}, {6, 6, 8}};
  for (const Case& c : cases) {
    TRFIDStringList list(4);
    // The slots are set up and filled by hand to reach states that adding alone would not give,
    // such as 6 entries in 6 slots with a step of 4.
    list.Grow(c.capacityBefore);
    for (uint32_t i = 0; i < c.entries; ++i) {
      list.strings[i] = u"x";
      ++list.count;
    }
    const uint32_t index = list.AddObject(u"new", nullptr);
    EXPECT_EQ(index, c.entries);
    EXPECT_EQ(list.capacity, c.capacityAfter) << c.entries;
    EXPECT_EQ(list.objects.size(), c.capacityAfter);
    EXPECT_EQ(list.strings[index], u"new");
  }
}

TEST(StringListTest, FreeObjectsAndClearAndDestroy) {
  TRFIDStringList list(4);
  gReleased = 0;
  for (int i = 0; i < 9; ++i) list.AddObject(u"entry" + std::u16string(1, static_cast<char16_t>(u'0' + i)), new int(i));
  // Nine entries in steps of four: 4, 8, then 12 slots.
  EXPECT_EQ(list.capacity, 12u);
  list.FreeObjectsAndClear(Release);
  EXPECT_EQ(gReleased, 9);
  EXPECT_EQ(list.count, 0u);
  // Clearing goes back to one step of empty slots, not to none, so the list can be filled again at
  // once.
  EXPECT_EQ(list.capacity, 4u);
  EXPECT_EQ(list.strings.size(), 4u);
  for (const auto& s : list.strings) EXPECT_TRUE(s.empty());
  for (void* o : list.objects) EXPECT_EQ(o, nullptr);
  list.AddObject(u"a", new int(1));
  list.Destroy(Release);
  // Nine from before plus this one. Destroy, unlike clearing, leaves no slots behind.
  EXPECT_EQ(gReleased, 10);
  EXPECT_TRUE(list.objects.empty());
  EXPECT_EQ(list.count, 0u);
}

TEST(StringListTest, RecordListObjectsAndNarrowing) {
  RFIDList list{0, nullptr};
  gReleased = 0;
  for (int i = 0; i < 5; ++i) RFIDList_Add(&list, new int(i));
  RFIDList_FreeObjects(&list, Release);
  // The count returns to zero with the release, which keeps the second call below from deleting
  // the same objects again.
  EXPECT_EQ(gReleased, 5);
  EXPECT_EQ(list.Count, 0u);
  RFIDList_Clear(&list);
  RFIDList_FreeObjects(&list, Release);  // an empty list releases nothing
  EXPECT_EQ(gReleased, 5);
  RFIDList_Clear(&list);  // compacting keeps four slots
  const std::u16string text = u"DE\u0141";
  // Narrowing keeps the low byte of each character: U+0141 becomes 0x41, "A", and no UTF-8 is
  // made.
  EXPECT_EQ(RFIDUtils::NarrowString(text.data(), text.data() + text.size()), std::string("DE\x41"));
}
