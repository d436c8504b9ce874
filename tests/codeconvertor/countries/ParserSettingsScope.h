// Publishes parser settings (hosts, markers) for the lifetime of a test and
// restores the settings published before.
#pragma once

#include <memory>
#include <string>
#include <initializer_list>
#include <utility>
#include <vector>

#include "codeconvertor/ConfigFiles.h"

namespace codeconvertor_test {

class ParserSettingsScope {
 public:
  explicit ParserSettingsScope(std::initializer_list<std::pair<std::string, std::string>> values)
      : previous_(codeconvertor::PublishedCodeConvertorSettings()) {
    auto settings = previous_ ? std::make_shared<codeconvertor::CodeConvertorSettings>(*previous_)
                              : std::make_shared<codeconvertor::CodeConvertorSettings>();
    auto& section = settings->sections["ParserSettings"];
    section.insert(section.begin(), values.begin(), values.end());
    codeconvertor::PublishCodeConvertorSettings(settings);
  }
  ~ParserSettingsScope() { codeconvertor::PublishCodeConvertorSettings(previous_); }
  ParserSettingsScope(const ParserSettingsScope&) = delete;
  ParserSettingsScope& operator=(const ParserSettingsScope&) = delete;

 private:
  std::shared_ptr<const codeconvertor::CodeConvertorSettings> previous_;
};

}  // namespace codeconvertor_test
