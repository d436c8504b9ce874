// Access-control frame and Basic Access Control.
#include "RFIDSDKLib/access_control.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace {

std::string Indent() { return RFIDLog_IndentText(); }

// Wipes a byte string when it goes out of scope.
struct Wiped {
  std::vector<uint8_t> bytes;
  explicit Wiped(size_t n = 0) : bytes(n) {}
  ~Wiped() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  uint8_t* data() { return bytes.data(); }
  size_t size() const { return bytes.size(); }
};

// Takes upper and lower case and returns 0 to 15; -1 marks a character that is no hex digit, which
// the caller must test before using the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The long document number of a TD1 MRZ: position 14 holds '<' and the
// number goes on in the optional data up to its check digit.
std::string Td1LongNumber(const std::string& mrz) {
  // Returns the number with its check digit but without the '<' of position 14. With the 7-3-1
  // check digits of ICAO Doc 9303, "D23145890<7349<<<" gives "D231458907349". When no check digit
  // matches, all 15 optional characters are appended and the result has 24.
  std::string number = mrz.substr(5, 9);
  for (size_t pos = 15; pos <= 29; ++pos) {
    std::string copy = number;
    const char check = MrzKeyCheckDigit(copy);
    const char c = mrz[pos];
    number.push_back(c);
    // A matching digit alone does not end the number: in D23145890 the next character 7 already
    // equals the check digit so far, but a 3 follows it, so the loop goes on to 9, which a '<'
    // follows. At position 29 the next character belongs to the second line, so it is not
    // consulted.
    if (c == check && (pos == 29 || mrz[pos + 1] == '<')) break;
  }
  return number;
}

}  // namespace

// The object owns `cipher` and `keyAgreement`; the record, the session and `sourceFile` are left
// to their owners.
TRFID_AccessControl_Base::~TRFID_AccessControl_Base() {
  delete cipher;
  delete keyAgreement;
}

// Default for procedures without this step; chip authentication overrides both this and the check
// below.
uint32_t TRFID_AccessControl_Base::LoadKeyAgreementKeys(const void*, const void*) { return RFID_Error_NotAvailable; }

uint32_t TRFID_AccessControl_Base::CheckKeyAgreementKeys(const void*) { return RFID_Error_NotAvailable; }

// The text length alone tells the MRZ formats apart, with the lines joined without separators. An
// input that fits no case leaves both `keyString` and `readyHash` empty, which `Perform` takes as
// a refusal.
BACKeyString BACKeyStringFromPassword(const RFIDAccessKey& key) {
  BACKeyString out;
  if (key.Type == pptMRZ) {
    const std::string& m = key.Text;
    // Ten characters of number and seven for each date, each with its check digit, make 24 in all.
    // The offsets count from the start of the joined text: in TD3 the second line starts at 44, so
    // birth is at 44 + 13 = 57 and expiry at 44 + 21 = 65.
    auto take = [&](size_t docAt, size_t birthAt, size_t expiryAt) {
      out.documentNumber = m.substr(docAt, 10);
      out.keyString = out.documentNumber + m.substr(birthAt, 7) + m.substr(expiryAt, 7);
    };
    if (m.size() == 88) {
      take(44, 57, 65);
    } else if (m.size() == 72) {
      take(36, 49, 57);
    } else if (m.size() == 90) {
      out.documentNumber = m[14] == '<' ? Td1LongNumber(m) : m.substr(5, 10);
      out.keyString = out.documentNumber + m.substr(30, 7) + m.substr(38, 7);
    } else if (m.size() == 30) {
      // The first and the last character of the line are not part of the key string.
      // `documentNumber` stays empty here, so nothing is logged for it.
      out.keyString = m.substr(1, 28);
      out.configuration = m[1];
    }
  } else if (key.Type == pptSAI) {
    out.keyString = key.Text;
    // This character picks the cipher in `Perform`; one outside '1' to '4' ends there in the
    // cipher error.
    out.configuration = key.Text.empty() ? '\0' : key.Text[0];
  } else if (key.Type == pptKeySeedHex) {
    // The stated length is capped by the real text. An odd count yields no hash at all, while
    // "3Fa0" yields the two bytes 3F A0.
    const size_t n = std::min<size_t>(key.Length, key.Text.size());
    if (n % 2 == 0) {
      for (size_t i = 0; i + 1 < n; i += 2) {
        const int hi = HexValue(key.Text[i]), lo = HexValue(key.Text[i + 1]);
        if (hi < 0 || lo < 0) {
          // One bad digit discards the bytes already read, so a truncated hash is never handed on
          // as a key seed.
          out.readyHash.clear();
          break;
        }
        out.readyHash.push_back(static_cast<char>(hi * 16 + lo));
      }
    }
  }
  return out;
}

