// The result-container holder: ownership through removes, moves and
// transfers, the finds by light, page and list index, XML texts the holder
// keeps, and the splitters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/xml/xml_serializer.h"

namespace {

using common::container::RclHolder;

TResultContainer Record(uint32_t type, uint32_t page = 0, uint32_t light = 6, uint32_t list = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.light = light;
  c.page_idx = page;
  c.list_idx = list;
  return c;
}

// An owned byte-array record whose buffer the holder frees.
TResultContainer Bytes(const char* text, uint32_t page = 0) {
  TResultContainer c = Record(64, page);
  c.buf_length = static_cast<uint32_t>(std::strlen(text));
  c.buffer = results::NewBytes(text, c.buf_length);
  return c;
}

std::vector<bool> Owned(const RclHolder& holder) {
  std::vector<bool> owned;
  for (uint32_t i = 0; i < holder.list().Count; ++i) owned.push_back(holder.isOwned(holder.list().List[i]));
  return owned;
}

TEST(RclHolderTest, RemovingShiftsOwnedIndices) {
  RclHolder holder;
  for (uint32_t i = 0; i < 6; ++i) {
    if (i == 1 || i == 3 || i == 5)
      holder.addOwned(Bytes("x", i));
    else
      holder.add(Record(7, i));
  }
  holder.remove(holder.list().List[2]);
  EXPECT_EQ(holder.list().Count, 5u);
  EXPECT_EQ(Owned(holder), (std::vector<bool>{false, true, true, false, true}));
}

// A replacement takes the place of the record it replaces and is owned; the
// old record's buffers go with it only when the holder owned them.
TEST(RclHolderTest, ReplacementTakesThePlaceAndOwnership) {
  TResultContainer referenced = Bytes("ref", 1);
  RclHolder holder;
  holder.addOwned(Bytes("own", 0));
  holder.add(referenced);
  holder.add(Record(7, 2));
  const TResultContainer owned = holder.list().List[0];
  ASSERT_NE(holder.replace(referenced, Bytes("new ref", 1)), nullptr);
  ASSERT_NE(holder.replace(owned, Bytes("new own", 0)), nullptr);  // frees "own"
  ASSERT_EQ(holder.list().Count, 3u);
  EXPECT_EQ(Owned(holder), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(holder.list().List[0].buffer)), "new own");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(holder.list().List[1].buffer)), "new ref");
  EXPECT_EQ(referenced.buffer[0], 'r');  // left to its owner
  TResultContainer stray = Bytes("stray");
  EXPECT_EQ(holder.replace(Record(99), stray), nullptr);
  EXPECT_EQ(holder.list().Count, 3u);
  releaseContainerBuffer(&stray);
  releaseContainerBuffer(&referenced);
}

TEST(RclHolderTest, IdenticalRecordsRemovedOneAtATimeMovedTogether) {
  RclHolder holder, other;
  const TResultContainer r = Record(9);
  holder.add(r);
  holder.add(r);
  holder.add(Record(10));
  holder.remove(r);
  EXPECT_EQ(holder.list().Count, 2u);
  holder.add(r);
  holder.moveContainerTo(other, r);
  EXPECT_EQ(holder.list().Count, 1u);
  EXPECT_EQ(other.list().Count, 1u);  // identical records land once
}

TEST(RclHolderTest, CopiesOwnNothing) {
  RclHolder source;
  source.addOwned(Bytes("kept"));
  {
    RclHolder copy(source);
    EXPECT_EQ(copy.list().Count, 1u);
    EXPECT_FALSE(copy.isOwned(copy.list().List[0]));
  }
  EXPECT_EQ(std::memcmp(source.list().List[0].buffer, "kept", 4), 0);
  RclHolder fromList(&source.list());
  RclHolder fromNull(static_cast<const TResultContainerList*>(nullptr));
  EXPECT_EQ(fromList.list().Count, 1u);
  EXPECT_EQ(fromNull.list().Count, 0u);
  EXPECT_EQ(+fromNull.list().List, nullptr);
}

TEST(RclHolderTest, FindsByLightPageAndListIndex) {
  RclHolder holder;
  holder.add(Record(1, 0, 0x10000006));
  holder.add(Record(1, 2, 6, 1));
  holder.add(Record(1, UINT32_MAX, 6));
  holder.add(Record(3, 0, 6));
  EXPECT_EQ(holder.findByTypeAndLight(1, 6).size(), 3u);
  EXPECT_EQ(holder.findByTypeAndLights(1, {6}).size(), 2u);  // the whole light
  EXPECT_EQ(holder.findByTypeLightAndPage(1, -1, 6).size(), 3u);
  EXPECT_EQ(holder.findByTypeLightAndPage(1, 2, 6).size(), 2u);  // page 2 and the page -1 record
  EXPECT_EQ(holder.findByTypeLightPageAndListIndex(1, 2, 6, 1).size(), 1u);
  EXPECT_EQ(holder.findRawImagesByLightAndListIndex(6, 0).size(), 2u);
  EXPECT_EQ(holder.findByTypeAndPage(1, 0).size(), 1u);
  EXPECT_TRUE(holder.hasType(3));
  EXPECT_FALSE(holder.hasType(4));
  EXPECT_TRUE(holder.hasType(-1));
  EXPECT_TRUE(holder.hasRawImageOfLight(6));
  EXPECT_FALSE(holder.hasRawImageOfLight(24));
  EXPECT_EQ(holder.getAll().size(), 4u);
}

