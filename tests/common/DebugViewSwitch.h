// The product's debug-view switch set in the registry while the object
// lives, with the logger off and not set by hand, as in a process whose
// modules have not yet applied the switch: a module made or initialised
// meanwhile should turn the logger on. The logger's state is put back at the
// end.
#pragma once

#include "common/log/logger.h"
#include "platform/registry.h"

namespace tavrin_test {

class DebugViewSwitchOn {
 public:
  DebugViewSwitchOn() : logger_(common::log::get_logger()) {
    was_ = logger_->enabled.load();
    wasExplicit_ = logger_->explicitly_set.load();
    logger_->explicitly_set = false;
    logger_->enabled = false;
    namespace reg = platform::registry;
    reg::SetDword(reg::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"LogToDebugView", 1);
  }
  ~DebugViewSwitchOn() {
    logger_->enabled = was_;
    logger_->explicitly_set = wasExplicit_;
  }
  DebugViewSwitchOn(const DebugViewSwitchOn&) = delete;
  DebugViewSwitchOn& operator=(const DebugViewSwitchOn&) = delete;
  bool LoggerOn() const { return logger_->enabled.load(); }

 private:
  decltype(common::log::get_logger()) logger_;
  bool was_ = false;
  bool wasExplicit_ = false;
};

}  // namespace tavrin_test
