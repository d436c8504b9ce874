// Output sizes, resolutions, status filters and geometry tests of document
// positions.
#include <gtest/gtest.h>

#include "HelperFixtures.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/document_positions.h"
#include "procmgr/position_helpers.h"
#include "results/records/document_position_records.h"

using common::container::RclHolder;

namespace {

// An upright quadrangle from (x, y) of w x h, the vertical axis upwards.
TDocumentPosition box(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t status = 2, int32_t format = 3) {
  TDocumentPosition p{};
  p.docFormat = format;
  // Width and Height are the output size, kept apart from the corners. The size tests overwrite
  // them to see whether a helper sets them.
  p.Width = w;
  p.Height = h;
  p.LeftTop = {x, y + h};
  p.LeftBottom = {x, y};
  p.RightTop = {x + w, y + h};
  p.RightBottom = {x + w, y};
  p.PerspectiveTr = 1;
  // The status filters below keep a position with status 2 and drop one with status 1.
  p.ResultStatus = status;
  return p;
}

// The container refers to the caller's position and does not copy it. What a helper writes can be
// read from that variable, which has to outlive the container's use.
TResultContainer record(TDocumentPosition& p, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = 85;
  c.buffer = reinterpret_cast<uint8_t*>(&p);
  c.buf_length = sizeof(p);
  c.page_idx = page;
  return c;
}

}  // namespace

TEST(DocumentPositions, OutputSizeByResolution) {
  struct Case {
    int32_t chosen;  // 0: none; else a description identifier
    int32_t format;
    int32_t qw, qh;
    // A resolution bound of -1 is switched off. The side limits apply when the physical size is
    // unknown.
    int32_t lower, upper, minSide, maxSide;
    int32_t result, width, height, dpi;
  };
  // With a physical size the result is 1 and the quadrangle's resolution is brought within the
  // bounds: 2000 pixels over 85.6 mm exceed 5900 per metre, so the width becomes 0.0856 * 5900 =
  // 505. Without one the result is 0, no resolution is set, and the longer side is brought to the
  // nearer limit: 3000 x 2000 shrinks to 1920 x 1280, 800 x 600 grows to 1024 x 768.
  const Case cases[] = {
      {0, 0, 2000, 1261, -1, 5900, 1000, 1000, 1, 505, 318, 5900},      // ID-1 at about 23364 px/m
      {101, 3, 2000, 1256, -1, 5900, 1000, 1000, 1, 507, 318, 5900},    // description 86 x 54 mm
      {0, 0, 400, 252, 11811, -1, 1000, 1000, 1, 1011, 637, 11811},     // raised to the lower bound
      {0, 1000, 3000, 2000, 1024, 1920, 1024, 1920, 0, 1920, 1280, 0},  // no physical size
      {0, 3, 800, 600, 1024, 1920, 1024, 1920, 0, 1024, 768, 0},
      {0, 3, 1500, 1000, 1024, 1920, 1024, 1920, 0, 7, 7, 0},  // between the limits: kept
  };
  helpers_test::ScopedDescriptions module;
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    TDocumentPosition p = box(0, 0, c.qw, c.qh, 2, c.format);
    // The 7 marks an output size that was not written. It also shows that the helper measures the
    // quadrangle by its corners, not by these members.
    p.Width = p.Height = 7;
    RclHolder holder;
    holder.add(record(p));
    if (c.chosen != 0) holder.add(buffers.candidate(c.chosen));
    EXPECT_EQ(rclhelp::setDocumentOutputSizeByResolution(holder, c.lower, c.upper, c.minSide, c.maxSide), c.result);
    EXPECT_EQ(p.Width, c.width) << c.qw;
    EXPECT_EQ(p.Height, c.height) << c.qw;
    EXPECT_EQ(p.Dpi, c.dpi) << c.qw;
  }
}

TEST(DocumentPositions, LimitOutputSize) {
  struct Case {
    // A maximum of 0 sets no limit for that side. The other side follows in proportion: height
    // 1200 cut to 300 turns width 2000 into 500.
    int32_t qw, qh, maxW, maxH;
    bool result;
    int32_t width, height;
  };
  // The result says whether a limit was given, not whether the size changed: 800 under a limit of
  // 1000 returns true and keeps the 7. With both limits 0 it is false.
  const Case cases[] = {
      {2000, 1200, 1000, 0, true, 1000, 600},
      {800, 500, 1000, 0, true, 7, 7},
      {2000, 1200, 0, 300, true, 500, 300},
      {2000, 1200, 0, 0, false, 7, 7},
  };
  for (const Case& c : cases) {
    TDocumentPosition p = box(0, 0, c.qw, c.qh);
    p.Width = p.Height = 7;
    RclHolder holder;
    holder.add(record(p));
    EXPECT_EQ(rclhelp::limitDocumentOutputSize(holder, c.maxW, c.maxH), c.result);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
  }
  RclHolder empty;
  EXPECT_FALSE(rclhelp::limitDocumentOutputSize(empty, 100, 100));
}

