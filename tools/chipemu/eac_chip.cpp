// PACE of the software chip on libeac.
#include "chipemu/eac_chip.h"

#include <algorithm>
#include <utility>

// libeac keeps its keys in the OpenSSL 1.1 key objects.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <eac/ca.h>
#include <eac/eac.h>
#include <eac/ri.h>
#include <eac/ta.h>
#include <eac/objects.h>
#include <eac/pace.h>
#include <openssl/buffer.h>
#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "chipemu/pace_mappings.h"

#include <cstring>

namespace chipemu {

namespace {

// High byte first, as status words travel: 0x6A80 becomes 6A 80.
Bytes Sw(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

Bytes WithSw(Bytes data, uint16_t sw) {
  data.push_back(static_cast<uint8_t>(sw >> 8));
  data.push_back(static_cast<uint8_t>(sw));
  return data;
}

// Appends one TLV object with the length in its shortest form. A value of 65 bytes gets the length
// 41, 200 bytes gets 81 C8 and 300 bytes gets 82 01 2C; the last length byte is pushed by the
// shared line after the branches.
void PutTlv(Bytes& out, std::initializer_list<uint8_t> tag, const Bytes& value) {
  out.insert(out.end(), tag);
  const size_t n = value.size();
  if (n >= 0x100) {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
  } else if (n >= 0x80) {
    out.push_back(0x81);
  }
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), value.begin(), value.end());
}

// BER-TLV objects of a flat list (one- or two-byte tags) by tag.
std::map<uint16_t, Bytes> ReadObjects(const Bytes& b, size_t from, size_t to, bool& ok) {
  // A tag that occurs twice keeps its last value, because each object is assigned over an earlier
  // one.
  std::map<uint16_t, Bytes> out;
  ok = true;
  size_t pos = from;
  while (pos < to) {
    uint16_t tag = b[pos++];
    // Low five bits all set announce a second tag byte, so 7F 21 is stored under the key 0x7F21.
    if ((tag & 0x1F) == 0x1F) {
      // The comma expression clears ok and returns what was read so far, so a caller has to look
      // at ok before it uses the map.
      if (pos >= to) return ok = false, out;
      tag = static_cast<uint16_t>(tag << 8 | b[pos++]);
    }
    if (pos >= to) return ok = false, out;
    size_t n = b[pos++];
    if (n == 0x81) {
      if (pos >= to) return ok = false, out;
      n = b[pos++];
    } else if (n == 0x82) {
      if (pos + 1 >= to) return ok = false, out;
      n = static_cast<size_t>(b[pos] << 8 | b[pos + 1]);
      pos += 2;
    } else if (n > 0x82) {
      return ok = false, out;
    }
    // The value has to end inside the range. This check must come before the copy, which would
    // otherwise run past the buffer.
    if (pos + n > to) return ok = false, out;
    out[tag] = Bytes(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  }
  return out;
}

// The objects inside 7C; false when the data is not one 7C object.
bool Dynamic(const Bytes& data, std::map<uint16_t, Bytes>& objects) {
  bool ok = false;
  auto outer = ReadObjects(data, 0, data.size(), ok);
  if (!ok || outer.size() != 1 || outer.count(0x7C) == 0) return false;
  const Bytes& inner = outer[0x7C];
  objects = ReadObjects(inner, 0, inner.size(), ok);
  return ok;
}

// Copies the bytes into a new BUF_MEM that the caller must free. Null means that allocation
// failed; empty input still gives a valid buffer of length 0.
BUF_MEM* Buf(const Bytes& b) {
  BUF_MEM* m = BUF_MEM_new();
  if (m == nullptr) return nullptr;
  if (!b.empty() && BUF_MEM_grow(m, b.size()) == 0) {
    BUF_MEM_free(m);
    return nullptr;
  }
  if (!b.empty()) std::memcpy(m->data, b.data(), b.size());
  m->length = b.size();
  return m;
}

// Takes ownership of m: the content is copied out, then wiped and freed. Null gives an empty
// result, which is how the callers notice that a libeac call failed.
Bytes Take(BUF_MEM* m) {
  if (m == nullptr) return {};
  Bytes out(reinterpret_cast<uint8_t*>(m->data), reinterpret_cast<uint8_t*>(m->data) + m->length);
  BUF_MEM_clear_free(m);
  return out;
}

// Owns a BUF_MEM for the length of a scope, so that the early returns of the APDU handlers don't
// leak it. Don't copy a holder, since both copies would free the same buffer.
struct BufHolder {
  BUF_MEM* m;
  explicit BufHolder(const Bytes& b) : m(Buf(b)) {}
  ~BufHolder() { BUF_MEM_clear_free(m); }
};

// The mapped generator into libeac's key agreement: an EC group with the
// new generator (no curve name, so that nothing reloads the named one), or
// DH parameters with the new g.
bool InstallEcGenerator(PACE_CTX* pace, const EC_GROUP* group, const EC_POINT* generator) {
  // Works on a duplicate, because the group passed in belongs to the static key and must keep its
  // own generator.
  EC_GROUP* mapped = EC_GROUP_dup(group);
  EC_KEY* key = EC_KEY_new();
  bool ok = mapped != nullptr && key != nullptr;
  if (ok) {
    EC_GROUP_set_curve_name(mapped, NID_undef);
    EC_GROUP_set_asn1_flag(mapped, OPENSSL_EC_EXPLICIT_CURVE);
    ok = EC_GROUP_set_generator(mapped, generator, EC_GROUP_get0_order(group), EC_GROUP_get0_cofactor(group)) == 1 &&
         EC_KEY_set_group(key, mapped) == 1 && EVP_PKEY_set1_EC_KEY(pace->ka_ctx->key, key) == 1;
  }
  // EC_KEY_set_group copies the group and EVP_PKEY_set1_EC_KEY takes its own reference, so both
  // locals are released on success and on failure alike.
  EC_KEY_free(key);
  EC_GROUP_free(mapped);
  return ok;
}

// Copies p and, where present, q from the static key's parameters, puts the mapped generator in
// place of g and hands the result to the key agreement.
bool InstallDhGenerator(PACE_CTX* pace, const BIGNUM* generator) {
  DH* base = EVP_PKEY_get1_DH(pace->static_key);
  DH* mapped = DH_new();
  bool ok = false;
  if (base != nullptr && mapped != nullptr) {
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    DH_get0_pqg(base, &p, &q, &g);
    BIGNUM* p2 = BN_dup(p);
    BIGNUM* q2 = q != nullptr ? BN_dup(q) : nullptr;
    BIGNUM* g2 = BN_dup(generator);
    // DH_set0_pqg takes over the three numbers only when it succeeds. They are therefore freed
    // here just on failure; freeing them after success would release them twice.
    ok = p2 != nullptr && g2 != nullptr && DH_set0_pqg(mapped, p2, q2, g2) == 1;
    if (!ok) {
      BN_free(p2);
      BN_free(q2);
      BN_free(g2);
    }
    ok = ok && EVP_PKEY_set1_DH(pace->ka_ctx->key, mapped) == 1;
  }
  DH_free(mapped);
  DH_free(base);
  return ok;
}

// Frees the scratch BN_CTX at the end of the scope.
struct BnCtx {
  BN_CTX* c = BN_CTX_new();
  ~BnCtx() { BN_CTX_free(c); }
};

}  // namespace

// State between commands. A PACE run lives in ctx, moves to pending when its last step succeeds,
// and becomes sm when TakeEstablished is called. Each context has one owner at a time, so the
// destructor can free all three.
struct EacChip::Impl {
  EAC_CTX* ctx = nullptr;
  // The context of the running secure messaging, and one waiting to take
  // over after the answer that completes PACE has gone out.
  EAC_CTX* sm = nullptr;
  EAC_CTX* pending = nullptr;
  PACE_SEC* secret = nullptr;
  // The terminal's ephemeral public key from step 3, kept because the chip's own token in step 4
  // is computed over it.
  Bytes terminalKey;
  // 1 generic (libeac), 2 integrated, 3 chip-authentication mapping (the
  // chip's own nonce and mapping; libeac goes on from the mapped generator).
  int mapping = 0;
  // Set by MseSetAt from the last arc of the protocol OID.
  PaceCipher cipher;
  Bytes pi;     // the password as the key derivation takes it
  Bytes nonce;  // s
  BIGNUM* mappingKey = nullptr;  // the chip's mapping private key (CAM)
  // Chip authentication: the static key pair, its protocol and group.
  EVP_PKEY* caKey = nullptr;
  int caProtocol = 0;
  int caParameterId = -1;
  // Set by MseSetAtCa and cleared by the next GeneralAuthenticate, whether that one succeeds or
  // not.
  bool caSelected = false;
  // Terminal authentication.
  Bytes cvca;
  // Set by MseSetAtTa and cleared once a signature verifies; SetChallenge and ExternalAuthenticate
  // do nothing useful without it.
  bool taReady = false;
  // The auxiliary data is kept with its 67 header, both for the signature check and for
  // VerifyAuxiliaryData later.
  Bytes taCompressedKey, taAuxiliary;
  // Restricted identification.
  int riProtocol = 0;
  int riParameterId = -1;
  EVP_PKEY* riKey = nullptr;
  bool riSelected = false;
  // caKey and riKey may also be referenced from sm. OpenSSL counts those references, so freeing
  // the contexts first does not invalidate the keys released below.
  ~Impl() {
    EAC_CTX_clear_free(ctx);
    EAC_CTX_clear_free(sm);
    EAC_CTX_clear_free(pending);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(riKey);
    PACE_SEC_clear_free(secret);
    BN_clear_free(mappingKey);
    OPENSSL_cleanse(pi.data(), pi.size());
    OPENSSL_cleanse(nonce.data(), nonce.size());
  }
};

// EAC_init makes libeac's object identifiers known to OpenSSL, so it has to run before a method
// looks up a protocol OID.
EacChip::EacChip(PaceSetup setup) : impl_(std::make_unique<Impl>()), setup_(std::move(setup)) { EAC_init(); }

EacChip::~EacChip() = default;

// Checks the password reference and the protocol, builds a fresh PACE context and sets step to 1.
// It leaves sm alone, so a channel that is already running can still protect the answer.
Bytes EacChip::MseSetAt(const Bytes& data) {
  // A new PACE run ends what an earlier terminal was allowed.
  terminalAuthenticated = false;
  impl_->taAuxiliary.clear();
  bool ok = false;
  auto objects = ReadObjects(data, 0, data.size(), ok);
  // 80 holds the protocol OID without its header and 83 the password reference, which must be
  // exactly one byte.
  if (!ok || objects.count(0x80) == 0 || objects.count(0x83) == 0 || objects[0x83].size() != 1) return Sw(0x6A80);
  const uint8_t reference = objects[0x83][0];
  auto statusIt = setup_.passwordStatus.find(reference);
  const uint16_t status = statusIt != setup_.passwordStatus.end() ? statusIt->second : 0x9000;
  // A blocked (63C0), 69xx or 6283 password stops here. 63C2 and 63C1 go on, and the status is
  // then returned at the end as the answer to a successful selection.
  if (status == 0x63C0 || (status & 0xFF00) == 0x6900 || status == 0x6283) return Sw(status);
  auto passwordIt = setup_.passwords.find(reference);
  if (passwordIt == setup_.passwords.end()) return Sw(0x6A88);

  // The protocol by its OID.
  Bytes der{0x06, static_cast<uint8_t>(objects[0x80].size())};
  der.insert(der.end(), objects[0x80].begin(), objects[0x80].end());
  const unsigned char* p = der.data();
  // d2i_ASN1_OBJECT wants a complete DER object, so the 06 tag and the length were put back in
  // front of the content of 80.
  ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
  if (object == nullptr) return Sw(0x6A80);
  const int nid = OBJ_obj2nid(object);
  char text[80] = {0};
  // The final 1 forces dotted numbers even for an OID that has a registered name; the prefix
  // comparison below relies on that.
  OBJ_obj2txt(text, sizeof text, object, 1);
  ASN1_OBJECT_free(object);
  protocol = text;
  const std::string prefix = "0.4.0.127.0.7.2.2.4.";
  if (protocol.compare(0, prefix.size(), prefix) != 0) return Sw(0x6A80);
  // 0.4.0.127.0.7.2.2.4.<kind>.<cipher>: kinds 1/2 DH/ECDH generic, 3/4
  // DH/ECDH integrated, 6 ECDH chip-authentication mapping; ciphers 1 3DES,
  // 2-4 AES-128/192/256.
  if (protocol.size() != prefix.size() + 3 || protocol[prefix.size() + 1] != '.') return Sw(0x6A80);
  // Example: 0.4.0.127.0.7.2.2.4.2.4 has kind 2 and cipher 4, which gives mapping 1, AES and a
  // 32-byte key.
  const char arc = protocol[prefix.size()];
  const char cipherArc = protocol[prefix.size() + 2];
  impl_->mapping = (arc == '1' || arc == '2') ? 1 : (arc == '3' || arc == '4') ? 2 : arc == '6' ? 3 : 0;
  // Refuses unknown kinds and ciphers, and also kind 6 with 3DES, a pair for which there is no
  // protocol.
  if (impl_->mapping == 0 || cipherArc < '1' || cipherArc > '4' || (arc == '6' && cipherArc == '1')) return Sw(0x6A80);
  impl_->cipher.aes = cipherArc != '1';
  // 3DES and AES-128 share the 16-byte length; only the aes flag tells them apart.
  impl_->cipher.keyBytes = cipherArc == '3' ? 24 : cipherArc == '4' ? 32 : 16;
  // libeac sets up the groups, key derivation and tokens of the generic
  // mapping with the same cipher; the protocol OID goes into the tokens.
  int initNid = nid;
  if (impl_->mapping != 1) {
    // Kind 3 borrows the generic DH protocol, kinds 4 and 6 the generic ECDH one. For example
    // ...4.6.3 is initialised as ...4.2.3.
    const std::string generic = prefix + ((arc == '3') ? "1" : "2") + "." + cipherArc;
    initNid = OBJ_txt2nid(generic.c_str());
  }
  int protocolNid = nid;
  // Registers the mapping's OID if OpenSSL doesn't know it. The registration is global to the
  // process, so the next selection finds the nid through OBJ_obj2nid.
  if (protocolNid == NID_undef && impl_->mapping == 3) {
    const std::string name = std::string("id-PACE-ECDH-CAM-AES-CBC-CMAC-") + (cipherArc == '2' ? "128" : cipherArc == '3' ? "192" : "256");
    protocolNid = OBJ_create(protocol.c_str(), name.c_str(), name.c_str());
  }
  if (initNid == NID_undef || protocolNid == NID_undef) return Sw(0x6A80);
  int parameterId = -1;
  if (objects.count(0x84) != 0) {
    // Read as a big-endian number: 0D gives 13. Without object 84 the id stays -1.
    parameterId = 0;
    for (uint8_t b : objects[0x84]) parameterId = parameterId << 8 | b;
  }

  // Drops an earlier run that was not finished. A finished one has already moved to pending.
  EAC_CTX_clear_free(impl_->ctx);
  impl_->ctx = EAC_CTX_new();
  if (impl_->ctx == nullptr || EAC_CTX_init_pace(impl_->ctx, initNid, parameterId) != 1 ||
      impl_->ctx->pace_ctx == nullptr)
    return Sw(0x6A80);
  // For the borrowed protocols this puts the OID the terminal selected back in place of the
  // generic one used for initialisation.
  impl_->ctx->pace_ctx->protocol = protocolNid;
  if (impl_->mapping == 3) {
    // The chip-authentication mapping needs the chip's static key on the
    // same curve.
    EC_KEY* pace = EVP_PKEY_get1_EC_KEY(impl_->ctx->pace_ctx->static_key);
    // EVP_PKEY_get1_EC_KEY returns a counted reference, or null for a key that isn't EC; both
    // references are released after the comparison.
    EC_KEY* static_ = impl_->caKey != nullptr ? EVP_PKEY_get1_EC_KEY(impl_->caKey) : nullptr;
    const bool same = pace != nullptr && static_ != nullptr &&
                      EC_GROUP_cmp(EC_KEY_get0_group(pace), EC_KEY_get0_group(static_), nullptr) == 0;
    // The groups compared above belong to these keys, so the keys can be released only after the
    // result is stored in same.
    EC_KEY_free(pace);
    EC_KEY_free(static_);
    if (!same) return Sw(0x6A80);
  }
  PACE_SEC_clear_free(impl_->secret);
  const std::string& password = passwordIt->second;
  // secret and pi must hold the same bytes: libeac derives from secret in the generic mapping,
  // while the chip's own nonce encryption derives from pi.
  if (reference == 1) {
    // K = SHA-1 of the key string.
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const uint8_t*>(password.data()), password.size(), digest);
    impl_->secret = PACE_SEC_new(reinterpret_cast<const char*>(digest), sizeof digest, PACE_RAW);
    impl_->pi.assign(digest, digest + sizeof digest);
    OPENSSL_cleanse(digest, sizeof digest);
  } else {
    impl_->secret = PACE_SEC_new(password.data(), password.size(), PACE_RAW);
    impl_->pi.assign(password.begin(), password.end());
  }
  if (impl_->secret == nullptr) return Sw(0x6A80);
  step = 1;
  established_ = false;
  reference_ = reference;
  // Selecting the PIN keeps the mark of a preceding CAN run, which a suspended PIN needs in step
  // 1. Selecting another password removes it.
  if (reference != 3) canVerified_ = false;
  return Sw(status);
}

