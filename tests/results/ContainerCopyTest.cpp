// Copy and release of containers by result type: every family copied and
// released (leak-free under the sanitizer build), counts that no record
// holds refused, the shared and the dropped buffers, page 255, the sorted
// lexical list and the scaling of coordinates.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "results/container_copy.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/doc_info_records.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace {

using results::NewArray;
using results::NewText;

TResultContainer Make(uint32_t type, void* buffer, uint32_t length = 8) {
  TResultContainer c{};
  c.result_type = type;
  c.light = 6;
  c.buf_length = length;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.page_idx = 1;
  return c;
}

void FillImage(TRawImageContainer& image) {
  initRawImageGray8(image);
  image.bmi->bmiHeader.biWidth = 4;
  image.bmi->bmiHeader.biHeight = 2;
  image.bmi->bmiHeader.biBitCount = 8;
  image.bmi->bmiHeader.biSizeImage = 8;
  image.bits = AllocImageBits(8);
  std::memset(image.bits, 7, 8);
}

TDocVisualExtendedInfo* TextResult() {
  auto* info = new TDocVisualExtendedInfo();
  TDocVisualExtendedField* field = info->AddField();
  field->FieldType = 51;
  field->SetValueBuffer("P<UTO", 5);
  field->SetFieldMask("TWO STRINGS");
  field->ResizeStrings(1);
  field->StringsResult[0].ResizeSymbols(3);
  field->StringsResult[0].StringResult[2].CandidatesCount = 2;
  field->StringsResult[0].StringResult[2].ListOfCandidates[1].SymbolCode = 'O';
  return info;
}

TAuthenticityCheckList* Authenticity() {
  auto* list = new TAuthenticityCheckList{};
  auto* check = new TAuthenticityCheckResult{1, 1, 1, NewArray<void*>(1)};
  auto* element = new TAuthenticityElement{};
  element->AreaList = new TAreaArray{};
  element->AreaList->Count = 1;
  element->AreaList->List = NewArray<TRect>(1);
  check->List[0] = element;
  list->Add(check);
  return list;
}

// A container of each family, built as the producing module builds it, and
// what its copy must own apart from the source (when the row says).
struct Family {
  const char* name;
  std::function<TResultContainer()> make;
  std::function<void(const TResultContainer& source, const TResultContainer& copy)> owns = nullptr;
};

TOneCandidate* Candidate() {
  auto* c = new TOneCandidate{};
  c->DocumentName = NewText("Passport");
  c->ZelmIDList = new TZelmIDList{};
  c->ZelmIDList->Count = 2;
  c->ZelmIDList->List = NewArray<uint32_t>(2);
  c->ZelmIDList->dCountryName = NewText("Utopia");
  return c;
}

// A candidate's copy holds its own name and identifier list.
void OwnsCandidate(const TResultContainer& source, const TResultContainer& copy) {
  const auto* from = reinterpret_cast<const TOneCandidate*>(source.buffer);
  const auto* to = reinterpret_cast<const TOneCandidate*>(copy.buffer);
  // The record is packed: its pointers are read into locals first.
  const char* name = to->DocumentName;
  const char* sourceName = from->DocumentName;
  ASSERT_NE(name, nullptr);
  EXPECT_NE(name, sourceName);
  EXPECT_STREQ(name, "Passport");
  const TZelmIDList* list = to->ZelmIDList;
  const TZelmIDList* sourceList = from->ZelmIDList;
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list, sourceList);
  const auto* country = list->dCountryName;
  const auto* sourceCountry = sourceList->dCountryName;
  EXPECT_NE(country, sourceCountry);
}

