// The photo-protection module: document recognition, inputs, the template
// records, and the photo's corners, size and shape on rendered pages with
// photo-position records made from the drawing's ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "results/records/candidate_records.h"
#include "results/records/doc_info_records.h"

using namespace photoprot;
using lighttest::List;
using lighttest::PageImage;

namespace {

// 600 dpi in pixels per metre: 600 / 0.0254 = 23622.
constexpr int32_t kPpm600 = 23622;
// Both ids lie below 2^31, so the casts to int32_t when a record is filled keep their value.
constexpr uint32_t kBlrId = 828117039u;
constexpr uint32_t kRusId = 1171200983u;

// Sizes are in millimetres of the printed photo. The tests fill this type by position, as in {35,
// 45, -1, 0.0}, so a new or moved field changes what those lists mean.
struct PhotoLayout {
  double widthMm = 35.0;
  double heightMm = 45.0;
  double bottomWidthMm = -1;  // trapezoid: another width at the bottom
  double cornerMm = 1.7;      // 0: square corners
};

struct PhotoPage {
  cv::Mat image;  // top-down
  TPhotoPosition position{};
};

// A light page with a dark photo at (10 mm, 12 mm).
PhotoPage renderPhotoPage(const PhotoLayout& s, int32_t ppm = kPpm600, uint32_t seed = 1) {
  // Pixels per millimetre, 23.622 at 600 dpi. The casts below cut off the fraction, so a 35 by 45
  // mm photo becomes 826 by 1062 pixels with its top left corner at (236, 283).
  const double ppmm = ppm / 1000.0;
  PhotoPage page;
  page.image = cv::Mat(static_cast<int>(70 * ppmm), static_cast<int>(60 * ppmm), CV_8UC3, cv::Scalar(232, 230, 228));
  cv::Mat noise(page.image.size(), CV_8UC3);
  // The fixed seed gives the same page on each run. The upper bound of the uniform fill is
  // exclusive, so 0 to 4 is taken from each channel and the paper stays far brighter than the ink.
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(5));
  page.image -= noise;
  const int x0 = static_cast<int>(10 * ppmm), y0 = static_cast<int>(12 * ppmm);
  const int w = static_cast<int>(s.widthMm * ppmm), h = static_cast<int>(s.heightMm * ppmm);
  const int bw = s.bottomWidthMm > 0 ? static_cast<int>(s.bottomWidthMm * ppmm) : w;
  const cv::Scalar ink(95, 90, 85);
  // The bottom edge is centred under the top one. For 35 over 29 mm, w is 826 and bw is 685, so
  // the bottom corners lie at x0 + 755 and x0 + 70.
  const cv::Point tl(x0, y0), tr(x0 + w, y0), br(x0 + (w + bw) / 2, y0 + h), bl(x0 + (w - bw) / 2, y0 + h);
  const int r = static_cast<int>(std::lround(s.cornerMm * ppmm));
  // A trapezoid is drawn with sharp corners whatever cornerMm says; the rounding below works for
  // an upright rectangle only.
  if (r == 0 || bw != w) {
    std::vector<cv::Point> quad{tl, tr, br, bl};
    cv::fillConvexPoly(page.image, quad, ink, cv::LINE_AA);
  } else {
    // The two bars overlap in a cross and leave a square of r by r pixels open at each corner; the
    // four circles then fill these squares with a rounded edge. At 1.7 mm and 600 dpi, r is 40.
    cv::rectangle(page.image, cv::Rect(x0 + r, y0, w - 2 * r, h), ink, cv::FILLED);
    cv::rectangle(page.image, cv::Rect(x0, y0 + r, w, h - 2 * r), ink, cv::FILLED);
    // The last painted column is x0 + w - 1, so the right and bottom centres sit one pixel further
    // in; without the -1 the circles would stick out of the photo.
    for (const cv::Point c : {cv::Point(x0 + r, y0 + r), cv::Point(x0 + w - r - 1, y0 + r),
                              cv::Point(x0 + w - r - 1, y0 + h - r - 1), cv::Point(x0 + r, y0 + h - r - 1)})
      cv::circle(page.image, c, r, ink, cv::FILLED, cv::LINE_AA);
  }
  TPhotoPosition& p = page.position;
  // The field takes the top width. For a trapezoid its bottom corners therefore differ from the
  // ones stored below, which follow the drawn outline.
  p.FieldRect = TRect{x0, y0, x0 + w, y0 + h};
  const cv::Point corners[4] = {tl, tr, br, bl};
  // Status 0 leaves each corner open, so the check has to search for it; setAllKnown replaces it
  // where a test wants the corners given.
  for (int k = 0; k < 4; ++k) setCorner(p, k, Corner{corners[k].x, corners[k].y, 0});
  return page;
}

