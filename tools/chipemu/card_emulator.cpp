// The software passport chip.
#include "chipemu/card_emulator.h"

#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

namespace chipemu {

const char kSpecimenMrz[] =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
    "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const char kSpecimenKeyString[] = "L898902C367408122" "1204159";
const char kSpecimenCan[] = "123456";
const char kSpecimenPin[] = "735921";

namespace {

const uint8_t kPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};

Bytes WithSw(Bytes data, uint16_t sw) {
  data.push_back(static_cast<uint8_t>(sw >> 8));
  data.push_back(static_cast<uint8_t>(sw));
  return data;
}

void PutLength(Bytes& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
}

Bytes Pad(Bytes data) {
  data.push_back(0x80);
  while (data.size() % 8 != 0) data.push_back(0);
  return data;
}

// Two-key 3DES or, with K || K, single DES; zero IV, no padding.
Bytes DesCbc(const uint8_t* key16, const Bytes& data, bool encrypt, bool cbc = true) {
  Bytes out(data.size() + 8);
  const uint8_t iv[8] = {0};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  const bool ok = EVP_CipherInit_ex(ctx, cbc ? EVP_des_ede_cbc() : EVP_des_ede_ecb(), nullptr, key16,
                                    cbc ? iv : nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// ISO/IEC 9797-1 MAC algorithm 3 over padded data.
Bytes RetailMac(const Bytes& key, const Bytes& padded) {
  uint8_t k1[16], k2[16];
  std::memcpy(k1, key.data(), 8);
  std::memcpy(k1 + 8, key.data(), 8);
  std::memcpy(k2, key.data() + 8, 8);
  std::memcpy(k2 + 8, key.data() + 8, 8);
  const Bytes chain = DesCbc(k1, padded, true);
  if (chain.size() < 8) return {};
  Bytes last(chain.end() - 8, chain.end());
  last = DesCbc(k2, last, false, false);
  return DesCbc(k1, last, true, false);
}

Bytes Kdf(const Bytes& seed, uint8_t counter) {
  Bytes input(seed);
  input.insert(input.end(), {0, 0, 0, counter});
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(input.data(), input.size(), digest);
  return Bytes(digest, digest + 16);
}

void Increment(Bytes& counter) {
  for (size_t i = counter.size(); i > 0; --i)
    if (++counter[i - 1] != 0) break;
}

// Reads one BER-TLV at `pos`; false when it does not fit.
bool ReadTlv(const Bytes& b, size_t& pos, uint8_t& tag, size_t& valueAt, size_t& valueLength) {
  if (pos + 2 > b.size()) return false;
  tag = b[pos];
  size_t p = pos + 1;
  size_t n = b[p++];
  if (n == 0x81) {
    if (p + 1 > b.size()) return false;
    n = b[p++];
  } else if (n == 0x82) {
    if (p + 2 > b.size()) return false;
    n = static_cast<size_t>(b[p] << 8 | b[p + 1]);
    p += 2;
  } else if (n > 0x82) {
    return false;
  }
  if (p + n > b.size()) return false;
  valueAt = p;
  valueLength = n;
  pos = p + n;
  return true;
}

size_t HeaderLength(size_t n) { return n < 0x80 ? 2 : n < 0x100 ? 3 : 4; }

}  // namespace

Bytes Sw(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

Bytes Tlv(std::initializer_list<uint8_t> tag, const Bytes& value) {
  Bytes out(tag);
  PutLength(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}


CardEmulator::CardEmulator(std::string keyString, std::map<uint16_t, Bytes> files)
    : keyString_(std::move(keyString)), files_(std::move(files)) {}

bool CardEmulator::Parse(const Bytes& raw, Apdu& a) {
  if (raw.size() < 4) return false;
  a = Apdu{};
  a.cla = raw[0];
  a.ins = raw[1];
  a.p1 = raw[2];
  a.p2 = raw[3];
  const size_t n = raw.size();
  if (n == 4) return true;
  if (n == 5) {
    a.le = raw[4] == 0 ? 256 : raw[4];
    return true;
  }
  if (raw[4] != 0) {
    const size_t lc = raw[4];
    if (n == 5 + lc) {
      a.data.assign(raw.begin() + 5, raw.end());
      return true;
    }
    if (n == 6 + lc) {
      a.data.assign(raw.begin() + 5, raw.end() - 1);
      a.le = raw.back() == 0 ? 256 : raw.back();
      return true;
    }
    return false;
  }
  a.extended = true;
  if (n == 7) {
    const uint32_t le = static_cast<uint32_t>(raw[5] << 8 | raw[6]);
    a.le = le == 0 ? 65536 : le;
    return true;
  }
  const size_t lc = static_cast<size_t>(raw[5] << 8 | raw[6]);
  if (lc == 0) return false;
  if (n == 7 + lc) {
    a.data.assign(raw.begin() + 7, raw.end());
    return true;
  }
  if (n == 9 + lc) {
    a.data.assign(raw.begin() + 7, raw.end() - 2);
    const uint32_t le = static_cast<uint32_t>(raw[n - 2] << 8 | raw[n - 1]);
    a.le = le == 0 ? 65536 : le;
    return true;
  }
  return false;
}

Bytes CardEmulator::Process(const Bytes& command) {
  ++commands;
  Apdu apdu;
  if (!Parse(command, apdu)) return Sw(0x6700);
  outerExtended_ = apdu.extended;
  outerSecure_ = (apdu.cla & 0x0C) == 0x0C;
  if (apdu.extended) {
    ++extendedCommands;
    if (!options.extendedLength) return Sw(0x6700);
  }
  if ((apdu.cla & 0x0C) == 0x0C) {
    if (!smActive_) return Sw(0x6882);
    Apdu inner;
    bool ok = false;
    Bytes failure = Unprotect(apdu, inner, ok);
    if (!ok) {
      smActive_ = false;
      return failure;
    }
    if (FirePlainStatus(inner)) {
      // The attack: a bare status word, and plain answers from now on
      // (the file rights stay).
      smActive_ = false;
      eacSm_ = false;
      return Sw(0x6A82);
    }
    const Bytes answer = Dispatch(inner);
    const Bytes out = Protect(answer, (inner.ins & 1) != 0);
    TakePaceKeys();
    if (!pendingEnc_.empty()) {
      // Chip authentication version 1: the new keys from the next command on.
      ksEnc_ = std::move(pendingEnc_);
      ksMac_ = std::move(pendingMac_);
      pendingEnc_.clear();
      pendingMac_.clear();
      ssc_.assign(8, 0);
      eacSm_ = false;
    }
    return ShortenedAnswer(inner, out);
  }
  if (smActive_) {
    // A plain command ends secure messaging.
    smActive_ = false;
    bacDone_ = false;
    eacSm_ = false;
    return Sw(0x6987);
  }
  const Bytes out = Dispatch(apdu);
  TakePaceKeys();
  return ShortenedAnswer(apdu, out);
}

Bytes CardEmulator::ShortenedAnswer(const Apdu& a, Bytes answer) const {
  if (misbehaviour.shortAnswers && (a.ins == 0xB0 || a.ins == 0xB1) && answer.size() > 1) answer.resize(1);
  return answer;
}

Bytes CardEmulator::MisbehavingSelect(const Apdu& a) {
  const bool elementary = a.p1 != 0x04 && a.data.size() == 2 && !(a.data[0] == 0x3F && a.data[1] == 0x00);
  if (elementary && misbehaviour.failSelect) return Sw(0x6A82);
  if (elementary && misbehaviour.strictSelect && !(a.p1 == 0x02 && a.p2 == 0x0C)) return Sw(0x6A82);
  return Select(a);
}

Bytes CardEmulator::MisbehavingRead(const Apdu& a) {
  if (misbehaviour.stallMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(misbehaviour.stallMs));
  const bool bySfi = a.ins == 0xB0 ? (a.p1 & 0x80) != 0 : (a.p1 == 0 && a.p2 != 0 && (a.p2 & 0xE0) == 0);
  if (misbehaviour.failSelect && bySfi) return Sw(0x6A82);
  Bytes answer = ReadBinary(a);
  if (misbehaviour.longAnswers && answer.size() >= 2 && answer[answer.size() - 2] == 0x90) {
    // Eight bytes the command did not ask for, before the status word.
    answer.insert(answer.end() - 2, 8, 0xA5);
  }
  return answer;
}

Bytes WithFourByteLength(const Bytes& file) {
  if (file.size() < 2) return file;
  size_t tag = 1;
  if ((file[0] & 0x1F) == 0x1F) {
    while (tag < file.size() && (file[tag] & 0x80) != 0) ++tag;
    ++tag;
  }
  if (tag >= file.size()) return file;
  const uint8_t first = file[tag];
  size_t octets = first < 0x80 ? 0 : first - 0x80u;
  if (first == 0x80 || octets > 4 || tag + 1 + octets > file.size()) return file;
  uint32_t length = first < 0x80 ? first : 0;
  for (size_t i = 0; i < octets; ++i) length = length << 8 | file[tag + 1 + i];
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(tag));
  out.push_back(0x84);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(tag + 1 + octets), file.end());
  return out;
}

void CardEmulator::TakePaceKeys() {
  if (eac_ && eac_->TakeEstablished()) {
    eacSm_ = true;
    smActive_ = true;
    bacDone_ = true;
  }
}

Bytes CardEmulator::Unprotect(const Apdu& outer, Apdu& inner, bool& ok) {
  ok = false;
  // Under PACE keys libeac keeps the counter and puts it before the MAC
  // input itself.
  const bool eac = eacSm_ && eac_;
  const size_t block = eac ? eac_->BlockSize() : 8;
  auto pad = [block](Bytes b) {
    b.push_back(0x80);
    while (b.size() % block != 0) b.push_back(0);
    return b;
  };
  Bytes macInput;
  if (eac) {
    if (!eac_->IncrementSsc()) return Sw(0x6988);
  } else {
    Increment(ssc_);
    macInput = ssc_;
  }
  macInput.insert(macInput.end(), {outer.cla, outer.ins, outer.p1, outer.p2});
  macInput = pad(macInput);
  const size_t headerEnd = macInput.size();
  inner = Apdu{};
  inner.cla = static_cast<uint8_t>(outer.cla & ~0x0C);
  inner.ins = outer.ins;
  inner.p1 = outer.p1;
  inner.p2 = outer.p2;
  inner.extended = outer.extended;
  Bytes mac;
  Bytes cryptogram;
  size_t pos = 0;
  while (pos < outer.data.size()) {
    const size_t start = pos;
    uint8_t tag = 0;
    size_t at = 0, length = 0;
    if (!ReadTlv(outer.data, pos, tag, at, length)) return Sw(0x6988);
    if (tag == 0x87 || tag == 0x85) {
      const size_t skip = tag == 0x87 ? 1 : 0;
      if (length <= skip) return Sw(0x6988);
      cryptogram.assign(outer.data.begin() + at + skip, outer.data.begin() + at + length);
      macInput.insert(macInput.end(), outer.data.begin() + start, outer.data.begin() + pos);
    } else if (tag == 0x97) {
      uint32_t le = 0;
      for (size_t i = 0; i < length; ++i) le = le << 8 | outer.data[at + i];
      inner.le = le == 0 ? (length == 1 ? 256 : 65536) : le;
      macInput.insert(macInput.end(), outer.data.begin() + start, outer.data.begin() + pos);
    } else if (tag == 0x8E) {
      mac.assign(outer.data.begin() + at, outer.data.begin() + at + length);
    } else {
      return Sw(0x6988);
    }
  }
  if (macInput.size() > headerEnd) macInput = pad(macInput);
  if (mac.size() != 8 || (eac ? eac_->Mac(macInput) : RetailMac(ksMac_, macInput)) != mac) return Sw(0x6988);
  if (!cryptogram.empty()) {
    if (cryptogram.size() % block != 0) return Sw(0x6988);
    Bytes plain = eac ? eac_->Decrypt(cryptogram) : DesCbc(ksEnc_.data(), cryptogram, false);
    while (!plain.empty() && plain.back() == 0) plain.pop_back();
    if (plain.empty() || plain.back() != 0x80) return Sw(0x6988);
    plain.pop_back();
    inner.data = std::move(plain);
  }
  ok = true;
  return {};
}

Bytes CardEmulator::Protect(const Bytes& response, bool oddIns) {
  const size_t n = response.size();
  const Bytes data(response.begin(), response.end() - 2);
  const Bytes sw(response.end() - 2, response.end());
  const bool eac = eacSm_ && eac_;
  const size_t block = eac ? eac_->BlockSize() : 8;
  auto pad = [block](Bytes b) {
    b.push_back(0x80);
    while (b.size() % block != 0) b.push_back(0);
    return b;
  };
  if (eac)
    eac_->IncrementSsc();
  else
    Increment(ssc_);
  Bytes objects;
  if (!data.empty()) {
    const Bytes cryptogram = eac ? eac_->Encrypt(pad(data)) : DesCbc(ksEnc_.data(), Pad(data), true);
    if (oddIns) {
      objects = Tlv({0x85}, cryptogram);
    } else {
      Bytes value{0x01};
      value.insert(value.end(), cryptogram.begin(), cryptogram.end());
      objects = Tlv({0x87}, value);
    }
  }
  objects = Cat({objects, Tlv({0x99}, sw)});
  const Bytes mac = eac ? eac_->Mac(pad(objects)) : RetailMac(ksMac_, Pad(Cat({ssc_, objects})));
  (void)n;
  return WithSw(Cat({objects, Tlv({0x8E}, mac)}), static_cast<uint16_t>(sw[0] << 8 | sw[1]));
}

namespace {

Bytes DerOid(std::initializer_list<uint8_t> content) {
  Bytes value(content);
  return Tlv({0x06}, value);
}

Bytes DerInt(uint8_t v) { return {0x02, 0x01, v}; }

}  // namespace

void CardEmulator::EnableEac(const std::string& can, bool everyMapping) {
  PaceSetup setup;
  setup.passwords = {{1, keyString_}, {2, can}};
  if (everyMapping) setup.passwords[3] = kSpecimenPin;
  EnablePace(setup);
  // id-PACE-ECDH-GM-AES-CBC-CMAC-128 and id-CA-ECDH-AES-CBC-CMAC-128; with
  // every mapping also id-PACE-ECDH-IM-AES-CBC-CMAC-128 and
  // id-PACE-ECDH-CAM-AES-CBC-CMAC-128, all on brainpoolP256r1, the curve of
  // the chip-authentication key.
  const Bytes paceOid = DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04, 0x02, 0x02});
  const Bytes caOid = DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x02});
  const Bytes point = eac_->EnableChipAuthentication("0.4.0.127.0.7.2.2.3.2.2", 13);
  Bytes paceInfos = Tlv({0x30}, Cat({paceOid, DerInt(2), DerInt(13)}));
  if (everyMapping) {
    const Bytes imOid = DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04, 0x04, 0x02});
    const Bytes camOid = DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04, 0x06, 0x02});
    paceInfos = Cat({paceInfos, Tlv({0x30}, Cat({imOid, DerInt(2), DerInt(13)})),
                     Tlv({0x30}, Cat({camOid, DerInt(2), DerInt(13)}))});
  }
  files_[0x011C] = Tlv({0x31}, paceInfos);
  Bytes bits{0x00};
  bits.insert(bits.end(), point.begin(), point.end());
  const Bytes standardized = DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x01, 0x02});
  const Bytes spki = Tlv({0x30}, Cat({Tlv({0x30}, Cat({standardized, DerInt(13)})), Tlv({0x03}, bits)}));
  const Bytes pkInfo = Tlv({0x30}, Cat({DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x01, 0x02}), spki}));
  const Bytes caInfo = Tlv({0x30}, Cat({caOid, DerInt(2)}));
  files_[0x010E] = Tlv({0x6E}, Tlv({0x31}, Cat({caInfo, pkInfo})));
  // Restricted identification with id-RI-ECDH-SHA-256 on brainpoolP256r1.
  eac_->EnableRestrictedIdentification("0.4.0.127.0.7.2.2.5.2.3", 13);
}

