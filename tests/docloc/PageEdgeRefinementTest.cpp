#include "docloc/networks/PageEdgeRefinement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using Ring = std::vector<cv::Point2f>;

// A light page on a dark desk with what makes the search hard near its
// sides: a two-line MRZ of dark blocks just inside the bottom side, a photo
// box near the top left corner, and faint guilloche strokes.
// The print sits where it does on the upright page: a tilted page is scanned
// without it.
cv::Mat scan(const Ring& page, cv::Scalar desk = {70, 70, 70}, cv::Scalar paper = {236, 236, 236}, bool print = true) {
  cv::Mat image(1219, 1656, CV_8UC3, desk);
  std::vector<cv::Point> polygon;
  for (const cv::Point2f& p : page) polygon.emplace_back(cvRound(p.x), cvRound(p.y));
  cv::fillConvexPoly(image, polygon, paper);
  if (!print) return image;
  for (int line = 0; line < 2; ++line)
    for (int c = 0; c < 44; ++c)
      if ((c * 7 + line * 3) % 5 != 0)
        cv::rectangle(image, cv::Rect(130 + c * 32, 1010 + line * 50, 20, 34), cv::Scalar(20, 20, 20), cv::FILLED);
  cv::rectangle(image, cv::Rect(150, 150, 400, 460), cv::Scalar(120, 120, 120), cv::FILLED);
  for (int y = 200; y < 1000; y += 60)
    for (int x = 100; x < 1560; x += 4)
      cv::circle(image, {x, y + static_cast<int>(20 * std::sin(x / 40.0))}, 1, cv::Scalar(200, 200, 200), cv::FILLED);
  return image;
}

const Ring kPage{{90, 89}, {1566, 89}, {1566, 1128}, {90, 1128}};

float worstCorner(const Ring& found, const Ring& truth) {
  float worst = 0;
  for (size_t i = 0; i < 4; ++i) worst = std::max(worst, static_cast<float>(cv::norm(found[i] - truth[i])));
  return worst;
}

TEST(PageEdgeRefinement, SidesMoveOntoThePageEdgesFromRoughOutlines) {
  struct Case {
    std::string name;
    Ring rough;
  };
  // Outlines as the network gives them: cut short, overshooting, skewed, and
  // in the other turning sense (the order of the corners is kept).
  const std::vector<Case> cases{
      {"inside by a few network pixels", {{124, 120}, {1531, 81}, {1502, 1098}, {84, 1147}}},
      {"a turned page cut short by a seventh", {{114, 248}, {1384, 227}, {1360, 1135}, {108, 1128}}},
      {"overshooting", {{40, 50}, {1610, 60}, {1600, 1170}, {50, 1160}}},
      {"counter-clockwise", {{84, 1147}, {1502, 1098}, {1531, 81}, {124, 120}}},
  };
  const cv::Mat image = scan(kPage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring quad = c.rough;
    ASSERT_TRUE(nuvex::refinePageEdges(image, quad));
    Ring truth = kPage;
    // Each found corner is the truth corner nearest the rough one.
    for (size_t i = 0; i < 4; ++i) {
      size_t nearest = 0;
      for (size_t j = 1; j < 4; ++j)
        if (cv::norm(kPage[j] - c.rough[i]) < cv::norm(kPage[nearest] - c.rough[i])) nearest = j;
      truth[i] = kPage[nearest];
    }
    EXPECT_LE(worstCorner(quad, truth), 2.5f);
  }
}

TEST(PageEdgeRefinement, ADarkPageOnALightDeskIsFoundAlike) {
  Ring quad{{124, 120}, {1531, 81}, {1502, 1098}, {84, 1147}};
  ASSERT_TRUE(nuvex::refinePageEdges(scan(kPage, {230, 230, 230}, {110, 110, 110}), quad));
  EXPECT_LE(worstCorner(quad, kPage), 2.5f);
}

TEST(PageEdgeRefinement, ATiltedPageKeepsItsTilt) {
  Ring tilted;
  const cv::Point2f centre(828, 609);
  const float a = 4.0f * static_cast<float>(CV_PI) / 180.0f;
  for (const cv::Point2f& p : kPage) {
    const cv::Point2f d = p - centre;
    tilted.emplace_back(centre.x + d.x * std::cos(a) * 0.9f - d.y * std::sin(a) * 0.9f,
                        centre.y + d.x * std::sin(a) * 0.9f + d.y * std::cos(a) * 0.9f);
  }
  Ring quad = tilted;
  for (cv::Point2f& p : quad) p += (centre - p) * 0.06f;
  ASSERT_TRUE(nuvex::refinePageEdges(scan(tilted, {70, 70, 70}, {236, 236, 236}, false), quad));
  EXPECT_LE(worstCorner(quad, tilted), 3.0f);
}