// Serves three protocols with one command. A pending restricted identification is answered first,
// then chip authentication, and otherwise the command is the next step of PACE.
Bytes EacChip::GeneralAuthenticate(const Bytes& data) {
  std::map<uint16_t, Bytes> in;
  if (impl_->riSelected) {
    // Cleared before the checks, so a failed attempt needs a new selection through MseSetAtCa.
    impl_->riSelected = false;
    if (!Dynamic(data, in) || (in.count(0xA0) == 0 && in.count(0xA2) == 0) || impl_->sm == nullptr) return Sw(0x6A80);
    // The sector key comes in A0 or A2; if both are there, A0 is used and A2 is ignored.
    const Bytes& sectorData = in.count(0xA0) ? in[0xA0] : in[0xA2];
    bool ok = false;
    auto objects = ReadObjects(sectorData, 0, sectorData.size(), ok);
    // Inside it the public key is taken from 86 if present, else from 84.
    const uint16_t keyTag = objects.count(0x86) ? 0x86 : 0x84;
    if (!ok || objects.count(keyTag) == 0) return Sw(0x6A80);
    BufHolder sectorKey(objects[keyTag]);
    const Bytes id = Take(RI_STEP2_compute_identifier(impl_->sm, sectorKey.m));
    if (id.empty()) return Sw(0x6300);
    Bytes out;
    PutTlv(out, {0x81}, id);
    Bytes wrapped;
    PutTlv(wrapped, {0x7C}, out);
    return WithSw(wrapped, 0x9000);
  }
  if (impl_->caSelected) {
    impl_->caSelected = false;
    if (!Dynamic(data, in) || in.count(0x80) == 0 || impl_->sm == nullptr) return Sw(0x6A80);
    BufHolder terminal(in[0x80]);
    BUF_MEM* nonce = nullptr;
    BUF_MEM* token = nullptr;
    // The shared secret has to exist before the keys can be derived from it. Step 5 also yields
    // the nonce and the token that let the terminal check the new keys.
    if (CA_STEP4_compute_shared_secret(impl_->sm, terminal.m) != 1 ||
        CA_STEP5_derive_keys(impl_->sm, terminal.m, &nonce, &token) != 1)
      return Sw(0x6300);
    Bytes out;
    PutTlv(out, {0x81}, Take(nonce));
    PutTlv(out, {0x82}, Take(token));
    // The derived keys are not switched on here, since this answer still goes out under the old
    // ones. TakeEstablished does it when it sees this flag.
    caPending_ = true;
    established_ = true;
    Bytes wrapped;
    PutTlv(wrapped, {0x7C}, out);
    return WithSw(wrapped, 0x9000);
  }
  // step is 0 both before a selection and after a finished or aborted run.
  if (impl_->ctx == nullptr || step == 0 || !Dynamic(data, in)) return Sw(0x6A80);
  EAC_CTX* ctx = impl_->ctx;
  Bytes out;
  switch (step) {
    case 1: {
      // The first command carries an empty 7C object; the chip speaks first by sending the
      // encrypted nonce.
      if (!in.empty()) return Sw(0x6A80);
      // A suspended PIN is only usable right after PACE with the CAN.
      if (reference_ == 3 && PasswordStatus(3) == 0x63C1 && !canVerified_) {
        // Ends the run, so the terminal has to select a password again.
        step = 0;
        return Sw(0x6985);
      }
      if (impl_->mapping != 1) {
        // s of 16 bytes (3DES, AES-128) or 32, encrypted with K_pi.
        impl_->nonce.assign(impl_->cipher.keyBytes > 16 ? 32 : 16, 0);
        if (RAND_bytes(impl_->nonce.data(), static_cast<int>(impl_->nonce.size())) != 1) return Sw(0x6F00);
        Bytes kPi = DeriveKey(impl_->cipher, impl_->pi, 3);
        const Bytes z = CbcCrypt(impl_->cipher, kPi, {}, impl_->nonce, true);
        OPENSSL_cleanse(kPi.data(), kPi.size());
        if (z.empty()) return Sw(0x6F00);
        PutTlv(out, {0x80}, z);
        break;
      }
      // On this path libeac makes the nonce and keeps it in ctx for the mapping in step 2;
      // impl_->nonce is not used.
      const Bytes z = Take(PACE_STEP1_enc_nonce(ctx, impl_->secret));
      if (z.empty()) return Sw(0x6F00);
      PutTlv(out, {0x80}, z);
      break;
    }
    case 2: {
      if (in.count(0x81) == 0) return Sw(0x6A80);
      BufHolder terminal(in[0x81]);
      if (impl_->mapping == 1) {
        // The chip's mapping key pair must be generated first, because mapping the generator
        // multiplies the terminal's point or number with its private half.
        const Bytes mine = Take(PACE_STEP3A_generate_mapping_data(ctx));
        if (mine.empty() || PACE_STEP3A_map_generator(ctx, terminal.m) != 1) return Sw(0x6300);
        PutTlv(out, {0x82}, mine);
      } else if (impl_->mapping == 2) {
        // Here 81 carries the terminal's nonce, not a public key. The chip has nothing to send
        // back, so the answer is an empty 7C object.
        if (!IntegratedMapping(in[0x81])) return Sw(0x6300);
      } else {
        Bytes mine;
        if (!ChipAuthenticationMapping(in[0x81], mine)) return Sw(0x6300);
        PutTlv(out, {0x82}, mine);
      }
      break;
    }
    case 3: {
      if (in.count(0x83) == 0) return Sw(0x6A80);
      // Stored as raw bytes, because the holder below ends with this step while step 4 needs the
      // key again.
      impl_->terminalKey = in[0x83];
      const Bytes mine = Take(PACE_STEP3B_generate_ephemeral_key(ctx));
      BufHolder terminal(impl_->terminalKey);
      // A key equal to the chip's own is refused, as PACE demands that the two ephemeral keys
      // differ. The shared secret must come before the key derivation.
      if (mine.empty() || mine == impl_->terminalKey || PACE_STEP3B_compute_shared_secret(ctx, terminal.m) != 1 ||
          PACE_STEP3C_derive_keys(ctx) != 1)
        return Sw(0x6300);
      PutTlv(out, {0x84}, mine);
      break;
    }
    case 4: {
      if (in.count(0x85) == 0) return Sw(0x6A80);
      BufHolder token(in[0x85]);
      // The terminal's token is checked before the chip reveals its own. A wrong one ends the run,
      // which also means a fresh nonce for the next try.
      if (PACE_STEP3D_verify_authentication_token(ctx, token.m) != 1) {
        step = 0;
        if (reference_ == 3) {
          // One try less: three, two, one (suspended), none (blocked).
          const uint16_t was = PasswordStatus(3);
          // Successive wrong PINs go 9000, 63C2, 63C1, 63C0, and MseSetAt then refuses the PIN.
          setup_.passwordStatus[3] = was == 0x9000 ? 0x63C2 : was == 0x63C2 ? 0x63C1 : 0x63C0;
        }
        return Sw(0x6300);
      }
      // A correct PIN restores the full number of tries.
      if (reference_ == 3) setup_.passwordStatus[3] = 0x9000;
      // Only a run with the CAN leaves the mark set; a successful PIN run clears it again.
      canVerified_ = reference_ == 2;
      BufHolder terminal(impl_->terminalKey);
      Bytes mine = Take(PACE_STEP3D_compute_authentication_token(ctx, terminal.m));
      if (mine.empty()) return Sw(0x6F00);
      // The suffix becomes part of the value of 86, so a non-empty one makes the token differ from
      // the computed one.
      mine.insert(mine.end(), tokenSuffix.begin(), tokenSuffix.end());
      PutTlv(out, {0x86}, mine);
      if (impl_->mapping == 3) {
        // Needs the encryption key derived in step 3 and the mapping key of step 2, and reads them
        // through impl_->ctx, so it must run before ctx is handed over below.
        const Bytes cam = EncryptedChipAuthenticationData();
        if (cam.empty()) return Sw(0x6F00);
        PutTlv(out, {0x8A}, cam);
      }
      // At most two references are sent, the first under 87 and the second under 88.
      for (size_t i = 0; i < setup_.references.size() && i < 2; ++i)
        PutTlv(out, {static_cast<uint8_t>(0x87 + i)}, Bytes(setup_.references[i].begin(), setup_.references[i].end()));
      if (EAC_CTX_set_encryption_ctx(ctx, EAC_ID_PACE) != 1) return Sw(0x6F00);
      EAC_CTX_clear_free(impl_->pending);
      // Ownership moves to pending. Clearing ctx keeps the destructor and the next MseSetAt from
      // freeing the same context again.
      impl_->pending = ctx;
      impl_->ctx = nullptr;
      established_ = true;
      // This case returns directly, so the increment after the switch doesn't turn 0 into 1 and
      // reopen the run.
      step = 0;
      Bytes wrapped;
      PutTlv(wrapped, {0x7C}, out);
      return WithSw(wrapped, 0x9000);
    }
    default: return Sw(0x6A80);
  }
  // Reached by steps 1 to 3 when they succeed. Their error returns skip it, so the counter doesn't
  // advance after a refused command.
  ++step;
  Bytes wrapped;
  PutTlv(wrapped, {0x7C}, out);
  return WithSw(wrapped, 0x9000);
}

