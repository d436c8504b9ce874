// Active Authentication: INTERNAL AUTHENTICATE and the verification with the
// DG15 key (ISO/IEC 9796-2 scheme 1 with partial recovery, RSASSA-PSS,
// ECDSA), the scenario steps and check mode.
// The signature schemes hand out EC_KEY / RSA objects.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/access_control_util.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_parameters.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/crypto_schemes.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/scenario_step.h"

namespace {

using namespace rfidac;

// Gate for reading a parsed node: it must exist, point at data and have decoded without error.
bool Ok(const ASN_DER_Node* n) { return n != nullptr && n->start != nullptr && n->status == ASN_DER_Good; }

// A DER INTEGER has a leading zero when its top bit is set. Stripping it, as in 00 C1 to C1, makes
// `modulus.size()` the true byte length that `VerifyRsa` compares the signature with. A value of
// zero keeps one byte; a bad node gives an empty result.
Bytes Unsigned(const ASN_DER_Node* n) {
  if (!Ok(n) || n->value == nullptr || n->valueLength == 0) return {};
  Bytes v(n->value, n->value + n->valueLength);
  while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
  return v;
}

// Asks twice: the call without a buffer must answer "too small" and supplies the size, the second
// one writes the text. Input that is no object identifier gives an empty string, and the node is
// freed on every path.
std::string OidOf(const uint8_t* der, size_t length) {
  ASN_DER_Node node{};
  std::string text;
  if (der != nullptr && ASN_DER_Node_Init(&node, der, length) == ASN_DER_Good && node.start[0] == 0x06) {
    uint64_t size = 0;
    if (ASN_DER_Node_GetObjectIdentifier(&node, ASN_DER_CheckUniversalPrimitive, nullptr, &size) ==
            ASN_DER_BufferTooSmall &&
        size > 0) {
      std::vector<char> t(static_cast<size_t>(size));
      if (ASN_DER_Node_GetObjectIdentifier(&node, ASN_DER_CheckUniversalPrimitive, t.data(), &size) == ASN_DER_Good)
        text = t.data();
    }
  }
  ASN_DER_Node_Free(&node);
  return text;
}

// Used for the two-byte trailer, where the byte before 0xCC names the digest. Null makes
// `VerifyRsa` report an unsupported digest.
const EVP_MD* HashOfIdentifier(uint8_t id) {
  switch (id) {
    case 0x33: return EVP_sha1();
    case 0x34: return EVP_sha256();
    case 0x35: return EVP_sha512();
    case 0x36: return EVP_sha384();
    case 0x38: return EVP_sha224();
    default: return nullptr;
  }
}

// An empty result stands for an unknown digest or a failed computation, and callers test for it
// before comparing.
Bytes Digest(const EVP_MD* md, const Bytes& data) {
  if (md == nullptr) return {};
  Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr) != 1) return {};
  out.resize(n);
  return out;
}

// Owns one BIGNUM for the length of a scope. Copying is disabled because two owners would free the
// same number twice.
struct Bn {
  BIGNUM* n = BN_new();
  Bn() = default;
  Bn(const Bytes& b) { BN_bin2bn(b.data(), static_cast<int>(b.size()), n); }
  ~Bn() { BN_free(n); }
  Bn(const Bn&) = delete;
  Bn& operator=(const Bn&) = delete;
};

}  // namespace