void CardEmulator::OfferOnlyChipAuthenticationMapping() {
  const Bytes camOid = DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04, 0x06, 0x02});
  files_[0x011C] = Tlv({0x31}, Tlv({0x30}, Cat({camOid, DerInt(2), DerInt(13)})));
}

Bytes CardEmulator::SecurityInfosForCardSecurity() const {
  // EF.CardAccess's PACE infos and DG14's chip-authentication infos, the
  // key PACE's chip-authentication mapping proves among them.
  auto inner = [](const Bytes& file, size_t from) {
    size_t at = from + 1;
    if (at >= file.size()) return Bytes{};
    if (file[at] == 0x81) at += 2;
    else if (file[at] == 0x82) at += 3;
    else at += 1;
    return at <= file.size() ? Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end()) : Bytes{};
  };
  auto access = files_.find(0x011C);
  auto dg14 = files_.find(0x010E);
  if (access == files_.end() || dg14 == files_.end()) return {};
  // DG14 is 6E { 31 { ... } }.
  const Bytes set = inner(dg14->second, 0);
  return Tlv({0x31}, Cat({inner(access->second, 0), inner(set, 0)}));
}

Bytes SignedSecurityInfos(const Bytes& infos) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x509 = X509_new();
  Bytes out;
  if (key != nullptr && x509 != nullptr) {
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600L * 24 * 365);
    X509_set_pubkey(x509, key);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Card Security"), -1, -1, 0);
    X509_set_issuer_name(x509, name);
    X509_sign(x509, key, EVP_sha256());
    BIO* in = BIO_new_mem_buf(infos.data(), static_cast<int>(infos.size()));
    const unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    CMS_ContentInfo* cms = CMS_sign(x509, key, nullptr, nullptr, flags);
    ASN1_OBJECT* type = OBJ_txt2obj("0.4.0.127.0.7.3.2.1", 1);
    if (cms != nullptr && CMS_set1_eContentType(cms, type) == 1 && CMS_final(cms, in, nullptr, flags) == 1) {
      unsigned char* der = nullptr;
      const int length = i2d_CMS_ContentInfo(cms, &der);
      if (length > 0) out.assign(der, der + length);
      OPENSSL_free(der);
    }
    ASN1_OBJECT_free(type);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
  }
  X509_free(x509);
  EVP_PKEY_free(key);
  return out;
}


