// tavrin-host with the focus-and-glare pass in its processing mask: the
// ICAO Doc 9303 TD3 specimen page is rated by the shipped image-quality
// networks, the image-quality result (type 30) reaches the host's result
// callback, and its XML form lists both checks.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "common/ScratchFolder.h"

namespace {

using nlohmann::json;

// The host's default mask (location, crop, type, MRZ) and the focus-and-glare pass.
constexpr long kMask = 0x40 | 0x400 | 0x8000 | 0x10 | 0x20 | 0x10000;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first element of the name at or below the element, depth first.
const tinyxml2::XMLElement* Find(const tinyxml2::XMLElement* e, const char* name) {
  if (e == nullptr || std::string(e->Name()) == name) return e;
  for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    if (const tinyxml2::XMLElement* found = Find(c, name)) return found;
  return nullptr;
}

class HostImageQualityTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("run"));
  }
  // The host's standard output for the specimen page; the exit code must be 0.
  std::string RunHost(const std::string& extra) {
    const std::string page = std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/td3-passport.png";
    const std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-host " + extra + " --params '{\"mask\":" +
                                std::to_string(kMask) + "}' '" + page + "' >'" + Path("out.txt") + "' 2>'" +
                                Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(Path("err.txt"));
    return ReadText(Path("out.txt"));
  }
};

TEST_F(HostImageQualityTest, TheFocusAndGlareChecksReachTheHost) {
  const json report = json::parse(RunHost(""), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  ASSERT_EQ(report["pages"].size(), 1u);
  // Delivered like the page's other results (a one-page document: no page
  // index of its own).
  bool delivered = false;
  for (const json& r : report["pages"][0]["deliveredResults"]) delivered |= r["result_type"] == 30;
  EXPECT_TRUE(delivered) << report["pages"][0]["deliveredResults"].dump();

  // The XML texts follow one another, one per line; the quality section is
  // one of them.
  const std::string out = RunHost("--xml");
  const size_t at = out.find("DOC_IMAGE_QUALITY");
  ASSERT_NE(at, std::string::npos) << out.substr(0, 2000);
  const size_t start = out.rfind("<?xml", at);
  const size_t end = out.find('\n', at);
  ASSERT_NE(start, std::string::npos);
  const std::string text = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
  const tinyxml2::XMLElement* section = Find(doc.RootElement(), "DOC_IMAGE_QUALITY");
  ASSERT_NE(section, nullptr) << text;
  ASSERT_NE(section->FirstChildElement("Count"), nullptr) << text;
  EXPECT_EQ(section->FirstChildElement("Count")->IntText(-1), 2) << text;
  int types = 0, lowest = 2, checks = 0;
  for (const tinyxml2::XMLElement* check = section->FirstChildElement("Image_Quality_Check"); check != nullptr;
       check = check->NextSiblingElement("Image_Quality_Check")) {
    ++checks;
    ASSERT_NE(check->FirstChildElement("type"), nullptr) << text;
    ASSERT_NE(check->FirstChildElement("result"), nullptr) << text;
    ASSERT_NE(check->FirstChildElement("probability"), nullptr) << text;
    const int type = check->FirstChildElement("type")->IntText(-1);
    const int result = check->FirstChildElement("result")->IntText(-1);
    types |= 1 << type;
    EXPECT_GE(result, 0) << text;
    EXPECT_LE(result, 2) << text;
    lowest = std::min(lowest, result);
    const int probability = check->FirstChildElement("probability")->IntText(-1);
    EXPECT_GE(probability, 0) << text;
    EXPECT_LE(probability, 100) << text;
  }
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(types, 0b11) << "one glare (0) and one focus (1) check: " << text;
  // The page's verdict is its worst check.
  ASSERT_NE(section->FirstChildElement("result"), nullptr) << text;
  EXPECT_EQ(section->FirstChildElement("result")->IntText(-1), lowest) << text;
}

}  // namespace
