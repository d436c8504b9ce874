// The fuzz target's body over deterministic mutations of its seed payloads:
// flipped, dropped, repeated and inserted bytes and cut payloads. One test
// case per seed, so a parallel test run spreads the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "fuzz/payload_fuzz_one.h"

namespace {

std::filesystem::path SeedFolder() {
  return std::filesystem::path(TAVRIN_SOURCE_DIR) / "fuzz" / "corpus" / "payload_fuzzer";
}

std::vector<std::string> SeedNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(SeedFolder(), error))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

// The mutations of a seed depend on its name only, so every run and every
// order of the cases tries the same payloads.
uint32_t NameSeed(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash ^ 20261218u;
}

class PayloadMutations : public ::testing::TestWithParam<std::string> {};

TEST_P(PayloadMutations, SeedAndItsMutationsRunClean) {
  mrz_test::loadFormats();
  std::ifstream in(SeedFolder() / GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  std::stringstream text;
  text << in.rdbuf();
  const std::string seed = text.str();
  std::mt19937 rng(NameSeed(GetParam()));
  for (int i = 0; i < 200; ++i) {
    const std::string payload = i == 0 ? seed : Mutate(seed, rng);
    payload_fuzz::RunOne(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  }
}

TEST(PayloadMutationSeeds, TheCorpusIsThere) { EXPECT_GT(SeedNames().size(), 5u); }

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PayloadMutations, ::testing::ValuesIn(SeedNames()), CaseName);

}  // namespace