bool CardEmulator::EnableTerminalAuthentication(const Bytes& cvca, const std::string& car) {
  if (!eac_ || files_.count(0x010E) == 0 || !eac_->EnableTerminalAuthentication(cvca)) return false;
  eac_->SetReferences({car});
  // DG14 holds 6E { 31 { CAInfo, CA public key } }: both go to EF.CardAccess
  // with id-TA version 2 and the chip-authentication domain parameters.
  const Bytes& dg14 = files_[0x010E];
  if (dg14.size() < 4 || dg14[0] != 0x6E) return false;
  size_t at = 1;
  auto skipLength = [&](size_t& pos) {
    if (dg14[pos] == 0x81) pos += 2;
    else if (dg14[pos] == 0x82) pos += 3;
    else pos += 1;
  };
  skipLength(at);  // 6E's length
  if (at >= dg14.size() || dg14[at] != 0x31) return false;
  ++at;
  skipLength(at);  // 31's length
  const Bytes caObjects(dg14.begin() + static_cast<std::ptrdiff_t>(at), dg14.end());
  const Bytes& access = files_[0x011C];
  size_t from = 1;
  skipLength(from);
  const Bytes paceInfos(access.begin() + static_cast<std::ptrdiff_t>(from), access.end());
  const Bytes taInfo = Tlv({0x30}, Cat({DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x02}), DerInt(2)}));
  // id-CA-ECDH on the standardized brainpoolP256r1.
  const Bytes caDomain =
      Tlv({0x30}, Cat({DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02}),
                       Tlv({0x30}, Cat({DerOid({0x04, 0x00, 0x7F, 0x00, 0x07, 0x01, 0x02}), DerInt(13)}))}));
  files_[0x011C] = Tlv({0x31}, Cat({paceInfos, taInfo, caObjects, caDomain}));
  // EF.CardSecurity: the same infos signed (CMS SignedData, content type
  // id-SecurityObject) with a key made here, in the master file beside the
  // ePassport application's EF.SOD of the same identifier.
  const Bytes signedInfos = SignedSecurityInfos(files_[0x011C]);
  if (signedInfos.empty()) return false;
  masterFiles_[0x011D] = signedInfos;
  return true;
}

