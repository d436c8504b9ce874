// Building the recognition database from a manifest: each document type's
// data made by the filters' own writers and framed as the database file
// frames its records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace recpass {

// One database record: docId, length, 706, reserved 0, section count and
// the sections (kind, length, bytes).
std::vector<uint8_t> frameRecord(int32_t docId, const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& sections);

// The manifest: {"documents": [{"id", "main" (bool), "countries", "codes",
// "format", "stateCodes", "countryOriginal", "mrzMask", "dateOfExp"
// ([first, second]), "groups", "attributes", "rects": {"resolution",
// "shift" [x, y], "margin" [x, y], "sizeMM" [w, h], "rectangles": [{"x1",
// "y1", "x2", "y2", "light", "role", "required", "unscored", "imageKind",
// "threshold", "conflicts", "template" (image file beside the manifest),
// "templateResolution"}]}}]}. `perturbed` further types are derived from
// the listed ones (new identifiers from 100000, other codes and masks,
// templates kept), seeded by their number. Empty with `error` set when
// the manifest or a template file cannot be read.
std::vector<uint8_t> packManifest(const Json::Value& manifest, const std::string& folder, size_t perturbed,
                                  std::string& error);

}  // namespace recpass
