// The pieces of the host program's one-request mode that need no library:
// its page arguments (LIGHT=FILE, "--page"), the raw images of a request in
// their container-list JSON form, the request text itself, and the report
// made of the answer's container list, grouped by family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Lumtar40.h"

namespace host {

// One image of a page: the file, its light and the page of the document.
struct PageImage {
  std::string file;
  uint32_t light = 0;
  uint32_t page = 0;
};

// The light a name stands for (White, IR, UV, any case); none for another
// name.
std::optional<uint32_t> LightOfName(const std::string& name);

// Adds the image an argument names (LIGHT=FILE, or a bare FILE taken as
// White) to the page `page`; false when the light's name is unknown.
bool AddPageImage(const std::string& argument, uint32_t page, std::vector<PageImage>& images);

// Base64 of bytes (standard alphabet, padded).
std::string Base64(const uint8_t* data, size_t size);

// A raw image as the container-list JSON carries it: the bitmap header, its
// colour table and the pixel rows in Base64. Null for an image without
// pixels.
nlohmann::json RawImageJson(const TRawImageContainer& image);

// The custom request of one image request: command 12104 with the
// processing parameters {"scenario": NAME} merged with `params` (an object;
// its own "processParam" members are merged, other members go to the top),
// "copyToResults" and the containers. False, with the reason, for params
// that are not a JSON object or are nested deeper than the library accepts.
bool MakeImageRequest(const std::string& scenario, const std::string& params, const nlohmann::json& containers,
                      std::string& request, std::string& reason);

// The family a result type belongs to in the report.
std::string FamilyOfResultType(uint32_t type);

// The report of an answer's container list: one member per family, each an
// array of the containers of that family (the container's own JSON, its
// image bytes summed up rather than copied); raw page images are listed by
// light, page and size.
nlohmann::json GroupAnswer(const nlohmann::json& answer);

// The distinct result types of an answer's container list, in order.
std::vector<uint32_t> ResultTypesOfAnswer(const nlohmann::json& answer);

}  // namespace host