void CardEmulator::EnableActiveAuthentication(EVP_PKEY* key, bool sha256) {
  aaKey_ = key;
  aaSha256_ = sha256;
  files_[0x010F] = Dg15();
}

Bytes CardEmulator::Dg15() const {
  if (aaKey_ == nullptr) return {};
  uint8_t* der = nullptr;
  const int n = i2d_PUBKEY(aaKey_, &der);
  if (n <= 0) return {};
  Bytes spki(der, der + n);
  OPENSSL_free(der);
  return Tlv({0x6F}, spki);
}

Bytes CardEmulator::InternalAuthenticate(const Apdu& a) {
  if (aaKey_ == nullptr || a.data.size() != 8) return Sw(0x6A80);
  if (EVP_PKEY_get_base_id(aaKey_) == EVP_PKEY_RSA) {
    // F = 6A || M1 || H || trailer, H = hash(M1 || challenge), signed raw.
    const size_t k = static_cast<size_t>(EVP_PKEY_get_size(aaKey_));
    const EVP_MD* md = aaSha256_ ? EVP_sha256() : EVP_sha1();
    const size_t l = static_cast<size_t>(EVP_MD_get_size(md));
    const size_t t = aaSha256_ ? 2 : 1;
    Bytes m1(k - l - t - 1);
    RAND_bytes(m1.data(), static_cast<int>(m1.size()));
    Bytes m = m1;
    m.insert(m.end(), a.data.begin(), a.data.end());
    Bytes h(l);
    unsigned int hl = 0;
    EVP_Digest(m.data(), m.size(), h.data(), &hl, md, nullptr);
    Bytes f{0x6A};
    f.insert(f.end(), m1.begin(), m1.end());
    f.insert(f.end(), h.begin(), h.end());
    if (aaSha256_) f.push_back(0x34);
    f.push_back(aaSha256_ ? 0xCC : 0xBC);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(aaKey_, nullptr);
    Bytes sig(k);
    size_t sl = k;
    const bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_sign(ctx, sig.data(), &sl, f.data(), f.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return Sw(0x6F00);
    sig.resize(sl);
    return WithSw(sig, 0x9000);
  }
  // ECDSA over SHA-256 of the challenge, plain r || s.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t sl = 0;
  Bytes der;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, aaKey_) == 1 &&
      EVP_DigestSign(ctx, nullptr, &sl, a.data.data(), a.data.size()) == 1) {
    der.resize(sl);
    if (EVP_DigestSign(ctx, der.data(), &sl, a.data.data(), a.data.size()) != 1) der.clear();
    der.resize(sl);
  }
  EVP_MD_CTX_free(ctx);
  const uint8_t* p = der.data();
  ECDSA_SIG* sig = der.empty() ? nullptr : d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) return Sw(0x6F00);
  const int width = (EVP_PKEY_get_bits(aaKey_) + 7) / 8;
  Bytes plain(static_cast<size_t>(2 * width));
  const BIGNUM *r = nullptr, *s = nullptr;
  ECDSA_SIG_get0(sig, &r, &s);
  BN_bn2binpad(r, plain.data(), width);
  BN_bn2binpad(s, plain.data() + width, width);
  ECDSA_SIG_free(sig);
  return WithSw(plain, 0x9000);
}

