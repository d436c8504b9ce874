// Counted code lists and byte blocks written as XML.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <vector>

#include "RFIDSDKLib/rfid_record_ops.h"

TEST(RecordOpsTest, CodeListKeepsOrderAndRemovesEarlierDuplicates) {
  RFIDList list{0, nullptr};
  for (uint64_t code : {1, 2, 3, 2, 5}) ASSERT_TRUE(RFIDCodeList_Add(&list, code, false));
  EXPECT_EQ(std::vector<uint64_t>(list.Items, list.Items + list.Count), (std::vector<uint64_t>{1, 3, 2, 5}));
  ASSERT_TRUE(RFIDCodeList_Add(&list, 3, true));
  EXPECT_EQ(std::vector<uint64_t>(list.Items, list.Items + list.Count), (std::vector<uint64_t>{1, 3, 2, 5, 3}));
  // Growing past several steps of four keeps every entry.
  for (uint64_t code = 100; code < 120; ++code) ASSERT_TRUE(RFIDCodeList_Add(&list, code, true));
  EXPECT_EQ(list.Count, 25u);
  EXPECT_EQ(list.Items[24], 119u);
  RFIDCodeList_Free(&list);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_FALSE(RFIDCodeList_Add(nullptr, 1, true));
}

TEST(RecordOpsTest, BinaryDataAsXml) {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("Root");
  doc.InsertEndChild(root);
  uint8_t bytes[] = {'a', 'b', 'c'};
  RFIDBinaryData record{7, 1, 3, bytes};
  RFIDBinaryData_WriteXml(&record, "Challenge", root, false);
  RFIDBinaryData_WriteXml(&record, "Signature", root, true);
  RFIDBinaryData_WriteXml(&record, "", root, false);
  RFIDBinaryData_WriteXml(&record, "Nothing", nullptr, false);
  const tinyxml2::XMLElement* full = root->FirstChildElement("Challenge");
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full->GetText(), "YWJj");
  EXPECT_EQ(full->IntAttribute("Length"), 3);
  EXPECT_EQ(full->IntAttribute("Status"), 1);
  EXPECT_EQ(full->IntAttribute("Type"), 7);
  const tinyxml2::XMLElement* bare = root->FirstChildElement("Signature");
  ASSERT_NE(bare, nullptr);
  EXPECT_STREQ(bare->GetText(), "YWJj");
  EXPECT_EQ(bare->FindAttribute("Length"), nullptr);
  int children = 0;
  for (auto* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) ++children;
  EXPECT_EQ(children, 2);
}
