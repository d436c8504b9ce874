// The EAC side of the software chip: PACE answered by libeac (OpenPACE) for
// the generic mapping and, from the chip's own nonce and mapped generator
// on, for the integrated and chip-authentication mappings, which the chip
// computes itself; and the secure messaging that PACE leaves behind. An implementation independent of the reader's, so that each checks
// the other.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace chipemu {

using Bytes = std::vector<uint8_t>;

struct PaceSetup {
  // The password of each reference (1 MRZ, 2 CAN, 3 PIN, 4 PUK): for the MRZ
  // the BAC key string, for the others the password text.
  std::map<uint8_t, std::string> passwords;
  // Status word answered to MSE:Set AT per reference (absent: 9000), e.g.
  // 63C2 for a PIN with two tries left or 63C0 for a blocked one. The PIN's
  // retry counter follows it: a failed PACE with the PIN counts down (9000
  // is three tries), a successful one sets it back to 9000. At 63C1 the PIN
  // is suspended: PACE with it is refused (6985) unless PACE with the CAN
  // came just before (resume).
  std::map<uint8_t, uint16_t> passwordStatus;
  // Certification authority references returned in 87 and 88.
  std::vector<std::string> references;
};

class EacChip {
 public:
  explicit EacChip(PaceSetup setup);
  ~EacChip();
  EacChip(const EacChip&) = delete;
  EacChip& operator=(const EacChip&) = delete;

  // MSE:Set AT for PACE (00 22 C1 A4); response with its status word.
  Bytes MseSetAt(const Bytes& data);
  // Chip authentication version 2: makes the chip's static key pair for
  // the protocol (an id-CA OID text) on the standardized domain parameters
  // and returns its public key (ECDH: 04 || X || Y).
  Bytes EnableChipAuthentication(const std::string& protocolOid, int parameterId);
  // MSE:Set AT for chip authentication (00 22 41 A4).
  Bytes MseSetAtCa(const Bytes& data);
  // Terminal authentication version 2 after PACE with libeac: the trust
  // anchor (a CVCA certificate), MSE:Set DST (00 22 81 B6), PSO:Verify
  // Certificate (00 2A 00 BE), MSE:Set AT (00 22 81 A4), the challenge and
  // External Authenticate (00 82 00 00).
  bool EnableTerminalAuthentication(const Bytes& cvca);
  bool TerminalAuthenticationRunning() const;
  Bytes MseSetDst(const Bytes& data);
  Bytes VerifyCertificate(const Bytes& data);
  Bytes MseSetAtTa(const Bytes& data);
  void SetChallenge(const Bytes& nonce);
  Bytes ExternalAuthenticate(const Bytes& signature);
  // Restricted identification with libeac: the chip's RI key for the
  // protocol (an id-RI OID text) on the standardized domain parameters. MSE:
  // Set AT (00 22 41 A4) with that protocol selects it; General Authenticate
  // with A0 / A2 answers the sector identifier.
  bool EnableRestrictedIdentification(const std::string& protocolOid, int parameterId);
  // When set, terminal authentication verifies with this ID_PICC (PACE
  // static binding: the document number) instead of Comp() of the chip's
  // PACE key.
  Bytes staticBindingIdPicc;
  // Test seam: bytes appended to the chip's authentication token.
  Bytes tokenSuffix;
  // True once the terminal proved its key.
  bool terminalAuthenticated = false;
  // The holder's data that VERIFY of auxiliary data compares with:
  // YYYYMMDD dates and the community ID's bytes.
  std::string dateOfBirth = "19740812", dateOfExpiry = "20361231";
  Bytes communityId{0x02, 0x76, 0x04, 0x00, 0x11, 0x00, 0x00};
  // VERIFY (80 20 80 00) of the auxiliary data under the object identifier
  // (the encoded 06 object) that terminal authentication brought: 9000
  // when the holder's data meets it (born on or before the date, valid on
  // it, living in the community), 6300 when not, 6A88 when terminal
  // authentication brought no such data, 6982 before it.
  uint16_t VerifyAuxiliaryData(const Bytes& oid) const;
  // One General Authenticate step of PACE; response with its status word.
  Bytes GeneralAuthenticate(const Bytes& data);
  // True once after the mutual authentication succeeded: the caller then
  // switches its secure messaging to these keys.
  bool TakeEstablished();
  void SetPasswordStatus(uint8_t reference, uint16_t sw) { setup_.passwordStatus[reference] = sw; }
  void SetReferences(std::vector<std::string> references) { setup_.references = std::move(references); }
  // The password of a reference and its status word (9000 when none set).
  void SetPassword(uint8_t reference, std::string password) { setup_.passwords[reference] = std::move(password); }
  const std::string* Password(uint8_t reference) const {
    auto it = setup_.passwords.find(reference);
    return it != setup_.passwords.end() ? &it->second : nullptr;
  }
  uint16_t PasswordStatus(uint8_t reference) const {
    auto it = setup_.passwordStatus.find(reference);
    return it != setup_.passwordStatus.end() ? it->second : 0x9000;
  }

  // Secure messaging with the keys of the last PACE run.
  bool IncrementSsc();
  Bytes Pad(const Bytes& data) const;
  Bytes Encrypt(const Bytes& padded) const;
  Bytes Decrypt(const Bytes& cryptogram) const;
  // MAC over SSC || padded data.
  Bytes Mac(const Bytes& padded) const;
  size_t BlockSize() const;

  // The protocol OID text of the last MSE:Set AT and the mapping kind.
  std::string protocol;
  int step = 0;

 private:
  struct Impl;
  // The chip's own mappings (libeac has neither): the mapped generator from
  // the terminal's nonce t, or the generic mapping with the chip's mapping
  // key kept; and CA_IC for the chip-authentication mapping.
  bool IntegratedMapping(const Bytes& t);
  bool ChipAuthenticationMapping(const Bytes& terminalKey, Bytes& chipKey);
  Bytes EncryptedChipAuthenticationData();
  std::unique_ptr<Impl> impl_;
  PaceSetup setup_;
  bool established_ = false;
  bool caPending_ = false;
  // The reference of the running PACE; whether the last PACE that
  // succeeded was with the CAN.
  uint8_t reference_ = 0;
  bool canVerified_ = false;
};

}  // namespace chipemu
