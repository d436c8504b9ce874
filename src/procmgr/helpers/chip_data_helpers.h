// The chip reading results of a list: the session data of the chip binary
// data result and the text of a mobile driving-licence file read in it.
#pragma once

#include <cstdint>
#include <string>

#include "results/result_container.h"

struct TRFID_Session_Access;

namespace common::container {
class RclHolder;
}

namespace rclhelp {

// In the list's first chip binary data result (104), the payload of the
// first session entry (701) whose length is that of the session record
// (348 bytes); null when there is none.
const TRFID_Session_Access* getRfidSessionData(const TResultContainerList* list);

// The bytes of the first file of `fileType` (with data) of the first eDL
// application (type 4) of the holder's chip session: decoded from Base64
// when they decode to a non-empty text without error, else as they are.
// Any missing link (no chip result, no session entry of the record's length,
// no eDL application, no such file) leaves `text` untouched.
void getEdlFileText(common::container::RclHolder& holder, uint32_t fileType, std::string& text);

}  // namespace rclhelp