bool CardEmulator::FileAllowed() const { return !options.requireBac || bacDone_ || !applicationSelected_; }

Bytes CardEmulator::Dispatch(const Apdu& a) {
  received.push_back({a.cla, a.ins, a.p1, a.p2, a.data, outerExtended_, outerSecure_});
  switch (a.ins) {
    case 0xA4: return MisbehavingSelect(a);
    case 0x84: {
      if (a.le != 8) return Sw(0x6700);
      rndIcc_ = injectedChallenge_.size() == 8 ? injectedChallenge_ : Bytes(8);
      if (injectedChallenge_.size() != 8) RAND_bytes(rndIcc_.data(), 8);
      injectedChallenge_.clear();
      if (eac_) eac_->SetChallenge(rndIcc_);
      return WithSw(rndIcc_, 0x9000);
    }
    case 0x82:
      if (eac_ && eac_->TerminalAuthenticationRunning()) return eac_->ExternalAuthenticate(a.data);
      return MutualAuthenticate(a);
    case 0x88: return InternalAuthenticate(a);
    case 0x2A:
      if (eac_ && a.p1 == 0x00 && a.p2 == 0xBE) return eac_->VerifyCertificate(a.data);
      if (a.p1 == 0x9E && a.p2 == 0x9A) return ComputeSignature(a);
      return Sw(0x6A86);
    case 0x2C:
    case 0x44:
    case 0x04:
    case 0x20: return PasswordManagement(a);
    case 0x22:
      if (eac_ && a.p1 == 0xC1 && a.p2 == 0xA4) return eac_->MseSetAt(a.data);
      if (eac_ && a.p1 == 0x41 && a.p2 == 0xA4) return eac_->MseSetAtCa(a.data);
      if (eac_ && a.p1 == 0x81 && a.p2 == 0xB6) return eac_->MseSetDst(a.data);
      if (eac_ && a.p1 == 0x81 && a.p2 == 0xA4) return eac_->MseSetAtTa(a.data);
      if (a.p1 == 0x41 && a.p2 == 0xA6) return SetKat(a);
      return Sw(0x6A86);
    case 0x86:
      if (eac_) return eac_->GeneralAuthenticate(a.data);
      return Sw(0x6D00);
    case 0xB0:
    case 0xB1: return MisbehavingRead(a);
    case 0xD6: return UpdateBinary(a);
    default: return Sw(0x6D00);
  }
}