// Returns 1 on success, and `finish` copies the result into the record if there is one. The new
// cipher lives in a local pointer through the whole exchange and replaces the member only after
// the chip has proved knowledge of the keys.
uint32_t TRFID_AccessControl_BAC::Perform(const RFIDAccessControlSelection*, const RFIDAccessKey* key) {
  TRFIDApduChannel* channel = session_ != nullptr ? session_->connectedChannel : nullptr;
  if (channel == nullptr || channel->card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  TRFIDLogScope scope(u"Restarting Security Messaging (BAC/BAP)...");
  // A lost secure-messaging session is left behind: this run starts from
  // nothing and installs keys of its own.
  channel->BeginAccessControl();
  uint32_t status = RFID_LAYER6_MUTUAL_AUTH_FAILURE;
  auto finish = [&](uint32_t s) {
    if (info != nullptr) info->Status = s;
    if (s != 1) scope.errorText = RFIDUtils::CodeToName(s);
    return s;
  };
  if (info != nullptr) info->Status = status;

  BACKeyString ks = key != nullptr ? BACKeyStringFromPassword(*key) : BACKeyString{};
  // Declared after `ks`, so it is destroyed first and still finds the strings alive on every
  // return path.
  struct WipeKs {
    BACKeyString& k;
    ~WipeKs() {
      if (!k.keyString.empty()) OPENSSL_cleanse(k.keyString.data(), k.keyString.size());
      if (!k.readyHash.empty()) OPENSSL_cleanse(k.readyHash.data(), k.readyHash.size());
    }
  } wipeKs{ks};
  documentNumber = ks.documentNumber;
  if (!documentNumber.empty() && !RFIDLog_Depersonalising())
    RFIDLog_Printf(0, nullptr, 0, "%sDocument Number  :  %s", Indent().c_str(), documentNumber.c_str());
  if (ks.keyString.empty() && ks.readyHash.empty()) return finish(status);

  bool sha256 = false;
  TRFID_SymmetricCipher_Base* fresh = nullptr;
  // The configuration sets both the cipher and the digest of the key seed: SHA-1 for '1' and '2',
  // SHA-256 for '3' and '4'. Three-line and two-line MRZs and ready hashes keep the default '1',
  // which is 3DES.
  switch (ks.configuration) {
    case '1': fresh = new TRFID_SymmetricCipher_TDES(); break;
    case '2': fresh = new TRFID_SymmetricCipher_AES(128); break;
    case '3': fresh = new TRFID_SymmetricCipher_AES(192); sha256 = true; break;
    case '4': fresh = new TRFID_SymmetricCipher_AES(256); sha256 = true; break;
    default: break;
  }
  if (fresh == nullptr) {
    if (info != nullptr) {
      auto& list = info->Notifications;
      // Removing the code before adding it keeps it in the list once, at the end, however often
      // the procedure is run on the same record.
      list.erase(std::remove(list.begin(), list.end(), errLDS_BAP_SymmetricCypher_CantInitialize), list.end());
      list.push_back(errLDS_BAP_SymmetricCypher_CantInitialize);
    }
    RFIDLog_Printf(0, nullptr, 0, "%s Error: Can't initialize Symmetric Cipher...", Indent().c_str());
    return finish(RFID_Error_Failed);
  }
  fresh->macLength = 8;
  // Keep the cipher the channel may still use until the new one is ready.
  std::unique_ptr<TRFID_SymmetricCipher_Base> next(fresh);

  // 1. Key seed.
  Wiped hash(32);
  if (!ks.readyHash.empty()) {
    hash.bytes.assign(ks.readyHash.begin(), ks.readyHash.end());
  } else {
    uint32_t size = static_cast<uint32_t>(hash.size());
    RFIDUtils::ComputeDigest(RFIDUtils::DigestByOid(sha256 ? "2.16.840.1.101.3.4.2.1" : "1.3.14.3.2.26"),
                             reinterpret_cast<const uint8_t*>(ks.keyString.data()), ks.keyString.size(),
                             hash.data(), &size);
    hash.bytes.resize(size);
  }
  // Only the first 16 bytes of the hash form the seed, so a ready hash must have at least that
  // many; anything after them is ignored.
  if (hash.size() < 16 || !next->DeriveKeys(hash.data(), 16, nullptr, 0)) return finish(status);

  // 2. RND.ICC.
  uint8_t rndIcc[8];
  const uint32_t challenge = channel->GetChallenge(rndIcc);
  if (challenge != 1) return finish(challenge);

  // 3-4. S = RND.IFD || RND.ICC || K.IFD (padded to whole blocks).
  const size_t keyBytes = next->KeyBytes();
  const std::string rndIfd = RFIDUtils::RandomBytes(8);
  std::string kIfdText = RFIDUtils::RandomBytes(keyBytes);
  Wiped kIfd;
  kIfd.bytes.assign(kIfdText.begin(), kIfdText.end());
  OPENSSL_cleanse(kIfdText.data(), kIfdText.size());
  Wiped s;
  s.bytes.insert(s.bytes.end(), rndIfd.begin(), rndIfd.end());
  s.bytes.insert(s.bytes.end(), rndIcc, rndIcc + 8);
  s.bytes.insert(s.bytes.end(), kIfd.bytes.begin(), kIfd.bytes.end());
  const size_t block = next->BlockBytes();
  // With a 24-byte key and 16-byte blocks S has 8 + 8 + 24 = 40 bytes and is filled up to 48 by 80
  // and seven zeros. With a 16-byte key it has 32 and stays as it is.
  if (s.size() % block != 0) {
    s.bytes.push_back(0x80);
    while (s.size() % block != 0) s.bytes.push_back(0);
  }
  const size_t n = s.size();
  RFIDLog_Printf(0, rndIcc, 8, "%sRND.ICC          :", Indent().c_str());
  RFIDLog_Printf(0, reinterpret_cast<const uint8_t*>(rndIfd.data()), 8, "%sRND.IFD          :", Indent().c_str());

  // 5. E_IFD and M_IFD. S is encrypted (mode 0) and the chip's answer
  // decrypted (mode 1) under the fresh cipher's zero counter: for AES the IV
  // is E(K_ENC, zero block), for 3DES the zero IV.
  std::vector<uint8_t> command(n + 8);
  if (!next->Crypt(s.data(), command.data(), n, next->kEnc.data(), 0)) return finish(status);
  size_t macLength = 8;
  // The MAC covers the ciphertext, not S, and follows it in the command. The answer is built the
  // same way, which lets step 7 check it before anything is decrypted.
  if (!next->ComputeMAC(command.data(), n, true, command.data() + n, &macLength)) return finish(status);
  RFIDLog_Printf(0, command.data(), static_cast<int32_t>(n), "%sE[KENC](S)       :", Indent().c_str());
  RFIDLog_Printf(0, command.data() + n, 8, "%sMAC Retail       :", Indent().c_str());
  RFIDLog_Printf(0, command.data(), static_cast<int32_t>(n + 8), "%sCMD                    :", Indent().c_str());

  // 6. Mutual Authenticate.
  std::vector<uint8_t> answer;
  {
    TRFIDLogScope ma(u"PCSC --- Mutual Authenticate...");
    const uint8_t header[4] = {0x00, 0x82, 0x00, 0x00};
    // The answer is expected to be as long as the command. From 256 data bytes on, the short form
    // cannot carry the length and the extended one is used.
    auto apdu = channel->BuildCommand(header, static_cast<uint32_t>(n + 8), command.data(), static_cast<int32_t>(n + 8),
                                      n + 8 >= 256);
    uint32_t rc = apdu ? channel->SendCommand(apdu.get()) : RFID_LAYER6_MUTUAL_AUTH_FAILURE;
    if (rc == RFID_Error_PCSC_CardIsNotConnected) {
      ma.errorText = RFIDUtils::CodeToName(rc);
      return finish(rc);
    }
    if (rc != 1) {
      rc = channel->cancel.load() != 0 ? RFID_Error_PCSC_OperationCancelled : RFID_LAYER6_MUTUAL_AUTH_FAILURE;
      ma.errorText = RFIDUtils::CodeToName(rc);
      return finish(rc);
    }
    if (apdu->statusWord != 0x9000) {
      ma.errorText = RFIDUtils::CodeToName(RFID_LAYER6_MUTUAL_AUTH_FAILURE);
      return finish(RFID_LAYER6_MUTUAL_AUTH_FAILURE);
    }
    // Bytes beyond the expected length are dropped here; an answer that is too short is caught by
    // the size test of step 7, before the MAC is read.
    answer.assign(apdu->response, apdu->response + std::min<size_t>(apdu->dataLength, n + 8));
  }

  // 7. MAC of the chip.
  if (answer.size() < n + 8 || !next->ValidateMAC(answer.data(), n, answer.data() + n, 8))
    return finish(RFID_LAYER6_MUTUAL_AUTH_MAC_FAIL);
  // 8. Decrypt and compare the nonces.
  Wiped r(n);
  // The chip returns RND.ICC || RND.IFD || K.ICC, so the nonces stand in the opposite order to S.
  // Finding RND.IFD in it shows that this answer belongs to this run and is not an older one.
  if (!next->Crypt(answer.data(), r.data(), n, next->kEnc.data(), 1) ||
      std::memcmp(r.data(), rndIcc, 8) != 0 || std::memcmp(r.data() + 8, rndIfd.data(), 8) != 0)
    return finish(RFID_LAYER6_MUTUAL_AUTH_ENC_FAIL);
  // 9. Session keys.
  Wiped seed(16);
  // K.ICC starts at byte 16 of the decrypted answer. The XOR lets both sides contribute to the
  // session keys; of longer key halves only the first 16 bytes count.
  for (size_t i = 0; i < 16; ++i) seed.bytes[i] = r.bytes[16 + i] ^ kIfd.bytes[i];
  // The same object now changes from the access keys to the session keys, so the MAC check and the
  // decryption above must come first.
  if (!next->DeriveKeys(seed.data(), 16, nullptr, 0)) return finish(status);
  // 10. Send sequence counter: with a 16-byte block the eight counter bytes
  // follow eight zero bytes.
  next->ssc.assign(block, 0);
  uint8_t* counter = next->ssc.data() + (block - 8);
  // The counter joins the last four bytes of each nonce, the chip's first: RND.ICC
  // 4608F91988702212 and RND.IFD 781723860C06C226 give 887022120C06C226.
  std::memcpy(counter, rndIcc + 4, 4);
  std::memcpy(counter + 4, rndIfd.data() + 4, 4);
  // 11. Install.
  delete cipher;
  // Ownership moves to this object; the channel is given the same pointer, so it must not be used
  // after this object has replaced or deleted its cipher.
  cipher = next.release();
  channel->ActivateSecureMessaging(cipher);
  return finish(1);
}
