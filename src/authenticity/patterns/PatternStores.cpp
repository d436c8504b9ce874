// The reference stores of the engine: their blobs ("xxxx" and a zlib stream
// of the flat form), loading their records into the engine, the stamps,
// the deletion of one pattern and the sample groups of the teaching client.
#include <algorithm>
#include <cstring>
#include <utility>

#include <json/reader.h>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternDescription.h"
#include "authenticity/patterns/PatternTeaching.h"
#include "common/text/StringUtils.h"
#include "imaging/ImagingConvenience.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"

namespace patterns {
namespace {

// setStoreData treats a longer blob as nothing to read: it empties the cached blob, leaves the
// store alone and still reports success.
constexpr uint32_t kMaxBlobSize = 2999999;
constexpr uint32_t kMaxImageRecord = 10000000;
constexpr char kBlobHead[] = "xxxx";

// On a refusal the output stays untouched, so loadStore can ignore the result and the image from
// an earlier load remains in force.
bool DecodeRecordImage(const PatternRecord& r, cv::Mat& out) {
  if (r.length < 1 || r.length > kMaxImageRecord || r.data == nullptr) return false;
  cv::Mat decoded;
  // The records are encoded from top-first matrices; the decoder hands out
  // the rows from the lower edge unless asked to turn them.
  if (imaging::DecodeImageToMat(r.data, r.length, &decoded, false, true) != 0 || decoded.empty()) return false;
  out = decoded;
  return true;
}

int32_t FindStatusRecord(const PatternStore& store) {
  for (uint32_t i = 0; i < store.count; ++i)
    if (store.slots[i].type == kRecordStatus) return static_cast<int32_t>(i);
  return -1;
}

// Widens the stamp with its sign to four bytes in the machine's byte order: 0x8001 is stored as 01
// 80 FF FF on a little-endian host. loadStore reads back the first two bytes, low byte first.
void PutStamp(uint8_t* out, uint16_t stamp) {
  const int32_t extended = static_cast<int16_t>(stamp);
  std::memcpy(out, &extended, sizeof(extended));
}

}  // namespace

int32_t parsePatternRecord(const PatternRecord& record, Json::Value& value) {
  value = Json::Value();
  if (record.length == 0 || record.data == nullptr) return -1;
  const char* begin = reinterpret_cast<const char*>(record.data);
  const char* end = begin + record.length;
  // A description written with its terminating zero reads without it.
  while (end > begin && end[-1] == '\0') --end;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(begin, end, &value, &errors)) {
    value = Json::Value();
    return kPatternsFailed;
  }
  // The object test must come first, because isMember is not meant for arrays or plain values.
  // When a member is missing, the parsed value stays in place despite the -1; after a syntax error
  // it is null.
  if (!value.isObject() || !value.isMember("id") || !value.isMember("mode")) return -1;
  return 0;
}

// Second half of a two-step exchange: packStore builds the blob and reports its size, then the
// caller supplies a buffer and calls this. packStore also sets record.data to null, so the buffer
// has to be set after it. With nothing to deliver the call succeeds with length 0.
int32_t CPatterns::getStoreData(int32_t index, PatternDataRecord& record) {
  const PatternStore& store = storeAt(index);
  const std::string& blob = blobAt(index);
  // The caller's buffer holds what the preceding SizeData reported in
  // record.size; a blob larger than that is refused (missing input) rather
  // than copied past the end of the caller's buffer.
  const uint32_t capacity = record.size;
  if (store.count != 0 && !blob.empty() && record.data != nullptr && blob.size() > capacity)
    return kPatternsMissingInput;
  // Cleared after the capacity was taken from it; a refused call leaves the record as it came.
  record.size = 0;
  record.length = 0;
  record.value = 0;
  if (store.count != 0 && !blob.empty() && record.data != nullptr) {
    std::memcpy(record.data, blob.data(), blob.size());
    record.length = static_cast<uint32_t>(blob.size());
  }
  return kPatternsOk;
}

int32_t CPatterns::setStoreData(int32_t index, const PatternDataRecord& record) {
  std::string& blob = blobAt(index);
  blob.clear();
  // Nothing to read: the store stays as it is and the command succeeds, so
  // that the stamps of the references in force are kept.
  if (record.data == nullptr || record.length == 0 || record.length > kMaxBlobSize) return kPatternsOk;
  blob.assign(static_cast<const char*>(record.data), record.length);
  // The head is dropped without being compared. From here on the cached blob is the bare zlib
  // stream, until packStore builds it anew with a head.
  blob.erase(0, std::min<size_t>(4, blob.size()));
  const std::string flat = ZlibDecompressStringCapped(blob, kPatternStoreMaxFlatSize);
  if (flat.empty()) return kPatternsFailed;
  PatternStore& store = storeAt(index);
  // A flat form the store refuses leaves its previous content.
  PatternStore::deserialize(store, reinterpret_cast<const uint8_t*>(flat.data()), flat.size());
  // The stamp is passed by reference, so a status record in the store replaces the engine's stamp
  // and a store without one keeps it. A failure skips the template rebuild, but records loaded
  // before the offending one stay in the engine.
  if (loadStore(index, stampAt(index)) != 0) return kPatternsFailed;
  rebuildStoreTemplates(index);
  return kPatternsOk;
}

