// Authenticity check maintenance, result aggregation, area merging and the
// copy and release of whole check lists.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "results/container_copy.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"

namespace {

using results::NewArray;

int32_t Aggregate(int32_t type, std::vector<uint16_t> results) {
  std::vector<TAuthenticityElement> elements(results.size());
  TAuthenticityCheckResult check{type, 2, 0, nullptr};
  check.Reserve(static_cast<int32_t>(results.size()));
  for (size_t i = 0; i < results.size(); ++i) {
    elements[i] = TAuthenticityElement{};
    elements[i].ElementResult = results[i];
    check.List[i] = &elements[i];
  }
  check.Count = static_cast<int32_t>(results.size());
  check.UpdateResult();
  int32_t result = check.Result;
  check.Clear();
  return result;
}

TEST(AuthenticityRecordTest, UpdateResult) {
  EXPECT_EQ(Aggregate(1, {1, 2, 1}), 2);
  EXPECT_EQ(Aggregate(1, {1, 0, 2}), 0);
  EXPECT_EQ(Aggregate(1, {1, 1}), 1);
  EXPECT_EQ(Aggregate(1, {}), -1);
  EXPECT_EQ(Aggregate(0x10000, {1, 2}), 1);
  EXPECT_EQ(Aggregate(0x10000, {2, 1}), 2);
}

// Infrared visibility (32) and liveness (0x200000) list their passed
// elements first, each group in its old order; other types keep theirs.
TEST(AuthenticityRecordTest, UpdateResultMovesPassedElementsAhead) {
  struct Case {
    int32_t type;
    std::vector<uint16_t> types;  // element types in the expected order
  };
  // Elements: type 10 fails, 11 passes, 12 not done, 13 passes.
  const std::vector<Case> cases = {{32, {11, 13, 10, 12}}, {0x200000, {11, 13, 10, 12}}, {4, {10, 11, 12, 13}}};
  for (const Case& c : cases) {
    std::vector<TAuthenticityImageElement> elements(4);
    const uint16_t results[] = {0, 1, 2, 1};
    TAuthenticityCheckResult check{c.type, 2, 0, nullptr};
    check.Reserve(4);
    for (int i = 0; i < 4; ++i) {
      elements[i] = TAuthenticityImageElement{};
      elements[i].ElementResult = results[i];
      elements[i].ElementType = static_cast<uint16_t>(10 + i);
      check.List[i] = &elements[i];
    }
    check.Count = 4;
    check.UpdateResult();
    EXPECT_EQ(check.Result, 0) << c.type;
    std::vector<uint16_t> order;
    for (int i = 0; i < 4; ++i) order.push_back(static_cast<TAuthenticityImageElement*>(check.List[i])->ElementType);
    EXPECT_EQ(order, c.types) << c.type;
    check.Clear();
  }
}

TEST(AuthenticityRecordTest, ListAndCheckMaintenance) {
  TAuthenticityCheckList list{};
  EXPECT_EQ(list.Add(nullptr), -1);
  TAuthenticityCheckResult a{}, b{};
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&b), 0);
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(list.List[1], &b);
  list.Clear();
  EXPECT_EQ(+list.List, nullptr);

  TAuthenticityElement e1{}, e2{};
  TAuthenticityCheckResult check{8, 1, 0, nullptr};
  check.Reserve(2);
  check.List[0] = &e1;
  check.List[1] = &e2;
  check.Count = 2;
  EXPECT_EQ(check.RemoveAt(2), -1);
  EXPECT_EQ(check.RemoveAt(0), 0);
  ASSERT_EQ(check.Count, 1);
  EXPECT_EQ(check.List[0], &e2);
  EXPECT_EQ(check.RemoveAt(0), 0);
  EXPECT_EQ(check.Type, 0);
  EXPECT_EQ(check.Result, 2);
  EXPECT_EQ(+check.List, nullptr);
}

