// The line network's reading: the lines cut out of an area, the best path
// through the frames, the network file, and the field kinds a read is kept
// to.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "mrz/Classifier.h"
#include "mrz/LineNet.h"
#include "mrz/MRZDetectorExt.h"

using namespace mrz_detector;

namespace {

constexpr int kClasses = static_cast<int>(sizeof(kLineNetClasses) - 1) + 1;
constexpr int kBlank = kClasses - 1;

int classOf(char c) {
  const std::string classes(kLineNetClasses);
  return c == '-' ? kBlank : static_cast<int>(classes.find(c));
}

// Frames where each character of `path` ('-' the blank) wins with a margin
// of 4 over the rest, its runner-up `second` (when given) 1 below it.
std::vector<float> framesOf(const std::string& path, const std::string& second = "") {
  std::vector<float> logits(path.size() * kClasses, 0.0f);
  for (size_t t = 0; t < path.size(); ++t) {
    logits[t * kClasses + classOf(path[t])] = 4.0f;
    if (t < second.size() && second[t] != ' ') logits[t * kClasses + classOf(second[t])] = 3.0f;
  }
  return logits;
}

std::string textOf(const std::vector<DecodedSymbol>& symbols) {
  std::string out;
  for (const auto& s : symbols) out += s.candidates.empty() ? '?' : s.candidates[0].code;
  return out;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

TEST(MrzLineNet, TheBestPathMergesRepeatsAndDropsBlanks) {
  const struct {
    const char* what;
    std::string path;
    std::string text;
  } cases[] = {
      {"a repeat is one character", "PP<<--U", "P<U"},
      {"a blank between repeats keeps both", "<-<-<", "<<<"},
      {"blanks only", "----", ""},
      {"a character in the last frame", "--A", "A"},
  };
  for (const auto& c : cases) {
    const auto symbols = bestPath(framesOf(c.path), static_cast<int>(c.path.size()), kClasses);
    EXPECT_EQ(textOf(symbols), c.text) << c.what;
  }
  EXPECT_TRUE(bestPath(framesOf("AB"), 3, kClasses).empty()) << "frames that do not fit the logits";
  EXPECT_TRUE(bestPath({}, 0, kClasses).empty());
}

TEST(MrzLineNet, EachSymbolCarriesTheCandidatesOfItsSurestFrame) {
  // The 0 runs over frames 1-3, surest in frame 2 (its runner-up there an
  // O), and never gives the blank as a candidate.
  std::vector<float> logits = framesOf("-000-", "  O  ");
  logits[2 * kClasses + classOf('0')] = 6.0f;
  const auto symbols = bestPath(logits, 5, kClasses);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].frame, 2);
  ASSERT_EQ(symbols[0].candidates.size(), 4u);
  EXPECT_EQ(symbols[0].candidates[0].code, '0');
  EXPECT_EQ(symbols[0].candidates[1].code, 'O');
  EXPECT_GT(symbols[0].candidates[0].confidence, symbols[0].candidates[1].confidence);
  EXPECT_LT(symbols[0].candidates[0].confidence, 1.0f);
  for (const auto& c : symbols[0].candidates) EXPECT_NE(c.code, '\0');
}

TEST(MrzLineNet, LinesAreCutAsEqualBandsScaledToTheNetworksHeight) {
  cv::Mat area(62, 548, CV_8U, cv::Scalar(200));
  area.rowRange(31, 62).setTo(40);
  const LineStrip first = lineStripOf(area, 2, 0);
  const LineStrip second = lineStripOf(area, 2, 1);
  ASSERT_FALSE(first.image.empty());
  EXPECT_EQ(first.image.rows, kLineNetHeight);
  EXPECT_EQ(first.image.cols % kLineNetStride, 0);
  EXPECT_EQ(first.top, 0);
  EXPECT_EQ(first.bottom, 35);  // 31 rows and 12 % of a band below
  EXPECT_EQ(second.top, 27);
  EXPECT_EQ(second.bottom, 62);
  EXPECT_NEAR(first.scale, 32.0 / 35.0, 1e-9);
  EXPECT_GE(first.image.cols, static_cast<int>(548 * first.scale) + 2 * kLineNetPad);
  // The padding continues the band's own border.
  EXPECT_EQ(first.image.at<uint8_t>(0, 0), 200);
  EXPECT_EQ(second.image.at<uint8_t>(kLineNetHeight - 1, second.image.cols - 1), 40);

  cv::Mat colour;
  cv::cvtColor(area, colour, cv::COLOR_GRAY2BGR);
  EXPECT_EQ(lineStripOf(colour, 2, 1).image.size(), second.image.size()) << "a colour area is read grey";
  EXPECT_TRUE(lineStripOf(area, 2, 2).image.empty()) << "a line past the last";
  EXPECT_TRUE(lineStripOf(cv::Mat(), 2, 0).image.empty());
  EXPECT_TRUE(lineStripOf(cv::Mat(10, 10, CV_16U, cv::Scalar(0)), 1, 0).image.empty());
}