const Family kFamilies[] = {
    {"raw image", [] {
       auto* image = new TRawImageContainer{nullptr, nullptr};
       FillImage(*image);
       return Make(1, image, 16);
     }},
    {"file bytes", [] { return Make(2, results::NewBytes("JFIF", 4), 4); }},
    {"byte array", [] { return Make(64, results::NewBytes("abc", 3), 3); }},
    {"text fields", [] { return Make(3, TextResult(), 12); }},
    {"barcodes", [] {
       auto* info = new TDocBarCodeInfo{};
       info->pArrayFields = NewArray<TDocBarCodeField>(1);
       info->nFields = 1;
       info->pArrayFields[0].bcCountModule = 1;
       info->pArrayFields[0].bcDataModule = NewArray<TBarCodeModule>(1);
       info->pArrayFields[0].bcDataModule[0].mLength = 3;
       info->pArrayFields[0].bcDataModule[0].mData = results::NewBytes("xyz", 3);
       info->pArrayFields[0].bcFieldMask = NewText("mask");
       return Make(5, info);
     }},
    {"graphics", [] {
       auto* info = new TDocGraphicsInfo{};
       info->pArrayFields = NewArray<TDocGraphicField>(1);
       info->nFields = 1;
       FillImage(info->pArrayFields[0].image);
       return Make(6, info);
     }},
    {"print quality", [] {
       auto* q = new TDocMRZTestQuality{};
       q->StrCount = 2;
       q->Strings[0].FieldCount = 12;
       q->Strings[1].SymbolsCount = 44;
       return Make(7, q, sizeof *q);
     }},
    {"candidate", [] { return Make(9, Candidate()); }, &OwnsCandidate},
    {"candidate info", [] { return Make(72, Candidate(), sizeof(TOneCandidate)); }, &OwnsCandidate},
    {"lexical", [] {
       auto* list = new TListVerifiedFields{};
       list->pFieldMaps = NewArray<TVerifiedFieldMap>(1);
       list->Count = 1;
       list->pFieldMaps[0].Field_MRZ = NewText("SMITH");
       list->pDateFormat = NewText("dd.mm.yyyy");
       return Make(15, list);
     }},
    {"authenticity", [] { return Make(20, Authenticity()); }},
    {"image quality", [] {
       auto* list = new TImageQualityCheckList{};
       list->List = NewArray<TImageQualityCheck*>(1);
       list->Count = 1;
       list->List[0] = new TImageQualityCheck{};
       list->List[0]->areas = new TAreaArray{};
       return Make(30, list);
     }},
    {"processing parameters", [] { return Make(51, new Json::Value(Json::objectValue)); }},
    {"rectangle", [] { return Make(54, new uint8_t[16]{}, 16); }},
    {"letter screen", [] {
       auto* element = new TAuthenticityImageElement{};
       FillImage(element->Image);
       return Make(58, element);
     }},
    {"report text", [] { return Make(73, NewText("<report/>"), 9); }},
    {"position", [] { return Make(85, new TDocumentPosition{}, sizeof(TDocumentPosition)); }},
    {"detector", [] {
       auto* d = new TResultMRZDetector{};
       d->MRZRowsNum = 3;
       return Make(87, d, sizeof *d);
     }},
    {"faces", [] {
       auto* faces = new TFaceDetectionResult{};
       faces->Res = NewArray<TFaceDetectionItem>(1);
       faces->Count = 1;
       return Make(97, faces);
     }},
    {"not carried over", [] { return Make(0, nullptr, 12); }},
};

TEST(ContainerCopyTest, EveryFamilyCopiedAndReleased) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    TResultContainer source = family.make();
    char xml[] = "<r/>";
    source.XML_buffer = reinterpret_cast<uint8_t*>(xml);
    source.XML_length = 4;
    TResultContainer copy{};
    const uint64_t before = ContainerDeepCopyCount();
    copyResultContainer(&source, 3, &copy);
    // Each payload copied is counted; a container without one is not.
    EXPECT_EQ(ContainerDeepCopyCount() - before, source.buffer != nullptr ? 1u : 0u);
    EXPECT_EQ(copy.result_type, source.result_type);
    EXPECT_EQ(copy.page_idx, 3u);
    EXPECT_EQ(copy.buf_length, source.buf_length);
    ASSERT_NE(copy.XML_buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.XML_buffer)), "<r/>");
    if (source.buffer != nullptr) {
      EXPECT_NE(+copy.buffer, nullptr);
      EXPECT_NE(+copy.buffer, +source.buffer);
      if (family.owns) family.owns(source, copy);
    }
    releaseContainerBuffer(&copy);
    EXPECT_EQ(copy.light, 6u);
    EXPECT_EQ(+copy.buffer, nullptr);
    EXPECT_EQ(copy.XML_buffer, nullptr);
    source.XML_buffer = nullptr;
    source.XML_length = 0;
    releaseContainerBuffer(&source);
  }
}