TEST(AuthenticityRecordTest, MergeNearbyRect) {
  TRect a{0, 0, 10, 10};
  EXPECT_EQ(MergeNearbyRect(a, TRect{100, 100, 110, 110}), 0);
  TRect big{0, 0, 100, 100};
  EXPECT_EQ(MergeNearbyRect(big, TRect{20, 20, 30, 30}), 1);
  EXPECT_EQ(big.right, 100);
  TRect near{10, 10, 50, 50};
  EXPECT_EQ(MergeNearbyRect(near, TRect{55, 12, 90, 48}), 1);
  EXPECT_EQ(near.right, 90);
  EXPECT_EQ(near.bottom, 50);
}

TEST(AuthenticityRecordTest, AddAreaMergesOrAppends) {
  TAuthenticityImageElement element{};
  EXPECT_EQ(AuthenticityElement::AddArea(element, TRect{10, 10, 50, 50}), 0);
  ASSERT_NE(+element.AreaList, nullptr);
  EXPECT_EQ(element.AreaList->Count, 1);
  EXPECT_EQ(AuthenticityElement::AddArea(element, TRect{55, 12, 90, 48}), 0);
  EXPECT_EQ(element.AreaList->Count, 1);
  TRect merged = element.AreaList->List[0];
  EXPECT_EQ(merged.left, 10);
  EXPECT_EQ(merged.top, 10);
  EXPECT_EQ(merged.right, 90);
  EXPECT_EQ(merged.bottom, 50);
  EXPECT_EQ(AuthenticityElement::AddArea(element, TRect{200, 200, 240, 240}), 0);
  ASSERT_EQ(element.AreaList->Count, 2);
  ASSERT_NE(+element.AreaList->Points, nullptr);
  EXPECT_EQ(+element.AreaList->Points[0].PointsList, nullptr);
  EXPECT_EQ(element.AreaList->Points[1].PointsList, nullptr);
  for (TRect bad : {TRect{5, 5, 5, 9}, TRect{-1, 0, 4, 4}, TRect{0, 9, 4, 3}})
    EXPECT_EQ(AuthenticityElement::AddArea(element, bad), -1);
  EXPECT_EQ(element.AreaList->Count, 2);
  FreeAuthenticityElementData(element);
  EXPECT_EQ(+element.AreaList, nullptr);
  EXPECT_EQ(element.ElementResult, 2);

  TAuthenticityElement general{};
  EXPECT_EQ(AuthenticityElement::AddRect(general, TRect{10, 10, 50, 50}), 0);
  EXPECT_EQ(AuthenticityElement::AddRect(general, TRect{300, 300, 320, 320}), 0);
  EXPECT_EQ(general.AreaList->Count, 2);
  EXPECT_EQ(+general.AreaList->Points, nullptr);
  ClearAuthenticityElement(general);
  EXPECT_EQ(general.AreaList, nullptr);
}

TEST(AuthenticityRecordTest, ElementImagesFromMatrices) {
  TAuthenticityImageElement element{};
  EXPECT_FALSE(element.HasImage());
  cv::Mat top(2, 4, CV_8UC1, cv::Scalar(0));
  top.row(0).setTo(200);
  EXPECT_EQ(element.SetImage(cv::Mat(), 100), -1);
  EXPECT_EQ(element.SetImage(top, 11811), 0);
  EXPECT_TRUE(element.HasImage());
  EXPECT_EQ(element.Image.bmi->bmiHeader.biXPelsPerMeter, 11811);

  cv::Mat mats[] = {top, cv::Mat(3, 3, CV_8UC3, cv::Scalar(1, 2, 3))};
  EXPECT_EQ(matToRawImageFlipped(element, mats, 0), -1);
  EXPECT_EQ(matToRawImageFlipped(element, mats, 2), 0);
  ASSERT_TRUE(element.HasEtalonImage());
  // Flipped: the matrix's top row is the last stored row.
  EXPECT_EQ(element.EtalonImage.bits[0], 0);
  EXPECT_EQ(element.EtalonImage.bits[4], 200);
  EXPECT_EQ(element.Image.bmi->bmiHeader.biBitCount, 24);
  FreeAuthenticityElementData(element);
}