Bytes CardEmulator::PasswordManagement(const Apdu& a) {
  // Only after PACE: the commands are meant for the eID's passwords.
  if (!eac_ || !eacSm_) return Sw(0x6982);
  if (a.ins == 0x20 && a.cla == 0x80 && a.p1 == 0x80 && a.p2 == 0x00) return Sw(eac_->VerifyAuxiliaryData(a.data));
  if (a.ins == 0x20) return Sw(0x9000);  // the eSign PIN: accepted
  const uint8_t reference = a.p2;
  if (reference != 2 && reference != 3) return Sw(0x6A88);
  // Changing the CAN, activating and deactivating the PIN are for an
  // authenticated terminal only.
  const bool authenticatedOnly = (a.ins == 0x2C && reference == 2) || a.ins == 0x44 || a.ins == 0x04;
  if (authenticatedOnly && !eac_->terminalAuthenticated) return Sw(0x6982);
  if (a.ins == 0x2C) {
    if (a.p1 == 0x02) {
      if (a.data.empty()) return Sw(0x6700);
      eac_->SetPassword(reference, std::string(a.data.begin(), a.data.end()));
      return Sw(0x9000);
    }
    if (a.p1 == 0x03 && reference == 3) {
      eac_->SetPasswordStatus(3, 0x9000);  // retry counter back to its start
      return Sw(0x9000);
    }
    return Sw(0x6A86);
  }
  if (a.p1 != 0x10 || reference != 3) return Sw(0x6A86);
  eac_->SetPasswordStatus(3, a.ins == 0x44 ? 0x9000 : 0x6283);
  return Sw(0x9000);
}

// A stand-in signature: SHA-256 over the data, twice over, 64 bytes.
Bytes CardEmulator::ComputeSignature(const Apdu& a) {
  if (a.data.empty()) return Sw(0x6700);
  Bytes out(64);
  SHA256(a.data.data(), a.data.size(), out.data());
  SHA256(out.data(), 32, out.data() + 32);
  return WithSw(out, 0x9000);
}

Bytes* CardEmulator::FindFile(int32_t fid) {
  if (fid < 0 || fid > 0xFFFF) return nullptr;
  const auto id = static_cast<uint16_t>(fid);
  if (!applicationSelected_) {
    if (auto it = masterFiles_.find(id); it != masterFiles_.end()) return &it->second;
  } else if (id == 0x011C) {
    // EF.CardAccess is a file of the master file; inside the application
    // the identifier names EF.CVCA, which this chip does not have.
    return nullptr;
  }
  std::map<uint16_t, Bytes>& files = otherFiles_ != nullptr ? *otherFiles_ : files_;
  auto it = files.find(id);
  return it != files.end() ? &it->second : nullptr;
}

Bytes CardEmulator::Select(const Apdu& a) {
  if (a.p1 == 0x04) {
    if (options.passportApplication && a.data.size() == sizeof kPassportAid &&
        std::equal(a.data.begin(), a.data.end(), kPassportAid)) {
      applicationSelected_ = true;
      otherFiles_ = nullptr;
      currentFile_ = -1;
      return Sw(0x9000);
    }
    if (auto it = applications_.find(a.data); it != applications_.end()) {
      applicationSelected_ = true;
      otherFiles_ = &it->second;
      currentFile_ = -1;
      return Sw(0x9000);
    }
    return Sw(0x6A82);
  }
  if (a.p1 == 0x00 && (a.data.empty() || (a.data.size() == 2 && a.data[0] == 0x3F && a.data[1] == 0x00))) {
    // The master file.
    applicationSelected_ = false;
    otherFiles_ = nullptr;
    currentFile_ = -1;
    return Sw(0x9000);
  }
  if ((a.p1 == 0x00 || a.p1 == 0x02 || a.p1 == 0x08) && a.data.size() == 2) {
    const uint16_t fid = static_cast<uint16_t>(a.data[0] << 8 | a.data[1]);
    if (FindFile(fid) == nullptr) return Sw(0x6A82);
    currentFile_ = fid;
    return Sw(0x9000);
  }
  return Sw(0x6A86);
}

