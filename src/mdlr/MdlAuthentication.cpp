// Reader authentication, the device MAC and the issuer signature check.
#include "mdlr/MdlAuthentication.h"

#include "dochelpers/signature/signature_check.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/OpenSslSupport.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_records.h"
#include "codeconvertor/Cose.h"
#include "common/log/function_scope.h"
#include "dochelpers/der/der_encoding.h"
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlSession.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/chip_status.h"

namespace mdlr {

namespace {

using codeconvertor::CborWriter;

std::string_view View(const Bytes& b) { return std::string_view(reinterpret_cast<const char*>(b.data()), b.size()); }


// A DER INTEGER of an unsigned big-endian number: leading zeros stripped,
// one 00 added when the top bit is set.
bool AppendInteger(Bytes& out, const uint8_t* bytes, size_t length) {
  size_t start = 0;
  while (start + 1 < length && bytes[start] == 0) ++start;
  Bytes content;
  if (length == 0 || (bytes[start] & 0x80) != 0) content.push_back(0);
  content.insert(content.end(), bytes + start, bytes + length);
  const uint8_t tag = 0x02;
  uint64_t total = 0;
  const auto tlv = ASN_DER_EncodeTLV(&tag, 1, content.data(), content.size(), &total);
  if (!tlv) return false;
  out.insert(out.end(), tlv.get(), tlv.get() + total);
  return true;
}

}  // namespace

const Bytes& readerProtectedHeader() {
  static const Bytes header = CborWriter().map(1).uint(1).integer(-7).vec();
  return header;
}

Bytes composeReaderAuthentication(const Bytes& itemsRequest, const Bytes& sessionTranscript) {
  TAVRIN_FUNCTION_SCOPE_NAMED("composeReaderAuthentication");
  return CborWriter()
      .array(3)
      .text("ReaderAuthentication")
      .raw(View(sessionTranscript))
      .wrapped(View(itemsRequest))
      .vec();
}

Bytes signData(const Bytes&) {
  TAVRIN_FUNCTION_SCOPE_NAMED("signData");
  return {};
}

Bytes createx5chain() {
  TAVRIN_FUNCTION_SCOPE_NAMED("createx5chain");
  return {};
}

void addReaderAuth(CborWriter& writer, const Bytes& itemsRequest, const Bytes& sessionTranscript) {
  TAVRIN_FUNCTION_SCOPE_NAMED("addReaderAuth");
  const Bytes authentication = composeReaderAuthentication(itemsRequest, sessionTranscript);
  const Bytes authenticationBytes = wrapEncodedCbor(authentication);
  const Bytes sigStructure = composeSignatureStructure(readerProtectedHeader(), authenticationBytes);
  const Bytes signature = signData(sigStructure);
  writer.text("readerAuth").array(4).bytes(readerProtectedHeader());
  writer.map(1).uint(33).bytes(createx5chain());
  writer.null().bytes(signature);
}

Bytes composeSignatureStructure(const Bytes& protectedHeader, const Bytes& payload) {
  const std::string encoded = codeconvertor::EncodeSigStructure1(std::string(View(protectedHeader)),
                                                                 std::string(View(payload)));
  return Bytes(encoded.begin(), encoded.end());
}

Bytes composeMacStructure(int32_t alg, const Bytes& payload) {
  const Bytes header = CborWriter().map(1).uint(1).integer(alg).vec();
  return CborWriter().array(4).text("MAC0").bytes(header).bytes(Bytes()).bytes(payload).vec();
}

Bytes composeDeviceAuthentication(const Bytes& sessionTranscript, const std::string& docType,
                                  const Bytes& deviceNameSpacesBytes) {
  TAVRIN_FUNCTION_SCOPE_NAMED("composeDeviceAuthentication");
  return CborWriter()
      .array(4)
      .text("DeviceAuthentication")
      .raw(View(sessionTranscript))
      .text(docType)
      .raw(View(deviceNameSpacesBytes))
      .vec();
}

bool verifyDeviceMac(const Document& document, const Bytes& sessionTranscript,
                     const EncryptionLib::EncryptionKey<1>& readerPrivateKey) {
  using namespace EncryptionLib;
  const Bytes authentication =
      composeDeviceAuthentication(sessionTranscript, document.docType, document.deviceSigned.nameSpacesBytes);
  const Bytes macStructure = composeMacStructure(document.deviceSigned.deviceAuth.alg, wrapEncodedCbor(authentication));
  const Bytes salt = computeDigestByName("SHA-256", wrapEncodedCbor(sessionTranscript));
  const SecretBytes z = ECDH::EncryptionKeys::CreateSharedSecretMDL(
      readerPrivateKey, document.issuerSigned.issuerAuth.mso.deviceKeyInfo.deviceKey);
  const SecretBytes macKey = HkdfSha256(z, salt, Bytes{'E', 'M', 'a', 'c', 'K', 'e', 'y'});

  EvpKey evpKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr, macKey.data(), macKey.size()));
  // An HMAC key OpenSSL cannot make (out of memory) leaves the document
  // unverified rather than ending the retrieval: the MAC is simply not
  // confirmed, as for a failed final step.
  if (!evpKey) return false;
  EvpDigestContext ctx = NewEvpDigestContext();
  const Bytes& msg = macStructure;
  ENCRYPTION_CHECK(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, evpKey.get()));
  ENCRYPTION_CHECK(EVP_DigestSignUpdate(ctx.get(), msg.data(), msg.size()));
  uint8_t tag[64] = {};
  size_t length = sizeof tag;
  if (EVP_DigestSignFinal(ctx.get(), tag, &length) != 1) return false;
  const Bytes& received = document.deviceSigned.deviceAuth.mac;
  const bool same = length == received.size() && CRYPTO_memcmp(tag, received.data(), length) == 0;
  OPENSSL_cleanse(tag, sizeof tag);
  return same;
}