TEST(PageEdgeRefinement, WithoutAnEdgeTheOutlineStays) {
  const Ring rough{{124, 120}, {1531, 81}, {1502, 1098}, {84, 1147}};
  struct Case {
    std::string name;
    cv::Mat image;
  };
  const std::vector<Case> cases{
      {"even grey", cv::Mat(1219, 1656, CV_8UC3, cv::Scalar(128, 128, 128))},
      {"an empty image", cv::Mat()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring quad = rough;
    EXPECT_FALSE(nuvex::refinePageEdges(c.image, quad));
    EXPECT_EQ(quad, rough);
  }
  Ring three{{1, 1}, {50, 1}, {50, 50}};
  EXPECT_FALSE(nuvex::refinePageEdges(scan(kPage), three));
}

TEST(PageEdgeRefinement, APageFillingTheImageKeepsTheSidesItCannotSee) {
  // The page runs past the image's left and right borders: those sides have
  // no edge to move onto and stay; the top and bottom ones move.
  const Ring page{{-20, 89}, {1680, 89}, {1680, 1128}, {-20, 1128}};
  Ring quad{{0, 120}, {1655, 120}, {1655, 1100}, {0, 1100}};
  ASSERT_TRUE(nuvex::refinePageEdges(scan(page), quad));
  EXPECT_NEAR(quad[0].x, 0, 1.0);
  EXPECT_NEAR(quad[1].x, 1655, 1.0);
  EXPECT_NEAR(quad[0].y, 89, 2.0);
  EXPECT_NEAR(quad[2].y, 1128, 2.0);
}

TEST(PageEdgeRefinement, SmoothedWindowsAreThoseOfTheWholePicture) {
  // Noise makes any difference in the mirrored borders or the smoothing's
  // reach show; the picture's size is odd on purpose.
  cv::Mat colour(203, 317, CV_8UC3);
  cv::RNG rng(20261229);
  rng.fill(colour, cv::RNG::UNIFORM, 0, 256);
  cv::Mat grey, bgra;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
  cv::Mat whole;
  cv::GaussianBlur(grey, whole, cv::Size(0, 0), 1.5);
  struct Box {
    std::string name;
    cv::Rect box;
  };
  const std::vector<Box> boxes{
      {"top left corner", {0, 0, 2, 2}},
      {"bottom right corner", {315, 201, 2, 2}},
      {"a column across the page", {150, 0, 2, 203}},
      {"a row across the page", {0, 100, 317, 2}},
      {"inside, nearer the edges than the smoothing reaches", {3, 2, 20, 4}},
      {"inside", {100, 80, 40, 30}},
      {"reached by the smoothing from the top left corner on", {5, 5, 6, 3}},
      {"reaching with the smoothing to the bottom right corner", {306, 192, 6, 6}},
      {"one pixel", {160, 101, 1, 1}},
      {"running past the page", {300, -10, 40, 30}},
      {"the whole page", {0, 0, 317, 203}},
  };
  const std::vector<std::pair<std::string, cv::Mat>> kinds{{"grey", grey}, {"BGR", colour}, {"BGRA", bgra}};
  // Together: the small boxes share one smoothed strip; with a box of the
  // whole page among them the whole picture is smoothed.
  std::vector<cv::Rect> all;
  for (const Box& b : boxes)
    if (b.box.width < 100 && b.box.height < 100) all.push_back(b.box);
  ASSERT_EQ(all.size(), 8u);
  std::vector<cv::Rect> withWhole = all;
  withWhole.push_back(boxes.back().box);
  // Runs of profiles across the sides of a page, as the search reads them:
  // narrow columns across the top side (reaching past the page's edge) and
  // short rows across the right side, each run made grey as one band.
  std::vector<cv::Rect> sides;
  for (int k = 0; k < 12; ++k) sides.emplace_back(20 + 23 * k, -4 + k % 3, 3 + k % 2, 30);
  for (int k = 0; k < 10; ++k) sides.emplace_back(290 + k % 4, 15 + 17 * k, 30, 2 + k % 3);
  for (int k = 0; k < 6; ++k) sides.emplace_back(60 + 31 * k, 170 + k, 4, 40);
  for (const auto& [kind, image] : kinds) {
    // Each box alone and all of them together.
    for (const Box& b : boxes) {
      SCOPED_TRACE(kind + ", " + b.name);
      const std::vector<cv::Mat> one = nuvex::smoothedGreyWindows(image, {b.box});
      ASSERT_EQ(one.size(), 1u);
      const cv::Rect inside = b.box & cv::Rect(0, 0, image.cols, image.rows);
      ASSERT_EQ(one[0].size(), inside.size());
      EXPECT_EQ(cv::norm(one[0], whole(inside), cv::NORM_INF), 0.0);
    }
    // Together as they are (mostly wide) and turned on their sides (mostly
    // tall): the windows lie one below the other, or beside each other.
    std::vector<cv::Rect> turned;
    for (const cv::Rect& box : all) turned.emplace_back(box.y, box.x, box.height, box.width);
    for (const std::vector<cv::Rect>* set : {&all, &turned, &withWhole, &sides}) {
      const std::vector<cv::Mat> together = nuvex::smoothedGreyWindows(image, *set);
      ASSERT_EQ(together.size(), set->size());
      for (size_t i = 0; i < set->size(); ++i) {
        SCOPED_TRACE(kind +
                     (set == &all      ? ", together: "
                      : set == &turned ? ", turned, together: "
                      : set == &sides  ? ", across the sides: "
                                       : ", with the page: ") +
                     std::to_string(i));
        const cv::Rect inside = (*set)[i] & cv::Rect(0, 0, image.cols, image.rows);
        ASSERT_EQ(together[i].size(), inside.size());
        if (!inside.empty()) {
          EXPECT_EQ(cv::norm(together[i], whole(inside), cv::NORM_INF), 0.0);
        }
      }
    }
  }
  const std::vector<cv::Mat> outside = nuvex::smoothedGreyWindows(grey, {{400, 10, 5, 5}, {0, 0, 3, 3}});
  ASSERT_EQ(outside.size(), 2u);
  EXPECT_TRUE(outside[0].empty());
  EXPECT_EQ(cv::norm(outside[1], whole(cv::Rect(0, 0, 3, 3)), cv::NORM_INF), 0.0);
  cv::Mat wide;
  grey.convertTo(wide, CV_16U);
  EXPECT_TRUE(nuvex::smoothedGreyWindows(wide, {{0, 0, 5, 5}})[0].empty());
}

}  // namespace