TEST(ContainerCopyTest, HolderCopiesAreCountedReferencesAndMovesAreNot) {
  auto* image = new TRawImageContainer{};
  FillImage(*image);
  const TResultContainer source = Make(1, image, sizeof *image);
  common::container::RclHolder owner, referring, moved;
  const uint64_t start = ContainerDeepCopyCount();
  owner.addCopy(source);
  owner.addCopy(source);
  EXPECT_EQ(ContainerDeepCopyCount() - start, 2u);
  referring.addReferencesFromList(&owner.list());
  owner.moveAllTo(moved);
  EXPECT_EQ(ContainerDeepCopyCount() - start, 2u);
  referring.addCopiesFromList(&moved.list());
  EXPECT_EQ(ContainerDeepCopyCount() - start, 4u);
  TResultContainer own = source;
  releaseContainerBuffer(&own);
}

TEST(ContainerCopyTest, SharedAndDroppedBuffers) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    uint32_t type;
    uint32_t length;
    bool shared;  // the copy points at the source's buffer
    bool dropped;  // the copy has no buffer
  } cases[] = {
      {2, 0, true, false},    // file image of length 0
      {64, 0, true, false},   // byte array of length 0
      {95, 4, true, false},   // producer's value
      {104, 4, true, false},  // chip binary data
      {0, 12, false, true},   // empty
      {100, 4, false, true},  // custom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TResultContainer source = Make(c.type, bytes, c.length);
    TResultContainer copy{};
    copyResultContainer(&source, 0, &copy);
    EXPECT_EQ(copy.buf_length, c.length);
    if (c.shared) EXPECT_EQ(+copy.buffer, bytes);
    if (c.dropped) EXPECT_EQ(+copy.buffer, nullptr);
    releaseContainerBuffer(&copy);  // frees nothing of `bytes`
  }
  EXPECT_EQ(bytes[3], 4);
}

TEST(ContainerCopyTest, GraphicFieldsWithoutAnImageAreLeftOut) {
  auto* info = new TDocGraphicsInfo{};
  info->pArrayFields = NewArray<TDocGraphicField>(3);
  info->nFields = 3;
  for (int i = 0; i < 3; ++i) info->pArrayFields[i].FieldType = 201 + i;
  FillImage(info->pArrayFields[0].image);
  FillImage(info->pArrayFields[1].image);
  FreeImageBits(info->pArrayFields[1].image.bits);  // a header without pixels
  info->pArrayFields[1].image.bits = nullptr;
  FillImage(info->pArrayFields[2].image);
  TResultContainer source = Make(6, info);
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  const auto* copied = reinterpret_cast<const TDocGraphicsInfo*>(copy.buffer);
  ASSERT_EQ(copied->nFields, 2u);
  EXPECT_EQ(copied->pArrayFields[0].FieldType, 201);
  EXPECT_EQ(copied->pArrayFields[1].FieldType, 203);
  EXPECT_NE(copied->pArrayFields[1].image.bits, nullptr);
  releaseContainerBuffer(&copy);
  releaseContainerBuffer(&source);
}

TEST(ContainerCopyTest, PageIndex255IsKept) {
  for (uint32_t page : {255u, 0u, 9u}) {
    TResultContainer source = Make(64, nullptr, 0);
    source.page_idx = page;
    TResultContainer copy{};
    copyResultContainer(&source, 4, &copy);
    EXPECT_EQ(copy.page_idx, page == 255 ? 255u : 4u);
  }
}

