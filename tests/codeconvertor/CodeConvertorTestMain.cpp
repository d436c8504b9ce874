// The payload parser tests run with the project's country tables, field
// names, language names and MRZ formats, and a clock before the ICAO
// specimens expire.
#include "MrzErrorCorrectorLib/MrzTestData.h"

namespace {

class Environment : public mrz_test::Environment {
 public:
  void SetUp() override {
    mrz_test::Environment::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "LanguageNames.json",
                               mrz_test::dataFolder() / "LanguageNames.json",
                               std::filesystem::copy_options::overwrite_existing);
    // Countries: PLF payload to Sint Maarten
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "DLCategories.json",
                               mrz_test::dataFolder() / "DLCategories.json",
                               std::filesystem::copy_options::overwrite_existing);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace
