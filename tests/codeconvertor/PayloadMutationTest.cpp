// The fuzz target's body over deterministic mutations of its seed payloads:
// flipped, dropped, repeated and inserted bytes and cut payloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "fuzz/payload_fuzz_one.h"

namespace {

std::string Mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    const size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 5) {
      case 0: if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8))); break;
      case 1: if (!s.empty()) s.erase(at, 1 + rng() % 8); break;
      case 2: s.insert(at, s.substr(at, rng() % 16)); break;
      case 3: s.insert(at, 1, static_cast<char>(byte(rng))); break;
      default: s.resize(at); break;
    }
  }
  return s;
}

TEST(PayloadMutations, EverySeedAndItsMutationsRunClean) {
  mrz_test::loadFormats();
  std::mt19937 rng(20261218);
  size_t runs = 0;
  const auto folder = std::filesystem::path(TAVRIN_SOURCE_DIR) / "fuzz" / "corpus" / "payload_fuzzer";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string seed = text.str();
    for (int i = 0; i < 200; ++i) {
      const std::string payload = i == 0 ? seed : Mutate(seed, rng);
      payload_fuzz::RunOne(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
      ++runs;
    }
  }
  EXPECT_GT(runs, 1000u);
}

}  // namespace
