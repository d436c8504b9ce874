// tavrin-host on a batch mixing sound bitmaps with a folder, a FIFO, a
// device and bitmaps whose headers lie: every bad page is reported with its
// reason, the good ones are still read, and the exit code tells of the
// failure; a page read without anything found on it has an exit code of its
// own.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ScratchFolder.h"
#include "host/BmpFile.h"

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
    std::string arguments;
    for (const std::string& f : files) arguments += " '" + f + "'";
    return RunHostWith(arguments);
  }

  // The host with arguments as the shell reads them.
  Outcome RunHostWith(const std::string& arguments) {
    std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-host" + arguments;
    command += " >'" + Path("out.txt") + "' 2>'" + Path("err.txt") + "'";
    Save("XDG_RUNTIME_DIR", Path("run"));
    const int status = std::system(command.c_str());
    Outcome o;
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    o.out = Read("out.txt");
    o.err = Read("err.txt");
    return o;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The reading of a page file hands back exactly the file's bytes, whatever
// the buffer grown for them held: sizes around the memory pages' and none.
TEST_F(HostProgramTest, APageFileIsReadByteForByte) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{3} << 20}) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(0x5A ^ (i * 13) ^ (i >> 12));
    const std::string name = "file_" + std::to_string(size) + ".bin";
    WriteFile(name, content);
    host::FileBytes bytes;
    // A buffer that held other bytes before is filled afresh.
    bytes.assign(size + 16, 0xEE);
    std::string reason;
    ASSERT_TRUE(host::ReadRegularFile(Path(name), bytes, reason)) << size << ": " << reason;
    ASSERT_EQ(bytes.size(), size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
        << size;
  }
  host::FileBytes bytes;
  std::string reason;
  EXPECT_FALSE(host::ReadRegularFile(Path("registry"), bytes, reason));
  EXPECT_NE(reason.find("folder"), std::string::npos) << reason;
}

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

uint32_t Crc32(const std::string& bytes, size_t from, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < from + length; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
void PutBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A folder of hostile pages between good ones: decompression bombs (a JPEG
// and a PNG declaring 16384 x 16384 pixels), bytes no codec reads, an empty
// file and a JPEG cut in half. Every good page is read, the cut one with a
// warning; every bad one is named with its reason; the page after the
// folder is read too.
TEST_F(HostProgramTest, AFolderOfHostilePagesNamesEachBadOneAndReadsTheRest) {
  const std::string specimens = std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/";
  std::filesystem::create_directories(Path("pages/nested"));
  WriteFile("pages/a-good.bmp", Bitmap());
  WriteFile("pages/nested/skipped.bmp", Bitmap());  // subfolders are not read
  std::string jpeg = ReadFile(specimens + "td1-card.jpg");
  const size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  jpeg[frame + 5] = jpeg[frame + 7] = '\x40';  // 16384 rows and columns
  jpeg[frame + 6] = jpeg[frame + 8] = '\0';
  WriteFile("pages/b-bomb.jpg", jpeg);
  std::string png = ReadFile(specimens + "td1-card.png");
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  PutBe32(png, 16, 16384);
  PutBe32(png, 20, 16384);
  PutBe32(png, 29, Crc32(png, 12, 17));
  WriteFile("pages/c-bomb.png", png);
  WriteFile("pages/d-notes.txt", "not a picture at all\n");
  WriteFile("pages/e-empty.png", "");
  const std::string whole = ReadFile(specimens + "td2-card.jpg");
  WriteFile("pages/f-cut.jpg", whole.substr(0, whole.size() / 2));
  WriteFile("z-after.bmp", Bitmap());

  const Outcome o = RunHost({Path("pages"), Path("z-after.bmp")});
  EXPECT_EQ(o.exitCode, 1) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << o.out;
  std::vector<std::string> read;
  for (const auto& page : report["pages"]) read.push_back(page["file"]);
  EXPECT_EQ(read, (std::vector<std::string>{Path("pages/a-good.bmp"), Path("pages/f-cut.jpg"), Path("z-after.bmp")}));
  const nlohmann::json& cut = report["pages"][1];
  ASSERT_TRUE(cut.contains("warnings")) << cut.dump();
  EXPECT_NE(cut["warnings"][0].get<std::string>().find("ends early"), std::string::npos);
  EXPECT_NE(o.err.find(Path("pages/f-cut.jpg") + ": warning: JPEG data ends early"), std::string::npos) << o.err;

  auto reasonOf = [&](const std::string& file) -> std::string {
    for (const auto& f : report["failedPages"])
      if (f["file"] == file) return f["error"];
    return "<not named>";
  };
  EXPECT_EQ(report["failedPages"].size(), 4u) << report["failedPages"].dump();
  for (const char* bomb : {"pages/b-bomb.jpg", "pages/c-bomb.png"}) {
    const std::string reason = reasonOf(Path(bomb));
    EXPECT_NE(reason.find("code 6, too large"), std::string::npos) << bomb << ": " << reason;
    EXPECT_NE(reason.find("16384 x 16384"), std::string::npos) << bomb << ": " << reason;
  }
  EXPECT_NE(reasonOf(Path("pages/d-notes.txt")).find("the imaging library cannot decode it (code "), std::string::npos)
      << reasonOf(Path("pages/d-notes.txt"));
  EXPECT_NE(reasonOf(Path("pages/e-empty.png")), "<not named>");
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

// Processing parameters nested 60,000 levels deep are refused in the
// one-request mode with the reason instead of overflowing the stack.
TEST_F(HostProgramTest, DeeplyNestedParamsAreRefusedWithTheReason) {
  WriteFile("page.bmp", Bitmap());
  const size_t levels = 60000;
  WriteFile("deep.json", R"({"processParam":{"deep":)" + std::string(levels, '[') + std::string(levels, ']') + "}}");
  // The text is one argument of its own (not part of the shell's command
  // text, which it would not fit beside the rest).
  const Outcome o =
      RunHostWith(" --scenario FullProcess --params \"$(cat '" + Path("deep.json") + "')\" '" + Path("page.bmp") + "'");
  EXPECT_EQ(o.exitCode, 2) << o.err;
  EXPECT_NE(o.err.find("tavrin-host: --params is nested deeper than 512 levels\n"), std::string::npos) << o.err;
}

}  // namespace
