// The character-property tables of bidirectional reordering ("DNNBCT.json"):
// classes, mirror pairs and paired-bracket types. The tables are process-wide:
// built once from the first settings document given and shared by every
// settings object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <json/value.h>

namespace imseg {

class BidiSettings {
 public:
  using CodeMap = std::unordered_map<uint32_t, int32_t>;

  // False for a null document (the settings are then not ready). Otherwise
  // builds the shared tables on the first call ("BidiPairs" then
  // "BidiBrackets" "PBT_OPEN" and "PBT_CLOSE", then "BidiCharacters"), points
  // the settings at them and returns whether all three hold entries. A class
  // name that is no decimal number, or one beyond 32 bits, raises
  // std::invalid_argument or std::out_of_range.
  bool read(const Json::Value& settings);
  // The engine's name for reading the settings.
  bool initialize(const Json::Value& settings) { return read(settings); }

  // The text in display order, each "^"-separated line a paragraph of its
  // own (an empty line vanishes with one separator); the text unchanged
  // while the settings are not ready. The reordering follows the Unicode
  // Bidirectional Algorithm with the simplifications its recognition
  // results rely on (see BidiReorder.cpp).
  std::u16string reorderText(const std::u16string& text) const;

  bool ready = false;
  int32_t maxDepth = 125;
  int32_t maxBracketStack = 63;
  std::shared_ptr<const CodeMap> pairs;     // code -> mirrored code
  std::shared_ptr<const CodeMap> brackets;  // code -> 0 open, 1 close
  std::shared_ptr<const CodeMap> classes;   // code -> class number
};

}  // namespace imseg
