// Debug dumps of text lines: folder naming, the exact file formats, and the
// recognition object that carries the line contexts.
#include <gtest/gtest.h>

#include <regex>

#include <opencv2/imgcodecs.hpp>

#include "common/ScratchFolder.h"
#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "imseg/TextLines.h"

namespace {

using imseg::CTCHypoth;
using imseg::DumpContext;
using imseg::TextLinesData;

// Binary mode keeps the bytes exactly as written. A file that does not exist reads as an empty
// string, so comparing it with expected text fails instead of throwing.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes the probability and label before the column, unlike symbolOf in the decoding tests. The
// character keeps just the low 16 bits of the code.
CTCHypoth dumpSymbol(int64_t code, float probability, uint64_t label, uint64_t column = 0) {
  CTCHypoth h;
  h.symbol = code;
  h.character = static_cast<char16_t>(code & 0xFFFF);
  h.probability = probability;
  h.label = label;
  h.column = column;
  return h;
}

class DumpTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    // The base class has to run first because it sets up root_, from which the field context is
    // built.
    ScratchFolder::SetUp();
    field_ = DumpContext(Utf8ToWStr(root_.string()), 2);
  }
  void TearDown() override {
    // The logger is shared by the whole process. Without this reset, dumps would stay switched off
    // for tests that run after the one that sets the flag.
    common::log::get_logger()->depersonalize = false;
    ScratchFolder::TearDown();
  }
  std::filesystem::path folderOf(const DumpContext& c) { return std::filesystem::path(WStrToUtf8(c.m_folder)); }
  DumpContext field_;
};

TEST_F(DumpTest, SequenceDump) {
  CTCHypoth a = dumpSymbol('A', 0.982341f, 12, 3);
  a.secondaryHypoth.push_back(dumpSymbol('4', 0.0123f, 47));
  std::ostringstream out;
  // The main symbol is introduced by its column in brackets and indented by one tab; its
  // alternatives get two tabs and no column.
  a.dump(out, 1);
  EXPECT_EQ(out.str(),
            "[3]:\tsymbol: A\n\tprobability: 0.982341\n\tlabel: 12\n\tsecondaryHypoth:\n"
            "\t\tsymbol: 4\n\t\tprobability: 0.0123\n\t\tlabel: 47\n\n\n");
  std::ostringstream blank;
  // A blank prints as "null", and the secondaryHypoth section is left out altogether when there
  // are no alternatives.
  dumpSymbol(imseg::kNullSymbol, 0.5f, 7, 0).dump(blank, 1);
  EXPECT_EQ(blank.str(), "[0]:\tsymbol: null\n\tprobability: 0.5\n\tlabel: 7\n\n");

  // The bracketed numbers are the symbols' columns, 1 and 9, and not their places in the list.
  field_.writeSequence("seq.txt", {dumpSymbol(0x416, 1.0f, 2, 1), dumpSymbol('B', 0.25f, 3, 9)});
  EXPECT_EQ(readFile(root_ / "seq.txt"),
            "[1]:\tsymbol: \xD0\x96\n\tprobability: 1\n\tlabel: 2\n\n"
            "[9]:\tsymbol: B\n\tprobability: 0.25\n\tlabel: 3\n\n");
}

TEST_F(DumpTest, CharsetTextsAndOutputs) {
  // Lines are class index, code, character. The blank is appended as the class after the last
  // alphabet entry, and the file ends without a line break.
  field_.writeCharset({65, 66});
  EXPECT_EQ(readFile(root_ / "charset.txt"), "0 65 : A\n1 66 : B\n2 1114111 : null");
  // The second write replaces the file, and with no alphabet the blank becomes class 0.
  field_.writeCharset({});
  EXPECT_EQ(readFile(root_ / "charset.txt"), "0 1114111 : null");

  // Every 16-bit unit on its own; no byte-order mark.
  EXPECT_EQ(imseg::encodeDumpText(u"A\u0416\u20AC\U0001F600"),
            "A\xD0\x96\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");
  field_.writeText("\xD0\x96x\xFF", "text.txt");
  EXPECT_EQ(readFile(root_ / "text.txt"), "\xD0\x96x\xEF\xBF\xBD") << "bad input replaced";

  const std::vector<CTCHypoth> sequence{dumpSymbol(0x416, 0.9f, 1), dumpSymbol('1', 0.8f, 2)};
  struct Case {
    uint8_t level;
    bool seq3;
    bool output;
  };
  // Levels do not build on one another: the aligned sequence is written at level 2 alone, the
  // output text at 1, 2 and 3, and level 0 writes neither.
  for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, true}, Case{3, false, true}}) {
    const std::filesystem::path folder = root_ / ("level" + std::to_string(c.level));
    std::filesystem::create_directory(folder);
    DumpContext(Utf8ToWStr(folder.string()), c.level).writeOutputs(sequence);
    EXPECT_EQ(std::filesystem::exists(folder / "seq3_afterAlignment.txt"), c.seq3) << int(c.level);
    EXPECT_EQ(std::filesystem::exists(folder / "outputText.txt"), c.output) << int(c.level);
    if (c.output) {
      // The literal is split because a hex escape takes as many hex digits as follow, so "\x961"
      // would be read as one escape.
      EXPECT_EQ(readFile(folder / "outputText.txt"), "\xD0\x96" "1");
    }
  }
  // Outside tools read the texts.
  const std::string command = "iconv -f UTF-8 -t UTF-16LE '" + (root_ / "level1" / "outputText.txt").string() +
                              "' > '" + (root_ / "utf16.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The length is given because the text contains a zero byte. The units are 0x0416 and 0x0031 in
  // little-endian order.
  EXPECT_EQ(readFile(root_ / "utf16.txt"), std::string("\x16\x04\x31\x00", 4));

  // An empty folder writes nothing.
  DumpContext silent(u"", 2);
  silent.writeCharset({65});
  silent.writeText("x", "never.txt");
  // Joining an empty folder with a file name would give a relative path, so a stray dump would
  // land in the current directory.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "never.txt"));
}

