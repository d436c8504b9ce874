#include "procmgr/manager/RequestContainers.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <opencv2/imgproc.hpp>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "common/images/dib.h"
#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "common/log/logger.h"
#include "procmgr/container_json.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/codecs/base64.h"
#include "results/json/container_list_json.h"

namespace procmgr {

namespace {
constexpr uint32_t kRawImage = 1, kEosImage = 23, kWhiteFull = 6;

EncryptionLib::KeyMaterial materialOf(const uint8_t* bytes, size_t length) {
  EncryptionLib::KeyMaterial material;
  if (length < 48) return material;
  material.Key.assign(bytes, bytes + 32);
  material.Iv.assign(bytes + 32, bytes + 48);
  return material;
}
// Whether two raw-image containers carry the same image: the same light,
// page and list index, bitmap header and rows.
bool sameRawImage(const TResultContainer& a, const TResultContainer& b) {
  if (a.result_type != kRawImage || b.result_type != kRawImage || a.light != b.light || a.page_idx != b.page_idx ||
      a.list_idx != b.list_idx || a.buffer == nullptr || b.buffer == nullptr)
    return false;
  const auto* x = reinterpret_cast<const TRawImageContainer*>(a.buffer);
  const auto* y = reinterpret_cast<const TRawImageContainer*>(b.buffer);
  if (x->bmi == nullptr || y->bmi == nullptr || x->bits == nullptr || y->bits == nullptr) return false;
  const BITMAPINFOHEADER& h = x->bmi->bmiHeader;
  if (std::memcmp(&h, &y->bmi->bmiHeader, sizeof h) != 0) return false;
  const size_t palette = DibHeaderBytesForDepth(h.biBitCount) - sizeof h;
  if (palette > 0 && std::memcmp(x->bmi->bmiColors, y->bmi->bmiColors, palette) != 0) return false;
  const size_t rows = static_cast<size_t>(std::abs(static_cast<int64_t>(h.biHeight)));
  const size_t bytes = static_cast<size_t>(DibStride(h.biBitCount, h.biWidth)) * rows;
  return x->bits == y->bits || std::memcmp(x->bits, y->bits, bytes) == 0;
}

}  // namespace

void dropImagesHeldAlready(RclHolder& decoded, RclHolder& holder) {
  // The records themselves: removing one moves the others in the holder.
  std::vector<TResultContainer> twins;
  const auto held = holder.findByType(kRawImage);
  for (TResultContainer* c : decoded.findByType(kRawImage))
    if (std::any_of(held.begin(), held.end(), [&](const TResultContainer* h) { return sameRawImage(*c, *h); }))
      twins.push_back(*c);
  for (const TResultContainer& c : twins) decoded.remove(c);
}

nlohmann::json toPackageElement(const TResultContainer* container) { return rclhelp::containerToJson(container); }

std::vector<uint8_t> newPackageKey() {
  std::vector<uint8_t> key(48);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) key.clear();
  return key;
}

void addPackageKey(RclHolder& holder, const std::vector<uint8_t>& key) {
  if (key.empty()) return;
  std::vector<uint8_t> copy = key;
  TResultContainer c{};
  c.result_type = kPackageKeyType;
  c.buffer = copy.data();
  c.buf_length = static_cast<uint32_t>(copy.size());
  holder.addCopy(c);
}

std::string sealPackage(const std::string& plain, const std::vector<uint8_t>& key) {
  const EncryptionLib::KeyMaterial material = materialOf(key.data(), key.size());
  if (material.Key.empty()) return std::string();
  return EncryptionLib::CreateAesCbcEncryption(material).EncryptAndPackMessage(plain);
}

std::string openPackage(const TResultContainer& package, const TResultContainer& key) {
  if (package.buffer == nullptr || key.buffer == nullptr) return std::string();
  const EncryptionLib::KeyMaterial material = materialOf(static_cast<const uint8_t*>(key.buffer), key.buf_length);
  if (material.Key.empty()) return std::string();
  try {
    const std::string packed(reinterpret_cast<const char*>(package.buffer), package.buf_length);
    return EncryptionLib::CreateAesCbcEncryption(material).UnpackAndDecryptMessage(packed);
  } catch (const std::exception& e) {
    common::log::get_logger()->log("ProcMgr", common::log::level::Error, "package not opened: {}", e.what());
    return std::string();
  }
}