// Sorts the DG15 key into the members that `Perform` verifies with: `modulus` and `exponent` for
// RSA, `point` and `ecParameters` for EC, never both kinds. The key stays borrowed and must
// outlive this object.
TRFID_AccessControl_AA::TRFID_AccessControl_AA(RFIDAccessControlInfo* record, TRFIDThread* session,
                                               const TASN_SubjectPublicKeyInfo* key)
    : TRFID_AccessControl_Base(record, session), dg15Key(key) {
  // Sets the status that makes `Perform` return at once. A bare `Note` only records the finding,
  // and the authentication still goes ahead.
  auto fatal = [&](uint32_t code) {
    if (info != nullptr) info->Status = RFID_Error_NotAvailable;
    Note(code);
  };
  if (key == nullptr || key->status != 1) {
    fatal(errLDS_AA_PublicKey_IncorrectData);
    return;
  }
  if (key->algorithm == nullptr) {
    fatal(errLDS_AA_PublicKey_UnsupportedAlgorithm);
    return;
  }
  algorithm = key->algorithm;
  if (RFIDUtils::IsRsaAlgorithm(key->algorithm)) {
    ASN_DER_Node node{};
    // An RSA public key is a SEQUENCE of exactly two INTEGERs, modulus and then exponent. Any
    // other shape leaves both empty and ends in the fatal case below.
    const bool parsed = key->publicKey != nullptr &&
                        ASN_DER_Node_Init(&node, key->publicKey, key->publicKeyLength) == ASN_DER_Good &&
                        node.start[0] == 0x30 && node.childCount == 2;
    if (parsed) {
      modulus = Unsigned(&node.children[0]);
      exponent = Unsigned(&node.children[1]);
    }
    ASN_DER_Node_Free(&node);
    if (modulus.empty() || exponent.empty()) {
    fatal(errLDS_AA_PublicKey_IncorrectData);
    return;
  }
    // RSASSA-PSS keys can carry their own hash and salt length. What the parameters do not state
    // keeps the member defaults, SHA-1 and 20 bytes, and these also stay in force when the
    // parameters do not parse.
    if (algorithm == "1.2.840.113549.1.1.10") {
      pss = true;
      TASN_RSASSAPSSParameters p;
      if (key->parameters != nullptr) p.InitFromBytes(key->parameters, key->parametersLength, false);
      p.Parse();
      if (p.status != 1) {
        Note(errLDS_AA_PublicKey_IncorrectParameters);
      } else {
        if (p.hashAlgorithm && p.hashAlgorithm->algorithm) pssHash = p.hashAlgorithm->algorithm;
        if (p.saltLength) pssSaltLength = p.saltLength->GetInt32();
      }
    }
    return;
  }
  // Besides the plain EC key identifier, ECDSA signature identifiers are accepted as the key's
  // algorithm too.
  if (algorithm == "1.2.840.10045.2.1" || RFIDUtils::IsEcdsaAlgorithm(key->algorithm)) {
    // The key bits must decode as an uncompressed point (04 || X || Y of
    // equal halves): a compressed or malformed point could not verify any
    // signature, so the authentication is not available rather than failed.
    TASN_ECPoint decoded;
    if (key->publicKey != nullptr) {
      decoded.InitFromBytes(key->publicKey, key->publicKeyLength, false);
      decoded.pointLength = key->publicKeyLength;
      decoded.Decode();
    }
    if (key->publicKey == nullptr || decoded.status != ASN_DER_Buffer::StatusGood || !decoded.x) {
      fatal(errLDS_AA_PublicKey_IncorrectData);
      return;
    }
    // The key keeps the encoded point as it came, since that is the form `VerifyEcdsa` passes to
    // `LoadKey`; the decoded copy served only as the test.
    point.assign(key->publicKey, key->publicKey + key->publicKeyLength);
    const uint8_t* params = key->parameters;
    const size_t length = static_cast<size_t>(key->parametersLength);
    // 0x05 is a DER NULL, which names no curve. `point` is already set, so `Perform` still asks
    // the chip, and `VerifyEcdsa` then fails on the empty parameters.
    if (params == nullptr || length == 0 || params[0] == 0x05) {
      Note(errLDS_AA_PublicKey_UndefinedParameters);
      return;
    }
    // 0x06 is an object identifier, thus a named curve. It is replaced by its explicit parameters,
    // so that the verification deals with a single form. A name that cannot be resolved makes the
    // authentication unavailable.
    if (params[0] == 0x06) {
      size_t n = 0;
      const uint8_t* expanded = RFIDUtils::GetNamedCurveParameters(OidOf(params, length).c_str(), &n);
      TASN_KeyParameters resolved;
      if (expanded != nullptr) resolved.InitFromData(expanded, n, false, -1);
      if (expanded == nullptr || resolved.status != ASN_DER_Buffer::StatusGood) {
        fatal(errLDS_AA_PublicKey_UndefinedParameters);
        return;
      }
      ecParameters.assign(expanded, expanded + n);
    } else {
      // Explicit domain parameters are kept only when they parse: a
      // structure the key could not be loaded with is reported, and the
      // verification then fails instead of trying it.
      TASN_KeyParameters explicitParameters;
      explicitParameters.InitFromData(params, length, false, -1);
      if (params[0] != 0x30 || explicitParameters.status != ASN_DER_Buffer::StatusGood) {
        Note(errLDS_AA_PublicKey_IncorrectParameters);
        return;
      }
      ecParameters.assign(params, params + length);
    }
    static const uint8_t kPrimeField[] = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01};
    // A plain byte search through the whole structure, without parsing it. A miss leaves only a
    // notification; the key is kept and the verification is still tried.
    if (std::search(ecParameters.begin(), ecParameters.end(), std::begin(kPrimeField), std::end(kPrimeField)) ==
        ecParameters.end())
      Note(errLDS_AA_PublicKey_UnsupportedAlgorithm);
    return;
  }
  fatal(errLDS_AA_PublicKey_UnsupportedAlgorithm);
}