TEST_F(DumpTest, ScoreMapAndRectangleImages) {
  cv::Mat scores = (cv::Mat_<float>(3, 4) << 0.1f, 0.9f, 0.0f, 0.0f,  //
                    0.7f, 0.1f, 0.1f, 0.1f,                           //
                    0.2f, 0.2f, 0.5f, 0.1f);
  // Row 0 decoded with the row's best label, row 1 with another; row 2 has
  // no decoded symbol.
  field_.writeScoreMap(scores, {dumpSymbol('a', 0.9f, 1), dumpSymbol('b', 0.7f, 2)});
  // The image has one pixel per score: frames are rows, classes are columns. Pixels read back in
  // BGR order, so (0, 255, 0) below is green and (0, 0, 255) is red.
  const cv::Mat map = cv::imread((root_ / "map.bmp").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(map.size(), cv::Size(4, 3));
  EXPECT_EQ(map.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 255, 0));
  // Row 1 scores best at class 0 but was decoded with label 2, so its best cell is marked red as a
  // mismatch. In row 0 the best class and the label are both 1, which gives green.
  EXPECT_EQ(map.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 255));
  // Unmarked cells are grey, scaled by the maximum of the whole matrix (0.9) and not of their row:
  // (0.5 / 0.9 + 0.001)^0.8 * 255 is 159.6, rounded to 160.
  const uint8_t expected = cv::saturate_cast<uint8_t>(std::pow((0.5 / 0.9) + 0.001, 0.8) * 255.0);
  EXPECT_EQ(map.at<cv::Vec3b>(2, 2), cv::Vec3b(expected, expected, expected));
  // Passes as long as nothing is thrown for an empty matrix.
  field_.writeScoreMap(cv::Mat(), {});

  // One pixel of 4 on a background of 2 shows the contrast stretch: the minimum 2 becomes black
  // and the maximum 4 white, whatever the input range.
  cv::Mat image(20, 30, CV_32F, cv::Scalar(2.0f));
  image.at<float>(0, 0) = 4.0f;
  imseg::saveDebugRectsImage(image, {cv::Rect(5, 5, 10, 8), cv::Rect(1, 1, 0, 5)}, field_, "rects.png");
  const cv::Mat drawn = cv::imread((root_ / "rects.png").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(drawn.size(), cv::Size(30, 20));
  EXPECT_EQ(drawn.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(drawn.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(drawn.at<cv::Vec3b>(10, 25), cv::Vec3b(0, 0, 0));
  // Column 1, rows 1 to 5, is where the left edge of the zero-width rectangle would have been
  // drawn.
  EXPECT_EQ(drawn.at<cv::Vec3b>(3, 1), cv::Vec3b(0, 0, 0)) << "an empty rectangle is not drawn";
}

TEST_F(DumpTest, LineContexts) {
  const std::vector<std::string> etalons{"first"};
  const DumpContext field(Utf8ToWStr(root_.string()), 3, etalons, "field");
  // Two calls in quick succession for the same field. Their time stamps may coincide, so the
  // folder names have to differ in the trailing number.
  const auto a = DumpContext::makeLineContexts(field, 2);
  const auto b = DumpContext::makeLineContexts(field, 1);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);
  const std::regex name(R"(\d+\d\d-\d\d-\d\d-\d{3}-(\d+))");
  std::set<std::string> names;
  for (const DumpContext& line : {a[0], a[1], b[0]}) {
    const std::filesystem::path folder = folderOf(line);
    EXPECT_EQ(folder.parent_path(), root_);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::regex_match(folder.filename().string(), name)) << folder;
    EXPECT_EQ(line.m_level, 3);
    // The expected texts are handed out to the lines one by one and are not passed further down.
    EXPECT_TRUE(line.m_childEtalons.empty());
    names.insert(folder.filename().string());
  }
  EXPECT_EQ(names.size(), 3u) << "folders made in the same millisecond still differ";
  EXPECT_EQ(a[0].m_etalon, "first");
  // There is one expected text for two lines, so the second line gets an empty one.
  EXPECT_EQ(a[1].m_etalon, "");

  // Silent field contexts are copied; nothing is made.
  for (const DumpContext& silent : {DumpContext(Utf8ToWStr(root_.string()), 0), DumpContext(u"", 2)}) {
    const auto lines = DumpContext::makeLineContexts(silent, 2);
    ASSERT_EQ(lines.size(), 2u);
    // A level of 0 silences a context even though it keeps its folder name, and the copies
    // preserve both values.
    EXPECT_EQ(lines[1].m_folder, silent.m_folder);
    EXPECT_EQ(lines[1].m_level, silent.m_level);
  }
  // Counted after the silent contexts were copied, so the total also proves that those made no
  // folders of their own.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 4) << "registry and three line folders";

  // A field folder that cannot hold line folders: logged, the lines stay
  // silent, nothing escapes.
  const DumpContext missing(Utf8ToWStr((root_ / "missing").string()), 2);
  auto capture = std::make_shared<testlog::CaptureWriter>();
  common::log::get_logger()->add_writer(capture);
  common::log::get_logger()->set_explicitly(true);
  // The parent folder does not exist and must not be created on the way. The lines get empty
  // folders, which makes later writes through them do nothing.
  const auto lines = DumpContext::makeLineContexts(missing, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].m_folder.empty());
  EXPECT_TRUE(lines[1].m_folder.empty());
  EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));
  bool logged = false;
  // find() == 0 asks that the message starts with this text, leaving room for details after it.
  for (const auto& r : capture->take()) logged = logged || r.message.find("Cannot create the debug folder") == 0;
  EXPECT_TRUE(logged);
}