// Derives a number x from both nonces modulo the field prime p, turns it into a group element and
// installs that as the generator for step 3. Whether the static key is EC or DH selects the
// encoding.
bool EacChip::IntegratedMapping(const Bytes& t) {
  PACE_CTX* pace = impl_->ctx->pace_ctx;
  BnCtx bn;
  BIGNUM* x = BN_new();
  bool ok = false;
  if (EVP_PKEY_get_base_id(pace->static_key) == EVP_PKEY_EC) {
    EC_KEY* key = EVP_PKEY_get1_EC_KEY(pace->static_key);
    // The group is borrowed from key, so key is freed last in this branch.
    const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    BIGNUM* p = BN_new();
    EC_POINT* g = group != nullptr ? EC_POINT_new(group) : nullptr;
    ok = g != nullptr && EC_GROUP_get_curve(group, p, nullptr, nullptr, bn.c) == 1 &&
         PseudoRandomNumber(impl_->cipher, impl_->nonce, t, p, x, bn.c) && EncodePoint(group, x, g, bn.c) &&
         InstallEcGenerator(pace, group, g);
    EC_POINT_free(g);
    BN_free(p);
    EC_KEY_free(key);
  } else {
    DH* dh = EVP_PKEY_get1_DH(pace->static_key);
    const BIGNUM *p = nullptr, *q = nullptr;
    if (dh != nullptr) DH_get0_pqg(dh, &p, &q, nullptr);
    BIGNUM* g = BN_new();
    // q is required as well as p, because EncodeDhGenerator works with both; parameters without q
    // end in failure.
    ok = p != nullptr && q != nullptr && g != nullptr && PseudoRandomNumber(impl_->cipher, impl_->nonce, t, p, x, bn.c) &&
         EncodeDhGenerator(p, q, x, g, bn.c) && InstallDhGenerator(pace, g);
    BN_free(g);
    DH_free(dh);
  }
  // x follows from the secret nonce, so it is wiped and not merely freed.
  BN_clear_free(x);
  return ok;
}

