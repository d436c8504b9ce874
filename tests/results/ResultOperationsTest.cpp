// Mask-function names, container-list lookups, the JPEG file image, the
// centre-keeping clip and the library table.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "results/image/raw_image_container.h"
#include "results/rcl_holder.h"
#include "results/result_operations.h"

namespace {

// The lookup compares names exactly, with case: "CBR" gives 9 while "cbr" gives 0. The 0 stands
// for "no code", so an unlisted name such as "DNN" is told apart by its result and not by an
// error.
TEST(ResultOperationsTest, MaskFunctionNames) {
  EXPECT_EQ(MaskFunctionCode("CBR"), 9);
  EXPECT_EQ(MaskFunctionCode("ColorBackgroundRemove"), 9);
  EXPECT_EQ(MaskFunctionCode("SPARSE"), 27);
  EXPECT_EQ(MaskFunctionCode("BC"), 17);
  EXPECT_EQ(MaskFunctionCode("cbr"), 0);
  EXPECT_EQ(MaskFunctionCode("DNN"), 0);
  EXPECT_EQ(MaskFunctionIdFromName("LEX_ALL"), 22);
}

TEST(ResultOperationsTest, MergeTextWithMarker) {
  std::string text = "{DD}";
  MergeTextWithMarker("12", text);
  EXPECT_EQ(text, "{_@12@}{DD}");
  // A text that already starts with a marker gets no second one: the new name goes in front of the
  // old inside the same braces, so 12 followed by 13 reads "13,12".
  MergeTextWithMarker("13", text);
  EXPECT_EQ(text, "{_@13,12@}{DD}");
  std::string empty;
  MergeTextWithMarker("DNN", empty);
  EXPECT_EQ(empty, "{_@DNN@}");
}

TEST(ResultOperationsTest, FirstRawImageResolutionAndSize) {
  CRawImageContainer noResolution, withResolution;
  noResolution.Create(30, 20, 8, 1);
  withResolution.Create(640, 480, 8, 3);
  withResolution.Header().biXPelsPerMeter = 11811;
  TResultContainer records[3]{};
  // The first record holds an image but has type 16, so both searches must pass over it.
  // Resolution and size then come from different records: the size from records[1], the first of
  // type 1, and the resolution from records[2], because records[1] has none.
  records[0] = {16, 0, 16, nullptr, 0, nullptr, 0, 0};
  // The cast to the base comes first so that the stored bytes pointer is the address of the
  // TRawImageContainer part, whatever the layout of the derived class.
  records[0].buffer = reinterpret_cast<uint8_t*>(static_cast<TRawImageContainer*>(&withResolution));
  records[1] = {1, 0, 16, nullptr, 0, nullptr, 0, 0};
  records[1].buffer = reinterpret_cast<uint8_t*>(static_cast<TRawImageContainer*>(&noResolution));
  records[2] = records[1];
  records[2].buffer = reinterpret_cast<uint8_t*>(static_cast<TRawImageContainer*>(&withResolution));
  TResultContainerList list{3, records};
  EXPECT_EQ(FirstRawImagePpm(&list), 11811);
  // The height sits in the upper 32 bits and the width in the lower: 20 and 30 here.
  EXPECT_EQ(FirstRawImageSize(&list), (uint64_t{20} << 32) | 30);
  // Only the type 16 record is left in range, so both results fall back to 0.
  list.Count = 1;
  EXPECT_EQ(FirstRawImagePpm(&list), 0);
  EXPECT_EQ(FirstRawImageSize(&list), 0u);
  EXPECT_EQ(FirstRawImageSize(nullptr), 0u);
}

TEST(ResultOperationsTest, ClipRectKeepCentre) {
  // Each side shrinks to twice the shorter distance from the centre to the clipped edges. For x =
  // -10 and width 40 the centre is 10 and the clipped span 0 to 30; the distances are 10 and 20,
  // so the result runs from 0 to 20. A centre outside the image, such as -40 in the last case,
  // gives width 0 at the nearer border.
  struct Case {
    ClipRect in;
    ClipRect out;
  } cases[] = {
      {{-10, 0, 40, 20}, {0, 0, 20, 20}},
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
      {{90, 90, 20, 20}, {100, 100, 0, 0}},  // the centre lies on the edge
      {{-50, 10, 20, 10}, {0, 10, 0, 10}},
  };
  for (const Case& c : cases) {
    ClipRect r = c.in;
    ClipRectKeepCentre(r, 100, 100);
    EXPECT_EQ(r.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.width, c.out.width);
    EXPECT_EQ(r.height, c.out.height);
  }
}

TEST(ResultOperationsTest, LibraryTableReleasesHandles) {
  void* handle = dlopen("libz.so.1", RTLD_NOW);
  ASSERT_NE(handle, nullptr);
  // The test never closes the handle itself; from here on that is left to the table.
  LibraryTable::Add("zlib", handle);
  EXPECT_EQ(LibraryTable::Count(), 1u);
  LibraryTable::ReleaseAll();
  EXPECT_EQ(LibraryTable::Count(), 0u);
}

}  // namespace
