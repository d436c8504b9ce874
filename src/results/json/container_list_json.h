// Container lists from a host's JSON request: whole containers in their JSON
// form, page images as Base64 image files, portraits for the face service and
// a digital travel credential, read into a container holder.
#pragma once

#include <string_view>

#include <rapidjson/document.h>

#include "results/rcl_holder.h"

// Parses the text and reads the request into the holder (containers added
// as owned). False for text that does not parse, is nested deeper than
// kMaxJsonNesting (json_depth.h) or whose root is no object; nothing is
// added then.
bool JsonToContainerList(std::string_view text, common::container::RclHolder& holder);

// Reads, in order: "imagesList" and "images" entries, the containers of
// "List" and of "ContainerList"."List", the portraits (only when
// "processParam"."useFaceApi" is true) and "dtc"; then gives every white page
// image a page index of its own and, unless "processParam"."uvTorchPresent"
// is true, fits the ultraviolet images to their page. True for any object.
bool ReadContainerRequest(const rapidjson::Value& request, common::container::RclHolder& holder);

// Each element {"light" (default 6), "pageIdx" (default 0), "data": Base64
// image file} that decodes becomes a raw-image container.
void ReadImageEntries(const rapidjson::Value& entries, common::container::RclHolder& holder);
// Each element of the object's "List" read as a container; those that read
// as result type 0 are dropped.
void ReadContainerArray(const rapidjson::Value& object, common::container::RclHolder& holder);

// White raw images (exposure carriers aside) that share a page index with an
// earlier one get the lowest free indices, in order.
void MakeWhitePageIndicesUnique(common::container::RclHolder& holder);
// On each page whose raw images differ in size: an owned ultraviolet image
// that is a whole-number scale of the page's reference image is resized to
// it; any other raw image of another size is removed.
void FitUltravioletImagesToPage(common::container::RclHolder& holder);
