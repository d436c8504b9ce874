// The recognition database's filters and storages.
#include "doctype/recognition/DocumentFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "doctype/ListUtils.h"
#include "doctype/TextPieces.h"

namespace recpass {
namespace {

std::vector<int32_t> sortedUnique(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

std::vector<int32_t> candidatesIn(const std::vector<int32_t>& candidates, const std::set<int32_t>& set) {
  return intersectSetWithList(set, candidates);
}

// Texts of a blob made of a count and that many length-prefixed texts: false
// when the count or a length runs past the end.
bool readTexts(BlobReader& r, std::vector<std::string>& texts) {
  const int32_t count = r.readInt();
  if (r.overrun() || !r.fits(count, 4)) return false;
  texts.clear();
  for (int32_t i = 0; i < count; ++i) {
    if (r.left() < 4) return false;
    const int32_t length = r.readInt();
    if (length < 0 || static_cast<size_t>(length) > r.left()) return false;
    texts.push_back(r.readBytes(static_cast<size_t>(length)));
  }
  return true;
}

}  // namespace

std::string filterKindName(int32_t kind) {
  switch (kind) {
    case kMainChildren: return "MainChildrenFilter";
    case kDocIdType: return "DocIDType";
    case kCountryCode: return "CountryCode";
    case kDocumentCode: return "DocumentCode";
    case kFace: return "Face";
    case kRects: return "Rects";
    case kAddRelatedByRects: return "AddRelatedByRects";
    case kStateCode: return "StateCode";
    case kBarcode: return "Barcode";
    case kDnn: return "Dnn";
    case kDateOfExp: return "DateOfExp";
    case kCountryCodeOriginal: return "CountryCodeOriginal";
    case kFilterMask: return "FilterMask";
    case kDocumentGroup: return "DocumentGroupFilter";
    default: return "Unknown(" + std::to_string(kind) + ")";
  }
}

// ---- BlobReader ----

int32_t BlobReader::readInt() {
  if (left() < 4) {
    position_ += 4;
    overrun_ = true;
    return 0;
  }
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | data_[position_ + i];
  position_ += 4;
  return static_cast<int32_t>(v);
}

uint8_t BlobReader::readByte() {
  if (left() < 1) {
    position_ += 1;
    overrun_ = true;
    return 0;
  }
  return data_[position_++];
}

std::string BlobReader::readBytes(size_t length) {
  if (length > left()) {
    position_ += length;
    overrun_ = true;
    return {};
  }
  std::string text(reinterpret_cast<const char*>(data_ + position_), length);
  position_ += length;
  return text;
}

std::string BlobReader::readText() {
  const int32_t length = readInt();
  if (length <= 0) return {};
  return readBytes(static_cast<size_t>(length));
}

void BlobReader::skip(size_t bytes) {
  if (bytes > left()) overrun_ = true;
  position_ += bytes;
}

void appendInt(std::vector<uint8_t>& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void appendText(std::vector<uint8_t>& out, const std::string& text) {
  appendInt(out, static_cast<int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// ---- MainDocumentFilter ----

bool MainDocumentStorage::isMain(int32_t docId) const {
  return std::find(mainDocuments.begin(), mainDocuments.end(), docId) != mainDocuments.end();
}
bool MainDocumentStorage::isChild(int32_t docId) const {
  return std::find(childDocuments.begin(), childDocuments.end(), docId) != childDocuments.end();
}

void MainDocumentFilter::setChild(int32_t docId, bool child) {
  auto& to = child ? storage_.childDocuments : storage_.mainDocuments;
  auto& from = child ? storage_.mainDocuments : storage_.childDocuments;
  to.push_back(docId);
  from.erase(std::remove(from.begin(), from.end(), docId), from.end());
}

int32_t MainDocumentFilter::load(int32_t docId, const uint8_t* data, size_t size) {
  BlobReader r(data, size);
  setChild(docId, r.readInt() != 0);
  return 0;
}

int32_t MainDocumentFilter::save(int32_t docId, std::vector<uint8_t>& blob) {
  blob.clear();
  appendInt(blob, storage_.isMain(docId) ? 0 : 1);
  return 0;
}

void MainDocumentFilter::remove(int32_t docId) { setChild(docId, true); }

// ---- TextClassFilter ----

void TextClassStorage::clear() {
  countryCodes.clear();
  equalMarker.clear();
  unknownMarker.clear();
  noneMarker.clear();
  documentCodes.clear();
  noCodeMarker.clear();
  docIdTypes.clear();
}

std::vector<std::string> TextClassStorage::getCountryCodes(int32_t docId) const {
  std::vector<std::string> codes = textsOfDocument(countryCodes, docId);
  if (noneMarker.count(docId)) codes.push_back("!!!");
  if (unknownMarker.count(docId)) codes.push_back("???");
  if (equalMarker.count(docId)) codes.push_back("===");
  return codes;
}

std::vector<std::string> TextClassStorage::getDocumentCodes(int32_t docId) const {
  std::vector<std::string> codes = textsOfDocument(documentCodes, docId);
  if (noCodeMarker.count(docId)) codes.push_back("!!");
  return codes;
}

int32_t TextClassStorage::getDocIdType(int32_t docId) const {
  const auto it = docIdTypes.find(docId);
  return it == docIdTypes.end() ? -1 : it->second;
}

std::map<int32_t, int32_t> TextClassStorage::getDocIdTypes(const std::vector<int32_t>& docIds) const {
  std::map<int32_t, int32_t> types;
  for (int32_t id : docIds) types[id] = getDocIdType(id);
  return types;
}

std::vector<int32_t> TextClassStorage::filterByDocIdTypes(std::vector<int32_t>& candidates,
                                                          const std::vector<int32_t>& types) const {
  if (!std::is_sorted(candidates.begin(), candidates.end())) std::sort(candidates.begin(), candidates.end());
  return intersectSortedRanges(candidates, documentsWithValues(docIdTypes, types));
}

std::vector<int32_t> TextClassStorage::filterByCountryCodes(const std::vector<int32_t>& candidates,
                                                            const std::vector<std::string>& codes,
                                                            bool withUnknown) const {
  if (codes.empty() || codes.front().empty()) return {};
  if (codes.front() == "!!!") return candidatesIn(candidates, noneMarker);
  if (codes.front() == "===") return candidatesIn(candidates, equalMarker);
  std::vector<int32_t> s = documentsWithTexts(countryCodes, codes);
  if (withUnknown) s = sortedUnique([&] {
      std::vector<int32_t> all = s;
      all.insert(all.end(), unknownMarker.begin(), unknownMarker.end());
      return all;
    }());
  return intersectSorted(sortedUnique(candidates), s);
}

std::vector<int32_t> TextClassStorage::filterByDocumentCode(const std::vector<int32_t>& candidates,
                                                            const std::string& code) const {
  if (!code.empty()) {
    if (documentCodes.empty()) return {};
    return intersectSorted(sortedUnique(candidates), documentsWithTexts(documentCodes, {code}));
  }
  std::vector<int32_t> withCodes;
  for (const auto& entry : documentCodes) withCodes.push_back(entry.first);
  withCodes = sortedUnique(withCodes);
  const std::vector<int32_t> d =
      differenceSorted(withCodes, std::vector<int32_t>(noCodeMarker.begin(), noCodeMarker.end()));
  return differenceSorted(sortedUnique(candidates), d);
}

bool TextClassFilter::accepts(const uint8_t* data, size_t size) const {
  BlobReader r(data, size);
  std::vector<std::string> texts;
  if (!readTexts(r, texts)) return false;
  if (r.left() == 0) return true;  // the document codes and the type are optional
  return readTexts(r, texts);
}

int32_t TextClassFilter::load(int32_t docId, const uint8_t* data, size_t size) {
  if (!accepts(data, size)) return kBlobRejected;
  BlobReader r(data, size);
  std::vector<std::string> countries, codes;
  readTexts(r, countries);
  if (r.left() > 0) readTexts(r, codes);
  const int32_t type = r.readInt();
  for (const std::string& c : countries) {
    if (c == "???")
      storage_.unknownMarker.insert(docId);
    else if (c == "!!!")
      storage_.noneMarker.insert(docId);
    else if (c == "===")
      storage_.equalMarker.insert(docId);
    else
      storage_.countryCodes.emplace(docId, c);
  }
  for (const std::string& c : codes) {
    if (c == "!!") {
      storage_.noCodeMarker.insert(docId);
      continue;
    }
    const auto range = storage_.documentCodes.equal_range(docId);
    if (std::none_of(range.first, range.second, [&](const auto& e) { return e.second == c; }))
      storage_.documentCodes.emplace(docId, c);
  }
  storage_.docIdTypes[docId] = type;
  return 0;
}

int32_t TextClassFilter::save(int32_t docId, std::vector<uint8_t>& blob) {
  blob.clear();
  const auto countries = storage_.getCountryCodes(docId);
  appendInt(blob, static_cast<int32_t>(countries.size()));
  for (const auto& c : countries) appendText(blob, c);
  const auto codes = storage_.getDocumentCodes(docId);
  appendInt(blob, static_cast<int32_t>(codes.size()));
  for (const auto& c : codes) appendText(blob, c);
  appendInt(blob, storage_.getDocIdType(docId));
  return 0;
}

void TextClassFilter::remove(int32_t docId) {
  storage_.countryCodes.erase(docId);
  storage_.equalMarker.erase(docId);
  storage_.unknownMarker.erase(docId);
  storage_.noneMarker.erase(docId);
  storage_.documentCodes.erase(docId);
  storage_.noCodeMarker.erase(docId);
  storage_.docIdTypes.erase(docId);
}

// ---- TextOneClassFilter ----

std::vector<int32_t> TextOneClassStorage::filter(const std::vector<int32_t>& candidates,
                                                 const std::string& text) const {
  return filterByTexts(candidates, {text});
}

std::vector<int32_t> TextOneClassStorage::filterByTexts(const std::vector<int32_t>& candidates,
                                                        const std::vector<std::string>& queries) const {
  if (queries.empty()) return candidatesIn(candidates, emptyTexts);
  return intersectSorted(documentsWithTexts(texts, queries), sortedUnique(candidates));
}

std::vector<int32_t> TextOneClassStorage::documentsWithText(const std::string& text) const {
  return documentsWithTexts(texts, {text});
}

std::vector<int32_t> MaskFilterStorage::filter(const std::vector<int32_t>& candidates,
                                               const std::string& mrzText) const {
  std::vector<int32_t> kept;
  for (int32_t id : candidates) {
    const auto it = texts.find(id);
    if (it == texts.end()) {
      kept.push_back(id);
      continue;
    }
    const std::vector<std::string> parts = splitByString(it->second, ":");
    if (parts.size() < 3 || parts[0] != "MRZ") continue;
    const long position = std::strtol(parts[1].c_str(), nullptr, 10);
    if (position < 0) continue;
    for (const std::string& alternative : splitByString(parts[2], ",")) {
      if (static_cast<size_t>(position) + alternative.size() >= mrzText.size()) continue;
      if (mrzText.compare(static_cast<size_t>(position), alternative.size(), alternative) == 0) {
        kept.push_back(id);
        break;
      }
    }
  }
  return kept;
}

bool TextOneClassFilter::accepts(const uint8_t* data, size_t size) const {
  BlobReader r(data, size);
  std::vector<std::string> texts;
  return readTexts(r, texts);
}

int32_t TextOneClassFilter::load(int32_t docId, const uint8_t* data, size_t size) {
  BlobReader r(data, size);
  std::vector<std::string> texts;
  if (!readTexts(r, texts)) return kBlobRejected;
  TextOneClassStorage& s = textStorage();
  for (const std::string& t : texts) {
    const std::string text = decodeText(t);
    if (text.empty())
      s.emptyTexts.insert(docId);
    else
      s.texts.emplace(docId, text);
  }
  return 0;
}

int32_t TextOneClassFilter::save(int32_t docId, std::vector<uint8_t>& blob) {
  blob.clear();
  const auto texts = textsOfDocument(textStorage().texts, docId);
  appendInt(blob, static_cast<int32_t>(texts.size()));
  for (const auto& t : texts) appendText(blob, encodeText(t));
  return 0;
}

void TextOneClassFilter::remove(int32_t docId) { textStorage().texts.erase(docId); }

// Each byte is shifted by an amount that depends on its position.
static uint8_t shiftAt(size_t i) { return static_cast<uint8_t>(0x5B + 17 * i + (i * i) % 7); }

std::string TextCountryIDFilter::scramble(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) + shiftAt(i));
  return out;
}

std::string TextCountryIDFilter::unscramble(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) - shiftAt(i));
  return out;
}

// ---- IntClassFilter ----

std::vector<int32_t> IntClassStorage::findDocumentsByValue(int32_t value) const {
  std::vector<int32_t> ids;
  for (const auto& e : values)
    if (e.second == value) ids.push_back(e.first);
  return sortedUnique(ids);
}

std::vector<int32_t> IntClassStorage::getValues(int32_t docId) const {
  std::vector<int32_t> out;
  const auto range = values.equal_range(docId);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

bool IntClassFilter::accepts(const uint8_t* data, size_t size) const {
  if (size == 0) return true;
  BlobReader r(data, size);
  const int32_t count = r.readInt();
  return !r.overrun() && r.fits(count, 4);
}

int32_t IntClassFilter::load(int32_t docId, const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (!accepts(data, size)) return kBlobRejected;
  BlobReader r(data, size);
  const int32_t count = r.readInt();
  for (int32_t i = 0; i < count; ++i) storage_.values.emplace(docId, r.readInt());
  return 0;
}

int32_t IntClassFilter::save(int32_t docId, std::vector<uint8_t>& blob) {
  blob.clear();
  const auto values = storage_.getValues(docId);
  if (values.empty()) return 0;
  appendInt(blob, static_cast<int32_t>(values.size()));
  for (int32_t v : values) appendInt(blob, v);
  return 0;
}

// ---- Int2ClassFilter ----

std::vector<int32_t> Int2ClassStorage::filterByDate(const std::vector<int32_t>& candidates, int32_t date) const {
  if (date == 0) return candidates;
  std::vector<int32_t> kept;
  for (int32_t id : candidates) {
    const auto it = values.find(id);
    if (it != values.end()) {
      const auto [first, second] = it->second;
      if ((first != 0 && date < first) || (second != 0 && second < date)) continue;
    }
    kept.push_back(id);
  }
  return kept;
}

int32_t Int2ClassFilter::load(int32_t docId, const uint8_t* data, size_t size) {
  BlobReader r(data, size);
  const int32_t first = r.readInt();
  const int32_t second = r.readInt();
  storage_.values.emplace(docId, std::make_pair(first, second));
  return 0;
}

int32_t Int2ClassFilter::save(int32_t docId, std::vector<uint8_t>& blob) {
  blob.clear();
  const auto it = storage_.values.find(docId);
  appendInt(blob, it == storage_.values.end() ? 0 : it->second.first);
  appendInt(blob, it == storage_.values.end() ? 0 : it->second.second);
  return 0;
}

}  // namespace recpass
