// Bookkeeping of the per-frame pipeline.
#include "procmgr/scenario/Bookkeeping.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "EncryptionLib/Encryption/Base64Codec.h"
#include "EncryptionLib/Encryption/CipherProvider.h"
#include "results/raw_image.h"
#include "results/records/image_result_records.h"
#include "results/result_types.h"

namespace {

// Gives the per-frame pipeline its fixed result type lists, and summarises or adjusts the contents
// of a result holder. The functions do not depend on each other's order; those that loop over the
// holder pick containers by result_type and work on the records in place. Input digests share one
// path, SHA-512 and then Base64, in inputDigest. shiftInfraredPages and flipDocumentPositionsY
// change the holder and must run once per set of results: a second call shifts the pages again or
// undoes the flip.
constexpr uint32_t kImagesResult = 37;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kDocumentFront = 207;
constexpr uint32_t kDocumentRear = 208;

std::string inputDigest(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> digest =
      crypto_provider::ComputeDigest(crypto_provider::DigestAlgorithm::Sha512, data, size);
  // An empty digest means that hashing failed. It is passed on as an empty text, which
  // appendDigest leaves out of the array.
  if (digest.empty()) return {};
  return EncryptionLib::Base64Text(digest.data(), digest.size());
}

// Because a failed digest adds nothing, the array can stay empty after a source was found, and
// appendInputHashes then goes on to its next source.
void appendDigest(Json::Value& array, const uint8_t* data, size_t size) {
  const std::string text = inputDigest(data, size);
  if (!text.empty()) array.append(text);
}

}  // namespace

ResultTypeLists makeResultTypeLists() {
  ResultTypeLists lists;
  lists.fullOutput = {1,  16, 6,  97, 85, 9,  17,  15,  36,  37,  28,  40,  41,  33, 7,   3,   61, 66, 87, 5, 18,
                      19, 62, 20, 30, 34, 39, 101, 102, 103, 104, 105, 48, 109, 110, 111, 32, 35, 38, 120, 121};
  lists.frameOutput = {85, 30, 9};
  lists.encryptedFinished = {1, 16, 48};
  lists.encryptedFrame = {85, 30};
  lists.onRequest = {70, 114, 8};
  return lists;
}

Json::Value listProducedResultTypes(common::container::RclHolder& holder) {
  static const uint32_t kProduced[] = {3, 5, 9, 17, 20, 104};
  Json::Value list(Json::arrayValue);
  const TResultContainerList& containers = holder.list();
  for (uint32_t i = 0; i < containers.Count; ++i) {
    const uint32_t type = containers.List[i].result_type;
    if (std::find(std::begin(kProduced), std::end(kProduced), type) != std::end(kProduced)) list.append(type);
  }
  return list;
}

std::string hashRfidSession(common::container::RclHolder& holder) {
  const TResultContainer* session = TResultContainerList::Find(&holder.list(), results::rt::Internal_RFID_Session);
  // A session without bytes is treated like no session, so the caller gets an empty text and not
  // the digest of zero bytes.
  if (session == nullptr || session->buffer == nullptr || session->buf_length == 0) return {};
  return inputDigest(session->buffer, session->buf_length);
}

