// A contactless passport chip in software: ISO/IEC 7816-4 command APDUs
// (short and extended length), the eMRTD application with SELECT by AID,
// file identifier and short file identifier, GET CHALLENGE, BAC with 3DES
// secure messaging (ICAO Doc 9303-11), and plain and odd READ BINARY and
// UPDATE BINARY. Written on OpenSSL alone, apart from the reader's code, so
// that each checks the other.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <initializer_list>
#include <vector>

#include "chipemu/eac_chip.h"

struct evp_pkey_st;

namespace chipemu {

using Bytes = std::vector<uint8_t>;

// Builders of the chip's answers: a status word, a BER-TLV object (lengths
// in the short, 81 and 82 forms) and the concatenation of parts.
Bytes Sw(uint16_t sw);
Bytes Tlv(std::initializer_list<uint8_t> tag, const Bytes& value);
Bytes Cat(std::initializer_list<Bytes> parts);

struct Options {
  // Extended-length APDUs are understood; when false they get 6700.
  bool extendedLength = true;
  // Reading files of the passport application needs BAC first.
  bool requireBac = true;
  // The chip holds the passport application; without it its SELECT gets
  // 6A82 (a driving licence that carries only its own application).
  bool passportApplication = true;
};

// Misbehaviours of chips met in the field, switched on one by one to try
// the reader's error paths.
struct Misbehaviour {
  // READ BINARY answered with a single byte: no status word.
  bool shortAnswers = false;
  // READ BINARY answered with eight bytes more than Le asked for.
  bool longAnswers = false;
  // Each READ BINARY answered only after this many milliseconds.
  uint32_t stallMs = 0;
  // Elementary files can be neither selected nor read by short file
  // identifier (6A82); the application's SELECT works.
  bool failSelect = false;
  // Elementary files are selected only as ICAO Doc 9303-10 has it (P1 02
  // P2 0C) or read by short file identifier; other SELECT forms get 6A82.
  bool strictSelect = false;
};
// The file with its TLV header's length rewritten in the long form with
// four length octets (same content).
Bytes WithFourByteLength(const Bytes& file);

class CardEmulator {
 public:
  // `keyString`: document number, date of birth and date of expiry, each
  // with its check digit (the BAC key string). `files` by file identifier.
  CardEmulator(std::string keyString, std::map<uint16_t, Bytes> files);

  // One command APDU in, the response APDU (data and status word) out.
  Bytes Process(const Bytes& command);

  // Test seams: the next challenge and the chip's key share.
  void InjectChallenge(const Bytes& rndIcc) { injectedChallenge_ = rndIcc; }
  void InjectChipKey(const Bytes& kIcc) { injectedKey_ = kIcc; }

  // Answers PACE (MSE:Set AT and General Authenticate) with libeac; after
  // a successful run secure messaging uses the PACE keys.
  void EnablePace(PaceSetup setup) { eac_ = std::make_unique<EacChip>(std::move(setup)); }
  EacChip* Eac() { return eac_.get(); }
  // PACE (ECDH-GM, AES-128, brainpoolP256r1) with the MRZ and the CAN, chip
  // authentication version 2 on the same curve with a fresh key, and the
  // files that announce them: EF.CardAccess (011C) and DG14 (010E). With
  // `everyMapping` EF.CardAccess announces the integrated and the
  // chip-authentication mapping too (same cipher and curve), and the PIN
  // kSpecimenPin is accepted as well.
  void EnableEac(const std::string& can, bool everyMapping = false);
  // After EnableEac: EF.CardAccess announces only the chip-authentication
  // mapping.
  void OfferOnlyChipAuthenticationMapping();
  // The SecurityInfos an EF.CardSecurity of this chip signs: EF.CardAccess's
  // PACE infos and DG14's chip-authentication infos with the key that
  // mapping proves. Empty before EnableEac.
  Bytes SecurityInfosForCardSecurity() const;
  bool PaceSecureMessaging() const { return eacSm_; }
  // After EnableEac, the eID's terminal authentication version 2 with the
  // trust anchor `cvca` (whose holder reference PACE names): EF.CardAccess
  // then announces terminal and chip authentication version 2 and the
  // chip-authentication key, as the general procedure needs before any
  // file of an application is read.
  bool EnableTerminalAuthentication(const Bytes& cvca, const std::string& car);

