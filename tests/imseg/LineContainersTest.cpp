// Line sets and recognised fields: removing lines, output lines with their
// boxes and the right-to-left debug text, field text and confidence, upside
// down fields, external lines and the contrast enhancement (against OpenCV's
// CLAHE on the lightness of Lab).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "imseg/CtcTestSupport.h"
#include "imseg/ImSegStatic.h"
#include "imseg/LineContainers.h"

namespace {

using imseg::BidiSettings;
using imseg::CTCHypoth;
using imseg::CTCSequence;
using imseg::DumpContext;
using imseg::RichTextLines;
using imseg::TextLinesData;
using imseg_test::frames;
using imseg_test::symbolOf;
using imseg_test::textOf;

// Builds small line sets by hand, passes them through the line-container functions and compares
// the results with values worked out in the test or, for contrast, with OpenCV's own output. The
// tests that build output lines need both helpers: loadedBidi for the settings read from the data
// directory, and linesOf to wrap rectangles and sequences into one container on a blank page. The
// tests share no data of their own, but the external-lines test fills the symbol table of the
// process-wide engine instance and has to empty it again.
BidiSettings loadedBidi() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/DNNBCT.json");
  Json::Value document;
  in >> document;
  BidiSettings b;
  b.initialize(document);
  return b;
}

// The sequences are assigned after construction, so their number may differ from the number of
// rectangles; one test depends on three rectangles with two sequences.
RichTextLines linesOf(const std::vector<cv::Rect>& rects, const std::vector<CTCSequence>& sequences,
                      int64_t lcid = 1033) {
  TextLinesData data;
  data.image = cv::Mat(100, 300, CV_8UC1, cv::Scalar(255));
  data.lineRects = rects;
  RichTextLines lines(data, {}, DumpContext(), lcid);
  lines.lineSequences = sequences;
  return lines;
}

TEST(LineContainers, RemoveLinesKeepsTheRectangles) {
  RichTextLines lines = linesOf({{0, 0, 10, 10}, {0, 10, 10, 10}, {0, 20, 10, 10}},
                                {frames(u"AB"), frames(u"C"), frames(u"DE")});
  lines.lineScales = {1.0f, 2.0f, 3.0f};
  lines.lineOffsets = {1, 2};  // shorter than the sequences: nothing past its end
  // Only "C" at index 1 matches, so index 1 goes from each per-line vector that reaches it: scales
  // 1, 2, 3 become 1, 3 and offsets 1, 2 become 1. The rectangles stay at three, so afterwards a
  // sequence's index need not be that of its rectangle.
  imseg::removeLinesIf(lines, [](const CTCSequence& s) { return s.size() == 1; });
  ASSERT_EQ(lines.lineSequences.size(), 2u);
  EXPECT_EQ(textOf(lines.lineSequences[1]), u"DE");
  EXPECT_EQ(lines.lineScales, (std::vector<float>{1.0f, 3.0f}));
  EXPECT_EQ(lines.lineOffsets, (std::vector<int32_t>{1}));
  EXPECT_EQ(lines.lineRects.size(), 3u);
  EXPECT_EQ(lines.lineContexts.size(), 2u);
}

TEST(LineContainers, OutputLinesFromSequences) {
  const BidiSettings bidi = loadedBidi();
  CTCSequence first = frames(u"AB");
  // Best symbols are raised to at least 0.9: this 0.5 becomes 0.9 while 0.95 below stays. The
  // raise is also written back into the input lines, as the check on lineSequences shows.
  first[0].probability = 0.5f;
  first[1].probability = 0.95f;
  first[0].rect = {100, 0, 8, 20};
  first[1].rect = {108, 0, 8, 20};
  CTCHypoth alternative = symbolOf('8', 1, 0.3f);
  first[1].secondaryHypoth.push_back(alternative);
  CTCSequence second = frames(u"CDE");  // no boxes
  // Positions 3.7, 7.7 and 11.7. The first is cut to 3, which puts the first box at 100 + 3 = 103;
  // the later positions are not used, since the boxes follow at steps of 20 / 2 = 10.
  for (size_t k = 0; k < second.size(); ++k) second[k].position = 3.7f + 4.0f * static_cast<float>(k);
  RichTextLines lines = linesOf({{100, 0, 50, 20}, {100, 30, 60, 20}, {0, 60, 10, 10}}, {first, second});
  TextLinesData field;
  imseg::buildOutputLines(lines, field, bidi);
  ASSERT_EQ(field.lineSymbols.size(), 2u) << "three rectangles and two sequences give two lines";
  const auto& a = field.lineSymbols[0];
  ASSERT_EQ(a.size(), 2u);
  EXPECT_FLOAT_EQ(a[0][0].probability, 0.9f);
  EXPECT_FLOAT_EQ(a[1][0].probability, 0.95f);
  ASSERT_EQ(a[1].size(), 2u);
  EXPECT_EQ(a[1][1].code, '8');
  EXPECT_FLOAT_EQ(a[1][1].probability, 0.3f) << "alternatives keep their probability";
  // The alternative was given no box here and ends up with the one of the symbol it belongs to.
  EXPECT_EQ(a[1][1].rect, cv::Rect(108, 0, 8, 20));
  const auto& b = field.lineSymbols[1];
  ASSERT_EQ(b.size(), 3u);
  // Width height / 2, packed side by side from the first symbol's position.
  EXPECT_EQ(b[0][0].rect, cv::Rect(103, 30, 10, 20));
  EXPECT_EQ(b[1][0].rect, cv::Rect(113, 30, 10, 20));
  EXPECT_EQ(b[2][0].rect, cv::Rect(123, 30, 10, 20));
  EXPECT_FLOAT_EQ(lines.lineSequences[0][0].probability, 0.9f);
  EXPECT_EQ(imseg::fieldText(field), u"AB^CDE");
}

