// The text-field and graphic-field rectangles that key-point checks leave
// out, built from hand-made recognition and graphics records.
#include "authenticity/keypoints/FieldExclusionRects.h"

#include <vector>

#include <gtest/gtest.h>

#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace {

using keypoints::collectFieldLineRects;
using keypoints::collectGraphicFieldRects;
using keypoints::collectTextFieldRects;

struct Symbol {
  TRect rect;
  uint32_t probability;
};

// One field of lines of symbols, the records pointing into owned storage.
struct Field {
  Field(TRect where, const std::vector<std::vector<Symbol>>& text) {
    for (const auto& line : text) {
      std::vector<TSymbolResult> row;
      for (const Symbol& s : line) {
        TSymbolResult r{};
        r.SymbolRect = s.rect;
        r.CandidatesCount = 1;
        r.ListOfCandidates[0].SymbolCode = 'A';
        r.ListOfCandidates[0].SymbolProbability = s.probability;
        row.push_back(r);
      }
      symbols.push_back(row);
    }
    for (auto& row : symbols) {
      TStringResultSDK l{};
      l.SymbolsCount = static_cast<uint32_t>(row.size());
      l.StringResult = row.data();
      lines.push_back(l);
    }
    record.FieldRect = where;
    record.StringsCount = static_cast<int32_t>(lines.size());
    record.StringsResult = lines.data();
  }
  Field(const Field&) = delete;
  std::vector<std::vector<TSymbolResult>> symbols;
  std::vector<TStringResultSDK> lines;
  TDocVisualExtendedField record{};
};

struct ListOf {
  void add(uint32_t type, void* buffer) {
    TResultContainer c{};
    c.result_type = type;
    c.buffer = static_cast<uint8_t*>(buffer);
    containers.push_back(c);
    list.Count = static_cast<uint32_t>(containers.size());
    list.List = containers.data();
  }
  std::vector<TResultContainer> containers;
  TResultContainerList list{};
};

const cv::Size kPage(1000, 600);

