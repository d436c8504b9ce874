// Single containers, pointer lists, flat lists and holder additions.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include "common/images/dib.h"
#include "results/container_copy.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace {

// A raw image owned by the test, viewed by containers.
struct TestImage {
  TestImage() {
    initRawImageGray8(raw);
    raw.bmi->bmiHeader.biWidth = 4;
    raw.bmi->bmiHeader.biHeight = 2;
    raw.bmi->bmiHeader.biBitCount = 8;
    raw.bmi->bmiHeader.biSizeImage = 8;
    raw.bits = AllocImageBits(8);
    for (int i = 0; i < 8; ++i) raw.bits[i] = static_cast<uint8_t>(i * 3);
  }
  ~TestImage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{nullptr, nullptr};
};

TResultContainer ImageContainer(TRawImageContainer* raw, uint32_t page) {
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buf_length = 16;
  c.buffer = reinterpret_cast<uint8_t*>(raw);
  c.page_idx = page;
  c.list_idx = 3;
  return c;
}

TEST(ResultContainerTest, CloneOfImageSharesBlocksAndKeepsPage255) {
  TestImage image;
  char xml[] = "<x/>";
  for (uint32_t sourcePage : {255u, 4u}) {
    TResultContainer source = ImageContainer(&image.raw, sourcePage);
    source.XML_buffer = reinterpret_cast<uint8_t*>(xml);
    source.XML_length = 4;
    TResultContainer* clone = CloneResultContainer(&source, 7);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->page_idx, sourcePage == 255 ? 255u : 7u);
    EXPECT_EQ(clone->light, 6u);
    EXPECT_EQ(clone->list_idx, 3u);
    ASSERT_NE(+clone->buffer, +source.buffer);
    auto* raw = reinterpret_cast<TRawImageContainer*>(clone->buffer);
    EXPECT_EQ(raw->bmi, image.raw.bmi);
    EXPECT_EQ(raw->bits, image.raw.bits);
    ASSERT_NE(clone->XML_buffer, source.XML_buffer);
    EXPECT_STREQ(reinterpret_cast<char*>(clone->XML_buffer), "<x/>");
    EXPECT_EQ(FreeResultContainer(clone), nullptr);
  }
  EXPECT_EQ(CloneResultContainer(nullptr, 1), nullptr);
  EXPECT_EQ(FreeResultContainer(nullptr), nullptr);
}

TEST(ResultContainerTest, CloneOfOtherTypesIsDeep) {
  uint8_t bytes[] = {1, 2, 3, 4, 5};
  TResultContainer source{};
  source.result_type = 2;
  source.buf_length = 5;
  source.buffer = bytes;
  TResultContainer* clone = CloneResultContainer(&source, 1);
  ASSERT_NE(+clone->buffer, bytes);
  EXPECT_EQ(std::memcmp(clone->buffer, bytes, 5), 0);
  EXPECT_EQ(clone->buffer[5], 0);
  FreeResultContainer(clone);

  TResultContainer value{};
  value.result_type = 95;
  value.buf_length = 8;
  value.buffer = reinterpret_cast<uint8_t*>(uintptr_t{12});
  clone = CloneResultContainer(&value, 0);
  EXPECT_EQ(+clone->buffer, +value.buffer);
  FreeResultContainer(clone);
}