int32_t CPatterns::packStore(int32_t index, PatternDataRecord& record) {
  record.size = 0;
  record.length = 0;
  record.value = 0;
  record.data = nullptr;
  PatternStore& store = storeAt(index);
  // A blob from an earlier packing may remain here; getStoreData does not hand it out while the
  // store's count is 0.
  if (store.count == 0) return kPatternsOk;
  const int32_t status = FindStatusRecord(store);
  const uint16_t stamp = stampAt(index);
  if (status >= 0 && referencesChanged) {
    PatternRecord& s = store.slots[status];
    // Overwrites the bytes inside the container's buffer, so serialize picks them up. Four bytes
    // are required because PutStamp writes four, although loadStore is content with two.
    if (s.length >= 4 && s.data != nullptr) PutStamp(s.data, stamp);
  } else if (status < 0 && store.count < kPatternStoreSlots) {
    // A store without a status record gets one while a slot is free. With all sixteen slots taken
    // it is packed without a stamp.
    uint8_t bytes[4];
    PutStamp(bytes, stamp);
    PatternStore::addBytes(store, kRecordStatus, 4, bytes, -1);
  }
  // The size must be taken after the status record was added, since its four bytes count: 100 data
  // bytes plus the stamp give 396 + 104 = 500.
  std::string flat(PatternStore::flatSize(store), '\0');
  PatternStore::serialize(store, reinterpret_cast<uint8_t*>(flat.data()), flat.size());
  std::string& blob = blobAt(index);
  blob = std::string(kBlobHead, 4) + ZlibCompressString(flat, 5);
  record.size = static_cast<uint32_t>(blob.size());
  return kPatternsOk;
}

// Spreads the records over the engine's members in slot order. Records with another tag are passed
// over, while a type that does not belong in this store ends the load at once.
int32_t CPatterns::loadStore(int32_t index, uint16_t& stamp) {
  PatternStore& store = storeAt(index);
  for (uint32_t i = 0; i < store.count; ++i) {
    const PatternRecord& r = store.slots[i];
    if (r.tag != kPatternRecordTag) continue;
    switch (r.type) {
      case kRecordEtalonShow:
      case kRecordShapeEtalon:
        if (index != kStoreUv) return kPatternsFailed;
        DecodeRecordImage(r, r.type == kRecordEtalonShow ? etalonShowImage : shapeEtalonImage);
        break;
      case kRecordKeyPointJson:
      case kRecordStaticJson: {
        Json::Value value;
        parsePatternRecord(r, value);
        description.emplace(r.id, value);
        break;
      }
      case kRecordTemplate: {
        if (index == kStoreUv) return kPatternsFailed;
        cv::Mat image;
        const bool decoded = DecodeRecordImage(r, image);
        // The lookup creates the entry even if the image did not decode, so the id is then present
        // with an empty matrix; an image already held is kept.
        cv::Mat& entry = templateImages[r.id];
        if (decoded) entry = image;
        break;
      }
      case kRecordMaskLumJson: {
        Json::Value value;
        parsePatternRecord(r, value);
        if (value.isObject() && value.isMember("maskLumBuffer") && std::as_const(value)["maskLumBuffer"].isString()) {
          // The text holds a base64 bit buffer. The process-wide mask is replaced only if both the
          // decoding and the size check succeed: a 16 x 8 mask needs 16 * 8 / 8 + 9 = 25 bytes.
          // The description is entered either way.
          Base64Decoder decoder(std::as_const(value)["maskLumBuffer"].asString());
          decoder.Decode();
          cv::Mat mask;
          if (decoder.status() == Base64Decoder::Ok && maskFromBitBuffer(decoder.Result(), mask))
            mask.copyTo(LockMaskLumData()->m_maskLum);
        }
        description.emplace(r.id, value);
        const Json::Value* whole = value.isObject() ? value.find("wholePageLum", "wholePageLum" + 12) : nullptr;
        // Assigned for each mask record, so a missing or unconvertible member turns the flag off.
        // The conversion test keeps asBool from throwing on a string.
        wholePageLumFlag = whole != nullptr && whole->isConvertibleTo(Json::booleanValue) && whole->asBool();
        break;
      }
      case kRecordStatus:
        if (r.length >= 2 && r.data != nullptr) stamp = static_cast<uint16_t>(r.data[0] | r.data[1] << 8);
        break;
      case 12:
      case 13:
      case 14:
      case 15:
        if (index != kStoreExtended) return kPatternsFailed;
        // Types 12 to 15 map to the image indexes 0 to 3.
        DecodeRecordImage(r, extendedShapeImages[static_cast<size_t>(r.type - 12)]);
        break;
      default: break;
    }
  }
  return kPatternsOk;
}

