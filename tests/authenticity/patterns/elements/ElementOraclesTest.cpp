// The element checks' measures against independent implementations: the
// line spacing against numpy's FFT period, hue windows against Python's
// colorsys, template-match scores against scikit-image and the correlation
// of two images against numpy's corrcoef.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/elements/ElementFixture.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "authenticity/patterns/elements/LinedPattern.h"
#include "authenticity/patterns/elements/VariablePattern.h"
#include "Scratch.h"

namespace {

using namespace patterns;

class Oracle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("element-oracles-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            tavrin_test::ScratchTestName());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Save(const std::string& name, const cv::Mat& image) {
    const std::string path = (dir_ / (name + ".png")).string();
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }
  std::vector<double> Ask(const std::string& arguments) {
    const std::string command = "/usr/bin/python3 " + std::string(TAVRIN_ELEMENT_ORACLES) + " " + arguments;
    std::vector<double> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return values;
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    EXPECT_EQ(pclose(pipe), 0) << command;
    std::istringstream in(text);
    for (double v; in >> v;) values.push_back(v);
    return values;
  }

 private:
  std::filesystem::path dir_;
};

TEST_F(Oracle, LineSpacingIsTheFftPeriod) {
  struct Case {
    int pitch, width;
  } cases[] = {{17, 5}, {12, 4}, {20, 8}};
  for (const Case& c : cases) {
    const int count = 10;
    cv::Mat area(16, c.pitch * count, CV_8UC1, cv::Scalar(230));
    for (int i = 0; i < count; ++i)
      cv::rectangle(area, cv::Rect(i * c.pitch + 2, 0, c.width, area.rows), cv::Scalar(40), cv::FILLED);
    const std::vector<double> periods = Ask("fft " + Save("lines", area));
    ASSERT_FALSE(periods.empty());
    // The detector's gaps: a line and the space after it make one spacing.
    cv::Mat inverted = ~area, profile;
    cv::reduce(inverted.rowRange(0, 4), profile, 0, cv::REDUCE_AVG, CV_32F);
    LineEdgeDetector edges;
    ASSERT_EQ(edges.detect(profile, 0.0f), 0);
    ASSERT_GE(edges.gaps.size(), 3u);
    for (size_t i = 1; i + 1 < edges.gaps.size(); i += 2) {
      const double spacing = (edges.gaps[i] + edges.gaps[i + 1]) / 100.0;
      EXPECT_NEAR(spacing, c.pitch, 0.01) << c.pitch;
    }
    for (double p : periods) EXPECT_NEAR(p, c.pitch, 0.01) << c.pitch;
  }
}

TEST_F(Oracle, HueWindowsFollowColorsys) {
  // RGB colours away from the window edges; the window of "hue" 350 with
  // "hueDisp" 20 holds the hues above 330 and below 10 degrees.
  struct Case {
    int r, g, b;
  } cases[] = {{255, 0, 40}, {255, 0, 20}, {255, 20, 0}, {255, 0, 100}, {255, 128, 0}, {0, 255, 0}, {200, 0, 255},
               {255, 0, 0}};
  std::string colours;
  for (const Case& c : cases)
    colours += " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  const std::vector<double> all = Ask("hue" + colours);
  ASSERT_EQ(all.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::vector<double> degrees{all[i]};
    const bool inside = degrees[0] > 331.0 || degrees[0] < 9.0;
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(c.b, c.g, c.r)), hls;
    cv::cvtColor(pixel, hls, cv::COLOR_BGR2HLS);
    cv::Mat plane;
    cv::extractChannel(hls, plane, 0);
    bool wrapped = false;
    ApplyHueWindow(plane, 350, 20, wrapped);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(plane.at<uint8_t>(0, 0) != 0, inside) << c.r << "," << c.g << "," << c.b << " at " << degrees[0];
  }
}

TEST_F(Oracle, TemplateScoresFollowScikitImage) {
  const cv::Mat page = elementtest::Texture({160, 120}, 3, 1);
  cv::Mat blurred;
  cv::blur(page, blurred, cv::Size(8, 8));
  struct Case {
    const char* what;
    cv::Mat image, templ;
  } cases[] = {
      {"ghost search: template cut from the image", blurred, blurred(cv::Rect(30, 20, 60, 50)).clone()},
      {"transmitted search: another texture", blurred, elementtest::Texture({50, 40}, 9, 1)},
      {"inverted template", page, 255 - page(cv::Rect(10, 10, 40, 40))},
  };
  std::string paths;
  for (size_t i = 0; i < std::size(cases); ++i)
    paths += " " + Save("image" + std::to_string(i), cases[i].image) + " " +
             Save("templ" + std::to_string(i), cases[i].templ);
  const std::vector<double> theirs = Ask("match" + paths);
  ASSERT_EQ(theirs.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const float ours = elements::AbsExtreme(elements::MatchCoeffNormed(cases[i].image, cases[i].templ));
    EXPECT_NEAR(ours, theirs[i], 2e-4) << cases[i].what;
  }
}

TEST_F(Oracle, CorrelationOfEqualSizesIsCorrcoef) {
  const cv::Mat a = elementtest::Texture({64, 48}, 4, 1);
  cv::Mat b;
  cv::GaussianBlur(a, b, cv::Size(0, 0), 1.5);
  const cv::Mat c = elementtest::Texture({64, 48}, 8, 1);
  for (const cv::Mat* other : std::vector<const cv::Mat*>{&b, &c}) {
    const float ours = elements::AbsExtreme(elements::MatchCoeffNormed(*other, a));
    const std::vector<double> theirs = Ask("corrcoef " + Save("a", a) + " " + Save("b", *other));
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_NEAR(ours, std::fabs(theirs[0]), 2e-4);
  }
}

}  // namespace