// Appends without looking for duplicates, and does nothing when there is no record.
void TRFID_AccessControl_AA::Note(uint32_t code) {
  if (info != nullptr) info->Notifications.push_back(code);
}

// Returns 1 or the failure code. The signature is raised to the public exponent, the signer's
// representative is worked out from its low bits, and the result is checked as PSS or as ISO/IEC
// 9796-2 with partial recovery. `hash` receives the computed digest for the caller's log.
int32_t TRFID_AccessControl_AA::VerifyRsa(const Bytes& challenge, const Bytes& signature, Bytes& hash) {
  const size_t k = modulus.size();
  Bn n(modulus), e(exponent), s(signature);
  auto fail = [&](uint32_t code) {
    if (code != 0) Note(code);
    return RFID_Error_Failed;
  };
  // The signature must have exactly the length of the modulus and, as a number, lie between 1 and
  // n - 1.
  if (signature.size() != k || BN_is_zero(s.n) || BN_cmp(s.n, n.n) >= 0)
    return static_cast<int32_t>(fail(errLDS_AA_Signature_IncorrectData));
  Bn j;
  BN_CTX* ctx = BN_CTX_new();
  const bool raised = BN_mod_exp(j.n, s.n, e.n, n.n, ctx) == 1;
  if (!raised || BN_num_bytes(j.n) > static_cast<int>(k)) {
    BN_CTX_free(ctx);
    return static_cast<int32_t>(fail(errLDS_AA_Signature_IncorrectData));
  }
  // Representative selection.
  Bn f;
  const BN_ULONG j16 = BN_mod_word(j.n, 16);
  bool selected = true;
  // The block F that was signed ends in BC or CC, so F mod 16 is 12. A J with that remainder is F
  // itself; PSS blocks end in BC as well and pass through this branch.
  if ((j16 & 0x0F) == 0x0C) {
    BN_copy(f.n, j.n);
  } else if (BN_is_odd(e.n)) {
    // An ISO/IEC 9796-2 signer may use n - F in place of F, whichever gives the smaller number.
    // Then J mod 16 is n - 12, the same as n + 4: for n mod 16 = 1 a J ending in 5 fits, and n - J
    // ends in 12 again.
    if (j16 == (BN_mod_word(n.n, 16) + 4) % 16) BN_sub(f.n, n.n, j.n);
    else selected = false;
  } else {
    // For an even exponent the signer may also have halved the value. With n mod 8 = 5, which such
    // keys have, these cases lead back to F mod 8 = 4: J = 1 gives 5 - 1 = 4, J = 6 gives 12, and
    // J = 7 gives 5 - 7 = 6, doubled 12.
    switch (BN_mod_word(j.n, 8)) {
      case 1: BN_sub(f.n, n.n, j.n); break;
      case 4: BN_copy(f.n, j.n); break;
      case 6: BN_lshift1(f.n, j.n); break;
      case 7:
        BN_sub(f.n, n.n, j.n);
        BN_lshift1(f.n, f.n);
        break;
      default: selected = false;
    }
  }
  BN_CTX_free(ctx);
  // Doubling can make the number longer than the modulus, and it would then not fit the block
  // below.
  if (!selected || BN_num_bytes(f.n) > static_cast<int>(k))
    return static_cast<int32_t>(fail(errLDS_AA_Signature_IncorrectData));
  Bytes block(k);
  // Padding on the left to k bytes keeps the header at index 0 and the trailer at k - 1 even when
  // the number has leading zero bytes.
  BN_bn2binpad(f.n, block.data(), static_cast<int>(k));
  LogBytes(block, "Decrypted Signature contents:");

  if (pss) {
    const EVP_MD* md = RFIDUtils::DigestByOid(pssHash.c_str());
    const Bytes mHash = Digest(md, challenge);
    if (mHash.empty()) return static_cast<int32_t>(fail(errLDS_AA_UnsupportedDigestAlgorithm));
    hash = mHash;
    RSA* rsa = RSA_new();
    BIGNUM* rn = BN_bin2bn(modulus.data(), static_cast<int>(k), nullptr);
    BIGNUM* re = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    // The RSA object takes over both numbers here, so `RSA_free` releases them and they must not
    // be freed separately.
    RSA_set0_key(rsa, rn, re, nullptr);
    // J itself is the encoded message for PSS: a PSS signer never negates
    // its representative as ISO/IEC 9796-2 does, so n - J is not tried.
    Bytes em(k);
    BN_bn2binpad(j.n, em.data(), static_cast<int>(k));
    // The same digest serves for the message and for the MGF1 mask.
    const int ok = RSA_verify_PKCS1_PSS_mgf1(rsa, mHash.data(), md, md, em.data(), static_cast<int>(pssSaltLength));
    RSA_free(rsa);
    return ok == 1 ? 1 : RFID_Error_Failed;
  }
  // The top three bits must be 011, the header of a message recovered in part; 6A is the usual
  // value. A block with full recovery, such as 4A, is turned down.
  if (block[0] < 0x60 || block[0] > 0x7F) return static_cast<int32_t>(fail(errLDS_AA_UnsupportedRecoveryScheme));
  const EVP_MD* md = nullptr;
  size_t t = 0;
  // A single BC byte implies SHA-1; CC is preceded by the digest's identifier and so makes the
  // trailer two bytes long.
  if (block[k - 1] == 0xBC) {
    md = EVP_sha1();
    t = 1;
  } else if (block[k - 1] == 0xCC) {
    md = HashOfIdentifier(block[k - 2]);
    t = 2;
    if (md == nullptr) return static_cast<int32_t>(fail(errLDS_AA_UnsupportedDigestAlgorithm));
  } else {
    return static_cast<int32_t>(fail(errLDS_AA_IncorrectTrailer));
  }
  const size_t l = static_cast<size_t>(EVP_MD_get_size(md));
  // The block is header, M1, hash, trailer. With k = 128, SHA-1 and a BC trailer, M1 takes bytes 1
  // to 106, the hash 107 to 126 and the trailer 127. This test keeps the ranges below inside the
  // block; at equality M1 is empty.
  if (k < l + t + 1) return RFID_Error_Failed;
  const Bytes m1(block.begin() + 1, block.begin() + static_cast<std::ptrdiff_t>(k - l - t));
  const Bytes h(block.begin() + static_cast<std::ptrdiff_t>(k - l - t), block.begin() + static_cast<std::ptrdiff_t>(k - t));
  Bytes m = m1;
  // The signed message is the part recovered from the signature followed by the challenge. The
  // chip chose the first part, so it is the challenge that ties the signature to this run.
  m.insert(m.end(), challenge.begin(), challenge.end());
  hash = Digest(md, m);
  if (hash.empty()) return static_cast<int32_t>(fail(errLDS_AA_UnsupportedDigestAlgorithm));
  LogBytes(h, "Recovered Message Representative hash:");
  LogBytes(m, "Signing Message                     :");
  return hash.size() == h.size() && CRYPTO_memcmp(hash.data(), h.data(), h.size()) == 0 ? 1 : RFID_Error_Failed;
}