TEST(MrzLineNet, OnlyAGraphThatRunsIsLoaded) {
  MrzLineNet net;
  EXPECT_FALSE(net.load(""));
  EXPECT_FALSE(net.load("not a network"));
  EXPECT_FALSE(net.loaded());
  RecognitionResult read;
  EXPECT_FALSE(net.read(cv::Mat(62, 548, CV_8U, cv::Scalar(200)), 2, 44, read)) << "no network";

  ASSERT_TRUE(net.load(fileBytes(std::string(TAVRIN_DATA_DIR) + "/" + kLineNetFileName)));
  EXPECT_TRUE(net.loaded());
  // Blank paper reads no symbols: no line of 44.
  EXPECT_FALSE(net.read(cv::Mat(62, 548, CV_8U, cv::Scalar(200)), 2, 44, read));
  EXPECT_FALSE(net.read(cv::Mat(), 2, 44, read));

  Singleton core;
  EXPECT_FALSE(core.loadLineNet("not a network"));
  EXPECT_TRUE(core.loadLineNet(fileBytes(std::string(TAVRIN_DATA_DIR) + "/" + kLineNetFileName)));
}

// A read of two lines of 44 (a visa when it starts with a V) whose best
// candidates are given, each place's runner-up `second` when not a space.
RecognitionResult readOf(const std::string& first, const std::string& line2, const std::string& second) {
  RecognitionResult r;
  for (const std::string* text : {&first, &line2}) {
    std::vector<RecognizedSymbol> line;
    for (size_t k = 0; k < text->size(); ++k) {
      RecognizedSymbol s;
      s.candidates.push_back({(*text)[k], 0.6f});
      const char other = text == &line2 && k < second.size() ? second[k] : ' ';
      if (other != ' ') s.candidates.push_back({other, 0.3f});
      line.push_back(std::move(s));
    }
    r.lines.push_back(std::move(line));
  }
  return r;
}

TEST(MrzLineNet, AReadIsKeptToWhatEachFieldCanHold) {
  const std::string name = "P<UTOMARTIN<<MAYIA<<<<<<<<<<<<<<<<<<<<<<<<<<";
  const std::string line2 = "NQF6BKMH48D<<9907021635110263O<<<<<<<<<<<<14";
  //                         the sex (place 20) a 6, its runner-up an F
  std::string second(44, ' ');
  second[20] = 'F';
  second[29] = '0';
  RecognitionResult r = readOf(name, line2, second);
  r.lines[0][15].candidates = {{'4', 0.5f}, {'A', 0.4f}};  // a digit in the name
  r.lines[1][14].candidates = {{'O', 0.5f}, {'0', 0.4f}};  // a letter in the birth date
  r.lines[1][13].candidates = {{'K', 0.5f}, {'E', 0.4f}};  // no digit among a date's candidates
  r.lines[1][15].candidates = {{'B', 0.5f}, {'E', 0.3f}, {'8', 0.1f}};  // a B in a date: its digit
  keepToFieldKinds(r);
  EXPECT_EQ(r.lines[0][15].candidates[0].code, 'A');
  EXPECT_EQ(r.lines[0][15].candidates[1].code, '4');
  EXPECT_EQ(r.lines[1][14].candidates[0].code, '0');
  EXPECT_EQ(r.lines[1][20].candidates[0].code, 'F');
  EXPECT_EQ(r.lines[1][13].candidates[0].code, 'K') << "left for the check digits to decide";
  ASSERT_EQ(r.lines[1][15].candidates.size(), 2u) << "the 8 given once";
  EXPECT_EQ(r.lines[1][15].candidates[0].code, '8');
  EXPECT_FLOAT_EQ(r.lines[1][15].candidates[0].confidence, 0.5f);
  EXPECT_EQ(r.lines[1][29].candidates[0].code, 'O') << "the personal number holds letters";
  EXPECT_EQ(r.lines[1][0].candidates[0].code, 'N') << "the document number holds letters";
}

