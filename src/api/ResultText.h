// The XML and JSON text forms of result containers with the transaction
// information of the current document.
#pragma once

#include <optional>
#include <string>

#include "results/json/container_json.h"
#include "results/result_container.h"

class Lumtar40;
class XmlSerializerInternal;

namespace lumtar40 {

// The transaction texts of the main object: versions and the current
// reader's type, number and label number.
TransactionTexts MakeTransactionTexts(Lumtar40& object);

// Gives a serialiser the transaction data of the current document, as the
// containers handed to the host carry it: the document identifier, the
// library's file version, the current reader's model name, serial number
// ("0x" and eight hexadecimal digits) and camera label, the "targetPPM"
// process parameter, with the "Info" element and previews written.
void SetTransactionData(Lumtar40& object, XmlSerializerInternal& serializer);

// The JSON text of a container: alone, or with the "Info" object.
std::string MakeContainerJson(Lumtar40& object, const TResultContainer& container, bool withInfo);

// The XML text of a container for a page, with the "Info" element when asked
// for; none when no document could be built for it. Images are written with
// the output format, target resolution and height limit of the library, as
// encoded files when `encodeImages` is set, else as bitmaps; the page's main
// document information (type 98) goes with it when stored.
std::optional<std::string> MakeContainerXml(Lumtar40& object, const TResultContainer& container, bool withInfo,
                                            uint32_t page, bool encodeImages = true);

// Replaces the container's text by its text form in the library's output
// format, as a host reading it back would get it: its JSON when the host
// asked for JSON, else its XML, each with the transaction information
// unless the host asked to leave it out.
void MakeTextForm(Lumtar40& object, TResultContainer& container);

}  // namespace lumtar40
