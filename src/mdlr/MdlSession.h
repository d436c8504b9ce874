// The reader's side of one ISO/IEC 18013-5 session (cipher suite 1): an
// ephemeral key pair on the curve of the holder's EDeviceKey, ECDH, the
// SessionTranscript, SKReader and SKDevice by HKDF-SHA-256, the DeviceRequest
// sealed into SessionEstablishment and the holder's SessionData opened,
// both with AES-256-GCM. Key material is wiped when the session goes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "codeconvertor/CborWriter.h"
#include "mdlr/MdlElements.h"

namespace mdlr {

class MdlReaderSession {
 public:
  // EDeviceKey bytes (the COSE_Key, not tag-wrapped), DeviceEngagement bytes
  // and the handover bytes (empty for a QR engagement). Throws for a key
  // that is not EC2 on a supported curve.
  static MdlReaderSession create(const Bytes& eDeviceKey, const Bytes& deviceEngagement, const Bytes& handover);

  MdlReaderSession(MdlReaderSession&&) = default;
  MdlReaderSession& operator=(MdlReaderSession&&) = default;

  // The DeviceRequest of the docRequests JSON array, sealed under SKReader.
  Bytes createSessionEstablishment(const nlohmann::json& docRequests);
  // Cipher text and tag of a message to the holder under SKReader and the
  // reader IV, whose counter then advances.
  Bytes sealRequest(const Bytes& deviceRequest);
  // The DeviceResponse of the holder's SessionData; throws when the answer
  // is not CBOR, has no "data", data is shorter than a tag or the tag does
  // not verify.
  Bytes decryptSessionData(const Bytes& answer);

  const EncryptionLib::EncryptionKey<0>& deviceKey() const { return deviceKey_; }
  EncryptionLib::EncryptionKey<1> readerPrivateKey() const { return readerKey_.GetPrivateKey(); }
  const Bytes& eReaderKeyBytes() const { return eReaderKey_; }
  const Bytes& sessionTranscript() const { return transcript_; }
  const Bytes& sessionTranscriptBytes() const { return transcriptBytes_; }
  const EncryptionLib::SecretBytes& skReader() const { return skReader_; }
  const EncryptionLib::SecretBytes& skDevice() const { return skDevice_; }
  uint32_t readerCounter() const { return Counter(readerIv_); }
  uint32_t deviceCounter() const { return Counter(deviceIv_); }

 private:
  MdlReaderSession() = default;
  static uint32_t Counter(const std::array<uint8_t, 12>& iv);
  static void Increment(std::array<uint8_t, 12>& iv);

  EncryptionLib::EncryptionKey<0> deviceKey_;
  EncryptionLib::KeyPair readerKey_;
  EncryptionLib::SecretBytes sharedSecret_;
  Bytes eReaderKey_;
  Bytes transcript_;
  Bytes transcriptBytes_;
  Bytes transcriptHash_;
  EncryptionLib::SecretBytes skReader_;
  EncryptionLib::SecretBytes skDevice_;
  std::array<uint8_t, 12> readerIv_{};
  std::array<uint8_t, 12> deviceIv_{};
};

// The reader's key pair made on a curve; a test may replace the source
// (an empty function restores key generation).
using ReaderKeySource = std::function<EncryptionLib::KeyPair(EncryptionLib::CurveType)>;
void setReaderKeySourceForTesting(ReaderKeySource source);

// The COSE_Key {1: kty, -1: crv, -2: x, -3: y} of a key JSON ("1", "-1",
// "-2", "-3"; x and y base64url) with x and y in the one-byte length form.
Bytes eReaderPubKeyToCBOR(const nlohmann::json& coseKey);
// [tag 24 engagement, tag 24 EReaderKey, handover or null].
Bytes composeSessionTranscript(const Bytes& deviceEngagement, const Bytes& eReaderKey, const Bytes& handover);
Bytes wrapEncodedCbor(const Bytes& encoded);
// "SHA-256" or "SHA-512"; std::out_of_range "invalid unordered_map<K, T>
// key" for another name.
Bytes computeDigestByName(const std::string& name, const Bytes& bytes);
// {"version": "1.0", "docRequests": [...]}, object members in ascending key
// order.
Bytes docRequestsToCBOR(const nlohmann::json& docRequests, const Bytes& sessionTranscript);
// The DocRequests array: "Not an array" when docRequests is no array.
void addItemsRequests(codeconvertor::CborWriter& writer, const nlohmann::json& docRequests,
                      const Bytes& sessionTranscript);
// {"data": bstr, "eReaderKey": tag 24 EReaderKey}.
Bytes sessionEstablishmentToCBOR(const Bytes& data, const Bytes& eReaderKey);
// A JSON value as CBOR: objects to maps, strings to texts, integers,
// booleans, null; reals as floats.
void jsonToCbor(codeconvertor::CborWriter& writer, const nlohmann::json& value);

}  // namespace mdlr