void appendInputHashes(common::container::RclHolder& holder, Json::Value& inputHash) {
  // Digests that are already there are kept and nothing is added, so calling this for further
  // frames does not pile up entries. A scalar value also ends here, while null or an empty object
  // goes on and becomes an array.
  if (!inputHash.isNull() && !inputHash.empty()) return;
  if (!inputHash.isArray()) inputHash = Json::Value(Json::arrayValue);
  const TResultContainerList& list = holder.list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    const TResultContainer& c = list.List[i];
    if (c.result_type == results::rt::FileImage && c.buffer != nullptr && c.buf_length != 0)
      appendDigest(inputHash, c.buffer, c.buf_length);
  }
  // The sources are alternatives and are not mixed: a single file image digest is enough to leave
  // out the document pages and the raw images.
  if (!inputHash.empty()) return;
  for (uint32_t i = 0; i < list.Count; ++i) {
    const TResultContainer& c = list.List[i];
    if (c.result_type != kImagesResult || c.buffer == nullptr) continue;
    const auto* images = reinterpret_cast<const TImagesResult*>(c.buffer);
    // The null test sits in the loop condition, so a non-zero count with no list behind it ends
    // the loop before the first access.
    for (uint32_t f = 0; f < images->fieldCount && images->fieldList != nullptr; ++f) {
      const TImageField& field = images->fieldList[f];
      if (field.fieldType != kDocumentFront && field.fieldType != kDocumentRear) continue;
      for (uint32_t v = 0; v < field.valueCount && field.valueList != nullptr; ++v) {
        const char* text = field.valueList[v].value;
        if (text == nullptr) continue;
        // The digest is taken over the decoded bytes, not the Base64 text, so a page matches the
        // digest of a file image holding the same bytes.
        const std::vector<uint8_t> bytes = EncryptionLib::FromBase64(text);
        appendDigest(inputHash, bytes.data(), bytes.size());
      }
    }
  }
  if (!inputHash.empty()) return;
  for (uint32_t i = 0; i < list.Count; ++i) {
    const TResultContainer& c = list.List[i];
    if (c.result_type != results::rt::RawImage && c.result_type != results::rt::RawUncroppedImage &&
        c.result_type != results::rt::EOSImage)
      continue;
    if (c.buffer == nullptr) continue;
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (image->bmi == nullptr || image->bits == nullptr) continue;
    // Only the pixel bytes are hashed, not the header. biSizeImage sets how many bytes are read,
    // so it must agree with the buffer behind bits.
    appendDigest(inputHash, image->bits, image->bmi->bmiHeader.biSizeImage);
  }
}

void shiftInfraredPages(common::container::RclHolder& holder) {
  TResultContainerList& list = holder.list();
  bool hasInfrared = false;
  for (uint32_t i = 0; i < list.Count; ++i)
    hasInfrared = hasInfrared || (list.List[i].result_type == results::rt::RawImage && list.List[i].light == 24);
  if (!hasInfrared) return;
  for (uint32_t i = 0; i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    // The light must equal 24 exactly; it is not tested as a bit mask. An image at page 0, list
    // index 2 moves to page 1000, list index 1002, apart from the pages of the other lights.
    if (c.result_type != results::rt::RawImage || c.light != 24) continue;
    c.page_idx += 1000;
    c.list_idx += 1000;
  }
}

void flipDocumentPositionsY(common::container::RclHolder& holder, int32_t, int32_t height,
                            const ProcessParams& params) {
  // Needs option 15, the flip flag and a known height. With height 0 the formula below would only
  // negate the coordinates.
  if (params.options.count(15) == 0 || !params.doFlipYAxis || height == 0) return;
  TResultContainerList& list = holder.list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    if (c.result_type != kDocumentPosition || c.buffer == nullptr) continue;
    auto* position = reinterpret_cast<TDocumentPosition*>(c.buffer);
    for (POINT* point : {&position->Center, &position->LeftTop, &position->LeftBottom, &position->RightTop,
                         &position->RightBottom})
      point->y = height - point->y;
  }
}

// Compares the worst corner distance of the direct pairing with that of the pairing shifted by
// two. For a = (0,0),(10,0),(10,10),(0,10) and b = (10,10),(0,10),(0,0),(10,0), straight is about
// 14.1 and turned is 0, so the answer is true. A tie gives false. Both lists must go round the
// outline in the same direction, otherwise index + 2 is not the opposite corner.
bool isHalfTurned(const std::vector<POINT>& a, const std::vector<POINT>& b) {
  if (a.size() != 4 || b.size() != 4) return false;
  const auto distance = [](const POINT& p, const POINT& q) {
    // Converting to double before subtracting avoids integer overflow for coordinates that lie far
    // apart.
    return std::hypot(static_cast<double>(p.x) - q.x, static_cast<double>(p.y) - q.y);
  };
  double straight = 0.0;
  double turned = 0.0;
  for (size_t i = 0; i < 4; ++i) {
    straight = std::max(straight, distance(a[i], b[i]));
    turned = std::max(turned, distance(a[i], b[(i + 2) % 4]));
  }
  return straight > turned;
}

void removeBoundsCheckVariants(Json::Value& request) {
  // JsonCpp allows access by key only on an object or on null, which it turns into an object, so
  // other types are left alone.
  if (!request.isObject() && !request.isNull()) return;
  Json::Value& bounds = request["boundsParam"];
  if (bounds.isObject()) bounds.removeMember("checkVariants");
}