  // Chip authentication version 1 (id-CA-ECDH-3DES-CBC-CBC): DG14 (0x010E)
  // announces the public half of `key` (an EC key on brainpoolP256r1,
  // borrowed) with version 1, and MSE:Set KAT (00 22 41 A6) switches secure
  // messaging to 3DES keys from the ECDH secret with a zero counter after
  // its answer. With `holdsKey` false the chip acts as a clone that has the
  // public key but not the private one: it accepts MSE:Set KAT and carries
  // on with its old keys.
  void EnableChipAuthenticationV1(evp_pkey_st* key, bool holdsKey);

  // Attacks on the reader, each off unless set.
  struct Attacks {
    // Under secure messaging, the first READ BINARY of DG2 past its start
    // is answered with a bare 6A82 (no MAC); from then on the chip answers
    // unprotected commands with the file data they ask for, as a relay that
    // dropped secure messaging would.
    bool plainStatusMidRead = false;
  } attacks;

  // Active authentication with the key (RSA: ISO/IEC 9796-2 scheme 1 with
  // SHA-1 (trailer BC) or SHA-256 (34 CC); EC: ECDSA with SHA-256, plain
  // r || s); DG15 (file 0x010F) then holds its public key. The key is
  // borrowed and must outlive the chip.
  void EnableActiveAuthentication(evp_pkey_st* key, bool sha256 = false);
  Bytes Dg15() const;

  bool SecureMessagingActive() const { return smActive_; }
  const Bytes& SessionEncKey() const { return ksEnc_; }
  const Bytes& SessionMacKey() const { return ksMac_; }
  const Bytes& Ssc() const { return ssc_; }
  const std::map<uint16_t, Bytes>& Files() const { return files_; }
  // A file of the master file (EF.CardSecurity 011D beside the passport
  // application's EF.SOD of the same identifier): while no application is
  // selected it is found before a file of the same identifier in Files().
  void SetMasterFile(uint16_t fid, Bytes bytes) { masterFiles_[fid] = std::move(bytes); }
  const std::map<uint16_t, Bytes>& MasterFiles() const { return masterFiles_; }
  // Another application beside the passport one (a driving licence, say):
  // SELECT by `aid` makes its `files` the ones commands name; a short file
  // identifier names its file 00xx there.
  void AddApplication(Bytes aid, std::map<uint16_t, Bytes> files) { applications_[std::move(aid)] = std::move(files); }

  Options options;
  Misbehaviour misbehaviour;
  // Every command the chip dispatched (inside secure messaging: the
  // unwrapped command), with whether its outer APDU had extended length
  // and came under secure messaging.
  struct Received {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    bool extended = false;
    bool secure = false;
  };
  std::vector<Received> received;
  // Commands answered, and how many came in extended form.
  uint32_t commands = 0;
  uint32_t extendedCommands = 0;

 private:
  struct Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    uint32_t le = 0;  // 0: no Le
    bool extended = false;
  };
  static bool Parse(const Bytes& raw, Apdu& out);
  Bytes Dispatch(const Apdu& apdu);
  Bytes Select(const Apdu& apdu);
  // SELECT and READ BINARY through the switched-on misbehaviours.
  Bytes MisbehavingSelect(const Apdu& apdu);
  Bytes MisbehavingRead(const Apdu& apdu);
  Bytes ShortenedAnswer(const Apdu& apdu, Bytes answer) const;
  Bytes ReadBinary(const Apdu& apdu);
  Bytes UpdateBinary(const Apdu& apdu);
  Bytes MutualAuthenticate(const Apdu& apdu);
  // The eID password management (RESET RETRY COUNTER, ACTIVATE,
  // DEACTIVATE), VERIFY and PSO: COMPUTE DIGITAL SIGNATURE.
  Bytes PasswordManagement(const Apdu& apdu);
  Bytes ComputeSignature(const Apdu& apdu);
  bool outerExtended_ = false;
  bool outerSecure_ = false;
  Bytes Unprotect(const Apdu& outer, Apdu& inner, bool& ok);
  Bytes Protect(const Bytes& response, bool oddIns);
  bool FileAllowed() const;

