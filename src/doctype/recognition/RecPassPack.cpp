// Building the recognition database from a manifest.
#include "doctype/recognition/RecPassPack.h"

#include <fstream>
#include <iterator>
#include <random>
#include <utility>

#include "doctype/recognition/RecPassExternal.h"

namespace recpass {
namespace {

// A lone string counts as a list of one, and elements that are not strings are skipped. Any value
// that is not an array is replaced by an empty array for the loop, because iterating a JSON object
// would visit its member values.
std::vector<std::string> textsOf(const Json::Value& v) {
  std::vector<std::string> out;
  if (v.isString()) out.push_back(v.asString());
  for (const Json::Value& e : v.isArray() ? v : Json::Value(Json::arrayValue))
    if (e.isString()) out.push_back(e.asString());
  return out;
}

// Unlike textsOf, a lone number gives an empty list. Non-numeric elements are dropped before
// callers check the size, so [5, "x"] counts as one value, not two.
std::vector<int32_t> intsOf(const Json::Value& v) {
  std::vector<int32_t> out;
  for (const Json::Value& e : v.isArray() ? v : Json::Value(Json::arrayValue))
    if (e.isNumeric()) out.push_back(static_cast<int32_t>(e.asInt64()));
  return out;
}

// The object test has to come first: looking up a key in a JSON value that is neither an object
// nor null is an error in the library.
int32_t intOf(const Json::Value& o, const char* key, int32_t fallback = 0) {
  return o.isObject() && o[key].isNumeric() ? static_cast<int32_t>(o[key].asInt64()) : fallback;
}

// An empty file fails just like a missing one, so a true result means there is at least one byte.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !bytes.empty();
}

std::vector<uint8_t> textsBlob(const std::vector<std::string>& texts) {
  std::vector<uint8_t> b;
  appendInt(b, static_cast<int32_t>(texts.size()));
  for (const auto& t : texts) appendText(b, t);
  return b;
}

}  // namespace

