/*
 * Checks who owns what when graphic records are copied, filled, grown and freed. Image headers,
 * pixels and the packed record's extension are separate heap blocks, so the tests compare pointers
 * as well as content to prove that a copy has its own. Sources are freed independently of their
 * copies, and a growing list must carry its fields over with their images.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dochelpers/records/graphic_field_ops.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

namespace {

// A 4 x 2 image at 8 bits per pixel: 4 bytes a row, 8 in all, each set to fill. The caller owns
// both blocks and releases them with FreeRawImageBlocks.
TRawImageContainer grayImage(uint8_t fill) {
  TRawImageContainer image{};
  initRawImageGray8(image);
  image.bmi->bmiHeader.biWidth = 4;
  image.bmi->bmiHeader.biHeight = 2;
  image.bmi->bmiHeader.biBitCount = 8;
  image.bmi->bmiHeader.biSizeImage = 8;
  image.bits = AllocImageBits(8);
  std::memset(image.bits, fill, 8);
  return image;
}

TEST(GraphicFieldOpsTest, PackedRecordOwnsItsExtension) {
  PackedImageRecord a{};
  a.devType = 7;
  a.lightOVDLevel = 11;
  a.devId = 3;
  a.uvBackgroundCompensated = 1;
  a.calibrationVersion = 9;
  a.extension = new TDeviceTypeExtension{{1, 2, 3, 4, 5, 6}};
  PackedImageRecord b{};
  CopyPackedImageRecord(b, a);
  EXPECT_EQ(b.devType, 7u);
  EXPECT_EQ(b.lightOVDLevel, 11u);
  EXPECT_EQ(b.devId, 3u);
  EXPECT_EQ(b.uvBackgroundCompensated, 1);
  EXPECT_EQ(b.calibrationVersion, 9u);
  ASSERT_NE(+b.extension, nullptr);
  EXPECT_NE(+b.extension, +a.extension);
  EXPECT_EQ(b.extension->words[5], 6u);

  // A source without an extension leaves the destination without one.
  PackedImageRecord plain{};
  plain.devType = 1;
  // b still holds the extension from the first copy, so this checks that the old one does not
  // linger.
  CopyPackedImageRecord(b, plain);
  EXPECT_EQ(+b.extension, nullptr);
  EXPECT_EQ(b.devType, 1u);
  // Onto itself: the extension stays.
  TDeviceTypeExtension* kept = a.extension;
  // Releasing the destination's extension before reading the source would destroy it here, since
  // both are the same record.
  CopyPackedImageRecord(a, a);
  EXPECT_EQ(+a.extension, kept);
  // Only the extension goes; the plain values of the record stay.
  FreePackedImageRecordExtension(a);
  EXPECT_EQ(+a.extension, nullptr);
  EXPECT_EQ(a.devType, 7u);
}

TEST(GraphicFieldOpsTest, SetImageCopyAndFree) {
  TRawImageContainer image = grayImage(5);
  DocGraphicField field;
  DocGraphicField_Init(field);
  field.FieldRect = TRect{1, 2, 3, 4};
  std::strcpy(field.FieldName, "custom");
  // Sets the type, the name and a private copy of the image, but leaves the rectangle alone. The
  // custom name is overwritten by the name for type 201.
  ASSERT_EQ(DocGraphicField_SetImage(field, image, 201), 0);
  EXPECT_EQ(field.FieldType, 201);
  EXPECT_STREQ(field.FieldName, "<unknown>");  // no name file installed
  EXPECT_EQ(field.FieldRect.right, 3);
  ASSERT_NE(+field.image.bits, nullptr);
  EXPECT_NE(+field.image.bits, +image.bits);
  EXPECT_EQ(field.image.bits[7], 5);

  DocGraphicField copy;
  DocGraphicField_Init(copy);
  std::strcpy(field.FieldName, "another text");
  ASSERT_EQ(DocGraphicField_CopyFrom(copy, field), 0);
  EXPECT_EQ(copy.FieldType, 201);
  EXPECT_EQ(copy.FieldRect.bottom, 4);
  // The name follows from the field type and is not copied from the source, so the text written
  // into field above does not appear here.
  EXPECT_STREQ(copy.FieldName, "<unknown>");
  EXPECT_NE(+copy.image.bits, +field.image.bits);
  EXPECT_EQ(std::memcmp(copy.image.bmi, field.image.bmi, sizeof(BITMAPINFO)), 0);

  DocGraphicField_FreeImage(copy);
  EXPECT_EQ(+copy.image.bmi, nullptr);
  EXPECT_EQ(+copy.image.bits, nullptr);
  // A header without pixels is released too.
  copy.image.bmi = AllocBitmapInfo();
  DocGraphicField_FreeImage(copy);
  EXPECT_EQ(+copy.image.bmi, nullptr);
  DocGraphicField_FreeImage(field);
  FreeRawImageBlocks(image);
}

// Reserve changes the capacity and carries over the first nFields entries; it does not change
// nFields. The caller must therefore raise the count after filling slots, or the next Reserve has
// no reason to keep them.
TEST(GraphicFieldOpsTest, ReserveKeepsEveryField) {
  DocGraphicsInfo list{};
  EXPECT_EQ(DocGraphicsInfo_Reserve(list, 2), 0);
  ASSERT_NE(+list.pArrayFields, nullptr);
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 2u);
  for (int i = 0; i < 2; ++i) {
    TRawImageContainer image = grayImage(static_cast<uint8_t>(10 + i));
    DocGraphicField_SetImage(list.pArrayFields[i], image, 201 + i);
    list.pArrayFields[i].FieldRect = TRect{i, i, i + 1, i + 1};
    // The field has its own copy of the pixels, so the source can go at once; the values checked
    // after the growth come from that copy.
    FreeRawImageBlocks(image);
  }
  list.nFields = 2;
  EXPECT_EQ(DocGraphicsInfo_Reserve(list, 2), 0);
  EXPECT_EQ(DocGraphicsInfo_Reserve(list, 5), 0);
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 5u);
  EXPECT_EQ(list.nFields, 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(list.pArrayFields[i].FieldType, 201 + i);
    EXPECT_STREQ(list.pArrayFields[i].FieldName, "<unknown>");
    EXPECT_EQ(list.pArrayFields[i].FieldRect.right, i + 1);
    ASSERT_NE(+list.pArrayFields[i].image.bits, nullptr);
    EXPECT_EQ(list.pArrayFields[i].image.bits[0], 10 + i);
  }
  EXPECT_EQ(+list.pArrayFields[2].image.bmi, nullptr);
  // A field without an image keeps its type and rectangle.
  list.pArrayFields[2].FieldType = 205;
  list.pArrayFields[2].FieldRect = TRect{7, 7, 8, 8};
  list.nFields = 3;
  EXPECT_EQ(DocGraphicsInfo_Reserve(list, 3), 0);
  EXPECT_EQ(list.pArrayFields[2].FieldType, 205);
  EXPECT_EQ(list.pArrayFields[2].FieldRect.left, 7);
  EXPECT_EQ(+list.pArrayFields[2].image.bmi, nullptr);
  // Lowering the count gives up the third field, so the next Reserve has two to keep.
  list.nFields = 2;
  // A capacity below the count keeps the fields.
  EXPECT_EQ(DocGraphicsInfo_Reserve(list, 0), 0);
  // Asked for 0 with two fields in use, the array ends up with exactly 2 slots: the count is the
  // lower limit.
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 2u);
  // An image whose pixels are missing cannot be copied.
  DocGraphicField broken;
  DocGraphicField_Init(broken);
  TRawImageContainer header = grayImage(1);
  FreeImageBits(header.bits);
  // The pointer is cleared after the free so that FreeRawImageBlocks below does not release the
  // pixels twice.
  header.bits = nullptr;
  EXPECT_EQ(DocGraphicField_SetImage(broken, header, 201), 1);
  // A failed copy returns 1 and leaves the type unset, so the field does not claim an image it
  // lacks.
  EXPECT_EQ(broken.FieldType, 0);
  FreeRawImageBlocks(header);
  // Images are released slot by slot first, because the pointers to them are lost with the array.
  for (size_t i = 0; i < results::ArrayCount(list.pArrayFields); ++i) DocGraphicField_FreeImage(list.pArrayFields[i]);
  results::DeleteArray(list.pArrayFields);
}

}  // namespace