TEST(AuthenticityRecordTest, CheckListCopyAndReleaseByCheckType) {
  auto* list = new TAuthenticityCheckList{};
  // Fibres.
  auto* fibres = new TAuthenticityCheckResult{16, 1, 1, NewArray<void*>(1)};
  auto* fibre = new TAuthenticityFibersElement{};
  fibre->RectCount = 2;
  fibre->RectArray = NewArray<TRect>(2);
  fibre->Width = NewArray<uint32_t>(2);
  fibre->Width[1] = 9;
  fibres->List[0] = fibre;
  list->Add(fibres);
  // Image element with an area list and a picture.
  auto* pattern = new TAuthenticityCheckResult{4, 1, 1, NewArray<void*>(1)};
  auto* image = new TAuthenticityImageElement{};
  AuthenticityElement::AddArea(*image, TRect{1, 1, 5, 5});
  image->SetImage(cv::Mat(2, 2, CV_8UC1, cv::Scalar(7)), 0);
  pattern->List[0] = image;
  list->Add(pattern);
  // Photo identification with result images and field types.
  auto* photo = new TAuthenticityCheckResult{128, 1, 1, NewArray<void*>(1)};
  auto* ident = new TAuthenticityPhotoIdentElement{};
  ident->ResultImages.Count = 1;
  ident->ResultImages.Images = NewArray<TRawImageContainer>(1);
  initRawImageGray8(ident->ResultImages.Images[0]);
  ident->FieldTypesCount = 2;
  ident->FieldTypesList = NewArray<uint32_t>(2);
  photo->List[0] = ident;
  list->Add(photo);
  // A null check and a security text.
  list->Add(new TAuthenticityCheckResult{64, 1, 1, NewArray<void*>(1)});
  list->List[3]->List[0] = new TAuthenticityOCRSecurityTextElement{};

  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = sizeof(TAuthenticityCheckList);
  c.buffer = reinterpret_cast<uint8_t*>(list);
  TResultContainer* copy = makeResultContainerCopy(&c, 0, nullptr);
  auto* copied = reinterpret_cast<TAuthenticityCheckList*>(copy->buffer);
  ASSERT_EQ(copied->Count, 4);
  auto* copiedFibre = static_cast<TAuthenticityFibersElement*>(copied->List[0]->List[0]);
  EXPECT_NE(copiedFibre, fibre);
  EXPECT_EQ(copiedFibre->Width[1], 9u);
  auto* copiedImage = static_cast<TAuthenticityImageElement*>(copied->List[1]->List[0]);
  EXPECT_NE(copiedImage->Image.bits, image->Image.bits);
  EXPECT_EQ(copiedImage->Image.bits[0], 7);
  EXPECT_EQ(copiedImage->AreaList->List[0].right, 5);
  releaseContainerBuffer(copy);
  delete copy;
  releaseContainerBuffer(&c);
}

TEST(AuthenticityRecordTest, ElementKindsByCheckType) {
  EXPECT_EQ(AuthenticityElementKindOf(1), AuthenticityElementKind::General);
  EXPECT_EQ(AuthenticityElementKindOf(0x4000), AuthenticityElementKind::Fibers);
  EXPECT_EQ(AuthenticityElementKindOf(256), AuthenticityElementKind::PhotoIdent);
  EXPECT_EQ(AuthenticityElementKindOf(0x1000000), AuthenticityElementKind::SecurityText);
  EXPECT_EQ(AuthenticityElementKindOf(static_cast<int32_t>(0x80000000u)),
            AuthenticityElementKind::General);
  EXPECT_EQ(AuthenticityElementKindOf(0x180000), AuthenticityElementKind::None);
  EXPECT_EQ(AuthenticityElementKindOf(0), AuthenticityElementKind::None);
}

}  // namespace
