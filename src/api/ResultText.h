// The XML and JSON text forms of result containers with the transaction
// information of the current document.
#pragma once

#include <optional>
#include <string>

#include "results/json/container_json.h"
#include "results/result_container.h"

class Lumtar40;

namespace lumtar40 {

// The transaction texts of the main object: versions and the current
// reader's type, number and label number.
TransactionTexts MakeTransactionTexts(Lumtar40& object);

// The JSON text of a container: alone, or with the "Info" object.
std::string MakeContainerJson(Lumtar40& object, const TResultContainer& container, bool withInfo);

// The XML text of a container for a page, with the "Info" element when asked
// for; none when no document could be built for it. Images are written with
// the output format, target resolution and height limit of the library, as
// encoded files when `encodeImages` is set, else as bitmaps; the page's main
// document information (type 98) goes with it when stored.
std::optional<std::string> MakeContainerXml(Lumtar40& object, const TResultContainer& container, bool withInfo,
                                            uint32_t page, bool encodeImages = true);

}  // namespace lumtar40
