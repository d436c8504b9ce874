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

class HostSpecimenTest : public tavrin_test::ScratchFolder, public ::testing::WithParamInterface<const char*> {
 protected:
  json RunHost(const std::string& page) {
    Save("XDG_RUNTIME_DIR", Path("run"));
    const std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-host '" + page + "' >'" + Path("out.txt") +
                                "' 2>'" + Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(Path("err.txt"));
    return json::parse(ReadText(Path("out.txt")), nullptr, false);
  }
};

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

INSTANTIATE_TEST_SUITE_P(Specimens, HostSpecimenTest,
                         ::testing::Values("td3-passport", "td1-card", "td2-card"));

}  // namespace
