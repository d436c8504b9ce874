// tavrin-host on a batch mixing sound bitmaps with a folder, a FIFO, a
// device and bitmaps whose headers lie: every bad page is reported with its
// reason, the good ones are still read, and the exit code tells of the
// failure; a page read without anything found on it has an exit code of its
// own.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ScratchFolder.h"

namespace {

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A 24-bit 4 x 2 bitmap file.
std::string Bitmap() {
  std::string b(54 + 2 * 12, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, 4);
  Put32(b, 22, 2);
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 38, 11811);
  Put32(b, 42, 11811);
  for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(i * 5);
  return b;
}

class HostProgramTest : public tavrin_test::ScratchFolder {
 protected:
  struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
  };

  Outcome RunHost(const std::vector<std::string>& files) {
    std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-host";
    for (const std::string& f : files) command += " '" + f + "'";
    command += " >'" + Path("out.txt") + "' 2>'" + Path("err.txt") + "'";
    Save("XDG_RUNTIME_DIR", Path("run"));
    const int status = std::system(command.c_str());
    Outcome o;
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    o.out = Read("out.txt");
    o.err = Read("err.txt");
    return o;
  }

  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(HostProgramTest, BadPagesAreReportedAndTheGoodOnesRead) {
  WriteFile("good1.bmp", Bitmap());
  WriteFile("good2.bmp", Bitmap());
  std::filesystem::create_directories(Path("folder.bmp"));
  ASSERT_EQ(::mkfifo(Path("fifo.bmp").c_str(), 0600), 0);
  struct Garbage {
    const char* name;
    size_t at;
    uint32_t value;
    int width;  // 4 or 2 bytes
    const char* reason;
  };
  const Garbage garbage[] = {
      {"offset0.bmp", 10, 0, 4, "inside the headers"},
      {"offset20.bmp", 10, 20, 4, "inside the headers"},
      {"planes0.bmp", 26, 0, 2, "0 planes"},
      {"negative-ppm.bmp", 38, static_cast<uint32_t>(-11811), 4, "negative resolution"},
  };
  std::vector<std::string> files{Path("good1.bmp"), Path("folder.bmp"), Path("fifo.bmp"), "/dev/zero"};
  for (const Garbage& g : garbage) {
    std::string b = Bitmap();
    if (g.width == 4) {
      Put32(b, g.at, g.value);
    } else {
      Put16(b, g.at, static_cast<uint16_t>(g.value));
    }
    WriteFile(g.name, b);
    files.push_back(Path(g.name));
  }
  files.push_back(Path("missing.bmp"));
  files.push_back(Path("good2.bmp"));

  const Outcome o = RunHost(files);
  EXPECT_EQ(o.exitCode, 1) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << o.out;
  ASSERT_EQ(report["pages"].size(), 2u);
  EXPECT_EQ(report["pages"][0]["file"], Path("good1.bmp"));
  EXPECT_EQ(report["pages"][1]["file"], Path("good2.bmp"));
  ASSERT_EQ(report["failedPages"].size(), 8u) << report["failedPages"].dump();

  // Each bad page with its own reason, on the error stream too.
  auto reasonOf = [&](const std::string& file) -> std::string {
    for (const auto& f : report["failedPages"])
      if (f["file"] == file) return f["error"];
    return {};
  };
  EXPECT_NE(reasonOf(Path("folder.bmp")).find("folder"), std::string::npos);
  EXPECT_NE(reasonOf(Path("fifo.bmp")).find("not a regular file"), std::string::npos);
  EXPECT_NE(reasonOf("/dev/zero").find("not a regular file"), std::string::npos);
  EXPECT_NE(reasonOf(Path("missing.bmp")).find("cannot open"), std::string::npos);
  for (const Garbage& g : garbage) {
    EXPECT_NE(reasonOf(Path(g.name)).find(g.reason), std::string::npos) << g.name << ": " << reasonOf(Path(g.name));
    EXPECT_NE(o.err.find(Path(g.name) + ": "), std::string::npos) << g.name;
  }
}

// A sound page without any MRZ is read, and the report and the exit code (3)
// say that nothing was found on it.
TEST_F(HostProgramTest, ABatchOfSoundPagesSucceedsAsFarAsReading) {
  WriteFile("good.bmp", Bitmap());
  const Outcome o = RunHost({Path("good.bmp")});
  const nlohmann::json report = nlohmann::json::parse(o.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << o.out;
  ASSERT_EQ(report["pages"].size(), 1u);
  EXPECT_TRUE(report["failedPages"].empty());
  const nlohmann::json& page = report["pages"][0];
  EXPECT_EQ(page["mrz"]["found"], false) << page.dump();
  EXPECT_TRUE(page["mrz"]["lines"].empty());
  ASSERT_EQ(page["modules"].size(), 2u) << page.dump();
  EXPECT_EQ(page["modules"][0]["name"], "MRZ detector");
  EXPECT_EQ(page["modules"][1]["name"], "MRZ reader");
  EXPECT_NE(o.err.find(Path("good.bmp") + ": nothing was found on the page"), std::string::npos) << o.err;
  EXPECT_EQ(o.exitCode, 3) << o.err;
}

// The chip options are read before any reader is looked at: trust anchors
// that cannot be read end the chip reading with the reason, and the MRZ
// given with --mrz is the key, never a page, and never echoed.
TEST_F(HostProgramTest, ChipOptionsThatCannotBeUsedAreReported) {
  const std::string mrz = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  WriteFile("empty.ml", "");
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"--mrz", mrz, "--csca", Path("missing.pem")}, "--csca " + Path("missing.pem") + ": not a readable file"},
      {{"--chip", "--mrz", mrz, "--masterlist", Path("empty.ml")}, "--masterlist " + Path("empty.ml") + ": empty"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunHost(c.arguments);
    EXPECT_EQ(o.exitCode, 1) << c.reason;
    EXPECT_NE(o.err.find("tavrin-host: chip: " + c.reason + "\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("ERIKSSON"), std::string::npos) << "the MRZ stays off stderr";
    const nlohmann::json report = nlohmann::json::parse(o.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << o.out;
    EXPECT_TRUE(report["pages"].empty());
    EXPECT_TRUE(report["failedPages"].empty()) << "no option taken for a page";
    EXPECT_EQ(report["chip"]["error"], c.reason);
  }
}

}  // namespace