// The containers of one page: document identifier (81 or 9), the white
// image and the photo position.
struct PageInput {
  // The containers hold raw pointers to this object's own members, so it must stay in place and
  // alive for as long as its list is used, and must not be copied.
  PageInput(const PhotoPage& page, uint32_t docId, bool viaCandidate = false, bool withPosition = true,
            int32_t ppm = kPpm600)
      : white(page.image, 6, ppm), position(page.position) {
    if (viaCandidate) {
      candidate.ID = static_cast<int32_t>(docId);
      TResultContainer c{};
      c.result_type = 9;
      c.buf_length = sizeof candidate;
      c.buffer = reinterpret_cast<uint8_t*>(&candidate);
      // An identifier container without a buffer comes first, so the document can be recognised
      // only through the candidate's ID behind it.
      TResultContainer empty81{};
      empty81.result_type = 81;
      list.add(empty81);
      list.add(c);
    } else {
      info.m_DocID = static_cast<int32_t>(docId);
      TResultContainer c{};
      c.result_type = 81;
      c.buf_length = sizeof info;
      c.buffer = reinterpret_cast<uint8_t*>(&info);
      list.add(c);
    }
    list.add(white.container);
    if (withPosition) {
      TResultContainer c{};
      c.result_type = 99;
      c.buf_length = sizeof position;
      c.buffer = reinterpret_cast<uint8_t*>(&position);
      list.add(c);
    }
  }
  PageImage white;
  // A copy of the page's position. The module writes the corners it finds into this one, while the
  // page keeps the drawn truth to compare against.
  TPhotoPosition position;
  TDocInfo info{};
  TOneCandidate candidate{};
  List list;
};

// Returns the first element of the type, or null if there is none, which lets the tests tell an
// absent element from a failed one. Empty slots in the list are skipped.
const TAuthenticityElement* elementOfType(const TAuthenticityCheckResult& check, int32_t type) {
  for (int32_t i = 0; i < check.Count; ++i) {
    const auto* e = static_cast<const TAuthenticityElement*>(check.List[i]);
    if (e && e->ElementType == type) return e;
  }
  return nullptr;
}

// Stands in for a position step that has settled all corners and sides: the coordinates stay, each
// corner gets the given status and the four sides are marked 1.
void setAllKnown(TPhotoPosition& p, int32_t status) {
  for (int k = 0; k < 4; ++k) {
    Corner c = cornerOf(p, k);
    c.status = status;
    setCorner(p, k, c);
  }
  p.Side_status = TRect{1, 1, 1, 1};
}

}  // namespace