Bytes CardEmulator::ReadBinary(const Apdu& a) {
  uint32_t offset = 0;
  int32_t fid = currentFile_;
  const bool odd = a.ins == 0xB1;
  uint8_t sfiByte = odd ? a.p2 : a.p1;
  if (odd) {
    // P1 P2: 0000 the current file, else a file identifier or 001F|SFI.
    if (a.p1 != 0 || a.p2 != 0) {
      if (a.p1 == 0 && (a.p2 & 0xE0) == 0) {
        sfiByte = static_cast<uint8_t>(0x80 | a.p2);
      } else {
        fid = a.p1 << 8 | a.p2;
        sfiByte = 0;
      }
    } else {
      sfiByte = 0;
    }
    if (a.data.size() < 3 || a.data[0] != 0x54 || a.data[1] == 0 || a.data[1] > 3 ||
        a.data.size() != size_t{2} + a.data[1])
      return Sw(0x6A80);
    for (size_t i = 0; i < a.data[1]; ++i) offset = offset << 8 | a.data[2 + i];
  }
  if ((sfiByte & 0x80) != 0) {
    const uint16_t wanted = static_cast<uint16_t>((otherFiles_ != nullptr ? 0x0000 : 0x0100) | (sfiByte & 0x1F));
    if (FindFile(wanted) == nullptr) return Sw(0x6A82);
    fid = wanted;
    currentFile_ = fid;
    if (!odd) offset = a.p2;
  } else if (!odd) {
    offset = static_cast<uint32_t>((a.p1 & 0x7F) << 8 | a.p2);
  }
  const Bytes* found = FindFile(fid);
  if (found == nullptr) return Sw(0x6986);
  if (!FileAllowed()) return Sw(0x6982);
  const Bytes& file = *found;
  if (a.le == 0) return Sw(0x6700);
  if (offset > file.size()) return Sw(0x6B00);
  const size_t available = file.size() - offset;
  if (!odd) {
    const size_t n = std::min<size_t>(a.le, available);
    Bytes data(file.begin() + offset, file.begin() + offset + n);
    // Le 00 (or 0000) asks for everything up to the maximum.
    const bool maximum = a.le == 256 || a.le == 65536;
    return WithSw(std::move(data), n < a.le && !maximum ? 0x6282 : 0x9000);
  }
  // The answer is one DO'53' whose header counts against Le.
  size_t n = std::min<size_t>(a.le, available);
  while (n > 0 && HeaderLength(n) + n > a.le) --n;
  const Bytes data(file.begin() + offset, file.begin() + offset + n);
  return WithSw(Tlv({0x53}, data), n < available && HeaderLength(n) + n < a.le ? 0x6282 : 0x9000);
}

Bytes CardEmulator::UpdateBinary(const Apdu& a) {
  int32_t fid = currentFile_;
  uint32_t offset;
  if ((a.p1 & 0x80) != 0) {
    fid = 0x0100 | (a.p1 & 0x1F);
    offset = a.p2;
  } else {
    offset = static_cast<uint32_t>(a.p1 << 8 | a.p2);
  }
  Bytes* found = FindFile(fid);
  if (found == nullptr) return Sw(0x6A82);
  if (!FileAllowed()) return Sw(0x6982);
  Bytes& file = *found;
  if (file.size() < offset + a.data.size()) file.resize(offset + a.data.size());
  std::copy(a.data.begin(), a.data.end(), file.begin() + offset);
  currentFile_ = fid;
  return Sw(0x9000);
}

Bytes CardEmulator::MutualAuthenticate(const Apdu& a) {
  if (rndIcc_.size() != 8 || a.data.size() != 40) return Sw(0x6300);
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(keyString_.data()), keyString_.size(), digest);
  const Bytes seed(digest, digest + 16);
  const Bytes kEnc = Kdf(seed, 1), kMac = Kdf(seed, 2);
  const Bytes eIfd(a.data.begin(), a.data.begin() + 32);
  const Bytes mIfd(a.data.begin() + 32, a.data.end());
  if (RetailMac(kMac, Pad(eIfd)) != mIfd) return Sw(0x6300);
  const Bytes s = DesCbc(kEnc.data(), eIfd, false);
  if (s.size() != 32 || !std::equal(rndIcc_.begin(), rndIcc_.end(), s.begin() + 8)) return Sw(0x6300);
  const Bytes rndIfd(s.begin(), s.begin() + 8);
  const Bytes kIfd(s.begin() + 16, s.end());
  Bytes kIcc = injectedKey_.size() == 16 ? injectedKey_ : Bytes(16);
  if (injectedKey_.size() != 16) RAND_bytes(kIcc.data(), 16);
  const Bytes r = Cat({rndIcc_, rndIfd, kIcc});
  const Bytes eIcc = DesCbc(kEnc.data(), r, true);
  const Bytes mIcc = RetailMac(kMac, Pad(eIcc));
  Bytes sessionSeed(16);
  for (size_t i = 0; i < 16; ++i) sessionSeed[i] = kIcc[i] ^ kIfd[i];
  ksEnc_ = Kdf(sessionSeed, 1);
  ksMac_ = Kdf(sessionSeed, 2);
  ssc_ = Bytes(rndIcc_.begin() + 4, rndIcc_.end());
  ssc_.insert(ssc_.end(), rndIfd.begin() + 4, rndIfd.end());
  smActive_ = true;
  bacDone_ = true;
  rndIcc_.clear();
  return WithSw(Cat({eIcc, mIcc}), 0x9000);
}