// Does the mapping in the chip's own code instead of libeac, because the private mapping key is
// needed again in step 4 and must be kept. On success chipKey is the uncompressed public point to
// send.
bool EacChip::ChipAuthenticationMapping(const Bytes& terminalKey, Bytes& chipKey) {
  PACE_CTX* pace = impl_->ctx->pace_ctx;
  BnCtx bn;
  EC_KEY* domain = EVP_PKEY_get1_EC_KEY(pace->static_key);
  const EC_GROUP* group = domain != nullptr ? EC_KEY_get0_group(domain) : nullptr;
  EC_KEY* mapping = EC_KEY_new();
  EC_POINT* peer = group != nullptr ? EC_POINT_new(group) : nullptr;
  EC_POINT* h = group != nullptr ? EC_POINT_new(group) : nullptr;
  EC_POINT* g = group != nullptr ? EC_POINT_new(group) : nullptr;
  // The nonce is read as a big-endian integer.
  BIGNUM* s = BN_bin2bn(impl_->nonce.data(), static_cast<int>(impl_->nonce.size()), nullptr);
  // EC_POINT_mul computes s times the generator plus a scalar times a point. With 1 as that scalar
  // it gives s * G + H in a single call.
  BIGNUM* one = BN_new();
  // H = SK_Map,IC * PK_Map,PCD; G~ = s * G + H.
  bool ok = g != nullptr && h != nullptr && peer != nullptr && mapping != nullptr && s != nullptr && one != nullptr &&
            BN_one(one) == 1 && EC_KEY_set_group(mapping, group) == 1 && EC_KEY_generate_key(mapping) == 1 &&
            EC_POINT_oct2point(group, peer, terminalKey.data(), terminalKey.size(), bn.c) == 1 &&
            EC_POINT_is_on_curve(group, peer, bn.c) == 1 &&
            EC_POINT_mul(group, h, nullptr, peer, EC_KEY_get0_private_key(mapping), bn.c) == 1 &&
            EC_POINT_is_at_infinity(group, h) == 0 && EC_POINT_mul(group, g, s, h, one, bn.c) == 1 &&
            EC_POINT_is_at_infinity(group, g) == 0 && InstallEcGenerator(pace, group, g);
  if (ok) {
    // The first call, with no buffer, only returns the encoded length; the second one writes. On a
    // 256-bit curve that is 1 + 2 * 32 = 65 bytes.
    chipKey.assign(EC_POINT_point2oct(group, EC_KEY_get0_public_key(mapping), POINT_CONVERSION_UNCOMPRESSED, nullptr,
                                      0, bn.c),
                   0);
    ok = !chipKey.empty() && EC_POINT_point2oct(group, EC_KEY_get0_public_key(mapping), POINT_CONVERSION_UNCOMPRESSED,
                                                chipKey.data(), chipKey.size(), bn.c) == chipKey.size();
  }
  // The key of an earlier run is wiped even if this mapping failed, so step 4 can't combine it
  // with a new run.
  BN_clear_free(impl_->mappingKey);
  impl_->mappingKey = ok ? BN_dup(EC_KEY_get0_private_key(mapping)) : nullptr;
  BN_clear_free(s);
  BN_free(one);
  EC_POINT_free(g);
  EC_POINT_free(h);
  EC_POINT_free(peer);
  EC_KEY_free(mapping);
  EC_KEY_free(domain);
  return ok && impl_->mappingKey != nullptr;
}