TEST_F(DumpTest, NoDumpsWhilePersonalDataIsRemoved) {
  auto capture = std::make_shared<testlog::CaptureWriter>();
  common::log::get_logger()->add_writer(capture);
  common::log::get_logger()->set_explicitly(true);
  // Empties the capture, so that the warning count at the end covers just the calls made while the
  // flag is set.
  capture->take();
  common::log::get_logger()->depersonalize = true;
  const auto lines = DumpContext::makeLineContexts(field_, 3);
  ASSERT_EQ(lines.size(), 3u);
  for (const DumpContext& line : lines) EXPECT_TRUE(line.m_folder.empty());
  field_.writeText("personal", "text.txt");
  field_.writeOutputs({dumpSymbol('A', 1.0f, 0)});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1) << "only the registry folder";
  int warnings = 0;
  for (const auto& r : capture->take()) warnings += r.level == common::log::level::Warning ? 1 : 0;
  // Three line contexts and two writes are suppressed, but the warning appears once and not once
  // per attempt.
  EXPECT_EQ(warnings, 1);
}

TEST_F(DumpTest, InputFilesOfTheLines) {
  TextLinesData data;
  data.image = cv::Mat(40, 320, CV_8UC1, cv::Scalar(200));
  data.lineRects = {cv::Rect(10, 20, 300, 40), cv::Rect(0, 0, 5, 5)};
  const DumpContext field(Utf8ToWStr(root_.string()), 2);
  imseg::RichTextLines lines(data, {'A', 0x416, 0x1F600}, field, 1049);
  ASSERT_EQ(lines.lineContexts.size(), 2u);
  // The third line has a usable folder and still stays empty, because the dump stops at the first
  // context without a folder instead of skipping it.
  lines.lineContexts[1].m_folder.clear();  // stops the dump at the second line
  lines.lineContexts.push_back(DumpContext(Utf8ToWStr((root_ / "third").string()), 2));
  std::filesystem::create_directory(root_ / "third");
  // The mask ends in a byte that is not valid UTF-8. It is written unchanged here, while writeText
  // would replace it with U+FFFD.
  lines.dumpInputs("{_@HARD@}{D}\xFF", "sample");
  const std::filesystem::path first = folderOf(lines.lineContexts[0]);
  EXPECT_EQ(readFile(first / "p_textRect.txt"), "10 20 300 40");
  // 0x1F600 is cut to 0xF600, which encodes as EF 98 80.
  EXPECT_EQ(readFile(first / "p_alphabet.txt"), "A\xD0\x96\xEF\x98\x80") << "low 16 bits of each code point";
  EXPECT_EQ(readFile(first / "p_fieldMask.txt"), "{_@HARD@}{D}\xFF");
  EXPECT_EQ(readFile(first / "p_sampleInfo.txt"), "sample");
  // The size is that of the whole 320 x 40 image, not of the line's 300 x 40 rectangle.
  EXPECT_EQ(cv::imread((first / "inputImg.jpg").string(), cv::IMREAD_GRAYSCALE).size(), cv::Size(320, 40));
  EXPECT_FALSE(std::filesystem::exists(first / "etalon.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "third"));

  // Level 3: the expected text, no alphabet or rectangle.
  const DumpContext level3(Utf8ToWStr(root_.string()), 3, {"ERIKSSON"});
  imseg::RichTextLines other(data, {}, level3, 0);
  other.dumpInputs("{TEXT}", "");
  const std::filesystem::path line = folderOf(other.lineContexts[0]);
  EXPECT_EQ(readFile(line / "etalon.txt"), "ERIKSSON");
  EXPECT_FALSE(std::filesystem::exists(line / "p_alphabet.txt"));
  EXPECT_FALSE(std::filesystem::exists(line / "p_sampleInfo.txt"));
  EXPECT_TRUE(std::filesystem::exists(line / "p_fieldMask.txt"));
  // Only the first line has an expected text, so no file is made for the second.
  EXPECT_FALSE(std::filesystem::exists(folderOf(other.lineContexts[1]) / "etalon.txt"));
}

TEST(RichTextLines, ConstructionCopiesAndLineRects) {
  TextLinesData data;
  data.image = cv::Mat(10, 10, CV_8UC1);
  // The second rectangle has no height but still counts as a line, so the per-line vectors below
  // have two entries.
  data.lineRects = {cv::Rect(0, 0, 10, 5), cv::Rect(0, 5, 10, 0)};
  imseg::RichTextLines lines(data, {'A', 'B'}, DumpContext(u"", 2), 1033);
  EXPECT_EQ(lines.topPriorityLcid, 1033);
  EXPECT_EQ(lines.alphabet, (std::vector<int64_t>{'A', 'B'}));
  EXPECT_EQ(lines.lineScales, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(lines.lineSteps, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(lines.lineOffsets, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(lines.lineContexts.size(), 2u);
  EXPECT_TRUE(lines.lineSequences.empty());
  EXPECT_FALSE(lines.polarityOpen);

  // A copy is deep: variants, their sequences and every hypothesis list.
  CTCHypoth s = dumpSymbol('A', 0.5f, 1);
  s.secondaryHypoth.push_back(dumpSymbol('4', 0.1f, 2));
  lines.lineSequences.push_back({s});
  // The object is copied into its own list of variants. The copy is taken while that list is still
  // empty, so the variant has the sequence but no variants of its own.
  lines.ensembleVariants.push_back(lines);
  imseg::RichTextLines copy = lines;
  // Changes the original at the deepest level: variant, sequence, symbol, alternative. A copy that
  // shared storage anywhere along that chain would show 'X'.
  lines.ensembleVariants[0].lineSequences[0][0].secondaryHypoth.front().symbol = 'X';
  EXPECT_EQ(copy.ensembleVariants[0].lineSequences[0][0].secondaryHypoth.front().symbol, '4');

  struct Visitor : imseg::ITextLinesVisitor {
    void visit(imseg::RichTextLines& l) override { l.lineScales[0] = 2.0f; }
  } visitor;
  copy.accept(visitor);
  // The visitor changed the object itself through the reference, not a temporary copy.
  EXPECT_EQ(copy.lineScales[0], 2.0f);

  // New rectangles extend the per-line vectors and keep present entries.
  copy.setLineRects({cv::Rect(), cv::Rect(), cv::Rect()}, true);
  EXPECT_EQ(copy.lineRects.size(), 3u);
  // The 2 set by the visitor survives and the added line gets the default scale 1, so work done on
  // earlier lines is not lost.
  EXPECT_EQ(copy.lineScales, (std::vector<float>{2.0f, 1.0f, 1.0f}));
  EXPECT_EQ(copy.lineSteps.size(), 3u);
  EXPECT_EQ(copy.lineContexts.size(), 3u);
  // Added lines copy a context that is already there. A default object has none, so its contexts
  // stay empty while the other per-line vectors still grow.
  imseg::RichTextLines none;
  none.setLineRects({cv::Rect()}, true);
  EXPECT_TRUE(none.lineContexts.empty()) << "no context to copy";
  EXPECT_EQ(none.lineOffsets.size(), 1u);
}

}  // namespace
