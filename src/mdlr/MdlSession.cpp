// Session establishment and session encryption of the reader.
#include "mdlr/MdlSession.h"

#include <json/writer.h>

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "EncryptionLib/Encryption/Base64Codec.h"
#include "EncryptionLib/Encryption/Cose.h"
#include "EncryptionLib/Encryption/Hasher.h"
#include "common/log/function_scope.h"
#include "mdlr/MdlAuthentication.h"

namespace mdlr {

namespace {

using codeconvertor::CborWriter;
using namespace EncryptionLib;

// Sets up the reader's keys for one encrypted session, seals requests to the holder and opens the
// answers. create does all key work in a fixed chain: device key, reader key, shared secret,
// transcript, transcript hash, then one key per direction. Afterwards the session changes only in
// its two IVs, whose counters advance with every message sealed or opened, so messages must be
// processed in the order they travel. The free functions build the CBOR structures that the
// session hashes, seals or sends, and their exact bytes matter because the holder derives its keys
// from the same transcript.
constexpr std::array<uint8_t, 12> kReaderIv{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// Differs from the reader's IV in byte 7, which keeps the two directions apart at equal counter
// values. The last four bytes are the counter and start at 1.
constexpr std::array<uint8_t, 12> kDeviceIv{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};

// A function-local static is built on first use, so it is ready even for callers running during
// static initialisation.
std::mutex& SourceMutex() {
  static std::mutex mutex;
  return mutex;
}

ReaderKeySource& Source() {
  static ReaderKeySource source;
  return source;
}

// Uses the replaced source when one is set, otherwise generates a fresh pair.
KeyPair MakeReaderKey(CurveType curve) {
  {
    std::lock_guard<std::mutex> lock(SourceMutex());
    // The source runs with the mutex held, so it must not call setReaderKeySourceForTesting
    // itself; that would lock the same mutex twice.
    if (Source()) return Source()(curve);
  }
  return KeyPair(curve, GetKeyGenerator(curve).GenerateKeyPair(curve));
}

Bytes Base64UrlBytes(const std::string& text) {
  Base64Codec codec;
  codec.Variant = Base64Variant::UrlSafe;
  codec.Input.assign(text.begin(), text.end());
  codec.Decode();
  if (codec.LastDecodeStatus != DecodingStatus::Ok) throw std::invalid_argument("Not a base64url text");
  return codec.Output;
}

Bytes Vec(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The view borrows the bytes, so the vector has to outlive it.
std::string_view View(const Bytes& b) { return std::string_view(reinterpret_cast<const char*>(b.data()), b.size()); }

// An empty indentation makes JsonCpp write everything on one line.
std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

void setReaderKeySourceForTesting(ReaderKeySource source) {
  std::lock_guard<std::mutex> lock(SourceMutex());
  Source() = std::move(source);
}

// Reads bytes 8 to 11 as a big-endian number.
uint32_t MdlReaderSession::Counter(const std::array<uint8_t, 12>& iv) {
  return static_cast<uint32_t>(iv[8]) << 24 | static_cast<uint32_t>(iv[9]) << 16 | static_cast<uint32_t>(iv[10]) << 8 |
         iv[11];
}

// Rewrites the same four bytes and leaves the first eight alone: an ending of 00 00 00 FF becomes
// 00 00 01 00.
void MdlReaderSession::Increment(std::array<uint8_t, 12>& iv) {
  const uint32_t next = Counter(iv) + 1;
  for (int i = 0; i < 4; ++i) iv[8 + i] = static_cast<uint8_t>(next >> (24 - 8 * i));
}

MdlReaderSession MdlReaderSession::create(const Bytes& eDeviceKey, const Bytes& deviceEngagement,
                                          const Bytes& handover) {
  MdlReaderSession session;
  CborItem key = CborItem::DecodeOrThrow(eDeviceKey.data(), eDeviceKey.size());
  // EDeviceKeyBytes (tag 24 around the key) are read through.
  if (key.tagNumber() == 24 && key.isBytes()) key = CborItem::DecodeOrThrow(key.bytes());
  // The key crosses from JsonCpp to nlohmann as text, since the decoder yields the one type and
  // JsonToPublicKey is given the other.
  session.deviceKey_ = COSE::JsonToPublicKey(nlohmann::json::parse(CompactJson(key.toJson())));
  // The holder's key dictates the curve, because ECDH needs both keys on the same one.
  const CurveType curve = session.deviceKey_.Curve;
  session.readerKey_ = MakeReaderKey(curve);
  session.sharedSecret_ = ECDH::EncryptionKeys::CreateSharedSecretMDL(session.readerKey_.GetPrivateKey(),
                                                                      session.deviceKey_);
  const EncryptionKey<0> readerPublic = GetPublicKey(curve, session.readerKey_.Key.get());
  // These bytes are encoded once and used twice, in the transcript and in SessionEstablishment. If
  // the two differed, the holder would hash another transcript and arrive at other keys.
  session.eReaderKey_ = eReaderPubKeyToCBOR(COSE::PublicKeyToJson(readerPublic));
  session.transcript_ = composeSessionTranscript(deviceEngagement, session.eReaderKey_, handover);
  session.transcriptBytes_ = wrapEncodedCbor(session.transcript_);
  // The hash covers the transcript in its tag 24 wrapping, not the bare array.
  session.transcriptHash_ = computeDigestByName("SHA-256", session.transcriptBytes_);
  const SecretBytes& secret = session.sharedSecret_;
  // Both keys come from the same secret and hash; the label alone separates them, so it has to
  // match the direction the key is used for.
  session.skReader_ = HkdfSha256(secret, session.transcriptHash_, Vec("SKReader"));
  session.skDevice_ = HkdfSha256(secret, session.transcriptHash_, Vec("SKDevice"));
  session.readerIv_ = kReaderIv;
  session.deviceIv_ = kDeviceIv;
  return session;
}

// Encodes the requests together with the transcript, seals them and adds the reader's public key.
// Each call uses up one reader counter value.
Bytes MdlReaderSession::createSessionEstablishment(const nlohmann::json& docRequests) {
  return sessionEstablishmentToCBOR(sealRequest(docRequestsToCBOR(docRequests, transcript_)), eReaderKey_);
}

Bytes MdlReaderSession::sealRequest(const Bytes& deviceRequest) {
  const AesGcmCipherText sealed = AesGcmEncrypt(deviceRequest, {}, skReader_, Bytes(readerIv_.begin(), readerIv_.end()));
  // Advances once the encryption has succeeded, so no IV serves two messages and a throwing call
  // uses none up.
  Increment(readerIv_);
  Bytes data = sealed.CipherText;
  // The tag goes behind the cipher text, where decryptSessionData expects it in the holder's
  // messages.
  data.insert(data.end(), sealed.Tag.begin(), sealed.Tag.end());
  return data;
}

Bytes MdlReaderSession::decryptSessionData(const Bytes& answer) {
  const CborItem item = CborItem::DecodeOrThrow(answer.data(), answer.size());
  const std::string data = item.get("data").asBytes();
  // Exactly 16 bytes pass and stand for an empty plain text.
  if (data.size() < 16) throw std::runtime_error("SessionData: data shorter than the tag");
  AesGcmCipherText sealed;
  sealed.CipherText.assign(data.begin(), data.end() - 16);
  std::copy(data.end() - 16, data.end(), sealed.Tag.begin());
  Bytes plain = AesGcmDecrypt(sealed, {}, skDevice_, Bytes(deviceIv_.begin(), deviceIv_.end()));
  // Reached only after successful decryption, so a rejected answer leaves the device counter where
  // it was.
  Increment(deviceIv_);
  return plain;
}

// Writes the first two pairs with the writer and appends the coordinates by hand, which fixes the
// form of their length.
Bytes eReaderPubKeyToCBOR(const nlohmann::json& coseKey) {
  const Bytes x = Base64UrlBytes(coseKey.at("-2").get<std::string>());
  const Bytes y = Base64UrlBytes(coseKey.at("-3").get<std::string>());
  // The length is written as a single byte below.
  if (x.size() > 0xFF || y.size() > 0xFF) throw std::invalid_argument("coordinate too long");
  CborWriter writer;
  // The map announces four pairs but gets two here; both coordinate calls must follow to complete
  // it.
  writer.map(4).uint(1).uint(coseKey.at("1").get<uint64_t>()).integer(-1).uint(coseKey.at("-1").get<uint64_t>());
  Bytes out = writer.vec();
  auto coordinate = [&out](int8_t label, const Bytes& value) {
    // CBOR stores a negative number n as -1 - n under the 0x20 bits: label -2 becomes 0x21 and -3
    // becomes 0x22.
    out.push_back(static_cast<uint8_t>(0x20 | (-1 - label)));
    // 0x58 opens a byte string with a one-byte length, so a 32-byte coordinate starts with 58 20.
    out.push_back(0x58);
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  };
  coordinate(-2, x);
  coordinate(-3, y);
  return out;
}

Bytes composeSessionTranscript(const Bytes& deviceEngagement, const Bytes& eReaderKey, const Bytes& handover) {
  CborWriter writer;
  writer.array(3).wrapped(View(deviceEngagement)).wrapped(View(eReaderKey));
  if (handover.empty()) writer.null();
  else writer.raw(View(handover));
  return writer.vec();
}

Bytes wrapEncodedCbor(const Bytes& encoded) { return CborWriter().wrapped(View(encoded)).vec(); }

// Names are matched exactly, including case and hyphen.
Bytes computeDigestByName(const std::string& name, const Bytes& bytes) {
  static const std::unordered_map<std::string, int32_t> kHashers = {{"SHA-256", Sha256Hasher},
                                                                   {"SHA-512", Sha512Hasher}};
  const auto it = kHashers.find(name);
  if (it == kHashers.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  std::unique_ptr<IHasher> hasher = GetHasher(it->second);
  hasher->Update(bytes.data(), bytes.size());
  return hasher->Final();
}

// Recurses through the value and writes each container's size before its contents.
void jsonToCbor(CborWriter& writer, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      writer.map(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        writer.text(it.key());
        jsonToCbor(writer, it.value());
      }
      return;
    case nlohmann::json::value_t::array:
      writer.array(value.size());
      for (const auto& element : value) jsonToCbor(writer, element);
      return;
    case nlohmann::json::value_t::string: writer.text(value.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::boolean: writer.boolean(value.get<bool>()); return;
    case nlohmann::json::value_t::number_integer: writer.integer(value.get<int64_t>()); return;
    // nlohmann's parser stores non-negative integers as unsigned, so after parsing the signed case
    // above is left with the negative ones.
    case nlohmann::json::value_t::number_unsigned: writer.uint(value.get<uint64_t>()); return;
    case nlohmann::json::value_t::number_float: writer.floating(value.get<double>()); return;
    // Takes in null and the types without a case of their own.
    default: writer.null(); return;
  }
}

// The requests first pass through JSON text and back, which also evens out number types: a 5 held
// as a signed integer returns as unsigned, and a NaN returns as null.
Bytes docRequestsToCBOR(const nlohmann::json& docRequests, const Bytes& sessionTranscript) {
  TAVRIN_FUNCTION_SCOPE_NAMED("docRequestsToCBOR");
  // The JSON library keeps object members in ascending byte order of keys.
  const nlohmann::json requests = nlohmann::json::parse(docRequests.dump());
  CborWriter writer;
  // The second key is still without a value here; addItemsRequests must supply it as one array.
  writer.map(2).text("version").text("1.0").text("docRequests");
  addItemsRequests(writer, requests, sessionTranscript);
  return writer.vec();
}

void addItemsRequests(CborWriter& writer, const nlohmann::json& docRequests, const Bytes& sessionTranscript) {
  TAVRIN_FUNCTION_SCOPE_NAMED("addItemsRequests");
  if (!docRequests.is_array()) throw std::runtime_error("Not an array");
  writer.array(docRequests.size());
  for (const auto& entry : docRequests) {
    // Each entry gets its own writer because its encoded bytes are needed twice: embedded in the
    // request and handed to addReaderAuth.
    CborWriter items;
    jsonToCbor(items, entry);
    const Bytes itemsRequest = items.vec();
    // This writes one of the two announced pairs, leaving the other to addReaderAuth.
    writer.map(2).text("itemsRequest").wrapped(View(itemsRequest));
    addReaderAuth(writer, itemsRequest, sessionTranscript);
  }
}

Bytes sessionEstablishmentToCBOR(const Bytes& data, const Bytes& eReaderKey) {
  TAVRIN_FUNCTION_SCOPE_NAMED("sessionEstablishmentToCBOR");
  CborWriter writer;
  writer.map(2).text("data").bytes(data).text("eReaderKey").wrapped(View(eReaderKey));
  return writer.vec();
}

}  // namespace mdlr
