// The default processing manager beside the real document-location module
// (its data loaded from the shipped data folder), for tests that cut pages
// with the location module's own crop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"

namespace tavrin_test {

inline void answerFromShippedData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class ManagerWithLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFilePathFunction(&answerFromShippedData);
    auto& o = common::modularity::ModuleOrchestrator::Instance();
    o.RegisterModule<procmgrdefault::ProcMgrDefault>();
    o.RegisterModule<Bounds>();
    auto bounds = o.GetTypedModule<Bounds>().lock();
    ASSERT_NE(bounds, nullptr);
    TResultContainerList* out = nullptr;
    bounds->process(205, nullptr, nullptr, &out, nullptr);
    manager = o.GetTypedModule<procmgrdefault::ProcMgrDefault>().lock();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    manager.reset();
    auto& o = common::modularity::ModuleOrchestrator::Instance();
    o.UnregisterModule<Bounds>();
    o.UnregisterModule<procmgrdefault::ProcMgrDefault>();
  }
  std::shared_ptr<procmgrdefault::ProcMgrDefault> manager;
};

}  // namespace tavrin_test