TEST(RclHolderTest, AddMissingComparesTheExposure) {
  TResultContainer records[3] = {Record(1), Record(1), Record(1)};
  records[2].XML_length = 1;  // a second exposure, no XML text
  TResultContainerList list{3, records};
  RclHolder holder;
  holder.addMissingFromList(&list);
  EXPECT_EQ(holder.list().Count, 2u);
  holder.addReferencesOfPage(&list, 1);
  EXPECT_EQ(holder.list().Count, 0u);
}

TEST(RclHolderTest, MovingIntoAHolderThatReferencesTheRecord) {
  RclHolder source, destination;
  TResultContainer* stored = source.addOwned(Bytes("moved"));
  const TResultContainer record = *stored;
  destination.add(record);
  source.add(Record(5));
  source.moveTypesTo(destination, {64});
  ASSERT_EQ(destination.list().Count, 1u);
  EXPECT_TRUE(destination.isOwned(destination.list().List[0]));
  EXPECT_EQ(source.list().Count, 1u);
}

TEST(RclHolderTest, OwnershipTransfer) {
  RclHolder source, destination;
  for (const char* text : {"a", "b", "c"}) source.addOwned(Bytes(text));
  source.transferOwnershipTo(destination);
  EXPECT_EQ(source.list().Count, 3u);
  EXPECT_EQ(Owned(source), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(Owned(destination), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(+source.list().List[1].buffer, +destination.list().List[1].buffer);
  source.clear();  // frees nothing
  EXPECT_EQ(destination.list().List[2].buffer[0], 'c');

  RclHolder all;
  destination.moveAllTo(all);
  EXPECT_EQ(destination.list().Count, 0u);
  EXPECT_EQ(+destination.list().List, nullptr);
  EXPECT_EQ(Owned(all), (std::vector<bool>{true, true, true}));
}

TEST(RclHolderTest, MakeAllOwnedAppendsTheCopies) {
  TResultContainer referenced = Bytes("ref");
  RclHolder holder;
  holder.add(referenced);
  holder.addOwned(Bytes("own"));
  holder.makeAllOwned();
  ASSERT_EQ(holder.list().Count, 2u);
  EXPECT_EQ(Owned(holder), (std::vector<bool>{true, true}));
  EXPECT_EQ(holder.list().List[0].buffer[0], 'o');
  EXPECT_EQ(holder.list().List[1].buffer[0], 'r');
  EXPECT_NE(+holder.list().List[1].buffer, +referenced.buffer);
  releaseContainerBuffer(&referenced);
}

TEST(RclHolderTest, RemovesByKind) {
  RclHolder holder;
  holder.addOwned(Bytes("a"));
  holder.add(Record(1, 0, 6));
  holder.add(Record(1, 0, 24));
  holder.add(Record(3));
  holder.removeByTypeAndLight(1, 24);
  EXPECT_EQ(holder.list().Count, 3u);
  holder.removeOtherTypes({1, 3});
  EXPECT_EQ(holder.list().Count, 2u);
  holder.removeByTypes({1, 3});
  EXPECT_EQ(holder.list().Count, 0u);
}

TEST(RclHolderTest, Splitters) {
  RclHolder holder;
  holder.add(Record(1, 0, 6, 1));
  holder.add(Record(2, 2, 6, 0));
  holder.add(Record(3, 2, 6, 1));
  holder.add(Record(4, 255, 6, 0));
  using namespace common::container;
  const auto pages = splitRclByPages(holder, {2, 0, 7});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->list().Count, 2u);
  EXPECT_EQ(pages[0]->list().List[0].result_type, 2u);
  EXPECT_EQ(pages[1]->list().Count, 1u);
  EXPECT_EQ(splitRclByPagesOfList(holder).size(), 2u);  // 255 is no page
  const auto lists = splitRclByListIndex(holder);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]->list().Count, 2u);
  EXPECT_EQ(lists[1]->list().List[1].result_type, 3u);
  const auto none = splitRclByResultTypes(holder, {});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0]->list().Count, 0u);
  EXPECT_EQ(none[1]->list().Count, 4u);
  const auto some = splitRclByResultTypes(holder, {3, 1});
  EXPECT_EQ(some[0]->list().Count, 2u);
  EXPECT_EQ(some[1]->list().Count, 2u);
}

// Writes "<n/>" for any container.
class FakeSerializer : public common::container::ISerialize {
 public:
  int32_t Serialize(TResultContainer* container) override {
    results::DeleteBytes(container->XML_buffer);
    container->XML_buffer = results::NewBytes("<own/>", 6);
    container->XML_length = 6;
    return 0;
  }
  int32_t SerializeToBuffer(const TResultContainer*, std::vector<uint8_t>& buffer) override {
    buffer.assign({'<', 'n', '/', '>', 0});
    return 0;
  }
};

TEST(RclHolderTest, XmlOfReferencedRecordsIsTheHolders) {
  TResultContainer outside = Record(33);
  RclHolder holder;
  holder.add(outside);
  holder.addOwned(Bytes("x"));
  holder.add(Record(102));  // chip results keep their own XML
  FakeSerializer serializer;
  holder.serializeAll(serializer);
  EXPECT_EQ(holder.list().List[0].XML_length, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(holder.list().List[0].XML_buffer)), "<n/>");
  EXPECT_EQ(outside.XML_buffer, nullptr);
  EXPECT_EQ(holder.list().List[1].XML_length, 6u);
  EXPECT_EQ(holder.list().List[2].XML_buffer, nullptr);
  // Moved records keep their text alive in the destination.
  RclHolder destination;
  holder.moveAllTo(destination);
  EXPECT_EQ(destination.list().List[0].XML_buffer[1], 'n');
}

}  // namespace