// Gives an empty result if a key is missing or a calculation fails, which the caller answers with
// 6F00.
Bytes EacChip::EncryptedChipAuthenticationData() {
  // CA_IC = SK_IC^-1 * SK_Map,IC mod n, at the order's length, padded and
  // encrypted with K_Enc under IV = E(K_Enc, -1).
  PACE_CTX* pace = impl_->ctx->pace_ctx;
  EC_KEY* chip = impl_->caKey != nullptr ? EVP_PKEY_get1_EC_KEY(impl_->caKey) : nullptr;
  const BUF_MEM* kEnc = pace->ka_ctx->k_enc;
  BnCtx bn;
  Bytes out;
  if (chip != nullptr && kEnc != nullptr && impl_->mappingKey != nullptr) {
    const BIGNUM* order = EC_GROUP_get0_order(EC_KEY_get0_group(chip));
    // The order is prime, so every non-zero private key has an inverse.
    BIGNUM* inverse = BN_mod_inverse(nullptr, EC_KEY_get0_private_key(chip), order, bn.c);
    BIGNUM* ca = BN_new();
    if (inverse != nullptr && ca != nullptr && BN_mod_mul(ca, inverse, impl_->mappingKey, order, bn.c) == 1) {
      Bytes plain(static_cast<size_t>(BN_num_bytes(order)));
      // Pads with zero bytes on the left, so the data has the order's length even when the number
      // is short.
      BN_bn2binpad(ca, plain.data(), static_cast<int>(plain.size()));
      // The 80 byte is added even if the length already fits: 32 bytes become 33 and then 48.
      plain.push_back(0x80);
      while (plain.size() % 16 != 0) plain.push_back(0);
      const Bytes key(reinterpret_cast<const uint8_t*>(kEnc->data),
                      reinterpret_cast<const uint8_t*>(kEnc->data) + kEnc->length);
      PaceCipher ecb = impl_->cipher;
      // E(K_Enc, -1): one block of ones through CBC with a zero IV is the
      // same as ECB.
      const Bytes iv = CbcCrypt(ecb, key, {}, Bytes(16, 0xFF), true);
      if (!iv.empty()) out = CbcCrypt(impl_->cipher, key, iv, plain, true);
      // The plain value together with the mapping key would give the chip's static private key, so
      // it is wiped.
      OPENSSL_cleanse(plain.data(), plain.size());
    }
    BN_clear_free(inverse);
    BN_clear_free(ca);
  }
  EC_KEY_free(chip);
  return out;
}