TEST(ResultContainerTest, UnknownTypeWithBufferIsRefusedWithItsName) {
  uint8_t byte = 1;
  TResultContainer source{};
  source.result_type = 4;
  source.buf_length = 1;
  source.buffer = &byte;
  try {
    CloneResultContainer(&source, 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unknown container type: ", 0), 0u);
  }
  source.buffer = nullptr;
  TResultContainer* clone = CloneResultContainer(&source, 0);
  EXPECT_EQ(clone->result_type, 4u);
  FreeResultContainer(clone);
}

TEST(ResultContainerTest, AddNewAndAddDib) {
  TResultContainerPointersList list{};
  list.AddNew(2, 10, 0, nullptr, 0);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_EQ(+list.List, nullptr);

  uint8_t data[3] = {};
  list.AddNew(2, 3, 6, data, 1);
  ASSERT_EQ(list.Count, 1u);
  EXPECT_EQ(+list.List[0]->buffer, data);
  EXPECT_EQ(list.List[0]->buf_length, 3u);
  EXPECT_EQ(list.List[0]->light, 6u);
  EXPECT_EQ(list.List[0]->page_idx, 1u);

  TestImage image;
  const char16_t name[] = u"page1";
  list.AddDib(6, image.raw.bmi, image.raw.bits, name, 1, 0, false);
  list.AddDib(6, image.raw.bmi, image.raw.bits, name, 1, 0, true);
  ASSERT_EQ(list.Count, 3u);
  EXPECT_EQ(list.List[1]->XML_length, 0u);
  EXPECT_EQ(list.List[1]->XML_buffer, nullptr);
  EXPECT_EQ(list.List[1]->buf_length, 16u);
  EXPECT_EQ(list.List[2]->XML_length, 12u);  // five units and the terminator
  EXPECT_EQ(list.List[2]->XML_buffer, reinterpret_cast<const uint8_t*>(name));
  auto* raw = reinterpret_cast<TRawImageContainer*>(list.List[2]->buffer);
  EXPECT_EQ(raw->bits, image.raw.bits);

  TDib dib;
  ASSERT_EQ(dib.Create(6, 4, 8), 0);
  dib.name = u"other";
  dib.file_name = u"scan";
  list.AddDib(0x80, dib, 16, 1, true);
  ASSERT_EQ(list.Count, 4u);
  EXPECT_EQ(reinterpret_cast<TRawImageContainer*>(list.List[3]->buffer)->bmi, dib.header);
  // The container carries the bitmap's file name, not its other text.
  EXPECT_EQ(list.List[3]->XML_length, 10u);
  EXPECT_EQ(list.List[3]->XML_buffer, reinterpret_cast<const uint8_t*>(dib.file_name.c_str()));
  EXPECT_EQ(list.List[3]->result_type, 16u);

  // Clearing an owning list frees the raw-image records, never the pixels;
  // the file-image buffer here is the test's, so it is taken out first.
  list.List[0]->buffer = nullptr;
  list.Clear();
  EXPECT_EQ(list.Count, 0u);
  EXPECT_EQ(image.raw.bits[3], 9);
}

TEST(ResultContainerTest, BorrowedViewsAndRemovals) {
  TResultContainerPointersList store{};
  uint32_t types[] = {1, 101, 3, 102, 48, 3};
  uint8_t payload = 0;
  for (uint32_t t : types) store.AddNew(t, 1, 0, &payload, 0);
  // File-image and raw-image types would free their buffers on Clear; none
  // is type 1 with a real raw record here, so strip the type-1 buffer.
  store.List[0]->result_type = 7;

  uint32_t chip[] = {101, 102, 103, 104, 105, 48, 109};
  TResultContainerPointersList view{};
  view.AssignFiltered(store, chip, std::size(chip));
  ASSERT_EQ(view.Count, 3u);
  EXPECT_EQ(view.Borrowed, 1);
  EXPECT_EQ(view.List[0], store.List[0]);
  EXPECT_EQ(view.List[1], store.List[2]);
  EXPECT_EQ(view.List[2], store.List[5]);

  TResultContainerPointersList all{};
  all.AssignFiltered(store, nullptr, 0);
  EXPECT_EQ(all.Count, store.Count);

  // Removing from a borrowed view leaves the store's containers alone.
  view.RemoveType(3);
  EXPECT_EQ(view.Count, 1u);
  EXPECT_EQ(store.List[2]->result_type, 3u);
  view.Clear();
  EXPECT_EQ(view.Borrowed, 0);
  EXPECT_EQ(store.Count, 6u);
  all.Clear();

  TResultContainer** before = store.List;
  store.RemoveType(999);
  EXPECT_EQ(+store.List, before);
  store.RemoveType(3);
  EXPECT_EQ(store.Count, 4u);
  store.RemoveAt(10);
  EXPECT_EQ(store.Count, 4u);
  store.RemoveAt(1);
  ASSERT_EQ(store.Count, 3u);
  EXPECT_EQ(store.List[1]->result_type, 102u);
  store.Clear();
}

TEST(ResultContainerTest, FlatListKeepsContainersWithData) {
  TResultContainerPointersList list{};
  uint8_t payload = 0;
  list.AddNew(95, 8, 0, reinterpret_cast<void*>(uintptr_t{1}), 0);
  list.List[0]->buffer = nullptr;  // document format 0
  list.AddNew(3, 5, 0, &payload, 0);
  list.List[1]->buffer = nullptr;  // no data
  list.AddNew(18, 1, 0, &payload, 2);
  TResultContainerList* flat = MakeResultContainerList(list);
  ASSERT_EQ(flat->Count, 2u);
  EXPECT_EQ(flat->List[0].result_type, 95u);
  EXPECT_EQ(flat->List[1].result_type, 18u);
  EXPECT_EQ(+flat->List[1].buffer, &payload);
  EXPECT_EQ(TResultContainerList::At(flat, 1), &flat->List[1]);
  EXPECT_EQ(TResultContainerList::At(flat, 2), nullptr);
  FreeFlatResultContainerList(flat);
  list.Clear();
}

TEST(ResultContainerTest, FindByTypeLightAndPage) {
  TResultContainer records[3]{};
  records[0] = {1, 0x40000006, 0, nullptr, 0, nullptr, 0, 0};
  records[1] = {1, 0x80, 0, nullptr, 0, nullptr, 0, 1};
  records[2] = {1, 6, 0, nullptr, 0, nullptr, 0, 1};
  TResultContainerList list{3, records};
  EXPECT_EQ(TResultContainerList::Find(&list, 1), &records[0]);
  EXPECT_EQ(TResultContainerList::Find(&list, 1, 6), &records[0]);  // high-resolution flag ignored
  EXPECT_EQ(TResultContainerList::Find(&list, 1, 6, 1), &records[2]);
  EXPECT_EQ(TResultContainerList::Find(&list, 1, 0x80, 0), nullptr);
  EXPECT_EQ(TResultContainerList::Find(&list, 2), nullptr);
}

TEST(ResultContainerTest, HolderAddKeepsHeaderCurrent) {
  common::container::RclHolder holder;
  int values[5] = {};
  for (int i = 0; i < 5; ++i) {
    TResultContainer* added = TResultContainerList::Add(holder, 95, &values[i], i == 0 ? 0 : 4, 2);
    EXPECT_EQ(+added->buffer, reinterpret_cast<uint8_t*>(&values[i]));
  }
  EXPECT_EQ(holder.list().Count, 5u);
  EXPECT_EQ(holder.list().List[0].buf_length, 8u);
  EXPECT_EQ(+holder.list().List[4].buffer, reinterpret_cast<uint8_t*>(&values[4]));

  // An owned deep copy: the holder's buffer is its own and freed with it.
  char text[] = "{\"a\":1}";
  TResultContainerList::AddResult(holder, 68, text, sizeof text, 9);
  const TResultContainer& owned = holder.list().List[5];
  EXPECT_NE(+owned.buffer, reinterpret_cast<uint8_t*>(text));
  EXPECT_STREQ(reinterpret_cast<const char*>(owned.buffer), text);
  EXPECT_EQ(owned.page_idx, 9u);
  EXPECT_TRUE(holder.isOwned(owned));
  EXPECT_FALSE(holder.isOwned(holder.list().List[0]));
  holder.clear();
  EXPECT_EQ(holder.list().Count, 0u);
  EXPECT_EQ(+holder.list().List, nullptr);
}

TEST(ResultContainerTest, DocumentJsonIsCopiedIntoTheHolder) {
  Json::Value document(Json::objectValue);
  document["number"] = 42;
  common::container::RclHolder holder;
  TResultContainerList::AddDocumentJson(holder, &document, 2);
  TResultContainerList::AddDocumentJson(holder, nullptr, 3);
  ASSERT_EQ(holder.list().Count, 2u);
  const TResultContainer& held = holder.list().List[0];
  EXPECT_EQ(held.result_type, 63u);
  EXPECT_EQ(held.buf_length, 40u);
  EXPECT_EQ(held.page_idx, 2u);
  auto* copy = reinterpret_cast<const Json::Value*>(held.buffer);
  ASSERT_NE(copy, &document);
  EXPECT_EQ((*copy)["number"].asInt(), 42);
  EXPECT_EQ(+holder.list().List[1].buffer, nullptr);
  document["number"] = 7;
  EXPECT_EQ((*copy)["number"].asInt(), 42);
}

TEST(ResultContainerTest, CopyOfRawImageDuplicatesPixels) {
  TestImage image;
  TResultContainer source = ImageContainer(&image.raw, 0);
  source.result_type = 23;  // copied in full, unlike the viewed types
  source.XML_length = 120;  // exposure, no XML text
  TResultContainer* copy = makeResultContainerCopy(&source, 0, nullptr);
  auto* raw = reinterpret_cast<TRawImageContainer*>(copy->buffer);
  ASSERT_NE(raw->bits, image.raw.bits);
  EXPECT_EQ(std::memcmp(raw->bits, image.raw.bits, 8), 0);
  EXPECT_EQ(raw->bmi->bmiHeader.biWidth, 4);
  EXPECT_EQ(copy->XML_length, 120u);
  EXPECT_EQ(copy->XML_buffer, nullptr);
  releaseContainerBuffer(copy);
  EXPECT_EQ(copy->result_type, 0u);
  EXPECT_EQ(+copy->buffer, nullptr);
  delete copy;
}

}  // namespace