TEST(ContainerCopyTest, OpaqueTypesOnlyWithoutBuffer) {
  uint8_t bytes[8] = {};
  for (uint32_t type : {4u, 43u, 44u, 106u, 119u, 122u, 500u}) {
    TResultContainer source = Make(type, bytes);
    TResultContainer copy{};
    try {
      copyResultContainer(&source, 0, &copy);
      ADD_FAILURE() << type;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown container type: " + std::to_string(type));
    }
    source.buffer = nullptr;
    EXPECT_NO_THROW(copyResultContainer(&source, 0, &copy)) << type;
    EXPECT_EQ(+copy.buffer, nullptr);
  }
}

// Every flat record of a fixed size, filled with distinct bytes, comes out of
// the internal and the host copy whole: the copy holds the record's size in
// bytes, all of them the source's.
TEST(ContainerCopyTest, FixedSizeRecordsCopiedWhole) {
  struct Case {
    uint32_t type;
    size_t size;
    int countAt = -1;  // a 32-bit count the record holds, set to 0
  } cases[] = {
      {7, 11424, 32},  // MRZ print quality: the string count
      {33, 84},        // status
      {54, 16},        // float rectangle
      {55, 24},        // point transform
      {59, 48},        // letter-screen settings
      {60, 8},         // point
      {61, 76}, {62, 76}, {85, 76},  // positions
      {78, 8},         // source resolutions
      {86, 48},        // video position
      {87, 8500, 36},  // MRZ detector: the row count
      {88, 16},        // visa bounds
      {99, 92},        // photo position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<uint8_t> bytes(c.size);
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i % 251 + 1);
    if (c.countAt >= 0) std::memset(bytes.data() + c.countAt, 0, 4);
    TResultContainer source = Make(c.type, bytes.data(), static_cast<uint32_t>(c.size));
    TResultContainer copy{};
    copyResultContainer(&source, 0, &copy);
    ASSERT_NE(+copy.buffer, nullptr);
    EXPECT_EQ(std::memcmp(copy.buffer, bytes.data(), c.size), 0);
    releaseContainerBuffer(&copy);
    std::unique_ptr<TResultContainer> host(makeHostResultContainerCopy(&source, 0));
    ASSERT_NE(+host->buffer, nullptr);
    EXPECT_EQ(std::memcmp(host->buffer, bytes.data(), c.size), 0);
    releaseContainerBuffer(host.get());
  }
}

