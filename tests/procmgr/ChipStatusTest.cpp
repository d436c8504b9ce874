// Chip notification codes against a status: which codes always fail, which
// only when listed as sensitive, and which never.
#include <vector>

#include <gtest/gtest.h>

#include "procmgr/chip_status.h"

namespace {

struct Notifications {
  explicit Notifications(std::vector<uint64_t> codes) : items(std::move(codes)) {
    list.Count = static_cast<uint32_t>(items.size());
    list.Items = items.empty() ? nullptr : items.data();
  }
  std::vector<uint64_t> items;
  RFIDList list{};
};

}  // namespace

TEST(ChipStatus, FailingAndIgnoredCodes) {
  const std::vector<uint32_t> sensitive{0x22005, 0x90000010};
  struct Case {
    uint64_t code;
    int32_t expected;
  } cases[] = {
      {1, 7},           {0x12345, 7},     {0x7FFFFFFF, 7},
      {0x80000000, 0},  {0x8FFFFFFF, 0},  {0x83000000, 0},
      {0x22005, 0},     {0x22006, 7},     {0x22019, 7},
      {0x90000010, 0},  {0x90000011, 7},  {0xFFFFFFFF, 7},
      // Only the low 32 bits of a slot hold the code.
      {0x1234567800000001ull, 7}, {0x0000000180000001ull, 0},
  };
  for (const Case& c : cases) {
    Notifications n({c.code});
    EXPECT_EQ(IsChipStatusClean(7, &n.list, sensitive), c.expected) << std::hex << c.code;
  }
  Notifications several({1, 0x22006, 0x80010002});
  EXPECT_EQ(IsChipStatusClean(2, &several.list, sensitive), 0);
}

TEST(ChipStatus, NothingToSpoil) {
  Notifications failing({0x80000001});
  EXPECT_EQ(IsChipStatusClean(0, &failing.list, {}), 0);
  EXPECT_EQ(IsChipStatusClean(5, nullptr, {}), 5);
  Notifications empty({});
  EXPECT_EQ(IsChipStatusClean(5, &empty.list, {}), 5);
  EXPECT_TRUE(ChipStatusSensitiveCodes().empty());
  ChipStatusSensitiveCodes().push_back(3);
  EXPECT_EQ(&ChipStatusSensitiveCodes(), &ChipStatusSensitiveCodes());
  ChipStatusSensitiveCodes().clear();
}
