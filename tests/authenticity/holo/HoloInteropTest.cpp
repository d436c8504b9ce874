// The package and the portrait score against independent Python libraries.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/DocLivenessPack.h"
#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"

namespace holotest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns what the command writes to standard output. A non-zero exit status puts "failed: " in
// front, so the comparison in the test fails and shows the text; if the pipe cannot be opened the
// result is empty.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pclose(pipe) != 0) out = "failed: " + out;
  return out;
}

std::string script() { return std::string(TAVRIN_SOURCE_DIR) + "/tests/authenticity/holo/holo_interop.py"; }

// The process ID keeps parallel runs apart. Tests of one process share the name, so each has to
// drop its Temp before the next begins.
struct Temp {
  fs::path dir = fs::temp_directory_path() / ("holointerop-" + std::to_string(getpid()));
  Temp() { fs::create_directories(dir); }
  ~Temp() { fs::remove_all(dir); }
};

TEST(HoloInterop, PythonBsonReadsThePackageAndWritesOneWeRead) {
  Temp t;
  DocLivenessPack pack;
  pack.metadata = json{{"docID", 77}, {"frameIndx", 2}};
  pack.addHoloFrame(3, makeFace(1, cv::Size(30, 40)));
  pack.fullFrames[1] = makeFace(2, cv::Size(64, 48));
  const std::vector<uint8_t> bytes = docLivenessToBson(pack.toJson());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(t.dir / "in.bson", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string out =
      run("/usr/bin/python3 " + script() + " bson " + (t.dir / "in.bson").string() + " " + (t.dir / "out.bson").string());
  EXPECT_EQ(out, "docID 77 sections holoFrames,fullFrames\n");

  std::ifstream in(t.dir / "out.bson", std::ios::binary);
  const std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(theirs.empty());
  DocLivenessPack back;
  ASSERT_EQ(back.fromJson(json::from_bson(theirs)), 0);
  EXPECT_EQ(back.metadata["docID"], 4242);
  EXPECT_EQ(back.getObjectTypes(), (std::map<int32_t, int32_t>{{14, 4}}));
  // Checked before the lookup below, because operator[] would quietly insert an empty image.
  ASSERT_EQ(back.mliAreas[14].count(3), 1u);
  const cv::Mat image = back.mliAreas[14][3];
  ASSERT_EQ(image.size(), cv::Size(20, 12));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 200, 30));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 15), cv::Vec3b(0, 0, 0));
}

TEST(HoloInterop, PortraitScoreEqualsTheReferenceTemplateMatch) {
  Temp t;
  struct Case {
    uint32_t a, b;
  };
  const Case cases[] = {{5, 5}, {5, 6}, {8, 9}};
  std::string args;
  std::vector<double> ours;
  int n = 0;
  for (const Case& c : cases) {
    cv::Mat reference;
    // The reference is the smaller picture, 40 x 50 against 60 x 64, since it is slid over the
    // current one as the template.
    cv::cvtColor(makeFace(c.a, cv::Size(40, 50)), reference, cv::COLOR_BGR2GRAY);
    cv::Mat current;
    cv::cvtColor(makeFace(c.b, cv::Size(60, 64)), current, cv::COLOR_BGR2GRAY);
    const fs::path r = t.dir / ("ref" + std::to_string(n) + ".png");
    // Both names take the same number; the increment waits for the second. PNG is lossless, so
    // Python scores the same pixels.
    const fs::path k = t.dir / ("cur" + std::to_string(n++) + ".png");
    cv::imwrite(r.string(), reference);
    cv::imwrite(k.string(), current);
    args += " " + r.string() + " " + k.string();
    ours.push_back(holo::portraitMatchScore(reference, current));
  }
  std::istringstream out(run("/usr/bin/python3 " + script() + " match" + args));
  for (size_t i = 0; i < ours.size(); ++i) {
    double theirs = -1;
    // Extraction fails on missing numbers and on the "failed:" text of run(), so a script that
    // breaks off stops the test here.
    ASSERT_TRUE(out >> theirs) << i;
    EXPECT_NEAR(ours[i], theirs, 1e-4) << i;
  }
}

}  // namespace
}  // namespace holotest