// Switches to the newly agreed keys and is to be called after the answer of the completing command
// has gone out. The flag is consumed, so a second call returns false. Chip authentication changes
// keys within the same context, whereas PACE replaces the whole context.
bool EacChip::TakeEstablished() {
  const bool was = established_;
  established_ = false;
  if (was && caPending_) {
    caPending_ = false;
    // caPending_ is already cleared here, so a failing switch is reported once as false and not
    // tried again.
    return EAC_CTX_set_encryption_ctx(impl_->sm, EAC_ID_CA) == 1;
  }
  if (was) {
    EAC_CTX_clear_free(impl_->sm);
    // The old channel is freed first, then pending becomes the running one and is set to null so
    // that it keeps a single owner.
    impl_->sm = impl_->pending;
    impl_->pending = nullptr;
  }
  return was;
}

// Generates the chip's static key pair in a temporary context and returns the public key, or
// nothing on failure. A previous key is replaced only after the new one has been made.
Bytes EacChip::EnableChipAuthentication(const std::string& protocolOid, int parameterId) {
  const int nid = OBJ_txt2nid(protocolOid.c_str());
  EAC_CTX* tmp = EAC_CTX_new();
  Bytes pub;
  if (tmp != nullptr && EAC_CTX_init_ca(tmp, nid, parameterId) == 1 && tmp->ca_ctx != nullptr) {
    KA_CTX* ka = tmp->ca_ctx->ka_ctx;
    pub = Take(ka->generate_key(ka->key, tmp->bn_ctx));
    // The extra reference keeps the key alive when tmp, which owns the first one, is freed below.
    if (!pub.empty() && EVP_PKEY_up_ref(ka->key) == 1) {
      EVP_PKEY_free(impl_->caKey);
      impl_->caKey = ka->key;
      impl_->caProtocol = nid;
      impl_->caParameterId = parameterId;
    }
  }
  EAC_CTX_clear_free(tmp);
  return pub;
}