TEST(LineContainers, RightToLeftFieldsWriteTheirDisplayText) {
  const BidiSettings bidi = loadedBidi();
  // The process id keeps parallel runs apart, and clearing the folder first stops leftovers of an
  // earlier run from satisfying the exists checks.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("imseg_rtl_" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  struct Case {
    int64_t lcid;
    bool written;
  } cases[] = {{1037, true}, {1025, true}, {1056, true}, {1033, false}};
  // Logical order, letters before digits. For display the letters are reversed and move to the
  // right, while the digits keep their own order: "12", then the second letter, then the first.
  const std::u16string hebrew{u'\u05D0', u'\u05D1', u'1', u'2'};
  for (const Case& c : cases) {
    const std::filesystem::path folder = root / std::to_string(c.lcid);
    std::filesystem::create_directories(folder);
    RichTextLines lines = linesOf({{0, 0, 40, 20}}, {frames(hebrew)}, c.lcid);
    lines.lineContexts = {DumpContext(folder.u16string(), 1)};
    TextLinesData field;
    imseg::buildOutputLines(lines, field, bidi);
    const std::filesystem::path file = folder / "outputText_afterSemantics.txt";
    EXPECT_EQ(std::filesystem::exists(file), c.written) << c.lcid;
    // Expected for all four languages, so a missing display file under 1033 cannot come from a
    // context that writes nothing.
    EXPECT_TRUE(std::filesystem::exists(folder / "outputText.txt")) << "every line records its sequence";
    if (c.written) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), "12\u05D1\u05D0") << c.lcid;
    }
  }
  std::filesystem::remove_all(root);
}

TEST(LineContainers, FieldTextAndMeanProbability) {
  auto candidate = [](int32_t code, float p) {
    imseg::SymbolCandidate c;
    c.code = code;
    c.probability = p;
    return imseg::SymbolCandidates{c};
  };
  TextLinesData field;
  field.lineRects = {{0, 0, 1, 1}, {0, 1, 1, 1}};
  field.lineSymbols = {{candidate('A', 0.5f), candidate('B', 1.0f)}, {candidate('C', 0.6f), {}}};
  EXPECT_EQ(imseg::fieldText(field), u"AB^C");
  EXPECT_EQ(imseg::lineCount(field), 2u);
  // (0.5 + 1.0 + 0.6) / 3 = 0.7; counting the empty entry as zero would give 0.525.
  EXPECT_FLOAT_EQ(imseg::meanProbability(field), 0.7f) << "an entry without candidates is not counted";
  EXPECT_FLOAT_EQ(imseg::meanProbability(TextLinesData()), 0.0f);
}

TEST(LineContainers, UpsideDownFields) {
  imseg::BottomUpField source;
  source.image = cv::Mat(100, 200, CV_8UC1, cv::Scalar(0));
  source.image.row(0).setTo(255);
  source.whiteImage = source.image.clone();
  // Left, top, right, bottom, with heights counted from the bottom row. The first gives y = 100 -
  // 90 = 10 and height 90 - 70 = 20. The second has its sides swapped and its top above the image:
  // the sides are put in order, y = -20 becomes 0 and the height stays 120 - 110 = 10.
  source.lines = {{10, 90, 50, 70}, {60, 120, 40, 110}};
  const TextLinesData top = imseg::makeTopDownField(source);
  EXPECT_EQ(top.image.at<uint8_t>(99, 0), 255);
  EXPECT_EQ(top.whiteImage.at<uint8_t>(99, 0), 255);
  EXPECT_EQ(top.lineRects, (std::vector<cv::Rect>{{10, 10, 40, 20}, {40, 0, 20, 10}}));
  EXPECT_TRUE(top.lineSymbols.empty());

  TextLinesData field;
  field.image = cv::Mat(100, 200, CV_8UC1, cv::Scalar(0));
  field.image.at<uint8_t>(0, 0) = 255;
  // A plain Mat assignment would share the pixels, and a turn done in place would then show up in
  // both images.
  field.whiteImage = field.image.clone();
  field.lineRects = {{10, 20, 30, 40}, {0, 0, 200, 10}};
  field.lineSymbols = {{}};
  imseg::rotateField180(field);
  EXPECT_EQ(field.image.at<uint8_t>(99, 199), 255);
  EXPECT_EQ(field.whiteImage.at<uint8_t>(0, 0), 255) << "the second image is not turned";
  // The list order is reversed as well as the boxes. For {10, 20, 30, 40}, x = 200 - 10 - 30 = 160
  // and y = 100 - 20 - 40 = 40.
  EXPECT_EQ(field.lineRects, (std::vector<cv::Rect>{{0, 90, 200, 10}, {160, 40, 30, 40}}));
  EXPECT_TRUE(field.lineSymbols.empty());
}