// Returns 1 or the failure code. The EC key does not say which digest the chip signs with, so the
// signature is brought into DER form once and then tried with five digests in turn.
int32_t TRFID_AccessControl_AA::VerifyEcdsa(const Bytes& challenge, const Bytes& signature, Bytes& hash) {
  const std::string parameters(ecParameters.begin(), ecParameters.end());
  TCrypto_Scheme_ECDSA scheme("1.2.840.10045.4.1", parameters);
  if (parameters.empty() || !scheme.LoadKey(parameters, std::string(point.begin(), point.end()), std::string()))
    return RFID_Error_Failed;
  // r and s: DER ECDSA-Sig-Value, else the plain r || s.
  Bytes r, s;
  {
    const uint8_t* p = signature.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size()));
    // DER counts only if it uses up the whole signature. A plain r || s that happens to start like
    // DER is thus still split in halves, 64 bytes into 32 and 32.
    if (sig != nullptr && p == signature.data() + signature.size()) {
      const BIGNUM *br = nullptr, *bs = nullptr;
      ECDSA_SIG_get0(sig, &br, &bs);
      // The two numbers still belong to `sig`, so their bytes are copied out before it is freed.
      r.resize(static_cast<size_t>(BN_num_bytes(br)));
      s.resize(static_cast<size_t>(BN_num_bytes(bs)));
      BN_bn2bin(br, r.data());
      BN_bn2bin(bs, s.data());
    } else {
      const size_t half = signature.size() / 2;
      r.assign(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(half));
      s.assign(signature.begin() + static_cast<std::ptrdiff_t>(half), signature.begin() + static_cast<std::ptrdiff_t>(2 * half));
    }
    ECDSA_SIG_free(sig);
  }
  ECDSA_SIG* built = ECDSA_SIG_new();
  // `built` takes ownership of both new numbers and frees them with itself.
  ECDSA_SIG_set0(built, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                 BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
  uint8_t* der = nullptr;
  // With a null pointer the encoder allocates the buffer; it is copied into a string and then has
  // to be released with `OPENSSL_free`.
  const int derLength = i2d_ECDSA_SIG(built, &der);
  ECDSA_SIG_free(built);
  if (derLength <= 0) return RFID_Error_Failed;
  const std::string derSignature(reinterpret_cast<char*>(der), static_cast<size_t>(derLength));
  OPENSSL_free(der);
  LogBytes(challenge, "Signing Message :");
  RFIDLog_Printf(0, reinterpret_cast<const uint8_t*>(derSignature.data()), derLength, "%sSignature (DER) :",
                 Indent().c_str());
  // Lengths against the prime.
  const EC_GROUP* group = EC_KEY_get0_group(scheme.key);
  BIGNUM* prime = BN_new();
  EC_GROUP_get_curve(group, prime, nullptr, nullptr, nullptr);
  const long pLength = BN_num_bytes(prime);
  BN_free(prime);
  // Length as a DER INTEGER would have it: leading zeros go, and one byte is added when the top
  // bit is set. A 32-byte r starting with 9A counts as 33.
  auto contentLength = [](Bytes v) {
    while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
    return static_cast<long>(v.size() + ((!v.empty() && (v[0] & 0x80)) ? 1 : 0));
  };
  const long longer = std::max(contentLength(r), contentLength(s));
  // The longer of the two may differ from the prime by one byte. For a 32-byte prime 31 to 33
  // pass, while the 48-byte values of a larger curve are reported as wrong data without trying any
  // digest.
  if (std::labs(longer - pLength) > 1) {
    Note(errLDS_AA_Signature_IncorrectData);
    return RFID_Error_Failed;
  }
  // Each signature algorithm stands beside its digest, in the order SHA-1, SHA-224, SHA-256,
  // SHA-384, SHA-512; the two must be set together.
  const std::pair<const char*, const char*> pairs[] = {{"1.2.840.10045.4.1", "1.3.14.3.2.26"},
                                                       {"1.2.840.10045.4.3.1", "2.16.840.1.101.3.4.2.4"},
                                                       {"1.2.840.10045.4.3.2", "2.16.840.1.101.3.4.2.1"},
                                                       {"1.2.840.10045.4.3.3", "2.16.840.1.101.3.4.2.2"},
                                                       {"1.2.840.10045.4.3.4", "2.16.840.1.101.3.4.2.3"}};
  const std::string message(challenge.begin(), challenge.end());
  for (size_t i = 0; i < 5; ++i) {
    scheme.SetSignatureAlgorithm(pairs[i].first);
    scheme.SetDigestAlgorithm(pairs[i].second);
    std::string digest;
    const bool verified = scheme.Verify(derSignature, message, digest);
    // Overwritten in every round, so the caller sees the digest that matched or, after a failure,
    // that of the last attempt.
    hash.assign(digest.begin(), digest.end());
    if (verified) return 1;
    // The last failed attempt is not logged here because `finish` in `Perform` writes the same two
    // lines for it.
    if (i < 4) {
      LogBytes(hash, "Calculated hash          :");
      RFIDLog_Printf(0, nullptr, 0, "%sSignature check FAILED", Indent().c_str());
    }
  }
  return RFID_Error_Failed;
}

