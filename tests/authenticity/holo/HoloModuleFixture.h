// A hologram and liveness module on its own orchestrator, with the
// estimation and face-detection modules standing in, and the requests of a
// video frame.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "results/records/authenticity_records.h"

namespace holotest {

class HoloModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    estimation = std::make_shared<StandIn>(commandList({2653, 2656, 2657, 2669, 2670}));
    faces = std::make_shared<StandIn>(commandList({401}));
    ASSERT_TRUE(orchestrator.Register(estimation, 1, "EstimationStandIn", {}));
    ASSERT_TRUE(orchestrator.Register(faces, 2, "FaceStandIn", {}));
    holo = std::make_unique<CHoloPhoto>(orchestrator);
  }

  // One 13503 call; the output text parsed (null when none).
  nlohmann::json frame(Frame& f, const nlohmann::json& request) {
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    const std::string r = request.dump();
    EXPECT_EQ(holo->process(13503, f.list(), r.c_str(), &out, &text), 0);
    output = out;
    return text ? nlohmann::json::parse(text) : nlohmann::json();
  }

  // The first check of the module's first Authenticity container.
  const TAuthenticityCheckResult* check() {
    for (TResultContainer* c : holo->results().findByType(20)) {
      const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
      if (list && list->Count > 0) return list->List[0];
    }
    return nullptr;
  }
  static const TAuthenticityImageElement& element(const TAuthenticityCheckResult* c, int i) {
    return *static_cast<const TAuthenticityImageElement*>(c->List[i]);
  }

  common::modularity::ModuleOrchestrator orchestrator;
  std::shared_ptr<StandIn> estimation;
  std::shared_ptr<StandIn> faces;
  std::unique_ptr<CHoloPhoto> holo;
  TResultContainerList* output = nullptr;
};

// A description JSON value for the frames.
inline Json::Value description(const std::string& text) { return rclhelp::jsonFromStdString(text); }

}  // namespace holotest