void decodeRequestContainers(const std::string& requestText, RclHolder& holder, bool& decrypted,
                             bool containersHeld) {
  if (!containersHeld) {
    RclHolder decoded;
    JsonToContainerList(requestText, decoded);
    // A caller may hand the text's images as the input list too: each image
    // is processed once.
    dropImagesHeldAlready(decoded, holder);
    decoded.moveAllTo(holder);
  }
  // The key may come with the caller's containers, the package in the JSON.
  const auto keys = holder.findByType(kPackageKeyType);
  const auto packages = holder.findByType(kPackageType);
  if (keys.size() != 1 || packages.size() != 1) return;
  const std::string plain = openPackage(*packages[0], *keys[0]);
  if (plain.empty()) return;
  RclHolder inner;
  JsonToContainerList(plain, inner);
  inner.moveAllTo(holder);
  decrypted = true;
}

void buildResultPackage(RclHolder& holder, const std::vector<uint32_t>& types) {
  const auto keys = holder.findByType(kPackageKeyType);
  if (keys.empty() || holder.hasType(kPackageType)) return;
  const TResultContainer key = *keys[0];
  nlohmann::json list = nlohmann::json::array();
  for (TResultContainer* c : holder.findByTypes(types)) {
    nlohmann::json element = toPackageElement(c);
    if (element.is_null()) continue;
    // Binary buffers travel as Base64 text inside the package's JSON.
    if (element.contains("buffer") && element.at("buffer").is_binary()) {
      const auto& bytes = element.at("buffer").get_binary();
      Base64Encoder encoder(bytes.data(), bytes.size());
      element["buffer"] = encoder.Result();
    }
    list.push_back(std::move(element));
  }
  nlohmann::json package{{"List", std::move(list)}};
  const std::vector<uint8_t> keyBytes(static_cast<const uint8_t*>(key.buffer),
                                      static_cast<const uint8_t*>(key.buffer) + key.buf_length);
  std::string sealed = sealPackage(package.dump(), keyBytes);
  if (sealed.empty()) return;
  TResultContainer c{};
  c.result_type = kPackageType;
  c.buffer = reinterpret_cast<uint8_t*>(sealed.data());
  c.buf_length = static_cast<uint32_t>(sealed.size());
  holder.addCopy(c);
}

void deriveRawImagesFromEos(const std::array<int32_t, 2>& lastSize, RclHolder& holder) {
  const auto [W, H] = lastSize;
  if (W <= 0 || H <= 0) return;
  for (TResultContainer* c : holder.findByTypeAndLight(kRawImage, kWhiteFull)) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (image != nullptr && image->bmi != nullptr && image->bmi->bmiHeader.biWidth == W &&
        std::abs(image->bmi->bmiHeader.biHeight) == H)
      return;
  }
  std::vector<TResultContainer> eos;
  for (TResultContainer* c : holder.findByTypeAndLight(kEosImage, kWhiteFull)) eos.push_back(*c);
  for (const TResultContainer& c : eos) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (image == nullptr || image->bmi == nullptr || image->bits == nullptr) continue;
    const cv::Mat source = common::images::WrapDib(image->bmi, image->bits);
    if (source.empty() || (source.channels() != 1 && source.channels() != 3)) continue;
    TRawImageContainer* fresh = rclhelp::createRawImage(W, H, source.channels());
    if (fresh == nullptr) continue;
    cv::Mat target = common::images::WrapDib(fresh->bmi, fresh->bits);
    cv::resize(source, target, target.size(), 0, 0, cv::INTER_LINEAR);
    common::images::AddOwnedRawImage(holder, *fresh, kRawImage, c.light, c.page_idx);
    delete fresh;
  }
}

}  // namespace procmgr