TEST(PhotoProtection, CommandsAndDocumentRecognition) {
  const PhotoPage page = renderPhotoPage(PhotoLayout{});
  struct Case {
    const char* name;
    uint32_t id;
    bool viaCandidate;
    bool blr, rus;
  } cases[] = {
      {"family with corners", kBlrId, false, true, false},
      {"ornament family", kRusId, false, false, true},
      {"family by the chosen candidate", kBlrId, true, true, false},
      {"another document", 12345u, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Input and module are new for each case, so a family flag set by one document cannot carry
    // over into the next.
    PageInput in(page, c.id, c.viaCandidate);
    CPhotoProtRUS m;
    // Loads the references by hand so that identifyDocument can be tested alone, without the rest
    // of command 1631.
    m.input.addReferencesFromList(in.list.get());
    m.identifyDocument();
    EXPECT_EQ(m.blrDocument, c.blr);
    EXPECT_EQ(m.rusDocument, c.rus);
  }
  CPhotoProtRUS m;
  // The other known commands accept null arguments and answer 0, while an unknown number answers
  // 1. The check itself also answers 0 without a list or for a document of neither family, and
  // then leaves the output null.
  EXPECT_EQ(m.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.process(1630, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.process(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.process(4242, nullptr, nullptr, nullptr, nullptr), 1);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(m.process(1631, nullptr, nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
  PageInput other(page, 12345u);
  EXPECT_EQ(m.process(1631, other.list.get(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
  // The description and the photo position are read whatever their
  // containers' lengths: held by pointer (8), from a host's JSON list (0).
  for (uint32_t length : {8u, 0u}) {
    SCOPED_TRACE(length);
    PageInput in(page, kBlrId);
    // The lengths are overwritten in the fixture's own list, hence the const_cast. The image
    // container, type 1, keeps its real length.
    auto* list = const_cast<TResultContainerList*>(in.list.get());
    for (uint32_t i = 0; i < list->Count; ++i)
      if (list->List[i].result_type != 1) list->List[i].buf_length = length;
    CPhotoProtRUS held;
    held.input.addReferencesFromList(list);
    held.identifyDocument();
    EXPECT_TRUE(held.blrDocument);
    CPhotoProtRUS run;
    TResultContainerList* answer = nullptr;
    EXPECT_EQ(run.process(1631, list, nullptr, &answer, nullptr), 0);
    EXPECT_NE(answer, nullptr);
  }
}

// Result 2 comes in two forms: without a position or a resolution there is no output at all, while
// the ornament family without templates still delivers a list with one empty check of type 0.
TEST(PhotoProtection, MissingPositionResolutionOrTemplates) {
  const PhotoPage page = renderPhotoPage(PhotoLayout{});
  struct Case {
    const char* name;
    uint32_t id;
    bool position;
    int32_t ppm;
    int32_t result;
    bool output;
  } cases[] = {
      {"no photo position", kBlrId, false, kPpm600, 2, false},
      {"resolution 0", kBlrId, true, 0, 2, false},
      {"ornament family without a template file", kRusId, true, kPpm600, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is rendered at 600 dpi in each case; only the resolution given with the image
    // changes.
    PageInput in(page, c.id, false, c.position, c.ppm);
    CPhotoProtRUS m;
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(1631, in.list.get(), nullptr, &out, nullptr), c.result);
    EXPECT_EQ(out != nullptr, c.output);
    if (out) {
      ASSERT_EQ(out->Count, 1u);
      const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(out->List[0].buffer);
      ASSERT_EQ(list->Count, 1);
      EXPECT_EQ(list->List[0]->Type, 0);
      EXPECT_EQ(list->List[0]->Count, 0);
    }
  }
}

// Only sides whose flags are set count. A width of 38 mm is 3 mm off 35, which fails at a
// tolerance of 2 and passes at 10, while a 20 by 20 mm photo passes when its sides are unknown.
// Edge flag 4 fails a photo of the right size.
TEST(PhotoProtection, PhotoSize) {
  struct Case {
    const char* name;
    double width, height;
    int32_t leftRight, topBottom;  // edge flags
    double tolerance;
    int32_t result, diagnose;
  } cases[] = {
      {"35 by 45 mm", 35, 45, 1, 1, 2, 1, 1},
      {"38 mm wide", 38, 45, 1, 1, 2, 0, 115},
      {"42 mm high", 35, 42, 1, 1, 2, 0, 115},
      {"38 mm wide within 10 mm", 38, 45, 1, 1, 10, 1, 1},
      {"unknown sides", 20, 20, 0, 0, 2, 1, 1},
      {"edge flag 4", 35, 45, 1, 4, 2, 0, 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoLayout s;
    s.widthMm = c.width;
    s.heightMm = c.height;
    TPhotoPosition p = renderPhotoPage(s).position;
    // TRect is filled as left, top, right, bottom, so the two flags alternate.
    p.Side_status = TRect{c.leftRight, c.topBottom, c.leftRight, c.topBottom};
    TAuthenticityElement e{};
    EXPECT_EQ(CPhotoProtRUS::analyzePhotoSize(p, kPpm600, 35, 45, c.tolerance, e), 0);
    EXPECT_EQ(e.ElementType, kElementSize);
    // The unary plus promotes a narrow integer to int, so the comparison and the failure message
    // use a plain number.
    EXPECT_EQ(+e.ElementResult, c.result);
    EXPECT_EQ(+e.ElementDiagnose, c.diagnose);
  }
}

// The 29 mm bottom pulls each side in by 3 mm over the height and fails; the 32 mm bottom pulls it
// in by 1.5 mm and is still accepted.
TEST(PhotoProtection, PhotoShape) {
  struct Case {
    const char* name;
    double bottomWidth;
    bool sidesKnown;
    int32_t result, diagnose;
  } cases[] = {
      {"rectangle", -1, true, 1, 1},
      {"trapezoid 35 over 29 mm", 29, true, 0, 120},
      {"trapezoid 35 over 32 mm", 32, true, 1, 1},
      {"trapezoid with unknown sides", 29, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoLayout s;
    s.bottomWidthMm = c.bottomWidth;
    TPhotoPosition p = renderPhotoPage(s).position;
    // Without this the side flags stay 0 from the value-initialised position, and even the
    // stronger trapezoid passes.
    if (c.sidesKnown) p.Side_status = TRect{1, 1, 1, 1};
    CPhotoProtRUS m;
    // Normally part of the state of a run; set by hand because the method is called directly.
    m.resolution = kPpm600;
    TAuthenticityElement e{};
    m.analyzePhotoShape(p, e);
    EXPECT_EQ(e.ElementType, kElementShape);
    EXPECT_EQ(+e.ElementResult, c.result);
    EXPECT_EQ(+e.ElementDiagnose, c.diagnose);
  }
}

// The whole check of the corner family on rendered pages: each defect flips
// exactly its element.
TEST(PhotoProtection, CornerFamilyPages) {
  struct Case {
    const char* name;
    PhotoLayout layout;
    int32_t knownStatus;  // -1: the position step left the corners open
    int32_t corners, size, shape;  // diagnoses; 0 = element absent
  } cases[] = {
      {"genuine, corners searched", PhotoLayout{}, -1, 1, 1, 1},
      {"square corners", PhotoLayout{35, 45, -1, 0.0}, -1, 121, 1, 1},
      {"off size", PhotoLayout{39, 45, -1, 1.7}, 1, 1, 115, 1},
      {"trapezoid", PhotoLayout{35, 45, 29, 1.7}, 1, 1, 1, 120},
      {"both bottom corners rectangular", PhotoLayout{}, 3, 121, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoPage page = renderPhotoPage(c.layout);
    // With a status given, the corner verdict follows it and not the drawing: the trapezoid has
    // sharp corners but passes with status 1, and the rounded page fails with 121 when all its
    // corners carry status 3.
    if (c.knownStatus >= 0) setAllKnown(page.position, c.knownStatus);
    PageInput in(page, kBlrId);
    CPhotoProtRUS m;
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    const int r = m.process(1631, in.list.get(), nullptr, &out, &text);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(m.check.Type, kPhotoAreaCheck);
    const TAuthenticityElement* corners = elementOfType(m.check, kElementCorners);
    const TAuthenticityElement* size = elementOfType(m.check, kElementSize);
    const TAuthenticityElement* shape = elementOfType(m.check, kElementShape);
    ASSERT_NE(corners, nullptr);
    ASSERT_NE(size, nullptr);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(+corners->ElementDiagnose, c.corners);
    EXPECT_EQ(+size->ElementDiagnose, c.size);
    EXPECT_EQ(+shape->ElementDiagnose, c.shape);
    // One failed element fails the whole check, but the command still returns 0: a forged photo is
    // a verdict, not an error.
    const bool passed = c.corners == 1 && c.size == 1 && c.shape == 1;
    EXPECT_EQ(m.check.Result, passed ? 1 : 0);
    EXPECT_EQ(r, 0);
    // The corner areas around the four corners.
    ASSERT_NE(corners->AreaList, nullptr);
    EXPECT_EQ(corners->AreaList->Count, 4);
  }
}

// Found corners are written back into the photo position with their sides.
TEST(PhotoProtection, CornerSearchRefinesThePosition) {
  PhotoPage page = renderPhotoPage(PhotoLayout{});
  PageInput in(page, kBlrId);
  CPhotoProtRUS m;
  // Without an output list the check runs and gives its result (0).
  ASSERT_EQ(m.process(1631, in.list.get(), nullptr, nullptr, nullptr), 0);
  const double ppmm = kPpm600 / 1000.0;
  // Taken from the page and not from the input, whose position the run has just changed.
  const cv::Point truth[4] = {{page.position.FieldRect.left, page.position.FieldRect.top},
                              {page.position.FieldRect.right, page.position.FieldRect.top},
                              {page.position.FieldRect.right, page.position.FieldRect.bottom},
                              {page.position.FieldRect.left, page.position.FieldRect.bottom}};
  int found = 0;
  for (int k = 0; k < 4; ++k) {
    const Corner c = cornerOf(in.position, k);
    // A corner that was not found is skipped here, but at least two must be found. The allowed
    // deviation of 0.5 mm is about 11.8 pixels on each axis.
    if (c.status != 1) continue;
    ++found;
    EXPECT_LT(std::abs(c.x - truth[k].x), ppmm * 0.5) << k;
    EXPECT_LT(std::abs(c.y - truth[k].y), ppmm * 0.5) << k;
  }
  EXPECT_GE(found, 2);
}

TEST(PhotoProtection, CornerWithoutWhiteImageIsDropped) {
  PhotoPage page = renderPhotoPage(PhotoLayout{});
  // The same drawing given as light type 24 and not as the white image, type 6. The corner element
  // is then left out instead of reported as failed, and two elements remain.
  PageImage ir(page.image, 24, kPpm600);
  TPhotoPosition position = page.position;
  TDocInfo info{};
  info.m_DocID = static_cast<int32_t>(kBlrId);
  List l;
  TResultContainer doc{};
  doc.result_type = 81;
  doc.buf_length = sizeof info;
  doc.buffer = reinterpret_cast<uint8_t*>(&info);
  l.add(doc);
  l.add(ir.container);
  TResultContainer pos{};
  pos.result_type = 99;
  pos.buf_length = sizeof position;
  pos.buffer = reinterpret_cast<uint8_t*>(&position);
  l.add(pos);
  CPhotoProtRUS m;
  TResultContainerList* out = nullptr;
  m.process(1631, l.get(), nullptr, &out, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(m.check.Count, 2);
  EXPECT_EQ(elementOfType(m.check, kElementCorners), nullptr);
  EXPECT_NE(elementOfType(m.check, kElementSize), nullptr);
}

TEST(PhotoProtection, TemplateRecords) {
  // Different sizes make it plain which image ended up under which key. PNG is lossless, so the
  // pixels can be compared exactly.
  cv::Mat a(20, 30, CV_8UC1), b(16, 24, CV_8UC1);
  cv::randu(a, 0, 255);
  cv::randu(b, 0, 255);
  std::vector<uint8_t> pa, pb;
  cv::imencode(".png", a, pa);
  cv::imencode(".png", b, pb);
  // Builds one record: a key character, the length right-aligned in four characters, then the
  // image bytes. A length of 812 under key 0 gives the head "0 812". Passing a length writes that
  // number without changing the bytes.
  auto record = [](char key, const std::vector<uint8_t>& png, long length = -1) {
    // Five characters and the terminating zero. A length above 9999 would lose its last digits
    // here.
    char head[6];
    std::snprintf(head, sizeof head, "%c%4ld", key, length < 0 ? static_cast<long>(png.size()) : length);
    return std::string(head, 5) + std::string(png.begin(), png.end());
  };
  struct Case {
    const char* name;
    std::string bytes;
    int32_t result;
    std::vector<int32_t> keys;
  } cases[] = {
      {"two records", record('0', pa) + record('1', pb), 0, {0, 1}},
      {"third record of length 3001", record('0', pa) + record('1', pb) + record('2', pa, 3001), 2, {0, 1}},
      {"same key twice", record('1', pa) + record('1', pb), 0, {1}},
      {"key 7", record('7', pa), 2, {}},
      {"undecodable image", record('0', std::vector<uint8_t>(40, 'x')), 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPhotoProtRUS m;
    EXPECT_EQ(m.parseTemplates(c.bytes), c.result);
    // A failing record does not undo the ones before it: the case with length 3001 returns 2 and
    // still holds keys 0 and 1.
    ASSERT_EQ(m.templates.size(), c.keys.size());
    for (int32_t k : c.keys) {
      ASSERT_EQ(m.templates.count(k), 1u);
      const cv::Mat& t = m.templates[k];
      EXPECT_EQ(t.type(), CV_8UC1);
      // Key 0 holds the first image; key 1 the second, also when it came
      // after a first image of the same key.
      const cv::Mat& expected = k == 0 ? a : b;
      ASSERT_EQ(t.size(), expected.size());
      EXPECT_EQ(cv::countNonZero(t != expected), 0);
    }
  }
}