  std::string keyString_;
  std::map<uint16_t, Bytes> files_;
  std::map<uint16_t, Bytes> masterFiles_;
  std::map<Bytes, std::map<uint16_t, Bytes>> applications_;
  // The files of the selected application other than the passport one;
  // null while the passport application (or none) is selected.
  std::map<uint16_t, Bytes>* otherFiles_ = nullptr;
  // The file a command names where the chip stands now; null when none.
  Bytes* FindFile(int32_t fid);
  bool applicationSelected_ = false;
  int32_t currentFile_ = -1;
  Bytes rndIcc_;
  Bytes injectedChallenge_;
  Bytes injectedKey_;
  bool smActive_ = false;
  bool bacDone_ = false;
  Bytes ksEnc_, ksMac_, ssc_;
  std::unique_ptr<EacChip> eac_;
  evp_pkey_st* aaKey_ = nullptr;
  bool aaSha256_ = false;
  Bytes InternalAuthenticate(const Apdu& apdu);
  bool eacSm_ = false;
  // After an answer went out: switch to the keys of a completed PACE run.
  void TakePaceKeys();
  // Chip authentication version 1.
  Bytes SetKat(const Apdu& apdu);
  evp_pkey_st* caV1Key_ = nullptr;
  bool caV1HoldsKey_ = false;
  // Keys of an accepted MSE:Set KAT, taken after its answer went out.
  Bytes pendingEnc_, pendingMac_;
  // The plain-status attack: fired once, then plain answers.
  bool plainStatusFired_ = false;
  // Whether the attack fires on this (unwrapped) command.
  bool FirePlainStatus(const Apdu& inner);
};

// DG14 of chip authentication version 1 with the public half of `key`
// (an EC key on brainpoolP256r1, standardized domain parameters 13).
Bytes ChipAuthenticationV1Dg14(evp_pkey_st* key);

// A test PKI made at run time: a self-signed CSCA (P-256, C=UT) and a
// document signer it issued, as the synthetic EF.SOD has them.
class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;
  bool Ok() const;
  // The CSCA certificate in PEM.
  std::string CscaPem() const;
  // EF.SOD (0x77 over CMS SignedData, eContentType 2.23.136.1.1.1) whose LDS
  // security object holds the SHA-256 hashes of the data groups (0101 to
  // 0110) among `files`, signed by the document signer.
  Bytes SignSod(const std::map<uint16_t, Bytes>& files) const;
  // The same with an LDS security object of version 1 carrying the LDS and
  // Unicode version texts.
  Bytes SignSod(const std::map<uint16_t, Bytes>& files, const std::string& ldsVersion,
                const std::string& unicodeVersion) const;
  // EF.CardSecurity: SecurityInfos signed by the document signer (CMS
  // SignedData, eContentType id-SecurityObject).
  Bytes SignSecurityInfos(const Bytes& infos) const;

 private:
  Bytes Sign(const Bytes& content, const char* contentType) const;
  evp_pkey_st* cscaKey_ = nullptr;
  evp_pkey_st* dsKey_ = nullptr;
  struct x509_st* csca_ = nullptr;
  struct x509_st* ds_ = nullptr;
};

// EF.COM listing the data groups among `files`.
Bytes EfComListing(const std::map<uint16_t, Bytes>& files);

// The files of a synthetic passport, by file identifier: EF.COM, DG1 with
// the ICAO 9303 TD3 specimen MRZ, a 12,288-byte DG2 and a 40,000-byte DG3.
std::map<uint16_t, Bytes> SyntheticPassportFiles();
// SecurityInfos signed as an EF.CardSecurity (CMS, content type
// id-SecurityObject) by a fresh P-256 key with a self-signed certificate.
Bytes SignedSecurityInfos(const Bytes& infos);
// The specimen's MRZ (two lines joined) and its BAC key string.
extern const char kSpecimenMrz[];
extern const char kSpecimenKeyString[];
// The card access number of the software chip on the virtual reader.
extern const char kSpecimenCan[];
// Its PIN (with every PACE mapping enabled).
extern const char kSpecimenPin[];

}  // namespace chipemu
