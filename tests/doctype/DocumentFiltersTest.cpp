// The recognition database's filters: each kind's blob written and read
// back, the storage queries recognition narrows its lists with, the
// rectangle data with its relations, and blobs whose counts lie.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "doctype/recognition/DocumentFilters.h"
#include "doctype/recognition/IdentifyRect.h"

using namespace recpass;

namespace {

std::vector<uint8_t> ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> out;
  for (int32_t v : values) appendInt(out, v);
  return out;
}

std::vector<uint8_t> texts(const std::vector<std::string>& list) {
  std::vector<uint8_t> out;
  appendInt(out, static_cast<int32_t>(list.size()));
  for (const auto& t : list) appendText(out, t);
  return out;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A kind-6 blob with the given rectangles and one small template each.
std::vector<uint8_t> rectBlob(const std::vector<IdentifyRect>& rects, int32_t widthUm = 125000,
                              int32_t heightUm = 88000) {
  std::vector<uint8_t> b = ints({1, 2, 3, 4, 11811, static_cast<int32_t>(rects.size())});
  for (const IdentifyRect& r : rects) {
    b = concat(b, ints({r.x1, r.y1, r.x2, r.y2, 0, r.light, r.role}));
    b.insert(b.end(), {r.required, r.unscored, 0, r.imageKind, 0, 0, r.threshold, 0});
    appendInt(b, static_cast<int32_t>(r.conflicts.size()));
    for (int32_t id : r.conflicts) b = concat(b, ints({id, 0}));
  }
  cv::Mat t(8, 8, CV_8UC1);
  cv::randu(t, 0, 255);
  std::vector<uint8_t> png;
  cv::imencode(".png", t, png);
  for (size_t i = 0; i < rects.size(); ++i) {
    b = concat(b, ints({11811, 8, 8, static_cast<int32_t>(png.size())}));
    b.insert(b.end(), png.begin(), png.end());
  }
  return concat(b, ints({widthUm, heightUm}));
}

IdentifyRect rect(int32_t role, std::vector<int32_t> conflicts = {}) {
  IdentifyRect r;
  r.x1 = 10;
  r.y1 = 40;
  r.x2 = 30;
  r.y2 = 20;
  r.light = 6;
  r.role = role;
  r.required = 1;
  r.threshold = 70;
  r.conflicts = std::move(conflicts);
  return r;
}

}  // namespace

TEST(DocumentFilters, EveryKindRoundTripsItsBlob) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<IDocumentFilter>()> make;
    std::vector<uint8_t> blob;
  };
  const Case cases[] = {
      {"main document", [] { return std::make_unique<MainDocumentFilter>(); }, ints({0})},
      {"child document", [] { return std::make_unique<MainDocumentFilter>(); }, ints({1})},
      {"codes, markers and type",
       [] { return std::make_unique<TextClassFilter>(); },
       concat(concat(texts({"UTO", "!!!", "???"}), texts({"P", "!!"})), ints({2}))},
      {"state codes", [] { return std::make_unique<TextStateCodeFilter>(); }, texts({"UT-N", "UT-S"})},
      {"scrambled country", [] { return std::make_unique<TextCountryIDFilter>(); },
       texts({TextCountryIDFilter::scramble("UTO")})},
      {"MRZ mask", [] { return std::make_unique<TextFilterMaskFilter>(); }, texts({"MRZ:0:P<,PA"})},
      {"groups", [] { return std::make_unique<DocumentGroupFilter>(); }, ints({2, 7, 9})},
      {"attributes", [] { return std::make_unique<IntClassFilter>(kDocumentAttribute); }, ints({1, 4})},
      {"date bounds", [] { return std::make_unique<DateOfExpFilter>(); }, ints({100, 250})},
      {"rectangles", [] { return std::make_unique<IdentifyRectFilter>(); },
       rectBlob({rect(2), rect(4), rect(0, {55})})},
  };
  for (const Case& c : cases) {
    auto first = c.make();
    ASSERT_EQ(first->load(7, c.blob), 0) << c.what;
    std::vector<uint8_t> saved;
    first->save(7, saved);
    auto second = c.make();
    ASSERT_EQ(second->load(7, saved), 0) << c.what;
    std::vector<uint8_t> again;
    second->save(7, again);
    EXPECT_EQ(saved, again) << c.what;
    EXPECT_FALSE(saved.empty()) << c.what;
  }
  // The text blobs keep their content byte for byte (markers in the written order).
  TextClassFilter text;
  text.load(3, concat(concat(texts({"UTO", "!!!"}), texts({"P", "!!"})), ints({2})));
  std::vector<uint8_t> saved;
  text.save(3, saved);
  EXPECT_EQ(saved, concat(concat(texts({"UTO", "!!!"}), texts({"P", "!!"})), ints({2})));
}