// Counts that no record holds: beyond a fixed record's capacity, negative,
// above the allocated array, or non-zero with no array.
TEST(ContainerCopyTest, ImpossibleCountsAreRefused) {
  struct Case {
    const char* name;
    std::function<TResultContainer()> make;
  };
  const Case cases[] = {
      {"4 print-quality rows", [] { auto* q = new TDocMRZTestQuality{}; q->StrCount = 4; return Make(7, q); }},
      {"13 field checks", [] { auto* q = new TDocMRZTestQuality{}; q->StrCount = 1; q->Strings[0].FieldCount = 13; return Make(7, q); }},
      {"45 symbols", [] { auto* q = new TDocMRZTestQuality{}; q->StrCount = 3; q->Strings[2].SymbolsCount = 45; return Make(7, q); }},
      {"4 detector rows", [] { auto* d = new TResultMRZDetector{}; d->MRZRowsNum = 4; return Make(87, d); }},
      {"5 symbol candidates", [] {
         auto* info = TextResult();
         info->pArrayFields[0].StringsResult[0].StringResult[0].CandidatesCount = 5;
         return Make(3, info);
       }},
      {"text fields without array", [] { auto* info = new TDocVisualExtendedInfo(); info->nFields = 2; return Make(17, info); }},
      {"more text fields than allocated", [] { auto* info = TextResult(); info->nFields = 3; return Make(3, info); }},
      {"text lines without array", [] {
         auto* info = TextResult();
         info->pArrayFields[0].Clear();
         info->pArrayFields[0].StringsCount = 2;
         return Make(3, info);
       }},
      {"barcode modules without array", [] {
         auto* info = new TDocBarCodeInfo{};
         info->pArrayFields = NewArray<TDocBarCodeField>(1);
         info->nFields = 1;
         info->pArrayFields[0].bcCountModule = 2;
         return Make(5, info);
       }},
      {"graphic fields without array", [] { auto* g = new TDocGraphicsInfo{}; g->nFields = 1; return Make(6, g); }},
      {"candidates without array", [] { auto* l = new TCandidatesList{}; l->Count = 1; return Make(8, l); }},
      {"authenticity checks without array", [] { auto* l = new TAuthenticityCheckList{}; l->Count = 2; return Make(20, l); }},
      {"authenticity elements without array", [] {
         auto* l = new TAuthenticityCheckList{};
         l->Add(new TAuthenticityCheckResult{1, 1, 1, nullptr});
         return Make(20, l);
       }},
      {"image-quality checks without array", [] { auto* l = new TImageQualityCheckList{}; l->Count = 1; return Make(30, l); }},
      {"negative face count", [] { auto* f = new TFaceDetectionResult{}; f->Count = -1; return Make(97, f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TResultContainer source = c.make();
    TResultContainer copy{};
    EXPECT_THROW(copyResultContainer(&source, 0, &copy), std::length_error);
    EXPECT_EQ(+copy.buffer, nullptr);
    // Host arrays carry no allocation length: a count above the array is
    // the host's own fault there.
    if (std::string(c.name) != "more text fields than allocated")
      EXPECT_THROW(std::unique_ptr<TResultContainer>(makeHostResultContainerCopy(&source, 0)), std::exception);
    // Releases go by the allocated arrays, whatever the counts say.
    releaseContainerBuffer(&source);
  }
}

// Host records: their arrays are the host's, read by their own counts.
TEST(ContainerCopyTest, HostTextResultsByTheirCounts) {
  char value[] = "ANNA";
  TTextField fields[2]{};
  fields[1].value = value;
  TTextResult host{};
  host.fieldCount = 2;
  host.fieldList = fields;
  TResultContainer source = Make(36, &host);
  std::unique_ptr<TResultContainer> copy(makeHostResultContainerCopy(&source, 0));
  const auto* copied = reinterpret_cast<const TTextResult*>(copy->buffer);
  ASSERT_EQ(copied->fieldCount, 2u);
  EXPECT_EQ(results::ArrayCount(copied->fieldList), 2u);
  EXPECT_STREQ(copied->fieldList[1].value, "ANNA");
  releaseContainerBuffer(copy.get());
  host.fieldList = nullptr;
  EXPECT_THROW(makeHostResultContainerCopy(&source, 0), std::length_error);
}

TEST(ContainerCopyTest, HostDescriptionsByTheirCounts) {
  TPhotoFieldParams photo{};
  TDocFieldDesc fields[2]{};
  fields[1].m_ParamsFieldPhoto = &photo;
  TDocInfo host{};
  host.m_nFields = 2;
  host.m_pFields = fields;
  TResultContainer source = Make(81, &host);
  std::unique_ptr<TResultContainer> copy(makeHostResultContainerCopy(&source, 0));
  const auto* copied = reinterpret_cast<const TDocInfo*>(copy->buffer);
  ASSERT_EQ(results::ArrayCount(copied->m_pFields), 2u);
  ASSERT_NE(+copied->m_pFields[1].m_ParamsFieldPhoto, nullptr);
  EXPECT_NE(+copied->m_pFields[1].m_ParamsFieldPhoto, &photo);
  releaseContainerBuffer(copy.get());
  host.m_nFields = -1;
  EXPECT_THROW(makeHostResultContainerCopy(&source, 0), std::length_error);
}

TEST(ContainerCopyTest, LexicalMapsSortedByTypeThenDescendingLanguage) {
  auto* list = new TListVerifiedFields{};
  list->pFieldMaps = NewArray<TVerifiedFieldMap>(3);
  list->Count = 3;
  const uint32_t types[3] = {5, 2, 1049u << 16 | 5};
  for (int i = 0; i < 3; ++i) list->pFieldMaps[i].FieldType = types[i];
  TResultContainer source = Make(15, list);
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  const auto* sorted = reinterpret_cast<TListVerifiedFields*>(copy.buffer);
  EXPECT_EQ(sorted->pFieldMaps[0].FieldType, 2u);
  EXPECT_EQ(sorted->pFieldMaps[1].FieldType, 1049u << 16 | 5);
  EXPECT_EQ(sorted->pFieldMaps[2].FieldType, 5u);
  EXPECT_EQ(list->pFieldMaps[0].FieldType, 5u);  // the source keeps its order
  releaseContainerBuffer(&copy);
  releaseContainerBuffer(&source);
}

TEST(ContainerCopyTest, RenewReleasesThePreviousCopy) {
  TResultContainer source = Make(64, results::NewBytes("abc", 3), 3);
  TResultContainer* first = renewContainerCopy(&source, 0, nullptr);
  TResultContainer* second = renewContainerCopy(&source, 2, first);  // `first` is freed
  EXPECT_EQ(second->page_idx, 2u);
  EXPECT_EQ(renewContainerCopy(nullptr, 0, second), second);
  releaseContainerBuffer(second);
  delete second;
  releaseContainerBuffer(&source);
}

TEST(ContainerCopyTest, BarcodeListReleaseKeepsTheRecord) {
  TDocBarCodeInfo info{};
  info.pArrayFields = NewArray<TDocBarCodeField>(2);
  info.nFields = 2;
  info.pArrayFields[1].bcFieldMask = NewText("m");
  EXPECT_EQ(freeDocBarCodeInfo(&info), &info);
  EXPECT_EQ(info.nFields, 0u);
  EXPECT_EQ(+info.pArrayFields, nullptr);
  EXPECT_EQ(freeDocBarCodeInfo(nullptr), nullptr);
}

TEST(ContainerCopyTest, PhotoElementBuffersFreedElementKept) {
  TAuthenticityPhotoIdentElement element{};
  FillImage(element.SourceImage);
  element.ResultImages.Images = NewArray<TRawImageContainer>(2);
  element.ResultImages.Count = 2;
  FillImage(element.ResultImages.Images[1]);
  element.FieldTypesList = NewArray<uint32_t>(3);
  element.FieldTypesCount = 3;
  EXPECT_EQ(freeAuthElementBuffers(&element), &element);
  EXPECT_EQ(element.SourceImage.bmi, nullptr);
  EXPECT_EQ(element.ResultImages.Count, 0);
  EXPECT_EQ(+element.ResultImages.Images, nullptr);
  EXPECT_EQ(element.FieldTypesCount, 0u);
  EXPECT_EQ(element.FieldTypesList, nullptr);
}

TEST(ContainerCopyTest, ScalingCoordinates) {
  TDocumentPosition position{};
  position.LeftTop = {10, 21};
  position.Width = 100;
  position.Angle = 1.5f;
  position.Dpi = 300;
  TResultContainer c = Make(85, &position);
  scaleResultCoordinates(&c, 2);
  EXPECT_EQ(position.LeftTop.x, 20);
  EXPECT_EQ(position.LeftTop.y, 42);
  EXPECT_EQ(position.Width, 200);
  EXPECT_EQ(position.Dpi, 600);
  EXPECT_FLOAT_EQ(position.Angle, 1.5f);

  TDocVisualExtendedInfo* text = TextResult();
  text->pArrayFields[0].FieldRect = {1, 2, 3, 5};
  text->pArrayFields[0].StringsResult[0].StringResult[1].SymbolRect = {3, 3, 7, 7};
  TResultContainer chip = Make(102, text);
  scaleResultCoordinates(&chip, 1.5f);  // chip texts keep their rectangles
  EXPECT_EQ(text->pArrayFields[0].FieldRect.bottom, 5);
  TResultContainer visual = Make(17, text);
  scaleResultCoordinates(&visual, 1.5f);
  EXPECT_EQ(text->pArrayFields[0].FieldRect.bottom, 7);  // 7.5 truncated
  EXPECT_EQ(text->pArrayFields[0].StringsResult[0].StringResult[1].SymbolRect.right, 10);
  releaseContainerBuffer(&visual);
  scaleResultCoordinates(nullptr, 2);
}

}  // namespace
