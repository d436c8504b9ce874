// The payload parser tests run with the project's country tables, field
// names, language names and MRZ formats, and a clock before the ICAO
// specimens expire.
#include "MrzErrorCorrectorLib/MrzTestData.h"

namespace {

class Environment : public mrz_test::Environment {
 public:
  void SetUp() override {
    mrz_test::Environment::SetUp();
    for (const char* name : {"LanguageNames.json", "DLCategories.json"})
      std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / name, mrz_test::dataFolder() / name,
                                 std::filesystem::copy_options::overwrite_existing);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace
