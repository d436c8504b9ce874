// The camera black list of the image-quality step: images taken by a camera
// whose label contains a listed text are marked as shown on an electronic
// device.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <json/value.h>

#include "results/records/authenticity_records.h"

namespace processmanagerdefault {

class TQualityChecker {
 public:
  // Loads "camerasBlackList.json" (its "camerasBlackList" texts) while the
  // list is empty: from the modules' resources, else the data files.
  void loadCamerasBlackList();
  // 0 when the request's camera metadata was checked (a black-listed
  // camera's element set to failed, diagnose 2, type 40), 2 when it could
  // not be checked. Labels are matched case-sensitively.
  int32_t checkMetadata(const Json::Value& request, TAuthenticityImageElement& element);
  // Replaces the list (tests and callers that hold the text already).
  void loadFromText(const std::string& text);
  const std::set<std::string>& blackList() const { return blackList_; }

 private:
  std::set<std::string> blackList_;
};

}  // namespace processmanagerdefault
