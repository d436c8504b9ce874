// Authenticity element records and points for the modules that build their
// own authenticity checks: a deep element copy and the JSON form of a point.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/wintypes.h"
#include "results/records/authenticity_records.h"

namespace rclhelp {

// Frees what the target holds and makes it a deep copy of the source (the
// area list and both images copied); a null target gets a new zeroed record
// (free it with FreeAuthenticityElementData and delete). Returns the target.
TAuthenticityImageElement* copyAuthenticityElement(const TAuthenticityImageElement& source,
                                                   TAuthenticityImageElement* target);
// {"x": int, "y": int}.
nlohmann::json pointToJson(const POINT& point);

}  // namespace rclhelp