TEST(LineContainers, ExternalLinesInsideTheField) {
  imseg::LineSymbols out;
  std::vector<imseg::ExternalTextLine> none;
  EXPECT_EQ(imseg::takeExternalLines(none, {0, 0, 100, 100}, out), -1);

  ImSegStatic& engine = *ImSegStatic::instance();
  engine.tables.symbolIndex = {{'A', 0}, {'B', 1}, {'1', 2}};
  // The first line has 20 of its 25 rows inside the field, the second 28 of its 40 columns, so the
  // limit for taking a line lies between the two shares.
  std::vector<imseg::ExternalTextLine> external{
      {{20, 80, 50, 25}, "AB12"},  // 80 % inside
      {{72, 0, 40, 10}, "A"},      // 70 % inside
  };
  out = {{}};
  EXPECT_EQ(imseg::takeExternalLines(external, {0, 0, 100, 100}, out), 0);
  // Cleared before the first ASSERT after the call, because a failing ASSERT leaves the test at
  // once and the shared table would stay filled for later tests.
  engine.tables.symbolIndex.clear();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 3u) << "the characters the engine does not know are dropped";
  const int codes[] = {'A', 'B', '1'};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(out[0][k].size(), 1u);
    EXPECT_EQ(out[0][k][0].code, codes[k]);
    EXPECT_FLOAT_EQ(out[0][k][0].probability, 1.0f);
    // The width is divided among the three kept characters, not the four of the text: 50 / 3 = 16,
    // with two columns left over. The height stays 25 although the line reaches below the field.
    EXPECT_EQ(out[0][k][0].rect, cv::Rect(20 + 16 * k, 80, 16, 25));
  }
  // A line that was taken leaves the caller's list; the rejected one remains there.
  ASSERT_EQ(external.size(), 1u);
  EXPECT_EQ(external[0].text, "A");
}

TEST(LineContainers, ContrastEnhancementIsClaheOnLightness) {
  cv::RNG rng(7);
  struct Case {
    cv::Size size;
    int channels;
    // The tile grid is part of what is checked, as CLAHE gives other values for another grid.
    cv::Size tiles;
  } cases[] = {{{40, 20}, 1, {1, 1}}, {{130, 100}, 1, {2, 2}}, {{96, 60}, 3, {2, 1}}};
  for (const Case& c : cases) {
    cv::Mat image(c.size, CV_8UC(c.channels));
    rng.fill(image, cv::RNG::UNIFORM, 40, 120);
    cv::Mat expected = image.clone();
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(1.0, c.tiles);
    if (c.channels == 1) {
      clahe->apply(expected, expected);
    } else {
      cv::Mat lab;
      // CLAHE works on a single channel, so a colour image is equalised on its L plane alone and
      // the two colour planes go back unchanged.
      cv::cvtColor(expected, lab, cv::COLOR_RGB2Lab);
      std::vector<cv::Mat> planes;
      cv::split(lab, planes);
      clahe->apply(planes[0], planes[0]);
      cv::merge(planes, lab);
      cv::cvtColor(lab, expected, cv::COLOR_Lab2RGB);
    }
    imseg::enhanceContrast(image);
    EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0) << c.size;
  }
  cv::Mat floats(20, 40, CV_32FC1, cv::Scalar(0.5));
  imseg::enhanceContrast(floats);
  EXPECT_FLOAT_EQ(floats.at<float>(3, 3), 0.5f) << "a float image is left as it is";
}

TEST(LineContainers, DarkBackground) {
  cv::Mat dark(20, 40, CV_8UC1, cv::Scalar(20));
  dark(cv::Rect(5, 0, 15, 20)).setTo(230);  // 300 light pixels of 800
  // The same stripe with the values swapped: 500 of 800 pixels are now light, so the two images
  // differ only in which level covers the larger part.
  cv::Mat light(20, 40, CV_8UC1, cv::Scalar(230));
  light(cv::Rect(5, 0, 15, 20)).setTo(20);
  EXPECT_TRUE(imseg::isDarkBackground(dark));
  EXPECT_FALSE(imseg::isDarkBackground(light));
}

}  // namespace
