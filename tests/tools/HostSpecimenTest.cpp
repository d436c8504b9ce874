// tavrin-host reads the ICAO Doc 9303 specimen pages (TD3 passport page, TD1
// and TD2 cards at 300 dpi, as PNG and as JPEG) through the main library:
// the printed MRZ lines and fields equal those of the standard.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/ScratchFolder.h"

namespace {

using nlohmann::json;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Field types of the MRZ fields and the ground-truth key each one holds.
const std::map<int, std::string> kFieldKeys{
    {1, "issuing_state"}, {2, "document_number"}, {3, "date_of_expiry"}, {5, "date_of_birth"},
    {8, "surname"},       {9, "given_names"},     {12, "sex"},          {26, "nationality"},
};

// The MRZ text of a field as the standard's ground truth writes it.
std::string Normalised(std::string text) {
  for (char& c : text)
    if (c == '<') c = ' ';
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

class HostRun : public tavrin_test::ScratchFolder {
 protected:
  json RunHost(const std::string& page, const std::string& params = std::string()) {
    Save("XDG_RUNTIME_DIR", Path("run"));
    const std::string options = params.empty() ? std::string() : "--params '" + params + "' ";
    const std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-host " + options + "'" + page + "' >'" + Path("out.txt") +
                                "' 2>'" + Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(Path("err.txt"));
    return json::parse(ReadText(Path("out.txt")), nullptr, false);
  }
};

class HostSpecimenTest : public HostRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostSpecimenTest, PrintedFieldsEqualTheStandard) {
  const std::string base = std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/" + GetParam();
  const json truth = json::parse(ReadText(base + ".json"));
  for (const char* extension : {".png", ".jpg"}) {
    SCOPED_TRACE(std::string(GetParam()) + extension);
    const json report = RunHost(base + extension);
    ASSERT_FALSE(report.is_discarded());
    ASSERT_EQ(report["pages"].size(), 1u);
    const json& page = report["pages"][0];
    EXPECT_EQ(page["status"]["result"], 0) << page.dump();
    EXPECT_EQ(page["mrz"]["lines"], truth["lines"]) << page["mrz"].dump();
    std::map<int, std::string> printed;
    for (const json& field : page["mrz"]["fields"]) printed[field["type"].get<int>()] = field["text"];
    for (const auto& [type, key] : kFieldKeys) {
      ASSERT_TRUE(printed.count(type)) << "field type " << type << " (" << key << ") missing: " << page["mrz"].dump();
      EXPECT_EQ(Normalised(printed[type]), truth["fields"][key].get<std::string>()) << key;
    }
  }
}

// The overall status and the Images result of the passport page through the
// library's result queries. The specimen expired in 2012: its MRZ print
// check fails on the expiry date unless the request moves the date.
TEST_F(HostRun, StatusAndImagesOfThePassportPage) {
  const std::string page = std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/td3-passport.png";
  const json shifted = RunHost(page, R"({"processParam":{"shiftExpiryDate":240}})");
  ASSERT_FALSE(shifted.is_discarded());
  const json& status = shifted["pages"][0]["documentStatus"];
  EXPECT_EQ(status["mrz"], 1) << status.dump();
  EXPECT_EQ(status["rfid"], 2) << status.dump();
  const json& images = shifted["pages"][0]["images"];
  ASSERT_EQ(images.size(), 1u) << images.dump();
  EXPECT_EQ(images[0]["fieldType"], 207);
  ASSERT_EQ(images[0]["values"].size(), 1u);
  EXPECT_EQ(images[0]["values"][0]["source"], "VISUAL");
  EXPECT_EQ(images[0]["values"][0]["page"], 0);
  EXPECT_EQ(images[0]["values"][0]["light"], 6);
  EXPECT_GT(images[0]["values"][0]["jpegBytes"].get<int>(), 10000);

  const json expired = RunHost(page);
  EXPECT_EQ(expired["pages"][0]["documentStatus"]["mrz"], 0);
  EXPECT_EQ(expired["pages"][0]["documentStatus"]["overall"], 0);
}

INSTANTIATE_TEST_SUITE_P(Specimens, HostSpecimenTest,
                         ::testing::Values("td3-passport", "td1-card", "td2-card"));

}  // namespace
