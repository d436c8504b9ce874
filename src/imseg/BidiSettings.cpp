/*
 * Turns a JSON settings document into three lookup tables and hands them to settings objects as
 * shared pointers. The first read() with a document that is not null fills the static tables under
 * a once flag; later calls just point their object at the same maps. Readiness is worked out anew
 * on each call from whether all three maps hold entries.
 */
#include "imseg/BidiSettings.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace imseg {

namespace {

struct SharedTables {
  std::shared_ptr<BidiSettings::CodeMap> pairs = std::make_shared<BidiSettings::CodeMap>();
  std::shared_ptr<BidiSettings::CodeMap> brackets = std::make_shared<BidiSettings::CodeMap>();
  std::shared_ptr<BidiSettings::CodeMap> classes = std::make_shared<BidiSettings::CodeMap>();
};

// A value that does not convert to an unsigned number becomes code 0 instead of raising an error.
uint32_t codeOf(const Json::Value& value) {
  return value.isConvertibleTo(Json::uintValue) ? value.asUInt() : 0;
}

// Pairs and brackets; a missing list stops the loader where it stands.
void loadPairsAndBrackets(const Json::Value& settings, SharedTables& tables) {
  const Json::Value& pairs = settings["BidiPairs"];
  if (pairs.isNull()) return;
  if (pairs.isArray() || pairs.isObject()) {
    // Stored in both directions, so either half of a pair finds the other. When a code occurs
    // twice, the later pair wins.
    for (const Json::Value& pair : pairs) {
      if (!pair.isArray() || pair.size() < 2) continue;
      const uint32_t a = codeOf(pair[0u]);
      const uint32_t b = codeOf(pair[1u]);
      (*tables.pairs)[a] = static_cast<int32_t>(b);
      (*tables.pairs)[b] = static_cast<int32_t>(a);
    }
  }
  const Json::Value& brackets = settings["BidiBrackets"];
  const char* const kLists[2] = {"PBT_OPEN", "PBT_CLOSE"};
  for (int32_t type = 0; type < 2; ++type) {
    const Json::Value& list = brackets.isObject() ? brackets[kLists[type]] : Json::Value();
    // Without the opening list the closing list is not read either.
    if (!list.isArray()) return;
    for (const Json::Value& code : list) (*tables.brackets)[codeOf(code)] = type;
  }
}

void loadClasses(const Json::Value& settings, SharedTables& tables) {
  const Json::Value& characters = settings["BidiCharacters"];
  if (!characters.isObject()) return;
  for (const std::string& name : characters.getMemberNames()) {
    size_t used = 0;
    const unsigned long long code = std::stoull(name, &used, 10);  // invalid_argument for no number
    if (code > UINT32_MAX) throw std::out_of_range("Bidi class code point out of range: " + name);
    const Json::Value& value = characters[name];
    (*tables.classes)[static_cast<uint32_t>(code)] = value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
  }
}

}  // namespace

bool BidiSettings::read(const Json::Value& settings) {
  if (settings.isNull()) {
    ready = false;
    return false;
  }
  static std::once_flag once;
  static SharedTables tables;
  // An exception from a loader leaves the flag unset, so the next call loads again, over the
  // entries already stored.
  std::call_once(once, [&] {
    loadPairsAndBrackets(settings, tables);
    loadClasses(settings, tables);
  });
  pairs = tables.pairs;
  brackets = tables.brackets;
  classes = tables.classes;
  ready = !pairs->empty() && !brackets->empty() && !classes->empty();
  return ready;
}

}  // namespace imseg