// The payload is built apart because its length is written ahead of it. That length covers the
// 706, the zero, the section count and the sections, but neither docId nor the length itself.
std::vector<uint8_t> frameRecord(int32_t docId, const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& sections) {
  std::vector<uint8_t> payload;
  appendInt(payload, 706);
  appendInt(payload, 0);
  appendInt(payload, static_cast<int32_t>(sections.size()));
  for (const auto& [kind, bytes] : sections) {
    appendInt(payload, kind);
    appendInt(payload, static_cast<int32_t>(bytes.size()));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> out;
  appendInt(out, docId);
  appendInt(out, static_cast<int32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// All types are loaded into one RecPass before the first record is written, so a failure returns
// an empty vector and never a partial database. `error` is written only on failure.
std::vector<uint8_t> packManifest(const Json::Value& manifest, const std::string& folder, size_t perturbed,
                                  std::string& error) {
  const Json::Value& documents = manifest["documents"];
  if (!documents.isArray() || documents.empty()) {
    error = "the manifest lists no \"documents\"";
    return {};
  }
  // Every type goes through the filters' own writers.
  RecPass pass;
  std::vector<int32_t> ids;
  // Loads one type into the filters that have data for it. Countries, codes and mask are
  // parameters because derived types replace them, while everything else is read from `d`. It
  // returns false only when a template cannot be read; the filters loaded before that keep their
  // data, so the caller must give up the whole pack.
  auto add = [&](const Json::Value& d, int32_t id, const std::vector<std::string>& countries,
                 const std::vector<std::string>& codes, const std::string& mask) -> bool {
    pass.mainFilter.load(id, [&] {
      std::vector<uint8_t> b;
      // The stored flag is inverted: 1 only for an explicit false, and 0 for true, a missing key
      // or a value that is not a bool.
      appendInt(b, d["main"].isBool() && !d["main"].asBool() ? 1 : 0);
      return b;
    }());
    // Two counted lists and the format share one buffer. Countries ["AAA"] and codes ["P"] without
    // a format give 1, "AAA", 1, "P", -1.
    std::vector<uint8_t> text = textsBlob(countries);
    const std::vector<uint8_t> codeBlob = textsBlob(codes);
    text.insert(text.end(), codeBlob.begin(), codeBlob.end());
    appendInt(text, intOf(d, "format", -1));
    pass.textClassFilter.load(id, text);
    if (!textsOf(d["stateCodes"]).empty()) pass.stateCodeFilter.load(id, textsBlob(textsOf(d["stateCodes"])));
    std::vector<std::string> original = textsOf(d["countryOriginal"]);
    for (auto& t : original) t = TextCountryIDFilter::scramble(t);
    if (!original.empty()) pass.countryIdFilter.load(id, textsBlob(original));
    if (!mask.empty()) pass.maskFilter.load(id, textsBlob({mask}));
    // Exactly two numbers are needed; with one or three the filter is not loaded and the type gets
    // no such section.
    const std::vector<int32_t> dates = intsOf(d["dateOfExp"]);
    if (dates.size() == 2) {
      std::vector<uint8_t> b;
      appendInt(b, dates[0]);
      appendInt(b, dates[1]);
      pass.dateOfExpFilter.load(id, b);
    }
    // Both filters take the same layout, a count and then the values: [4, 9] becomes 2, 4, 9.
    for (auto [filter, key] : {std::pair<IntClassFilter*, const char*>{&pass.groupFilter, "groups"},
                               {pass.attributeFilter.get(), "attributes"}}) {
      const std::vector<int32_t> values = intsOf(d[key]);
      if (values.empty()) continue;
      std::vector<uint8_t> b;
      appendInt(b, static_cast<int32_t>(values.size()));
      for (int32_t v : values) appendInt(b, v);
      filter->load(id, b);
    }
    // Rectangles go straight into the filter's storage instead of through load. No entry is
    // created without rectangles, and the null that find then returns keeps the section out of the
    // record.
    const Json::Value& rects = d["rects"];
    if (rects.isObject() && rects["rectangles"].isArray() && !rects["rectangles"].empty()) {
      IdentifyRectDocument& doc = *pass.rectFilter.storage().getOrCreate(id);
      doc.resolution = intOf(rects, "resolution");
      doc.shiftX = intsOf(rects["shift"]).size() == 2 ? intsOf(rects["shift"])[0] : 0;
      doc.shiftY = intsOf(rects["shift"]).size() == 2 ? intsOf(rects["shift"])[1] : 0;
      doc.marginX = intsOf(rects["margin"]).size() == 2 ? intsOf(rects["margin"])[0] : 0;
      doc.marginY = intsOf(rects["margin"]).size() == 2 ? intsOf(rects["margin"])[1] : 0;
      if (rects["sizeMM"].isArray() && rects["sizeMM"].size() == 2) {
        doc.widthMm = rects["sizeMM"][0].asFloat();
        doc.heightMm = rects["sizeMM"][1].asFloat();
      }
      for (const Json::Value& r : rects["rectangles"]) {
        IdentifyRect rect;
        rect.x1 = intOf(r, "x1");
        rect.y1 = intOf(r, "y1");
        rect.x2 = intOf(r, "x2");
        rect.y2 = intOf(r, "y2");
        rect.light = intOf(r, "light", 6);
        rect.role = intOf(r, "role");
        // The byte fields keep only the low eight bits of the manifest's number, so 300 would be
        // stored as 44.
        rect.required = static_cast<uint8_t>(intOf(r, "required"));
        rect.unscored = static_cast<uint8_t>(intOf(r, "unscored"));
        rect.imageKind = static_cast<uint8_t>(intOf(r, "imageKind", 1));
        rect.threshold = static_cast<uint8_t>(intOf(r, "threshold", 70));
        rect.conflicts = intsOf(r["conflicts"]);
        std::vector<uint8_t> bytes;
        // A rectangle without a template name gets an empty path, which cannot be opened, so it
        // fails the pack like a missing file.
        const std::string file = r["template"].isString() ? folder + "/" + r["template"].asString() : "";
        if (!readFile(file, bytes)) {
          error = "template \"" + file + "\" of document " + std::to_string(id) + " cannot be read";
          return false;
        }
        // These four vectors run in parallel, one element per rectangle, and grow only after the
        // template has been read. The image stays empty here and the file's bytes are kept
        // encoded. The resolution fallback relies on doc.resolution having been set above.
        doc.rects.push_back(rect);
        doc.templates.push_back({cv::Mat(), intOf(r, "templateResolution", doc.resolution)});
        doc.encodedTemplates.push_back(std::move(bytes));
        doc.matches.emplace_back();
      }
    }
    ids.push_back(id);
    return true;
  };
  for (const Json::Value& d : documents) {
    if (!add(d, intOf(d, "id"), textsOf(d["countries"]), textsOf(d["codes"]),
             d["mrzMask"].isString() ? d["mrzMask"].asString() : ""))
      return {};
  }
  // Listed types are reused in turn: with 3 documents, n = 4 derives type 100004 from
  // documents[1]. Each type has its own generator seeded with n + 1, so raising `perturbed` adds
  // types without changing the earlier ones.
  for (size_t n = 0; n < perturbed; ++n) {
    std::mt19937 rng(static_cast<uint32_t>(n) + 1);
    const Json::Value& base = documents[static_cast<Json::ArrayIndex>(n % documents.size())];
    std::string country(3, 'A');
    for (char& c : country) c = static_cast<char>('A' + rng() % 26);
    const std::string code(1, static_cast<char>('A' + rng() % 26));
    // With code "P" and a drawn letter Q the mask is "MRZ:0:P<,PQ".
    const std::string mask = "MRZ:0:" + code + "<," + code + static_cast<char>('A' + rng() % 26);
    Json::Value d = base;
    // For a base without rectangles this leaves a null member, which the loop below passes over
    // and add ignores because it is not an array.
    d["rects"]["rectangles"] = base["rects"]["rectangles"];
    for (Json::Value& r : d["rects"]["rectangles"]) r["conflicts"] = Json::Value(Json::arrayValue);
    // Marked as recognisable without a country or a code, like the types
    // they come from, so that they reach the later steps of a page without MRZ.
    if (!add(d, 100000 + static_cast<int32_t>(n), {country, "!!!"}, {code, "!!"}, mask)) return {};
  }
  // The records, each of the sections the filters hold for the type.
  std::vector<uint8_t> out;
  for (int32_t id : ids) {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sections;
    for (IDocumentFilter* f : pass.filters) {
      std::vector<uint8_t> blob;
      const int32_t kind = f->getType();
      // Asks the storage before save is called, so a listed kind the type lacks is skipped. Kinds
      // that reach the default are saved regardless and dropped below if their blob stays empty.
      const bool has = [&] {
        switch (kind) {
          case kMainChildren: return true;
          case kCountryCode: return pass.textClassFilter.storage().docIdTypes.count(id) != 0;
          case kRects: return pass.rectFilter.storage().find(id) != nullptr;
          case kStateCode: return pass.stateCodeFilter.textStorage().texts.count(id) != 0;
          case kCountryCodeOriginal: return pass.countryIdFilter.textStorage().texts.count(id) != 0;
          case kFilterMask: return pass.maskFilter.textStorage().texts.count(id) != 0;
          case kDateOfExp: return pass.dateOfExpFilter.storage().values.count(id) != 0;
          default: return true;
        }
      }();
      if (!has) continue;
      f->save(id, blob);
      if (!blob.empty()) sections.emplace_back(kind, std::move(blob));
    }
    const std::vector<uint8_t> record = frameRecord(id, sections);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

}  // namespace recpass
