// The register traces of the MT9P031's and MT9T001's video modes against
// golden files (tests/data/korvane/mt9-modes): each file holds, for one
// connection, every mode's writes in order, typed from the sensors' mode,
// blanking and tuning tables rather than taken from the driver.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korvane/chips/Mt9ParallelFixture.h"

namespace tavrin_test {
namespace {

using Trace = std::vector<std::pair<uint8_t, uint16_t>>;

// "mode N" opens a mode's trace; each further line is a register and its
// value in hex; '#' lines and blank lines are skipped. Modes in file order.
std::vector<std::pair<int32_t, Trace>> ReadTraces(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/mt9-modes/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::pair<int32_t, Trace>> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "mode") {
      int32_t mode = 0;
      fields >> mode;
      out.emplace_back(mode, Trace{});
      continue;
    }
    unsigned value = 0;
    fields >> std::hex >> value;
    EXPECT_FALSE(out.empty() || fields.fail()) << name << ": " << line;
    if (out.empty() || fields.fail()) break;
    out.back().second.emplace_back(static_cast<uint8_t>(std::stoul(first, nullptr, 16)), static_cast<uint16_t>(value));
  }
  return out;
}

struct Connection {
  const char* file;
  bool fx3;
  bool highSpeed;
  std::vector<int32_t> modes;  // the chip's modes, all in the file
};

template <typename Chip>
class ModeTraces : public Mt9Board<Chip> {
 protected:
  void Check(const Connection& c) {
    SCOPED_TRACE(c.file);
    sb::BoardConfig config = c.fx3 ? Fx3Board() : Fx2Board();
    if (c.fx3) config.speed = 4;
    this->Open(config, c.highSpeed);
    ASSERT_EQ(this->Start(), 0);
    const auto traces = ReadTraces(c.file);
    std::vector<int32_t> modes;
    for (const auto& [mode, trace] : traces) modes.push_back(mode);
    ASSERT_EQ(modes, c.modes);
    for (const auto& [mode, trace] : traces) {
      SCOPED_TRACE(mode);
      ASSERT_NE(this->chip().GetVideoMode(), mode) << "a current mode writes nothing";
      this->sensor_->ClearWrites();
      ASSERT_EQ(this->chip().SetVideoMode(mode), 0);
      EXPECT_EQ(this->sensor_->Writes(), trace);
    }
  }
};

using MT9P031Traces = ModeTraces<ci::CCamMT9P031>;
using MT9T001Traces = ModeTraces<ci::CCamMT9T001>;

TEST_F(MT9P031Traces, EveryModeOnEachConnectionWritesItsGoldenTrace) {
  const std::vector<int32_t> modes{1, 3, 7, 19, 21, 23, 30};
  for (const Connection& c : {Connection{"mt9p031-fx2.txt", false, false, modes},
                              Connection{"mt9p031-fx3.txt", true, false, modes}})
    Check(c);
}

TEST_F(MT9T001Traces, EveryModeOnEachConnectionWritesItsGoldenTrace) {
  const std::vector<int32_t> modes{1, 3, 11, 13, 15, 23};
  for (const Connection& c : {Connection{"mt9t001-fx2.txt", false, false, modes},
                              Connection{"mt9t001-fx2-highspeed.txt", false, true, modes}})
    Check(c);
}

}  // namespace
}  // namespace tavrin_test