TEST(DocumentPositions, StatusFilters) {
  TDocumentPosition good = box(0, 0, 10, 10, 2), bad = box(0, 0, 10, 10, 1);
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(record(good, 0));
  holder.add(record(bad, 1));
  holder.add(buffers.image(10, 10, 0, 6, 1));
  holder.add(buffers.image(10, 10, 0, 6, 0));
  // The first filter works on a copy of the container, so the second still finds all four records
  // in the original.
  RclHolder copy(holder);
  rclhelp::removePositionsWithoutStatusFlag(copy);
  EXPECT_EQ(copy.list().Count, 3u);
  // The position itself was not duplicated: the copy still points at the local variable.
  EXPECT_EQ(rclhelp::getDocumentPositions(copy).front(), &good);
  // Goes further than the first filter: the image on the page of the rejected position is removed
  // along with it, which leaves the two records of page 0.
  rclhelp::removePageOfPositionWithoutStatusFlag(holder);
  ASSERT_EQ(holder.list().Count, 2u);
  EXPECT_TRUE(holder.findByPage(1).empty());
}

TEST(DocumentPositions, PointsAndAdjacency) {
  // b shares the whole right side of a, while c touches a only at the corner (100, 60), which does
  // not count as adjacent.
  TDocumentPosition a = box(0, 0, 100, 60), b = box(100, 0, 100, 60), c = box(100, 60, 100, 60);
  RclHolder holder;
  holder.add(record(a));
  struct PointCase {
    POINT point;
    bool inside;
  };
  // The border belongs to the document: the corner (100, 60) is inside, one pixel further right is
  // not.
  for (const PointCase& pc : {PointCase{{50, 30}, true}, PointCase{{100, 60}, true}, PointCase{{101, 30}, false}})
    EXPECT_EQ(rclhelp::isPointInDocument(holder, pc.point), pc.inside) << pc.point.x;

  RclHolder side;
  side.add(record(a));
  side.add(record(b));
  EXPECT_TRUE(rclhelp::hasAdjacentDocumentPositions(side, 0.05f));
  RclHolder corner;
  corner.add(record(a));
  corner.add(record(c));
  EXPECT_FALSE(rclhelp::hasAdjacentDocumentPositions(corner, 0.05f));
}

TEST(DocumentPositions, ResolutionByImageAndFullImagePositions) {
  helpers_test::Buffers buffers;
  TDocumentPosition p = box(0, 0, 500, 300);
  RclHolder holder;
  holder.add(record(p, 0));
  holder.add(buffers.image(1000, 600, 10000, 6, 0));
  holder.add(buffers.candidate(101));
  rclhelp::setPositionResolutionByImage(holder);
  // The image's resolution scaled by the share of its width that the document takes: 10000 * 500 /
  // 1000. The 86 mm of description 101 would give about 5814 instead.
  EXPECT_EQ(p.PhysicalDpi, 5000);

  RclHolder source, destination;
  source.add(record(p, 0));
  source.add(buffers.image(1000, 600, 10000, 6, 0));
  source.add(buffers.image(800, 500, 10000, 6, 2));
  source.add(buffers.image(800, 0, 10000, 6, 3));  // zero height
  // Page 0 is skipped because it already has a position, page 3 because its image has no height.
  // Only page 2 gets one.
  rclhelp::addFullImagePositions(source, destination);
  ASSERT_EQ(destination.list().Count, 1u);
  const TResultContainer& added = destination.list().List[0];
  EXPECT_EQ(added.page_idx, 2u);
  // No local variable stands behind the new position, so the destination has to own its memory.
  EXPECT_TRUE(destination.isOwned(added));
  const auto* full = reinterpret_cast<const TDocumentPosition*>(added.buffer);
  EXPECT_EQ(full->Width, 800);
  // The vertical axis points upwards, so the top corners carry the image height.
  EXPECT_EQ(full->LeftTop.y, 500);
  EXPECT_EQ(full->RightBottom.x, 800);
  EXPECT_EQ(full->ObjArea, 100);
  EXPECT_EQ(full->PerspectiveTr, 1);
}