TEST(FieldLineRects, OneRectanglePerFieldFromTheAcceptedSymbols) {
  struct Case {
    const char* name;
    std::vector<std::vector<Symbol>> text;
    std::vector<cv::Rect> expected;
  };
  // Field at (100, 50); page 600 high: y turned = 600 - y - height.
  const Case cases[] = {
      {"one symbol", {{{{0, 0, 10, 20}, 90}}}, {{100, 530, 10, 20}}},
      {"widened to the last symbol",
       {{{{0, 0, 10, 20}, 90}, {{12, 2, 22, 20}, 95}, {{24, 0, 34, 18}, 99}}},
       {{100, 530, 34, 20}}},
      {"two lines keep the first symbol's height",
       {{{{0, 0, 10, 20}, 90}, {{12, 0, 22, 20}, 90}}, {{{0, 30, 40, 60}, 90}}},
       {{100, 530, 40, 20}}},
      {"low probabilities add nothing", {{{{0, 0, 10, 20}, 79}, {{12, 0, 22, 20}, 10}}}, {}},
      {"a negative coordinate is passed over",
       {{{{-1, 0, 10, 20}, 90}, {{12, 0, 22, 20}, 90}}},
       {{112, 530, 10, 20}}},
  };
  for (const Case& c : cases) {
    Field f({100, 50, 400, 90}, c.text);
    std::vector<cv::Rect> out{{1, 1, 1, 1}};
    EXPECT_EQ(collectFieldLineRects(f.record, kPage, out), 0) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(FieldLineRects, SymbolsOffThePageDoNotStretchTheField) {
  Field f({990, 50, 1200, 90}, {{{{0, 0, 5, 20}, 90}, {{40, 0, 50, 20}, 90}}});
  std::vector<cv::Rect> out;
  collectFieldLineRects(f.record, kPage, out);
  EXPECT_EQ(out, (std::vector<cv::Rect>{{990, 530, 5, 20}}));
}

TEST(FieldLineRects, VeryNarrowPagesTurnTheSymbols) {
  // 100 x 400 page: the field's lines run down the page.
  Field f({10, 20, 40, 220}, {{{{0, 0, 30, 10}, 90}}});
  std::vector<cv::Rect> out;
  collectFieldLineRects(f.record, {100, 400}, out);
  // Swapped to 10 x 30; x = 10 + 200 - 30 - 0 = 180 clipped away -> nothing.
  EXPECT_TRUE(out.empty());
  Field g({10, 20, 40, 60}, {{{{0, 0, 30, 10}, 90}}});
  collectFieldLineRects(g.record, {100, 400}, out);
  // x = 10 + 40 - 30 - 0 = 20, y = 20 + 0 = 20, 10 x 30; turned y = 400 - 20 - 30.
  EXPECT_EQ(out, (std::vector<cv::Rect>{{20, 350, 10, 30}}));
}

TEST(TextFieldRects, ScaledWidenedAndClipped) {
  Field a({100, 50, 400, 90}, {{{{0, 0, 10, 20}, 90}, {{12, 0, 40, 20}, 90}}});
  Field b({0, 0, 100, 30}, {{{{0, 0, 10, 10}, 90}}});
  Field none({0, 0, 100, 30}, {{{{0, 0, 10, 10}, 20}}});
  std::vector<TDocVisualExtendedField> fields{a.record, b.record, none.record};
  TDocVisualExtendedInfo info{};
  info.nFields = 3;
  info.pArrayFields = fields.data();
  ListOf list;
  list.add(17, &info);
  std::vector<cv::Rect> out;
  EXPECT_EQ(collectTextFieldRects(&list.list, 0.5f, kPage, out), 0);
  // a: {100, 530, 40, 20} x 0.5 = {50, 265, 20, 10}, widened {46, 261, 28, 18}.
  // b: {0, 590, 10, 10} x 0.5 = {0, 295, 5, 5}, widened {-4, 291, 13, 13}, clipped.
  EXPECT_EQ(out, (std::vector<cv::Rect>{{46, 261, 28, 18}, {0, 291, 9, 13}}));
  out.clear();
  EXPECT_EQ(collectTextFieldRects(&list.list, 0.5f, {0, 0}, out), 0);
  EXPECT_TRUE(out.empty()) << "no symbol lies on a page of unknown size";
}

TEST(TextFieldRects, NoTextResultGivesNothing) {
  ListOf list;
  std::vector<cv::Rect> out;
  EXPECT_EQ(collectTextFieldRects(nullptr, 1.0f, kPage, out), 0);
  EXPECT_EQ(collectTextFieldRects(&list.list, 1.0f, kPage, out), 0);
  list.add(17, nullptr);
  EXPECT_EQ(collectTextFieldRects(&list.list, 1.0f, kPage, out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(GraphicFieldRects, PortraitLeftOutOthersScaledAndTurned) {
  TDocGraphicField fields[3]{};
  fields[0].FieldType = 201;
  fields[0].FieldRect = {10, 10, 200, 250};
  fields[1].FieldType = 210;
  fields[1].FieldRect = {200, 300, 300, 340};
  fields[2].FieldType = 204;
  fields[2].FieldRect = {0, 0, 0, 0};
  TDocGraphicsInfo info{3, fields};
  ListOf list;
  list.add(6, &info);
  std::vector<cv::Rect> out;
  std::vector<int32_t> types;
  EXPECT_EQ(collectGraphicFieldRects(&list.list, 0.5f, kPage, out, types), 0);
  // 100 x 40 at (200, 300) -> 58 x 28 at (96, 146), turned with 300 rows:
  // 300 - 146 - 28 = 126. The empty field widens to 8 x 8 at (-4, -4),
  // clipped to 4 x 4 at (0, 0), turned to 296.
  EXPECT_EQ(out, (std::vector<cv::Rect>{{96, 126, 58, 28}, {0, 296, 4, 4}}));
  EXPECT_EQ(types, (std::vector<int32_t>{210, 204}));
}

TEST(GraphicFieldRects, NoGraphicsResultGivesNothing) {
  ListOf list;
  std::vector<cv::Rect> out;
  std::vector<int32_t> types;
  EXPECT_EQ(collectGraphicFieldRects(&list.list, 1.0f, kPage, out, types), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(types.empty());
}

}  // namespace
