// Rendered light sets through the authenticity dispatcher (13501 with the
// checks 0x1 | 0x2 | 0x8 | 0x20): the genuine page passes every light check,
// each forged page fails the check and element that its forgery concerns.
#include <gtest/gtest.h>

#include "authenticity/checks/LightSet.h"
#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/irb900/IRB900.h"
#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"
#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "modularity/ModuleOrchestrator.h"

using namespace lighttest;

namespace {

// Gives each test its own orchestrator with the four light check modules and a dispatcher built
// over it. The modules are registered before the dispatcher is created, and teardown runs the
// other way round. A failed registration is fatal, so the test body does not run with a check
// absent.
class LightSetThroughDispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    uint64_t id = 1;
    ASSERT_TRUE(orchestrator.Register(std::make_shared<CUVDullPaper>(), id++, "CUVDullPaper", {}));
    ASSERT_TRUE(orchestrator.Register(std::make_shared<CAxialProtection>(), id++, "CAxialProtection", {}));
    ASSERT_TRUE(orchestrator.Register(std::make_shared<IRB900>(), id++, "IRB900", {}));
    ASSERT_TRUE(orchestrator.Register(std::make_shared<CIRVisibility>(), id++, "CIRVisibility", {}));
    lib = std::make_unique<CAuthenticityLib>(orchestrator);
  }
  void TearDown() override {
    lib.reset();
    orchestrator.UnregisterAll();
  }
  common::modularity::ModuleOrchestrator orchestrator;
  std::unique_ptr<CAuthenticityLib> lib;
};

// The element of the check whose type (general elements) or whose
// diagnose is asked for.
struct Seen {
  // Stays -1 when the output has no check of the type; cases expect 0 or 1, so an absent check
  // fails the comparison.
  int32_t result = -1;
  std::vector<std::pair<int32_t, int32_t>> generalByType;  // element type, diagnose
  std::vector<int32_t> imageDiagnoses;
};

// Copies what the cases compare out of the output list, so the result holds no pointers into it. A
// null list or an absent check gives the default value.
Seen seen(const TResultContainerList* out, int32_t type) {
  Seen s;
  const TAuthenticityCheckResult* check = findCheck(out, type);
  if (!check) return s;
  s.result = check->Result;
  for (int i = 0; i < check->Count; ++i) {
    // Type 32 carries image elements and the other types asked for here carry general ones; the
    // cast must follow the type, or fields would be read from the wrong structure. Only one of the
    // two vectors is filled.
    if (type == 32) {
      s.imageDiagnoses.push_back(static_cast<const TAuthenticityImageElement*>(check->List[i])->ElementDiagnose);
    } else {
      const auto* e = static_cast<const TAuthenticityElement*>(check->List[i]);
      s.generalByType.emplace_back(e->ElementType, e->ElementDiagnose);
    }
  }
  return s;
}

// Needs type and diagnose in the same element and ignores further elements. It finds nothing for
// type 32, whose diagnoses are kept apart.
bool hasElement(const Seen& s, int32_t type, int32_t diagnose) {
  for (auto [t, d] : s.generalByType)
    if (t == type && d == diagnose) return true;
  return false;
}

}  // namespace

TEST_F(LightSetThroughDispatcher, RenderedSets) {
  struct Case {
    const char* set;
    int32_t uv, b900, axial, irvis;  // expected check results
    std::function<bool(const Seen&, const Seen&, const Seen&, const Seen&)> detail;
  } cases[] = {
      {"td3-300-genuine", 1, 1, 1, 1, [](const Seen& uv, const Seen&, const Seen&, const Seen& ir) {
         // The image diagnoses are compared as a whole vector, so a second image element would
         // fail the case even with diagnose 1.
         return hasElement(uv, 0, 1) && hasElement(uv, 3, 1) && hasElement(uv, 2, 1) && ir.imageDiagnoses == std::vector<int32_t>{1};
       }},
      {"td3-300-uv_bright_paper", 0, 1, 1, 1, [](const Seen& uv, const Seen&, const Seen&, const Seen&) {
         return hasElement(uv, 0, 53);
       }},
      {"td3-300-uv_mrz_band", 0, 1, 1, 1, [](const Seen& uv, const Seen&, const Seen&, const Seen&) {
         // The forgery must show in element 3 alone of these two: element 0 still has to report 1.
         return hasElement(uv, 3, 50) && hasElement(uv, 0, 1);
       }},
      {"td3-300-uv_symbols", 0, 1, 1, 1, [](const Seen& uv, const Seen&, const Seen&, const Seen&) {
         return hasElement(uv, 3, 51);
       }},
      {"td3-300-ir_mrz_transparent", 1, 0, 1, 1, [](const Seen&, const Seen& b900, const Seen&, const Seen&) {
         return hasElement(b900, 3, 41);
       }},
      {"td3-300-ir_ghost_carbon", 1, 1, 1, 0, [](const Seen&, const Seen&, const Seen&, const Seen& ir) {
         return ir.imageDiagnoses == std::vector<int32_t>{40};
       }},
      {"td3-300-axial_blot", 1, 1, 0, 1, [](const Seen&, const Seen&, const Seen& axial, const Seen&) {
         // The size test rules out extra elements beside the failing one.
         return axial.generalByType.size() == 1 && hasElement(axial, 0, 60);
       }},
  };
  // Each forged set expects 0 from one check and 1 from the other three, so a forgery that upsets
  // a neighbouring check is caught too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    LightSet set;
    // Fatal, as are the two calls below: a failure ends the whole test and later sets are not run.
    ASSERT_TRUE(set.load(std::string(TAVRIN_LIGHTSET_DIR) + "/" + c.set));
    TResultContainerList* out = nullptr;
    // 43 = 1 + 2 + 8 + 32, the same values by which the four checks are looked up in the output.
    const char* request = R"({"processParam":{"processAuth":43}})";
    ASSERT_EQ(lib->process(13502, nullptr, nullptr, nullptr, nullptr), 0);
    // The list points into buffers owned by the set, which therefore has to stay alive during the
    // call.
    ASSERT_EQ(lib->process(13501, set.list(), request, &out, nullptr), 0);
    const Seen uv = seen(out, 1), b900 = seen(out, 2), axial = seen(out, 8), ir = seen(out, 32);
    EXPECT_EQ(uv.result, c.uv);
    EXPECT_EQ(b900.result, c.b900);
    EXPECT_EQ(axial.result, c.axial);
    EXPECT_EQ(ir.result, c.irvis);
    EXPECT_TRUE(c.detail(uv, b900, axial, ir));
  }
}