// Settles the challenge first, then the signature, then the verdict, each of which can come from
// the record, the host or the chip. The outcome is kept in `info->Status`, so a record is
// required.
uint32_t TRFID_AccessControl_AA::Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey* key) {
  if (info == nullptr) return RFID_Error_InvalidParameter;
  // Left by the constructor for an unusable key; no command is sent to the chip in that case.
  if (info->Status == RFID_Error_NotAvailable) return RFID_Error_NotAvailable;
  TRFIDLogScope scope(u"Performing Active Authentication (AA)...");
  const bool checkMode = selection == nullptr && key == nullptr;
  auto result = [&]() -> uint32_t {
    const uint32_t s = info->Status;
    if (s != 1) scope.errorText = RFIDUtils::CodeToName(s);
    // The caller gets a code specific to active authentication, while the record keeps the general
    // failure.
    return s == RFID_Error_Failed ? RFID_Error_Session_AccessControl_AA_Failed : s;
  };
  Bytes hash;
  // Reads the verdict from the record, so `info->Status` must be set before each call.
  auto finish = [&]() -> uint32_t {
    if (!hash.empty()) LogBytes(hash, "Calculated hash          :");
    RFIDLog_Printf(0, nullptr, 0, "%sSignature %s", Indent().c_str(), info->Status == 1 ? "is VALID" : "check FAILED");
    return result();
  };

  // 2-3. Challenge.
  Bytes challenge;
  // A recorded challenge is reused only if it has 8 bytes; any other length leads to a new random
  // one.
  if (info->Challenge.size() == 8) {
    challenge = info->Challenge;
  } else {
    const std::string r = RFIDUtils::RandomBytes(8);
    challenge.assign(r.begin(), r.end());
  }
  const bool scenario = session_ != nullptr && session_->scenarioRunning;
  // The host sees the challenge before it is used and may replace it. An answer without a
  // challenge, or with one that is not 8 bytes long, leaves the present one in place; a failed
  // exchange ends the run as cancelled.
  if (scenario || checkMode) {
    TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
    step.Root.AddChild("SDK_Request").SetAttribute("Type", checkMode ? u"AA_Challenge_Check" : u"AA_Challenge");
    step.Root.AddChild("Challenge").AddCData(RFIDScenario_Base64(challenge.data(), challenge.size()).c_str());
    std::string answer;
    if (!RFIDScenario_Exchange(session_, step, answer, {})) {
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", Indent().c_str());
      info->Status = RFID_Error_PCSC_OperationCancelled;
      return finish();
    }
    TTavrinXMLDocument2 response(u"", u"SDK_Scenario_Step");
    if (response.LoadFromString(answer.c_str())) {
      const TTavrinXMLNode2 c = response.Root.FindChild(u"Challenge");
      if (!c.IsEmpty()) {
        const Bytes b = RFIDScenario_FromBase64(c.GetTextA());
        if (b.size() == 8) challenge = b;
      }
    }
  }
  // A challenge already in the record is not overwritten, and check mode leaves the record's
  // challenge alone.
  if (!checkMode && info->Challenge.empty()) info->Challenge = challenge;

  // 5. Signature.
  Bytes signature;
  // A signature in the record makes the chip command unnecessary. Check mode without one goes on
  // with an empty signature, which fails the length tests of the verification.
  if (!info->Signature.empty() && info->Signature.size() <= 65536) {
    signature = info->Signature;
  } else if (!checkMode) {
    TRFIDApduChannel* channel = session_ != nullptr ? session_->connectedChannel : nullptr;
    if (channel == nullptr) return RFID_Error_PCSC_CardIsNotConnected;
    if (channel->card == 0) {
      info->Status = RFID_Error_PCSC_CardIsNotConnected;
      return finish();
    }
    TRFIDLogScope ia(u"PCSC --- Internal Authentication ...");
    LogBytes(challenge, "RND.IFD          :");
    // Estimates the size of the answer: an RSA signature is as long as the modulus, and for EC the
    // encoded point stands in. A 2048-bit key needs 256 bytes, so a short chunk limit of 255
    // selects the extended form, while a 65-byte point stays short.
    const size_t keyLength = !modulus.empty() ? modulus.size() : point.size();
    const bool extended = channel->largestShortChunk < keyLength;
    const uint8_t header[4] = {0x00, 0x88, 0x00, 0x00};
    auto apdu = channel->BuildCommand(header, 8, challenge.data(), extended ? 65536 : 256, extended);
    uint32_t rc = RFID_LAYER6_INT_AUTH_FAILURE;
    if (apdu) {
      rc = channel->SendCommand(apdu.get());
      if (rc != 1) {
        rc = channel->cancel.load() != 0 ? RFID_Error_PCSC_OperationCancelled : RFID_LAYER6_INT_AUTH_FAILURE;
      } else if (apdu->statusWord != 0x9000) {
        rc = RFID_LAYER6_INT_AUTH_FAILURE;
      } else {
        signature.assign(apdu->response, apdu->response + std::min<uint32_t>(apdu->dataLength, 65536));
      }
    }
    // At this point 1 only means that the chip has answered; the host's verdict or the local check
    // overwrites it below.
    info->Status = rc;
    if (rc != 1) {
      ia.errorText = RFIDUtils::CodeToName(rc);
      return finish();
    }
  }
  // Kept beside the challenge, so that a later check-mode run on this record can verify the pair
  // without the chip.
  if (!checkMode && info->Signature.empty()) info->Signature = signature;

  // 7.
  RFIDLog_Printf(0, nullptr, 0, "%sActive Authentication Key Algorithm : \t%s (%s)", Indent().c_str(),
                 RFIDUtils::ToUtf8String(RFIDUtils::OidToName(algorithm.c_str())).c_str(), algorithm.c_str());
  if (dg15Key != nullptr)
    RFIDLog_Printf(0, dg15Key->publicKey, static_cast<int32_t>(dg15Key->publicKeyLength),
                   "%sActive Authentication Key           :", Indent().c_str());
  LogBytes(challenge, "Active Authentication Challenge     :");
  LogBytes(signature, "Active Authentication MRTD Signature:");

  // 8. The host's verdict.
  int32_t hostStatus = 0;
  bool hostAnswered = false;
  if (scenario) {
    TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
    TTavrinXMLNode2 request = step.Root.AddChild("SDK_Request");
    request.SetAttribute("Type", u"AA_Signature");
    request.AddChild("Challenge").AddCData(RFIDScenario_Base64(challenge.data(), challenge.size()).c_str());
    request.AddChild("Signature").AddCData(RFIDScenario_Base64(signature.data(), signature.size()).c_str());
    // The file set by the caller goes along, so that the host can verify with the public key on
    // its own.
    if (sourceFile != nullptr) {
      TTavrinXMLNode2 file = request.AddChild("PK_File");
      file.AddCData(RFIDScenario_Base64(sourceFile->FileData.Data, sourceFile->FileData.Length).c_str());
      file.SetAttribute("Type", static_cast<int32_t>(sourceFile->Type));
    }
    std::string answer;
    if (!RFIDScenario_Exchange(session_, step, answer, {})) {
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", Indent().c_str());
      info->Status = RFID_Error_PCSC_OperationCancelled;
      return finish();
    }
    TTavrinXMLDocument2 response(u"", u"SDK_Scenario_Step");
    if (response.LoadFromString(answer.c_str())) {
      const TTavrinXMLNode2 status = response.Root.FindChild(u"Signature_Status");
      if (!status.IsEmpty()) {
        hostAnswered = true;
        // Text that is not a number turns into 0, and only 1 counts as valid.
        hostStatus = std::atoi(status.GetTextA("0").c_str());
        RFIDLog_Printf(0, nullptr, 0, "%sON-LINE reported status: AA Signature %s\n", Indent().c_str(),
                       hostStatus == 1 ? "is VALID" : "check FAILED");
      }
    }
  }
  // The host that answers with a status has taken the verification over:
  // its answer is the verdict, with no local check.
  if (hostAnswered) {
    info->Status = static_cast<uint32_t>(hostStatus);
    // `result` rather than `finish`, since no hash was computed and the host's verdict has already
    // been logged.
    return result();
  }
  // 9. Local verification.
  int32_t local = RFID_Error_Failed;
  if (!modulus.empty()) local = VerifyRsa(challenge, signature, hash);
  else if (!point.empty()) local = VerifyEcdsa(challenge, signature, hash);
  info->Status = static_cast<uint32_t>(local);
  return finish();
}
