/*
 * Registers the shared test environment during static initialization, before any test runs.
 */
#include "MrzTestData.h"

namespace {
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new mrz_test::Environment);
}  // namespace
