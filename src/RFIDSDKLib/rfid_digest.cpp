// Digests by hash OID, the algorithm OID sets and the Base64 (PEM) readers.
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "RFIDSDKLib/rfid_utils.h"

namespace RFIDUtils {

namespace {

bool InSet(const char* oid, std::initializer_list<const char*> set) {
  if (oid == nullptr) return false;
  for (const char* entry : set)
    if (std::strcmp(oid, entry) == 0) return true;
  return false;
}

}  // namespace

const EVP_MD* DigestByOid(const char* oid) {
  if (oid == nullptr) return nullptr;
  if (std::strcmp(oid, "1.3.14.3.2.26") == 0) return EVP_sha1();
  if (std::strcmp(oid, "2.16.840.1.101.3.4.2.4") == 0) return EVP_sha224();
  if (std::strcmp(oid, "2.16.840.1.101.3.4.2.1") == 0) return EVP_sha256();
  if (std::strcmp(oid, "2.16.840.1.101.3.4.2.2") == 0) return EVP_sha384();
  if (std::strcmp(oid, "2.16.840.1.101.3.4.2.3") == 0) return EVP_sha512();
  return nullptr;
}

void ComputeDigest(const EVP_MD* method, const uint8_t* data, size_t length, uint8_t* out, uint32_t* size) {
  if (method == nullptr || size == nullptr) return;
  const uint32_t capacity = *size;
  const uint32_t digestSize = static_cast<uint32_t>(EVP_MD_get_size(method));
  *size = digestSize;
  if (data == nullptr || length == 0 || out == nullptr || capacity < digestSize) return;
  unsigned int written = 0;
  if (EVP_Digest(data, length, out, &written, method, nullptr) == 1) *size = written;
}

DigestBlock* DigestOfData(const char* hashOid, const uint8_t* data, size_t length) {
  const EVP_MD* method = DigestByOid(hashOid);
  if (method == nullptr || data == nullptr || length == 0) return nullptr;
  const uint32_t digestSize = static_cast<uint32_t>(EVP_MD_get_size(method));
  auto* block = static_cast<DigestBlock*>(std::calloc(1, sizeof(DigestBlock) + digestSize));
  if (block == nullptr) return nullptr;
  block->bytes = reinterpret_cast<uint8_t*>(block + 1);
  uint32_t size = digestSize;
  ComputeDigest(method, data, length, block->bytes, &size);
  block->length = size;
  return block;
}

bool IsDigestAlgorithm(const char* oid) {
  return InSet(oid, {"1.3.14.3.2.26", "2.16.840.1.101.3.4.2.4", "2.16.840.1.101.3.4.2.1", "2.16.840.1.101.3.4.2.2",
                     "2.16.840.1.101.3.4.2.3"});
}

bool IsRsaAlgorithm(const char* oid) {
  return InSet(oid, {"1.2.840.113549.1.1.10", "1.2.840.113549.1.1.1", "1.2.840.113549.1.1.5",
                     "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13",
                     "1.2.840.113549.1.1.14"});
}

bool IsEcdsaAlgorithm(const char* oid) {
  return InSet(oid, {"1.2.840.10045.4.1", "1.2.840.10045.4.3.1", "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.3",
                     "1.2.840.10045.4.3.4", "0.4.0.127.0.7.1.1.4.1.1", "0.4.0.127.0.7.1.1.4.1.2",
                     "0.4.0.127.0.7.1.1.4.1.3", "0.4.0.127.0.7.1.1.4.1.4", "0.4.0.127.0.7.1.1.4.1.5",
                     "1.2.840.10045.1"});
}

bool IsSignatureAlgorithm(const char* oid) {
  return IsRsaAlgorithm(oid) || InSet(oid, {"1.2.840.10040.4.3", "1.3.14.3.2.27"}) || IsEcdsaAlgorithm(oid);
}

bool HasPemBlock(const char* text, size_t length, const char* marker) {
  if (text == nullptr || length == 0 || marker == nullptr) return false;
  const std::string all(text, strnlen(text, length));
  const size_t at = all.find(marker);
  if (at == std::string::npos) return false;
  uint32_t size = 0;
  return Base64DecodeStd(all.substr(at + std::strlen(marker)), nullptr, &size) && size > 0;
}

bool ReadPemBlocks(const uint8_t* bytes, size_t length, const char* marker, std::vector<std::string>& blocks) {
  if (bytes == nullptr || marker == nullptr) return false;
  const std::string all(reinterpret_cast<const char*>(bytes), length);
  const std::string text(all.c_str());  // up to the first zero byte
  const size_t markerLength = std::strlen(marker);
  size_t from = 0;
  while (markerLength > 0) {
    const size_t at = text.find(marker, from);
    if (at == std::string::npos) break;
    const size_t cut = text.find("-----END", at);
    const size_t bodyStart = at + markerLength;
    const std::string body = text.substr(bodyStart, cut == std::string::npos ? std::string::npos
                                                                             : (cut > bodyStart ? cut - bodyStart : 0));
    uint32_t size = 0;
    if (Base64DecodeStd(body, nullptr, &size) && size > 0) {
      std::string decoded(size, '\0');
      uint32_t got = size;
      if (Base64DecodeStd(body, reinterpret_cast<uint8_t*>(decoded.data()), &got)) {
        decoded.resize(got);
        blocks.push_back(std::move(decoded));
      }
    }
    from = cut == std::string::npos ? at + markerLength : cut;
  }
  return !blocks.empty();
}

}  // namespace RFIDUtils