// Lines read with one candidate a place, each as sure as `confidence`.
RecognitionResult plainRead(const std::vector<std::string>& lines, float confidence) {
  RecognitionResult r;
  for (const std::string& text : lines) {
    std::vector<RecognizedSymbol> line;
    for (char c : text) {
      RecognizedSymbol s;
      s.candidates.push_back({c, confidence});
      line.push_back(std::move(s));
    }
    r.lines.push_back(std::move(line));
  }
  return r;
}

std::vector<std::string> textsOf(const RecognitionResult& r) {
  std::vector<std::string> out;
  for (const auto& line : r.lines) {
    std::string t;
    for (const auto& s : line) t += s.candidates.empty() ? '?' : s.candidates[0].code;
    out.push_back(std::move(t));
  }
  return out;
}

TEST(MrzLineNet, CharactersAreTakenWhereTheNetworkAndTheFixedPitchReadThemAlike) {
  const std::vector<std::string> kept = {"I<ESPOKAFOQ<<JAMFS<JAN<<<<<<<<<<<<<<",
                                         "KIT51NLNF5NLD8404028F2602121<<<<<<<8"};
  const std::vector<std::string> right = {"I<ESPOKAFOR<<JAMES<JAN<<<<<<<<<<<<<<", kept[1]};
  const std::vector<std::string> card = {"I<FRAJCGIVCQT83<<<<<<<<<<<<<<<", "9901052F3502217JPN<<<<<<<<<<<8",
                                         "NOWAK<<PIOTW<JAN<<<<<<<<<<<<<<"};
  std::vector<std::string> cardRight = card;
  cardRight[2][11] = 'R';
  std::vector<std::string> pitchOtherE = right;
  pitchOtherE[0][16] = 'F';  // the fixed pitch reads the F as the reading did
  std::vector<std::string> netDigitAlike = right;
  netDigitAlike[1][3] = 'S';  // the 5 of the document number: an S alike
  std::vector<std::string> netOtherNumber = right;
  netOtherNumber[1][3] = '6';
  std::vector<std::string> stateByNet = right;
  stateByNet[0][2] = 'F';  // the issuing state is no name
  const struct {
    const char* what;
    std::vector<std::string> reading, byNet, atPitch;
    float netConfidence;
    std::vector<std::string> taken;  // empty: nothing taken
  } cases[] = {
      {"both read R and E: taken", kept, right, right, 0.9f, right},
      {"a letter only the network reads stays", kept, right, pitchOtherE, 0.9f,
       {"I<ESPOKAFOR<<JAMFS<JAN<<<<<<<<<<<<<<", kept[1]}},
      {"the network barely surer than a coin", kept, right, right, 0.5f, {}},
      {"the network less sure than the reading", kept, right, right, 0.55f, {}},
      {"an S for the number's 5 still reads the same zone", kept, netDigitAlike, right, 0.9f, right},
      {"an S both read for the number's 5 is taken too: the check digits decide again", kept, netDigitAlike,
       netDigitAlike, 0.9f, netDigitAlike},
      {"another digit in the number the network alone reads: another zone or a misread", kept, netOtherNumber,
       right, 0.9f, {}},
      {"a digit of the number both read otherwise", kept, netOtherNumber, netOtherNumber, 0.9f, netOtherNumber},
      {"a state code both read otherwise", kept, stateByNet, stateByNet, 0.9f, stateByNet},
      {"a state code the network alone reads otherwise", kept, stateByNet, right, 0.9f, {}},
      {"a line of another length", kept, {right[0], right[1] + "<"}, right, 0.9f, {}},
      {"the name of a card of three lines is its third", card, cardRight, cardRight, 0.9f, cardRight},
  };
  for (const auto& c : cases) {
    RecognitionResult reading = plainRead(c.reading, 0.6f);
    const bool taken = takeCharactersReadAlike(plainRead(c.byNet, c.netConfidence), plainRead(c.atPitch, 0.4f),
                                               c.reading, reading);
    EXPECT_EQ(taken, !c.taken.empty()) << c.what;
    EXPECT_EQ(textsOf(reading), c.taken.empty() ? c.reading : c.taken) << c.what;
    if (taken) {
      // The network's character goes first with its confidence; the
      // reading's own follows it.
      const size_t l = c.reading.size() == 3 ? 2 : 0, k = c.reading.size() == 3 ? 11 : 10;
      const auto& place = reading.lines[l][k];
      ASSERT_EQ(place.candidates.size(), 2u) << c.what;
      EXPECT_FLOAT_EQ(place.candidates[0].confidence, c.netConfidence) << c.what;
      EXPECT_EQ(place.candidates[1].code, c.reading[l][k]) << c.what;
    }
  }
}