// Selects restricted identification or chip authentication, depending on which configured protocol
// the OID in 80 matches. The matching GeneralAuthenticate then does the calculation.
Bytes EacChip::MseSetAtCa(const Bytes& data) {
  bool ok = false;
  auto objects = ReadObjects(data, 0, data.size(), ok);
  if (!ok || objects.count(0x80) == 0 || (impl_->caKey == nullptr && impl_->riKey == nullptr)) return Sw(0x6A80);
  Bytes der{0x06, static_cast<uint8_t>(objects[0x80].size())};
  der.insert(der.end(), objects[0x80].begin(), objects[0x80].end());
  const unsigned char* p = der.data();
  ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
  const int nid = object != nullptr ? OBJ_obj2nid(object) : 0;
  ASN1_OBJECT_free(object);
  // riProtocol is 0 until it has been configured, so an OID unknown to OpenSSL, whose nid is also
  // 0, must not count as a match.
  if (nid != 0 && nid == impl_->riProtocol) {
    // Without a running channel an empty context is created to carry the protocol's state.
    if (impl_->sm == nullptr) impl_->sm = EAC_CTX_new();
    if (impl_->sm == nullptr || EAC_CTX_init_ri(impl_->sm, nid, impl_->riParameterId) != 1 ||
        impl_->sm->ri_ctx == nullptr || EVP_PKEY_up_ref(impl_->riKey) != 1)
      return Sw(0x6A80);
    // Initialisation made its own key object. It is released and replaced by the chip's stored
    // key; the reference taken above now belongs to this context.
    EVP_PKEY_free(impl_->sm->ri_ctx->static_key);
    impl_->sm->ri_ctx->static_key = impl_->riKey;
    impl_->riSelected = true;
    return Sw(0x9000);
  }
  if (nid != impl_->caProtocol) return Sw(0x6A80);
  if (impl_->sm == nullptr) impl_->sm = EAC_CTX_new();
  if (impl_->sm == nullptr || EAC_CTX_init_ca(impl_->sm, nid, impl_->caParameterId) != 1) return Sw(0x6A80);
  KA_CTX* ka = impl_->sm->ca_ctx->ka_ctx;
  // The reference is taken before the old key is freed, so a failure here leaves the context with
  // a valid key.
  if (EVP_PKEY_up_ref(impl_->caKey) != 1) return Sw(0x6F00);
  EVP_PKEY_free(ka->key);
  ka->key = impl_->caKey;
  impl_->caSelected = true;
  return Sw(0x9000);
}

// Works like EnableChipAuthentication but reports only success; the public key serves as the sign
// that generation worked and is then dropped.
bool EacChip::EnableRestrictedIdentification(const std::string& protocolOid, int parameterId) {
  const int nid = OBJ_txt2nid(protocolOid.c_str());
  EAC_CTX* tmp = EAC_CTX_new();
  bool made = false;
  if (tmp != nullptr && EAC_CTX_init_ri(tmp, nid, parameterId) == 1 && tmp->ri_ctx != nullptr) {
    RI_CTX* ri = tmp->ri_ctx;
    const Bytes pub = Take(ri->generate_key(ri->static_key, tmp->bn_ctx));
    if (!pub.empty() && EVP_PKEY_up_ref(ri->static_key) == 1) {
      // Releases the key of an earlier call; contexts that still use it hold references of their
      // own.
      EVP_PKEY_free(impl_->riKey);
      impl_->riKey = ri->static_key;
      impl_->riProtocol = nid;
      impl_->riParameterId = parameterId;
      made = true;
    }
  }
  EAC_CTX_clear_free(tmp);
  return made;
}

// Only stores the certificate. It is parsed by libeac when MseSetDst first needs a trust anchor.
bool EacChip::EnableTerminalAuthentication(const Bytes& cvca) {
  impl_->cvca = cvca;
  return !cvca.empty();
}

bool EacChip::TerminalAuthenticationRunning() const { return impl_->taReady; }

Bytes EacChip::MseSetDst(const Bytes& data) {
  bool ok = false;
  auto objects = ReadObjects(data, 0, data.size(), ok);
  if (!ok || objects.count(0x83) == 0 || impl_->sm == nullptr || impl_->cvca.empty()) return Sw(0x6A80);
  // The anchor is loaded once per context. TakeEstablished installs a new context after PACE, so a
  // new channel has to load it again.
  if (impl_->sm->ta_ctx == nullptr || impl_->sm->ta_ctx->trust_anchor == nullptr) {
    if (EAC_CTX_init_ta(impl_->sm, nullptr, 0, impl_->cvca.data(), impl_->cvca.size()) != 1) return Sw(0x6A88);
  }
  return Sw(0x9000);
}

// Rebuilds the complete certificate object from the command data and gives it to libeac; 6985
// means that MseSetDst has not prepared the context.
Bytes EacChip::VerifyCertificate(const Bytes& data) {
  if (impl_->sm == nullptr || impl_->sm->ta_ctx == nullptr) return Sw(0x6985);
  // PSO:Verify Certificate carries the contents of 7F21.
  Bytes cert{0x7F, 0x21};
  const size_t n = data.size();
  if (n >= 0x100) {
    cert.push_back(0x82);
    cert.push_back(static_cast<uint8_t>(n >> 8));
  } else if (n >= 0x80) {
    cert.push_back(0x81);
  }
  // 300 bytes of data get the header 7F 21 82 01 2C.
  cert.push_back(static_cast<uint8_t>(n));
  cert.insert(cert.end(), data.begin(), data.end());
  if (TA_STEP2_import_certificate(impl_->sm, cert.data(), cert.size()) != 1) return Sw(0x6300);
  return Sw(0x9000);
}

Bytes EacChip::MseSetAtTa(const Bytes& data) {
  bool ok = false;
  auto objects = ReadObjects(data, 0, data.size(), ok);
  if (!ok || objects.count(0x83) == 0 || impl_->sm == nullptr || impl_->sm->ta_ctx == nullptr) return Sw(0x6A80);
  // 91 may be missing, and the compressed key is then empty.
  impl_->taCompressedKey = objects.count(0x91) ? objects[0x91] : Bytes();
  impl_->taAuxiliary.clear();
  // ReadObjects strips the header, so 67 is put back around the content; VerifyAuxiliaryData
  // expects to find it as the outer object.
  if (objects.count(0x67) != 0) PutTlv(impl_->taAuxiliary, {0x67}, objects[0x67]);
  impl_->taReady = true;
  return Sw(0x9000);
}

// Does nothing unless MseSetAtTa has opened terminal authentication, so a challenge fetched for
// another purpose has no effect here.
void EacChip::SetChallenge(const Bytes& nonce) {
  if (!impl_->taReady || impl_->sm == nullptr) return;
  BufHolder n(nonce);
  TA_STEP4_set_nonce(impl_->sm, n.m);
}