int32_t CPatterns::deleteOnePattern(int32_t id) {
  if (description.empty()) return kPatternsOk;
  // Set before the id is looked up, so even an unknown id makes the next packStore write the
  // current stamp into an existing status record.
  referencesChanged = true;
  templateImages.erase(id);
  auto entry = description.find(id);
  // Without a description the stores are not searched, though a template image of that id is
  // already gone.
  if (entry == description.end()) return kPatternsOk;
  description.erase(entry);
  for (int32_t index : {kStoreUv, kStoreOther}) {
    PatternStore& store = storeAt(index);
    if (store.count == 0) continue;
    bool found = false;
    for (uint32_t i = 0; i < store.count; ++i) found = found || store.slots[i].id == id;
    if (found) {
      // One id can own several records, such as a description and an etalon image. Walking from
      // the end keeps the indexes still to be visited valid while records are removed.
      for (uint32_t i = store.count; i-- > 0;)
        if (store.slots[i].id == id) PatternStore::remove(store, i);
      // With a description, an image and the stamp in the store, removing the first two leaves one
      // record and the store is emptied. Otherwise the new stamp waits in the engine until
      // packStore writes it.
      if (store.count == 1) PatternStore::reset(store);
      else stampAt(index) = newStamp();
    }
    // Reached with a count of 1 when the id was not in this store: a stamp with no patterns beside
    // it is not kept.
    if (store.count == 1 && store.slots[0].type == kRecordStatus) PatternStore::clear(store);
  }
  return kPatternsOk;
}

void CPatterns::updateSampleGroups() {
  // The three lists (groups 1, 3 and 4) are the key-point manager's sample
  // statistics: its representative, member and outlier samples. Without the
  // key-point teaching they stay empty, and every sample path is reported
  // in group 0.
  std::vector<int32_t> representatives, members, outliers;
  if (KeyPointTeaching* teaching = GetKeyPointTeaching())
    teaching->sampleGroups(*this, representatives, members, outliers);
  groupSamples(std::move(representatives), std::move(members), outliers);
}

void CPatterns::groupSamples(std::vector<int32_t> first, std::vector<int32_t> second,
                             const std::vector<int32_t>& third) {
  // Numbers in sampleList are promoted from the second list to the first: with first {1}, second
  // {2, 3} and sampleList {3} the lists become {1, 3} and {2}, so sample 3 is reported in group 1
  // instead of 3.
  for (int32_t n : sampleList) {
    auto it = std::find(second.begin(), second.end(), n);
    if (it != second.end()) {
      second.erase(it);
      first.push_back(n);
    }
  }
  auto enter = [this](const std::string& path, int32_t group) { sampleGroups.emplace(path, group); };
  if (first.empty() && second.empty() && third.empty()) {
    for (const auto& [number, path] : samplePaths) enter(path, 0);
    return;
  }
  auto base = std::find_if(samplePaths.begin(), samplePaths.end(),
                           [](const auto& entry) { return entry.second.find("SAMPLE-0-0000") != std::string::npos; });
  if (base != samplePaths.end()) {
    enter(base->second, 1);
    // Taken out so that the loop below does not group it again by its number. This changes the
    // member itself, so a later call no longer finds the path here.
    samplePaths.erase(base);
  } else if (!sampleGroups.empty()) {
    std::string path = sampleGroups.begin()->first;
    const size_t cut = path.find("SAMPLE");
    if (cut != std::string::npos) path.erase(cut);
    enter(path + "/SAMPLE-0-0000", 1);
  }
  auto contains = [](const std::vector<int32_t>& list, int32_t n) {
    return std::find(list.begin(), list.end(), n) != list.end();
  };
  for (const auto& [number, path] : samplePaths) {
    // The order decides for a number found in several lists: the first list wins over the second,
    // and that over the third. A sample in none of them gets no entry.
    if (contains(first, number)) enter(path, 1);
    else if (contains(second, number)) enter(path, 3);
    else if (contains(third, number)) enter(path, 4);
  }
}

int32_t CPatterns::getSampleGroups(PatternDataRecord& record) {
  updateSampleGroups();
  if (sampleGroups.empty()) return kPatternsFailed;
  Json::Value root(Json::objectValue);
  Json::Value& samples = root["samples"] = Json::Value(Json::arrayValue);
  for (const auto& [path, group] : sampleGroups) {
    Json::Value item(Json::objectValue);
    item["path"] = path;
    item["group"] = group;
    samples.append(item);
  }
  outputText = rclhelp::jsonToCompactString(root);
  if (rclhelp::jsonFromStdString(outputText).isNull()) return kPatternsFailed;
  // The record borrows the engine's own text; the pointer holds until outputText is next changed.
  // The length leaves out the terminating zero.
  record.data = outputText.data();
  record.length = static_cast<uint32_t>(outputText.size());
  return kPatternsOk;
}

}  // namespace patterns