TEST(DocumentFilters, KindNames) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "MainChildrenFilter"}, {2, "CountryCode"}, {6, "Rects"}, {13, "Dnn"},
      {16, "FilterMask"},        {18, "DocumentGroupFilter"}, {19, "Unknown(19)"}, {5, "Unknown(5)"}};
  for (const auto& [kind, name] : cases) EXPECT_EQ(filterKindName(kind), name) << kind;
  IntClassFilter attributes(kDocumentAttribute);
  EXPECT_EQ(attributes.getType(), 19);
}

TEST(DocumentFilters, MainAndChildLists) {
  MainDocumentFilter f;
  f.load(1, ints({0}));
  f.load(2, ints({1}));
  f.load(1, ints({0}));
  f.remove(1);  // a removed main document becomes a child
  EXPECT_TRUE(f.storage().mainDocuments.empty());
  EXPECT_EQ(f.storage().childDocuments, (std::vector<int32_t>{2, 1}));
}

TEST(DocumentFilters, TextClassQueries) {
  TextClassFilter f;
  auto load = [&](int32_t id, std::vector<std::string> countries, std::vector<std::string> codes, int32_t type) {
    ASSERT_EQ(f.load(id, concat(concat(texts(countries), texts(codes)), ints({type}))), 0);
  };
  load(1, {"UTO"}, {"P"}, 2);
  load(2, {"???"}, {}, 0);
  load(3, {"!!!"}, {"!!"}, 1);
  load(4, {"==="}, {"V"}, 2);
  load(5, {"UTO"}, {"I", "I"}, 0);
  const std::vector<int32_t> all = {5, 4, 3, 2, 1};
  const TextClassStorage& s = f.storage();
  struct Case {
    const char* what;
    std::vector<int32_t> got, expected;
  };
  std::vector<int32_t> copy = all;
  const Case cases[] = {
      {"real code with unknown countries", s.filterByCountryCodes(all, {"UTO"}, true), {1, 2, 5}},
      {"real code without unknown countries", s.filterByCountryCodes(all, {"UTO"}, false), {1, 5}},
      {"only the unknown country", s.filterByCountryCodes(all, {"ZZZ"}, true), {2}},
      {"no country marker", s.filterByCountryCodes(all, {"!!!"}, true), {3}},
      {"equal marker", s.filterByCountryCodes(all, {"==="}, true), {4}},
      {"empty first code", s.filterByCountryCodes(all, {""}, true), {}},
      {"document code", s.filterByDocumentCode(all, "I"), {5}},
      {"empty code keeps the uncoded and the !! ones", s.filterByDocumentCode(all, ""), {2, 3}},
      {"document-identifier types", s.filterByDocIdTypes(copy, {2}), {1, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(s.getDocumentCodes(5), (std::vector<std::string>{"I"}));  // a repeated code is kept once
  EXPECT_EQ(s.getDocIdType(9), -1);
}

TEST(DocumentFilters, MaskDateAndIntegerQueries) {
  TextFilterMaskFilter masks;
  masks.load(1, texts({"MRZ:5:AB,C"}));
  masks.load(2, texts({"OCR:5:AB"}));
  const std::string mrz = "P<UTOABXYZ";
  struct MaskCase {
    std::string text;
    std::vector<int32_t> expected;
  };
  const MaskCase maskCases[] = {
      {"P<UTOABXYZ", {1, 3}},  // AB at 5, more characters after it
      {"P<UTOCX", {1, 3}},     // C at 5
      {"P<UTOAB", {3}},        // AB ends the text: no character after it
      {"P<UTOXX", {3}},
  };
  for (const MaskCase& c : maskCases)
    EXPECT_EQ(masks.masks().filter({1, 2, 3}, c.text), c.expected) << c.text;

  DateOfExpFilter dates;
  dates.load(1, ints({100, 250}));
  dates.load(2, ints({100, 0}));
  dates.load(3, ints({0, 0}));
  EXPECT_EQ(dates.storage().filterByDate({1, 2, 3, 4}, 300), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(dates.storage().filterByDate({1, 2, 3, 4}, 50), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(dates.storage().filterByDate({1, 2, 3, 4}, 0), (std::vector<int32_t>{1, 2, 3, 4}));

  IntClassFilter attributes(kDocumentAttribute);
  std::vector<uint8_t> blob;
  attributes.save(1, blob);
  EXPECT_TRUE(blob.empty());
  EXPECT_EQ(attributes.load(1, blob), 0);
  EXPECT_TRUE(attributes.storage().values.empty());
  attributes.load(4, ints({2, 7, 9}));
  attributes.load(2, ints({1, 7}));
  EXPECT_EQ(attributes.storage().findDocumentsByValue(7), (std::vector<int32_t>{2, 4}));

  TextStateCodeFilter states;
  states.load(1, texts({"", "UT-N"}));
  EXPECT_EQ(states.textStorage().filterByTexts({1, 2}, {}), (std::vector<int32_t>{1}));
  EXPECT_EQ(states.textStorage().filter({1, 2}, ""), (std::vector<int32_t>{}));
  EXPECT_EQ(states.textStorage().filter({1, 2}, "UT-N"), (std::vector<int32_t>{1}));
}

TEST(DocumentFilters, CountryCodesAreStoredScrambled) {
  TextCountryIDFilter f;
  f.load(1, texts({TextCountryIDFilter::scramble("IND")}));
  EXPECT_EQ(f.textStorage().documentsWithText("IND"), (std::vector<int32_t>{1}));
  std::vector<uint8_t> saved;
  f.save(1, saved);
  EXPECT_EQ(saved, texts({TextCountryIDFilter::scramble("IND")}));
  EXPECT_NE(TextCountryIDFilter::scramble("IND"), "IND");
}

TEST(DocumentFilters, BlobsWhoseCountsLieAreRefusedWhole) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<IDocumentFilter>()> make;
    std::vector<uint8_t> blob;
  };
  std::vector<uint8_t> longText = ints({1, 50});
  longText.push_back('A');
  std::vector<uint8_t> tooManyRects = rectBlob({rect(2)});
  tooManyRects[20] = 17;  // 17 rectangles announced
  IdentifyRect manyConflicts = rect(2, std::vector<int32_t>(17, 5));
  std::vector<uint8_t> truncatedTemplate = rectBlob({rect(2)});
  truncatedTemplate.resize(truncatedTemplate.size() - 20);
  const Case cases[] = {
      {"a text longer than the blob", [] { return std::make_unique<TextStateCodeFilter>(); }, longText},
      {"a count of a million texts", [] { return std::make_unique<TextFilterMaskFilter>(); }, ints({1000000})},
      {"country texts past the end", [] { return std::make_unique<TextClassFilter>(); }, ints({3, 3})},
      {"more values than bytes", [] { return std::make_unique<DocumentGroupFilter>(); }, ints({5, 1})},
      {"more than 16 rectangles", [] { return std::make_unique<IdentifyRectFilter>(); }, tooManyRects},
      {"more than 16 conflicts", [] { return std::make_unique<IdentifyRectFilter>(); }, rectBlob({manyConflicts})},
      {"a template cut short", [] { return std::make_unique<IdentifyRectFilter>(); }, truncatedTemplate},
  };
  for (const Case& c : cases) {
    auto f = c.make();
    EXPECT_FALSE(f->accepts(c.blob.data(), c.blob.size())) << c.what;
    EXPECT_EQ(f->load(3, c.blob), kBlobRejected) << c.what;
    std::vector<uint8_t> saved;
    f->save(3, saved);
    auto empty = c.make();
    std::vector<uint8_t> nothing;
    empty->save(3, nothing);
    EXPECT_EQ(saved, nothing) << c.what << ": nothing of the blob was taken";
  }
}

TEST(RectangleData, RelationsMarginsAndSize) {
  IdentifyRectFilter f;
  f.load(1, rectBlob({rect(0, {2})}));
  f.load(2, rectBlob({rect(0, {3, 2})}));  // lists itself: adds nothing
  f.load(3, rectBlob({rect(2)}));
  f.load(4, rectBlob({rect(0, {99})}));  // an unknown conflict is ignored
  f.updateConflictRelation();
  EXPECT_EQ(f.conflict[1], (std::set<int32_t>{2}));
  EXPECT_EQ(f.conflict[2], (std::set<int32_t>{1, 3}));
  EXPECT_EQ(f.related[1], (std::set<int32_t>{2, 3}));
  EXPECT_EQ(f.related[2], (std::set<int32_t>{1, 3}));
  EXPECT_EQ(f.related[3], (std::set<int32_t>{1, 2}));
  EXPECT_EQ(f.conflict.count(4), 0u);

  IdentifyRectFilter teach;
  teach.isEnableST = 1;
  teach.stX = 15;
  teach.stY = 10;
  teach.load(5, rectBlob({rect(2)}, 0, 0));
  const IdentifyRectDocument* d = teach.storage().find(5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->marginX, 15);
  EXPECT_EQ(d->marginY, 10);
  EXPECT_EQ(d->widthMm, 0.0f);
  EXPECT_EQ(d->heightMm, 0.0f);
  EXPECT_EQ(d->rects[0].top(), 20);
  EXPECT_EQ(d->rects[0].height(), 20);
  EXPECT_EQ(d->rects[0].width(), 20);
}

TEST(RectangleData, TemplatesDecodeOnceAndSaveAsJpeg) {
  IdentifyRectFilter f;
  f.load(1, rectBlob({rect(2), rect(2)}));
  IdentifyRectDocument& d = *f.storage().find(1);
  EXPECT_TRUE(d.templates[0].image.empty());
  std::vector<std::pair<RectTemplate, MatchResult>> out;
  d.filterRects({1}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first.image.size(), cv::Size(8, 8));
  EXPECT_EQ(out[0].first.resolution, 11811);
  EXPECT_TRUE(d.encodedTemplates[0].empty());  // released after decoding
  std::vector<uint8_t> saved;
  f.save(1, saved);
  IdentifyRectFilter g;
  ASSERT_EQ(g.load(1, saved), 0);
  const auto& jpeg = g.storage().find(1)->encodedTemplates[0];
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

TEST(RectangleData, TemplatesDecodeWhenTheFirstHasNoImageBytes) {
  IdentifyRectFilter f;
  f.load(1, rectBlob({rect(2), rect(2)}));
  IdentifyRectDocument& d = *f.storage().find(1);
  d.encodedTemplates[0].clear();  // a first rectangle stored without a template image
  std::vector<std::pair<RectTemplate, MatchResult>> out;
  d.filterRects({0, 1}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].first.image.empty());
  EXPECT_EQ(out[1].first.image.size(), cv::Size(8, 8));
}

TEST(RectangleData, EqualTemplateFilesShareOneDecodedImage) {
  IdentifyRectFilter f;
  const std::vector<uint8_t> shared = rectBlob({rect(2), rect(2)});
  f.load(1, shared);
  f.load(2, shared);
  f.load(3, rectBlob({rect(2)}));  // other random pixels
  TemplatePool pool;
  std::vector<std::pair<RectTemplate, MatchResult>> a, b, c;
  f.storage().find(1)->filterRects({0, 1}, a, &pool);
  f.storage().find(2)->filterRects({0}, b, &pool);
  f.storage().find(3)->filterRects({0}, c, &pool);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(a[0].first.image.data, a[1].first.image.data);
  EXPECT_EQ(a[0].first.image.data, b[0].first.image.data);
  EXPECT_NE(a[0].first.image.data, c[0].first.image.data);
  EXPECT_EQ(pool.size(), 2u);
  // The shared image is the one a document decodes on its own.
  IdentifyRectFilter alone;
  alone.load(1, shared);
  std::vector<std::pair<RectTemplate, MatchResult>> own;
  alone.storage().find(1)->filterRects({0}, own);
  ASSERT_EQ(own.size(), 1u);
  ASSERT_EQ(own[0].first.image.size(), a[0].first.image.size());
  EXPECT_EQ(cv::norm(own[0].first.image, a[0].first.image, cv::NORM_INF), 0.0);
  // Bytes that do not decode give no image, once.
  int32_t code = 0;
  EXPECT_TRUE(pool.decode({1, 2, 3}, code).empty());
  EXPECT_NE(code, 0);
  EXPECT_TRUE(pool.decode({1, 2, 3}, code).empty());
  EXPECT_NE(code, 0);
  EXPECT_EQ(pool.size(), 3u);
}

TEST(RectangleData, DocumentRectangleOfWildSizesSaturates) {
  IdentifyRectDocument d;
  d.rects.resize(1);
  d.rects[0].role = 4;
  d.rects[0].x1 = 2000000000;
  d.rects[0].y1 = -2000000000;
  d.matches.resize(1);
  d.resolution = 1;
  d.widthMm = 3.0e38f;
  d.heightMm = -3.0e38f;
  const auto [l, t, r, b] = d.documentRect(300000);
  EXPECT_EQ(l, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(t, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(r, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(b, std::numeric_limits<int32_t>::min());

  d.resolution = 11811;
  d.widthMm = 85.6f;
  d.heightMm = 54.0f;
  d.rects[0].x1 = 0;
  d.rects[0].y1 = 0;
  d.matches[0].x = 10;
  d.matches[0].y = 20;
  EXPECT_EQ(d.documentRect(11811), std::make_tuple(10, 20, 1021, 657));
}
