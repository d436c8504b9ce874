// tavrin-host writes the main library's document-check report of the TD3
// specimen page: a well-formed report whose optical document holds the
// page's MRZ fields.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <tinyxml2.h>

#include "common/ScratchFolder.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HostReportTest : public tavrin_test::ScratchFolder {};

TEST_F(HostReportTest, TheSpecimenPageGetsItsReport) {
  Save("XDG_RUNTIME_DIR", Path("run"));
  const std::string page = std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/td3-passport.png";
  const std::string report = Path("report.xml");
  const std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-host --report '" + report + "' '" + page +
                              "' >'" + Path("out.txt") + "' 2>'" + Path("err.txt") + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(Path("err.txt"));
  EXPECT_EQ(std::system(("xmllint --noout '" + report + "'").c_str()), 0) << "well-formed";

  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(ReadText(report).c_str()), tinyxml2::XML_SUCCESS);
  tinyxml2::XMLElement* check = doc.RootElement()->FirstChildElement("ct:Checks")->FirstChildElement("ct:DocumentChecks")
                                    ->FirstChildElement("dc:DocumentCheck");
  ASSERT_NE(check, nullptr);
  tinyxml2::XMLElement* optical = check->FirstChildElement("dc:Document")->FirstChildElement("dc:OpticalDocument");
  ASSERT_NE(optical, nullptr);
  auto text = [](tinyxml2::XMLElement* parent, const char* name) {
    tinyxml2::XMLElement* e = parent != nullptr ? parent->FirstChildElement(name) : nullptr;
    return std::string(e != nullptr && e->GetText() != nullptr ? e->GetText() : "");
  };
  // The ICAO Doc 9303 Part 4 specimen.
  EXPECT_EQ(text(optical, "dc:DocumentType"), "P");
  EXPECT_EQ(text(optical, "dc:IssuingState"), "UTO");
  EXPECT_EQ(text(optical, "dc:Gender"), "female");
  tinyxml2::XMLElement* details = optical->FirstChildElement("dc:DocumentDetails");
  EXPECT_EQ(text(details, "dc:DocumentNumber"), "L898902C3");
  EXPECT_EQ(text(details, "dc:Surname"), "ERIKSSON");
  EXPECT_EQ(text(details, "dc:DateOfBirth"), "740812");
  EXPECT_NE(text(details, "dc:MRZ").find("L898902C36UTO7408122F1204159"), std::string::npos);
  EXPECT_NE(check->FirstChildElement("dco:OpticalCheck")->FirstChildElement("dco:ScannedImages"), nullptr);
}

}  // namespace
