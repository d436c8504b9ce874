// Key types, curves and key texts of the encryption library.
#include "EncryptionLib/Encryption/EncryptionKeys.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace EncryptionLib {

namespace {

// Converts between the library's key values, curve numbers and the JSON key text. One constant
// table ties each curve to its text name and OpenSSL identifier, and the curve helpers search it.
// Writing goes from EncryptionKey<K>::ToString to KeyToString, which encodes the bytes and asks
// the helpers for the two names. Reading goes from FromString to ParseKeyText, and the parsed type
// is then checked against K. There is no mutable state, and a curve or key type without a match
// ends in an invalid-argument error.
struct CurveRow {
  CurveType curve;
  const char* name;
  int32_t nid;
};

// Lookups compare the curve value or the name, so the row order is free, but a curve left out here
// fails in all three CurveTypeHelper methods. The names go into key texts, so renaming one makes
// existing texts unreadable.
constexpr CurveRow kCurves[] = {
    {CurveType::prime256v1, "prime256v1", 415},       {CurveType::secp384r1, "secp384r1", 715},
    {CurveType::secp521r1, "secp521r1", 716},         {CurveType::X25519, "X25519", 1034},
    {CurveType::X448, "X448", 1035},                  {CurveType::secp256k1, "secp256k1", 714},
    {CurveType::brainpoolP256r1, "brainpoolP256r1", 927}, {CurveType::brainpoolP320r1, "brainpoolP320r1", 929},
    {CurveType::brainpoolP384r1, "brainpoolP384r1", 931}, {CurveType::brainpoolP512r1, "brainpoolP512r1", 933},
};

// The pointer leads into the constant table, so it stays valid and is not freed. Null means the
// value has no row, for example a cast from 10.
const CurveRow* Row(CurveType curve) {
  for (const CurveRow& r : kCurves)
    if (r.curve == curve) return &r;
  return nullptr;
}

}  // namespace

std::string KeyTypeHelper::ToString(int32_t type) {
  if (type == PublicKey) return "publicKey";
  if (type == PrivateKey) return "privateKey";
  throw std::invalid_argument("KeyTypeHelper::ToStringUnspecified key type" + std::to_string(type));
}

KeyType KeyTypeHelper::FromString(const std::string& text) {
  if (text == "publicKey") return PublicKey;
  if (text == "privateKey") return PrivateKey;
  throw std::invalid_argument("KeyTypeHelper::FromStringUnspecified key type" + text);
}

std::string CurveTypeHelper::ToString(CurveType curve) {
  if (const CurveRow* r = Row(curve)) return r->name;
  throw std::invalid_argument("[CurveTypeHelper::ToString] Unsupported key type " +
                              std::to_string(static_cast<int32_t>(curve)));
}

CurveType CurveTypeHelper::FromString(const std::string& name) {
  for (const CurveRow& r : kCurves)
    if (name == r.name) return r.curve;
  throw std::invalid_argument("[CurveTypeHelper::FromString] Unsupported for name: " + name);
}

int32_t CurveTypeHelper::GetCurveID(CurveType curve) {
  if (const CurveRow* r = Row(curve)) return r->nid;
  throw std::invalid_argument("[CurveTypeHelper::GetCurveID] Unsupported key type " +
                              std::to_string(static_cast<int32_t>(curve)));
}

std::tuple<std::vector<uint8_t>, CurveType, KeyType> ParseKeyText(const std::string& text) {
  // Own invalid-argument texts instead of the JSON library's parse and type
  // errors: those quote the text near the fault, which for a private key's
  // text would carry key material into the callers' logs.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  // With exceptions turned off, a syntax error comes back as a discarded value. Valid JSON with an
  // array or a number at the top is refused as well.
  if (json.is_discarded() || !json.is_object()) throw std::invalid_argument("ParseKeyText: the key text is no JSON object");
  auto member = [&](const char* name) {
    auto it = json.find(name);
    if (it == json.end() || !it->is_string())
      throw std::invalid_argument(std::string("ParseKeyText: missing text member ") + name);
    return it->get<std::string>();
  };
  std::string bufferText = member("buffer");
  std::vector<uint8_t> buffer = FromBase64(bufferText);
  // Wiped before the curve and key type are read, because either lookup can throw and would skip a
  // later wipe.
  if (!bufferText.empty()) OPENSSL_cleanse(bufferText.data(), bufferText.size());  // a private key's text
  const CurveType curve = CurveTypeHelper::FromString(member("curveType"));
  const KeyType type = KeyTypeHelper::FromString(member("keyType"));
  return {std::move(buffer), curve, type};
}

// Base64 text and the fixed names hold no quotes or backslashes, so no JSON escaping is needed.
std::string EncryptionKeys::KeyToString(const std::vector<uint8_t>& buffer, CurveType curve, int32_t keyType) {
  // Built by hand: the member order is part of the format.
  return "{\"buffer\":\"" + Base64Text(buffer.data(), buffer.size()) + "\",\"curveType\":\"" +
         CurveTypeHelper::ToString(curve) + "\",\"keyType\":\"" + KeyTypeHelper::ToString(keyType) + "\"}";
}

template <int K>
std::string EncryptionKey<K>::ToString() const {
  return EncryptionKeys::KeyToString(Buffer, Curve, K);
}

template <int K>
EncryptionKey<K> EncryptionKey<K>::FromString(const std::string& text) {
  auto [buffer, curve, type] = ParseKeyText(text);
  if (type != K) {
    // The parsed bytes sit in a plain vector that does not wipe itself, and on a mismatch with K =
    // 0 they belong to a private key.
    if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
    throw std::invalid_argument("EncryptionKey<" + std::to_string(K) + ">::FromString Key type mismatch. Actual: " +
                                KeyTypeHelper::ToString(type) + " != Expected: " + KeyTypeHelper::ToString(K));
  }
  return EncryptionKey<K>(std::move(buffer), curve);
}

// The header declares these two instantiations extern, so the member bodies are compiled only
// here. Its static_assert rules out other values of K.
template struct EncryptionKey<0>;
template struct EncryptionKey<1>;

}  // namespace EncryptionLib