Bytes rawSignatureToDer(const Bytes& raw, size_t fieldSize) {
  // r and s each take exactly the field size of the signer's curve: a
  // signature of any other length is refused, never cut or padded into
  // shape (a trailing byte dropped, a half of another width).
  if (fieldSize == 0 || raw.size() != 2 * fieldSize) return {};
  const size_t n = fieldSize;
  Bytes integers;
  if (!AppendInteger(integers, raw.data(), n) || !AppendInteger(integers, raw.data() + n, n)) return {};
  const uint8_t tag = 0x30;
  uint64_t total = 0;
  const auto sequence = ASN_DER_EncodeTLV(&tag, 1, integers.data(), integers.size(), &total);
  if (!sequence) return {};
  return Bytes(sequence.get(), sequence.get() + total);
}

size_t signerFieldSize(const Bytes& certificate) {
  const unsigned char* p = certificate.data();
  std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())),
                                                   &X509_free);
  if (!x509) return 0;
  EVP_PKEY* key = X509_get0_pubkey(x509.get());
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return 0;
  const int bits = EVP_PKEY_get_bits(key);
  return bits > 0 ? (static_cast<size_t>(bits) + 7) / 8 : 0;
}

bool verifySignature(const Bytes& derSignature, const Bytes& signedData, const Bytes& certificate,
                     const std::string& algorithm) {
  TAVRIN_FUNCTION_SCOPE_NAMED("verifySignature");
  try {
    // A signer that does not chain to a trusted anchor, is revoked or is not
    // signed by the issuer it names is no verified issuer, whatever the
    // configured or the request's codes say (the same findings the chip's
    // passive authentication never waives); the code lists still decide
    // the other notifications, such as the signer's validity period. A
    // check nobody answers is no verified signature either.
    const int32_t result = common::signature::checkSignatureByCertificate(
        std::string(View(derSignature)), std::string(View(signedData)), certificate, algorithm, true,
        common::signature::TrustFindings::AlwaysFail);
    fs_.log("signature check answered {}", result);
    return result == common::signature::kSignatureVerified;
  } catch (const std::exception& e) {
    fs_.log(1, "signature check failed: {}", e.what());
    return false;
  }
}

}  // namespace mdlr