TEST(PageEdgeRefinement, AProfilesBoxHoldsTheCellOfEverySample) {
  // Every sample's four pixels, one sample after the other, as the search
  // reads them: places held on the page, the cell's corner at most one
  // short of the last column and row.
  const auto sampled = [](cv::Size page, cv::Point2f base, cv::Point2f normal, int from, int to) {
    int left = page.width, top = page.height, right = -1, bottom = -1;
    for (int s = from; s <= to; ++s) {
      const cv::Point2f p = base + normal * static_cast<float>(s);
      const float x = std::clamp(p.x, 0.0f, static_cast<float>(page.width - 1));
      const float y = std::clamp(p.y, 0.0f, static_cast<float>(page.height - 1));
      const int x0 = std::min(static_cast<int>(x), std::max(page.width - 2, 0));
      const int y0 = std::min(static_cast<int>(y), std::max(page.height - 2, 0));
      left = std::min(left, x0);
      top = std::min(top, y0);
      right = std::max(right, std::min(x0 + 1, page.width - 1));
      bottom = std::max(bottom, std::min(y0 + 1, page.height - 1));
    }
    return cv::Rect(left, top, right - left + 1, bottom - top + 1);
  };
  struct Case {
    std::string name;
    cv::Size page;
    cv::Point2f base, normal;
    int from, to;
  };
  const float c = std::cos(0.07f), s = std::sin(0.07f);
  const std::vector<Case> cases{
      {"across a bottom side, straight down", {827, 583}, {400.3f, 560.7f}, {0, 1}, -38, 75},
      {"across a top side, straight up", {827, 583}, {400.3f, 20.2f}, {0, -1}, -38, 75},
      {"across a left side", {1476, 1039}, {30.5f, 500.5f}, {-1, 0}, -60, 130},
      {"across a right side, tilted", {3508, 2480}, {3400.25f, 1200.75f}, {c, -s}, -350, 700},
      {"across a tilted top side", {3508, 2480}, {1700.1f, 90.9f}, {s, -c}, -248, 497},
      {"tilted the other way, past two edges", {518, 338}, {500.6f, 320.4f}, {0.6f, 0.8f}, -20, 60},
      {"a diagonal from the top left corner", {738, 520}, {3.3f, 4.4f}, {-0.70710677f, -0.70710677f}, -10, 40},
      {"on a whole pixel", {1280, 932}, {640, 466}, {1, 0}, -5, 5},
      {"one step", {1280, 932}, {10.5f, 920.5f}, {0.3f, 0.95393920f}, 0, 0},
      {"a page of three pixels", {3, 3}, {1.5f, 1.5f}, {0.8f, -0.6f}, -4, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(nuvex::profileBox(k.page, k.base, k.normal, k.from, k.to),
              sampled(k.page, k.base, k.normal, k.from, k.to));
  }
}
