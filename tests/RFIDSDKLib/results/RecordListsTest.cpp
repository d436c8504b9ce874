// Counted record lists: growth, duplicates, compaction, bounds, string
// lists, code copies and the release of record lists.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

std::vector<uint64_t> Values(const RFIDList& list) {
  std::vector<uint64_t> out;
  const uint64_t* items = list.Items;
  for (uint32_t i = 0; i < list.Count; ++i) out.push_back(items[i]);
  return out;
}

// The packed pointers, copied before the test macros bind references.
uint64_t* ItemsOf(const RFIDList& l) { return l.Items; }
uint32_t* CodesOf(const RFIDCodeList& l) { return l.Codes; }

// Slots the array can hold: the allocator may round up, never down.
size_t Slots(const RFIDList& list) { return malloc_usable_size(list.Items) / sizeof(uint64_t); }

struct ListGuard {
  RFIDList list{0, nullptr};
  ~ListGuard() { RFIDList_Clear(&list); }
};

TEST(RecordLists, GrowsInStepsOfFour) {
  ListGuard g;
  for (uint64_t v = 1; v <= 4; ++v) EXPECT_EQ(RFIDValueList_Add(&g.list, &v, true), static_cast<int32_t>(v - 1));
  EXPECT_GE(Slots(g.list), 4u);
  EXPECT_LT(Slots(g.list), 8u);
  const uint64_t five = 5;
  EXPECT_EQ(RFIDValueList_Add(&g.list, &five, true), 4);
  EXPECT_GE(Slots(g.list), 8u);
  EXPECT_EQ(Values(g.list), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST(RecordLists, DuplicatesRemovedOrKept) {
  struct Case {
    bool keep;
    int32_t index;
    std::vector<uint64_t> after;
  } cases[] = {{false, 1, {7, 5}}, {true, 3, {5, 7, 5, 5}}};
  for (const Case& c : cases) {
    ListGuard g;
    for (uint64_t v : {5, 7, 5}) RFIDValueList_Add(&g.list, &v, true);
    const uint64_t five = 5;
    EXPECT_EQ(RFIDValueList_Add(&g.list, &five, c.keep), c.index) << c.keep;
    EXPECT_EQ(Values(g.list), c.after) << c.keep;
  }
}

TEST(RecordLists, AllSixtyFourBitsCompared) {
  ListGuard g;
  const uint64_t a = 0x100000005ull, b = 5;
  RFIDValueList_Add(&g.list, &a, false);
  RFIDValueList_Add(&g.list, &b, false);
  EXPECT_EQ(Values(g.list), (std::vector<uint64_t>{a, b}));
}

TEST(RecordLists, NullArgumentsAddNothing) {
  ListGuard g;
  EXPECT_EQ(RFIDValueList_Add(&g.list, nullptr, true), -1);
  EXPECT_EQ(RFIDValueList_Add(nullptr, nullptr, true), -1);
  // A count that is no multiple of four without an array cannot take a value.
  RFIDList broken{3, nullptr};
  const uint64_t v = 9;
  EXPECT_EQ(RFIDValueList_Add(&broken, &v, true), 2);
  EXPECT_EQ(broken.Count, 3u);
  EXPECT_EQ(ItemsOf(broken), nullptr);
}

// A count next to the 32-bit limit cannot grow: nothing is written and the
// list stays as it was (the array is never reallocated or touched).
TEST(RecordLists, GrowthNeverOverflows) {
  uint64_t slots[4] = {1, 2, 3, 4};
  RFIDList full{0xFFFFFFFCu, slots};
  const uint64_t v = 7;
  EXPECT_EQ(RFIDValueList_Add(&full, &v, true), static_cast<int32_t>(0xFFFFFFFBu));
  EXPECT_EQ(full.Count, 0xFFFFFFFCu);
  EXPECT_EQ(ItemsOf(full), slots);
  uint32_t codes[4] = {1, 2, 3, 4};
  RFIDCodeList fullCodes{0xFFFFFFFCu, codes};
  EXPECT_EQ(RFIDCodeList_Add(&fullCodes, 9, true), static_cast<int32_t>(0xFFFFFFFBu));
  EXPECT_EQ(fullCodes.Count, 0xFFFFFFFCu);
  EXPECT_EQ(CodesOf(fullCodes), codes);
}

TEST(RecordLists, CompactDropsNulls) {
  ListGuard g;
  int a = 0, b = 0, c = 0;
  for (const void* p : {static_cast<const void*>(&a), static_cast<const void*>(nullptr), static_cast<const void*>(&b),
                        static_cast<const void*>(nullptr), static_cast<const void*>(&c)})
    RFIDList_Add(&g.list, p);
  ASSERT_EQ(g.list.Count, 5u);
  RFIDList_Compact(&g.list);
  ASSERT_EQ(g.list.Count, 3u);
  EXPECT_GE(Slots(g.list), 4u);
  EXPECT_LT(Slots(g.list), 8u);
  EXPECT_EQ(RFIDList_At(&g.list, 0), &a);
  EXPECT_EQ(RFIDList_At(&g.list, 1), &b);
  EXPECT_EQ(RFIDList_At(&g.list, 2), &c);
  // The fourth slot is there: appending stores directly.
  int d = 0;
  EXPECT_EQ(RFIDList_Add(&g.list, &d), 3);
}

TEST(RecordLists, CompactOfNullsLeavesFourEmptySlots) {
  ListGuard g;
  for (int i = 0; i < 6; ++i) RFIDList_Add(&g.list, nullptr);
  RFIDList_Compact(&g.list);
  EXPECT_EQ(g.list.Count, 0u);
  ASSERT_NE(ItemsOf(g.list), nullptr);
  EXPECT_GE(Slots(g.list), 4u);
  EXPECT_LT(Slots(g.list), 8u);
}

TEST(RecordLists, BoundsOfAtAndSlotAt) {
  ListGuard g;
  int a = 0;
  RFIDList_Add(&g.list, &a);
  EXPECT_EQ(RFIDList_At(&g.list, -1), nullptr);
  EXPECT_EQ(RFIDList_At(&g.list, 1), nullptr);
  EXPECT_EQ(RFIDList_At(nullptr, 0), nullptr);
  EXPECT_EQ(*RFIDList_SlotAt(&g.list, 0), reinterpret_cast<uintptr_t>(&a));
  for (int64_t bad : {-1, 1, 100}) {
    try {
      RFIDList_SlotAt(&g.list, bad);
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const RFIDListOutOfBounds& e) {
      EXPECT_EQ(std::u16string(e.Text()), u"Out of bounds");
      EXPECT_STREQ(e.what(), "Out of bounds");
    }
  }
  RFIDList empty{0, nullptr};
  EXPECT_THROW(RFIDList_SlotAt(&empty, 0), RFIDListOutOfBounds);
  RFIDList noArray{2, nullptr};
  EXPECT_THROW(RFIDList_SlotAt(&noArray, 0), RFIDListOutOfBounds);
}

TEST(RecordLists, ClearAndFreeArrayEmpty) {
  for (auto release : {&RFIDList_Clear, &RFIDList_FreeArray}) {
    RFIDList list{0, nullptr};
    int a = 0;
    RFIDList_Add(&list, &a);
    release(&list);
    EXPECT_EQ(list.Count, 0u);
    EXPECT_EQ(ItemsOf(list), nullptr);
    release(&list);  // twice is harmless
  }
}

TEST(RecordLists, CodeListKeepsOneAtTheEnd) {
  RFIDCodeList list{0, nullptr};
  for (uint32_t c : {4u, 9u, 4u, 6u}) RFIDCodeList_Add(&list, c, true);
  EXPECT_EQ(RFIDCodeList_Add(&list, 4, false), 2);
  ASSERT_EQ(list.Count, 3u);
  EXPECT_EQ(list.Codes[0], 9u);
  EXPECT_EQ(list.Codes[1], 6u);
  EXPECT_EQ(list.Codes[2], 4u);
  EXPECT_EQ(RFIDCodeList_Add(&list, 9, true), 3);
  EXPECT_EQ(list.Count, 4u);
  EXPECT_EQ(RFIDCodeList_Add(&list, 1, true), 4);  // grows to eight
  EXPECT_EQ(list.Codes[4], 1u);
  RFIDCodeList_Clear(&list);
  EXPECT_EQ(CodesOf(list), nullptr);
  EXPECT_EQ(RFIDCodeList_Add(static_cast<RFIDCodeList*>(nullptr), 1, true), -1);
}

TEST(RecordLists, WideListAddStillReportsSuccess) {
  ListGuard g;
  for (uint64_t code : {1, 2, 3, 2, 5}) ASSERT_TRUE(RFIDCodeList_Add(&g.list, code, false));
  EXPECT_EQ(Values(g.list), (std::vector<uint64_t>{1, 3, 2, 5}));
}

TEST(RecordLists, CopyCodesTakesLowHalves) {
  ListGuard g;
  for (uint64_t v : {0x123456789ull, 0x90000001ull, 7ull}) RFIDValueList_Add(&g.list, &v, true);
  RFIDCodeList target{0, nullptr};
  RFIDCodeList_Add(&target, 99, true);
  RFIDUtils::CopyCodes(&g.list, &target);
  ASSERT_EQ(target.Count, 3u);
  EXPECT_EQ(target.Codes[0], 0x23456789u);
  EXPECT_EQ(target.Codes[1], 0x90000001u);
  EXPECT_EQ(target.Codes[2], 7u);
  RFIDUtils::CopyCodes(nullptr, &target);
  EXPECT_EQ(target.Count, 0u);
  RFIDCodeList_Clear(&target);
}

TEST(RecordLists, StringListsGrowByStep) {
  struct Case {
    uint32_t step, before, capacityAfter;
  } cases[] = {{4, 4, 8}, {10, 3, 10}, {4, 0, 4}};
  for (const Case& c : cases) {
    TRFIDStringList wide(c.step);
    TRFIDStringListA narrow(c.step);
    wide.Grow(c.before);
    narrow.Grow(c.before);
    for (uint32_t i = 0; i < c.before; ++i) {
      wide.Add(u"w" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
      narrow.Add("n" + std::to_string(i));
    }
    EXPECT_EQ(wide.capacity, c.before);
    wide.Add(u"last");
    narrow.Add("last");
    EXPECT_EQ(wide.capacity, c.capacityAfter) << c.step << "/" << c.before;
    EXPECT_EQ(narrow.capacity, c.capacityAfter) << c.step << "/" << c.before;
    EXPECT_EQ(narrow.strings.size(), c.capacityAfter);
    EXPECT_EQ(narrow.count, c.before + 1);
    EXPECT_EQ(narrow.strings[c.before], "last");
    EXPECT_EQ(narrow.objects[c.before], nullptr);
    if (c.before > 0) {
      EXPECT_EQ(narrow.strings[0], "n0");
    }
  }
}

TEST(RecordLists, StringListTakesItsOwnEntry) {
  TRFIDStringListA list(1);
  list.Add("first");
  list.Add(list.strings[0]);  // the vector grows while the text is read
  EXPECT_EQ(list.strings[1], "first");
}

TEST(RecordLists, FindString) {
  EXPECT_EQ(RFIDUtils::FindString({}, "a"), 0xFFFFFFFFu);
  EXPECT_EQ(RFIDUtils::FindString({"ab", "a", "a"}, "a"), 1u);
  EXPECT_EQ(RFIDUtils::FindString({"ab"}, "abc"), 0xFFFFFFFFu);
  EXPECT_EQ(RFIDUtils::FindString({std::string("a\0b", 3)}, std::string("a\0b", 3)), 0u);
}

// Records put in lists are freed with their members; ASan reports any leak
// or double free.
TEST(RecordLists, ReleasesFreeRecordsAndEmptyTheList) {
  RFIDList values{0, nullptr};
  auto* v = new ASN_DER_Value();
  const uint8_t octets[] = {0x04, 0x02, 0xAA, 0xBB};
  v->Init(octets, sizeof(octets), true);
  v->DecodeOctetString(false);
  v->AddNotification(0x90000001u, true);
  RFIDList_Add(&values, v);
  RFIDList_Add(&values, nullptr);
  ASN_DER_ValueList_Free(&values);
  EXPECT_EQ(values.Count, 0u);
  EXPECT_EQ(ItemsOf(values), nullptr);
  ASN_DER_ValueList_Free(&values);

  RFIDList attributes{0, nullptr};
  const uint8_t attribute[] = {0x30, 0x08, 0x06, 0x01, 0x2A, 0x31, 0x03, 0x02, 0x01, 0x05};
  auto* list = new TASN_AttributeList();
  list->Init(attribute, sizeof(attribute), true);
  auto* a = new TASN_Attribute();
  a->Init(attribute, sizeof(attribute), true);
  a->type = std::make_unique<ASN_DER_Value>();
  RFIDList_Add(&attributes, a);
  TASN_AttributeList_Free(&attributes);
  delete list;
  EXPECT_EQ(ItemsOf(attributes), nullptr);

  RFIDList names{0, nullptr};
  RFIDList_Add(&names, new TASN_NameAttribute());
  RFIDList_Add(&names, new TASN_DataGroupHash());
  ASN_DER_PairList_Free(&names);
  EXPECT_EQ(names.Count, 0u);
}

}  // namespace
