// A request's text without its input data members, cut from the text itself:
// the members of the top-level object other than the input data members
// (kRequestDataMembers), each as the caller wrote it and in the caller's
// order. Parsing the result gives the request a full parse gives once the
// data members are removed, without reading megabytes of Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace procmgr {

// Nothing when the text is not one JSON object the scan can split exactly:
// a root that is no object, a comment, a key written with an escape, a
// value or structure that does not close, or anything after the object but
// white space.
std::optional<std::string> requestTextWithoutDataMembers(std::string_view text);

}  // namespace procmgr