// Checks the terminal's signature, which is bound to the PACE run through ID_PICC; that is why a
// context without PACE data gets 6985.
Bytes EacChip::ExternalAuthenticate(const Bytes& signature) {
  if (!impl_->taReady || impl_->sm == nullptr || impl_->sm->pace_ctx == nullptr) return Sw(0x6985);
  // ID_PICC: Comp() of the chip's own PACE key, or the document number.
  // For an EC key Comp() is the X coordinate at the field's width (libeac's
  // own Comp() drops its leading zero bytes).
  BUF_MEM* comp = nullptr;
  const BUF_MEM* own = impl_->sm->pace_ctx->my_eph_pubkey;
  // A configured identifier takes precedence over the one derived from the PACE key.
  if (!staticBindingIdPicc.empty()) {
    comp = Buf(staticBindingIdPicc);
  } else if (own != nullptr && own->length > 1 && static_cast<uint8_t>(own->data[0]) == 0x04) {
    const auto* p = reinterpret_cast<const uint8_t*>(own->data);
    // An uncompressed point is 04, X, Y. With 65 bytes, (65 - 1) / 2 = 32 bytes after the first
    // are X, leading zeros included.
    comp = Buf(Bytes(p + 1, p + 1 + (own->length - 1) / 2));
  } else {
    comp = EAC_Comp(impl_->sm, EAC_ID_PACE, own);
  }
  BufHolder key(impl_->taCompressedKey);
  BufHolder aux(impl_->taAuxiliary);
  BufHolder sig(signature);
  // Without auxiliary data null is passed instead of an empty buffer.
  const int verified = TA_STEP6_verify(impl_->sm, key.m, comp, impl_->taAuxiliary.empty() ? nullptr : aux.m, sig.m);
  BUF_MEM_clear_free(comp);
  // A refused signature also withdraws an authentication granted earlier.
  terminalAuthenticated = verified == 1;
  // A refused signature may be sent again for the same challenge.
  if (terminalAuthenticated) impl_->taReady = false;
  return Sw(terminalAuthenticated ? 0x9000 : 0x6300);
}

// Looks for the terminal's auxiliary template with this OID and compares it with the chip's data.
// 6A88 means no such template, 6300 a condition that isn't met, and 6982 that no terminal is
// authenticated.
uint16_t EacChip::VerifyAuxiliaryData(const Bytes& oid) const {
  if (!terminalAuthenticated) return 0x6982;
  // The elements of one constructed object, in order.
  auto elements = [](const Bytes& b, std::vector<std::pair<uint8_t, Bytes>>& out) {
    out.clear();
    for (size_t pos = 0; pos + 2 <= b.size();) {
      const uint8_t tag = b[pos];
      size_t n = b[pos + 1], at = pos + 2;
      if (n == 0x81 && at < b.size()) n = b[at++];
      // Rejects an element that reaches past the end before it is copied.
      if (at + n > b.size()) return false;
      out.emplace_back(tag, Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)));
      pos = at + n;
    }
    return true;
  };
  std::vector<std::pair<uint8_t, Bytes>> outer, templates, parts;
  // No auxiliary data gives an empty list, which also ends here with 6A88.
  if (!elements(impl_->taAuxiliary, outer) || outer.size() != 1 || outer[0].first != 0x67) return 0x6A88;
  if (!elements(outer[0].second, templates)) return 0x6A88;
  if (oid.size() < 2 || oid[0] != 0x06) return 0x6A80;
  // Skips the tag and a one-byte length, because the parsed templates hold the OID content alone.
  const Bytes oidContent(oid.begin() + 2, oid.end());
  for (const auto& [tag, body] : templates) {
    if (tag != 0x73 || !elements(body, parts) || parts.size() != 2 || parts[0].first != 0x06 || parts[1].first != 0x53)
      continue;
    // The first template with a matching OID decides the result; later ones are not looked at.
    if (parts[0].second != oidContent) continue;
    const Bytes& reference = parts[1].second;
    const std::string text(reference.begin(), reference.end());
    // The last arc of the OID selects the comparison; other values leave met false and give 6300.
    const uint8_t last = oidContent.empty() ? 0 : oidContent.back();
    bool met = false;
    // Eight-character dates with the year first sort as text in calendar order: a birth date
    // 20000101 meets a limit of 20070630, while 20080101 does not.
    if (last == 1) met = text.size() == 8 && dateOfBirth <= text;        // age: born on or before
    else if (last == 2) met = text.size() == 8 && dateOfExpiry >= text;  // validity: not expired then
    else if (last == 3) met = reference.size() <= communityId.size() &&
                              std::equal(reference.begin(), reference.end(), communityId.begin());
    return met ? 0x9000 : 0x6300;
  }
  return 0x6A88;
}

// Moves the send sequence counter on. False also means that there is no secure messaging context.
bool EacChip::IncrementSsc() { return impl_->sm != nullptr && EAC_increment_ssc(impl_->sm) == 1; }

// Pads by the rules of the running context. Like the three methods below it gives an empty result
// when libeac fails.
Bytes EacChip::Pad(const Bytes& data) const {
  BufHolder in(data);
  return Take(EAC_add_iso_pad(impl_->sm, in.m));
}

// The input has to be padded already; use Pad first.
Bytes EacChip::Encrypt(const Bytes& padded) const {
  BufHolder in(padded);
  return Take(EAC_encrypt(impl_->sm, in.m));
}

Bytes EacChip::Decrypt(const Bytes& cryptogram) const {
  BufHolder in(cryptogram);
  return Take(EAC_decrypt(impl_->sm, in.m));
}

Bytes EacChip::Mac(const Bytes& padded) const {
  BufHolder in(padded);
  return Take(EAC_authenticate(impl_->sm, in.m));
}

// Without a context or cipher the answer is 8, the block size of DES; an AES context gives 16.
size_t EacChip::BlockSize() const {
  if (impl_->sm == nullptr || impl_->sm->key_ctx == nullptr || impl_->sm->key_ctx->cipher == nullptr) return 8;
  return static_cast<size_t>(EVP_CIPHER_get_block_size(impl_->sm->key_ctx->cipher));
}

}  // namespace chipemu