std::map<uint16_t, Bytes> SyntheticPassportFiles() {
  std::map<uint16_t, Bytes> files;
  auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  // EF.COM: LDS 1.7, Unicode 4.0.0, DG1 and DG2 present... and DG3.
  files[0x011E] = Tlv({0x60}, Cat({Tlv({0x5F, 0x01}, text("0107")), Tlv({0x5F, 0x36}, text("040000")),
                                   Tlv({0x5C}, Bytes{0x61, 0x75, 0x63})}));
  // DG1: the TD3 specimen.
  files[0x0101] = Tlv({0x61}, Tlv({0x5F, 0x1F}, text(kSpecimenMrz)));
  // DG2: one face template (an ISO/IEC 19794-5 record holding a 16 x 16 grey
  // JPEG, made by cjpeg -quality 50 -grayscale from a grey ramp) whose image
  // data is padded after the picture so that the file is 12,288 bytes.
  {
    static const uint8_t kPortrait[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10,
    0x0E, 0x0D, 0x0E, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D, 0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10,
    0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x1F, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
    0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0xFF, 0xC4, 0x00, 0xB5, 0x10, 0x00, 0x02, 0x01, 0x03,
    0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01, 0x02, 0x03, 0x00,
    0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2,
    0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
    0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFF, 0xDA,
    0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xE6, 0xF4, 0x4F, 0xE1, 0xAF, 0x40, 0xD1, 0x3F,
    0x86, 0xBC, 0xFF, 0x00, 0x44, 0xFE, 0x1A, 0xF4, 0x0D, 0x13, 0xF8, 0x6B, 0xFF, 0xD9};
    const Bytes header = Tlv({0xA1}, Cat({Tlv({0x80}, Bytes{0x01, 0x01}), Tlv({0x87}, Bytes{0x01, 0x01}),
                                          Tlv({0x88}, Bytes{0x00, 0x08})}));
    const Bytes count = Tlv({0x02}, Bytes{0x01});
    // 75 82 LLLL | 7F61 82 LLLL | 02 01 01 | 7F60 82 LLLL | A1 .. | 5F2E 82 LLLL | record
    const size_t fixed = 4 + 5 + count.size() + 5 + header.size() + 5;
    const size_t recordLength = 12288 - fixed;
    auto be = [](Bytes& out, uint64_t v, int n) {
      for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    Bytes record{'F', 'A', 'C', 0, '0', '1', '0', 0};
    be(record, recordLength, 4);
    be(record, 1, 2);                   // one face
    be(record, recordLength - 14, 4);   // facial record length
    be(record, 0, 2);                   // no feature points
    record.insert(record.end(), 14, 0); // gender .. pose uncertainty: unspecified
    record.push_back(1);                // full frontal
    record.push_back(0);                // JPEG
    be(record, 16, 2);                  // width
    be(record, 16, 2);                  // height
    record.insert(record.end(), 6, 0);  // colour space, source, device, quality
    record.insert(record.end(), std::begin(kPortrait), std::end(kPortrait));
    record.resize(recordLength, 0);
    auto tlv82 = [](std::initializer_list<uint8_t> tag, const Bytes& v) {
      Bytes out(tag);
      out.insert(out.end(), {0x82, static_cast<uint8_t>(v.size() >> 8), static_cast<uint8_t>(v.size())});
      out.insert(out.end(), v.begin(), v.end());
      return out;
    };
    const Bytes bit = tlv82({0x7F, 0x60}, Cat({header, tlv82({0x5F, 0x2E}, record)}));
    files[0x0102] = tlv82({0x75}, tlv82({0x7F, 0x61}, Cat({count, bit})));
  }
  // DG3: 40,000 bytes, read past offset 32767 with the odd READ BINARY:
  // one finger image record (ISO/IEC 19794-4, "FIR" "010"), the right
  // thumb as a 179 x 223 uncompressed 8-bit image of generated ridges.
  {
    auto be = [](Bytes& out, uint64_t v, int n) {
      for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    constexpr int kWidth = 179, kHeight = 223;
    Bytes image;
    image.reserve(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) image.push_back(static_cast<uint8_t>(((x * 13 + y * 7 + x * y / 64) / 3) & 0xFF));
    const size_t fingerLength = 14 + image.size();
    const size_t recordLength = 32 + fingerLength;
    Bytes record{'F', 'I', 'R', 0, '0', '1', '0', 0};
    be(record, recordLength, 6);
    be(record, 0, 2);       // capture device
    be(record, 31, 2);      // image acquisition level
    record.push_back(1);    // one finger
    record.push_back(1);    // pixels per inch
    be(record, 500, 2);     // scan resolution
    be(record, 500, 2);
    be(record, 500, 2);     // image resolution
    be(record, 500, 2);
    record.push_back(8);    // pixel depth
    record.push_back(0);    // uncompressed
    be(record, 0, 2);       // reserved
    be(record, fingerLength, 4);
    record.push_back(1);    // right thumb
    record.push_back(1);    // one view
    record.push_back(1);    // view 1
    record.push_back(80);   // quality
    record.push_back(0);    // live-scan plain
    be(record, kWidth, 2);
    be(record, kHeight, 2);
    record.push_back(0);    // reserved
    record.insert(record.end(), image.begin(), image.end());
    auto tlv82 = [](std::initializer_list<uint8_t> tag, const Bytes& v) {
      Bytes out(tag);
      out.insert(out.end(), {0x82, static_cast<uint8_t>(v.size() >> 8), static_cast<uint8_t>(v.size())});
      out.insert(out.end(), v.begin(), v.end());
      return out;
    };
    // Biometric type finger, format owner and type of the finger image record.
    const Bytes header = Tlv({0xA1}, Cat({Tlv({0x81}, Bytes{0x00, 0x00, 0x08}), Tlv({0x87}, Bytes{0x01, 0x01}),
                                          Tlv({0x88}, Bytes{0x00, 0x07})}));
    const Bytes bit = tlv82({0x7F, 0x60}, Cat({header, tlv82({0x5F, 0x2E}, record)}));
    files[0x0103] = tlv82({0x63}, tlv82({0x7F, 0x61}, Cat({Tlv({0x02}, Bytes{0x01}), bit})));
  }
  return files;
}

}  // namespace chipemu
