// Whatever a chip may answer to the reader's procedures: the software
// passport answers over the simulated reader, and the fuzz input rewrites
// its answers on the way (cut, replaced, extended or flipped). Driven: BAC,
// SELECT of the application and of files, file reads, active
// authentication, PACE, and the commands of chip and terminal
// authentication.
//
// Input: records of [answer number, operation, length, bytes...]; the
// operation on that answer is 0 cut to `length` bytes, 1 replace by the
// bytes, 2 append the bytes, 3 XOR the bytes over its start.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/rfid_session.h"
#include "chipemu/card_emulator.h"
#include "platform/pcsc.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rewrite {
  uint8_t operation = 0;
  Bytes bytes;
  uint8_t length = 0;
};

Bytes Apply(const Rewrite& r, Bytes answer) {
  switch (r.operation & 3) {
    case 0:
      if (answer.size() > r.length) answer.resize(r.length);
      return answer;
    case 1: return r.bytes;
    case 2: answer.insert(answer.end(), r.bytes.begin(), r.bytes.end()); return answer;
    default:
      for (size_t i = 0; i < r.bytes.size() && i < answer.size(); ++i) answer[i] ^= r.bytes[i];
      return answer;
  }
}

EVP_PKEY* AaKey() {
  static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  return key;
}

// DG15's key, parsed as the session would.
struct Dg15 {
  // The file's own copy: the parsed key points into these bytes.
  Bytes file;
  ASN_DER_Buffer holder;
  TASN_SubjectPublicKeyInfo spki;
  explicit Dg15(const Bytes& bytes) : file(bytes) {
    // DG15 is 6F L SubjectPublicKeyInfo.
    size_t at = 1;
    if (file.size() > 2 && file[1] == 0x81) at = 2;
    else if (file.size() > 3 && file[1] == 0x82) at = 3;
    const size_t start = at + 1 < file.size() ? at + 1 : file.size();
    holder.InitFromBytes(file.data() + start, file.size() - start, false);
    holder.Parse();
    spki.Parse(holder.tree, true);
  }
};

const char kMrz[] = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";

RFIDAccessKey MrzKey() {
  RFIDAccessKey key;
  key.Type = pptMRZ;
  key.Text = kMrz;
  key.Length = static_cast<uint32_t>(key.Text.size());
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<uint32_t, Rewrite> rewrites;
  for (size_t at = 0; at + 3 <= size;) {
    Rewrite r;
    const uint8_t index = data[at];
    r.operation = data[at + 1];
    r.length = data[at + 2];
    at += 3;
    const size_t n = std::min<size_t>(r.length, size - at);
    r.bytes.assign(data + at, data + at + n);
    at += n;
    rewrites[index] = std::move(r);
  }
  // Everything past the waits of a stalled chip: no time limit needed here.
  RFIDApduTimeoutMs.store(0);

  platform::pcsc::SimulatedCard card;
  platform::pcsc::ScopedSimulatedReader reader(card);
  chipemu::CardEmulator chip(chipemu::kSpecimenKeyString, chipemu::SyntheticPassportFiles());
  chip.EnableEac(chipemu::kSpecimenCan);
  chip.EnableActiveAuthentication(AaKey());
  uint32_t answers = 0;
  card.SetResponder([&](const Bytes& command) {
    Bytes answer = chip.Process(command);
    const auto it = rewrites.find(answers++ & 0xFF);
    return it == rewrites.end() ? answer : Apply(it->second, std::move(answer));
  });

  TRFIDThread session;
  TRFIDApduChannel channel(0x7171, &session);
  session.connectedChannel = &channel;
  session.applications.resize(1);
  session.applications[0].Type = 1;
  session.currentApplication = 0;

  // The application, BAC, files, active authentication.
  const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  uint8_t sfi = 0, flag = 0;
  channel.SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag);
  RFIDAccessControlInfo bacInfo;
  bacInfo.Type = 1;
  TRFID_AccessControl_BAC bac(&bacInfo, &session);
  const RFIDAccessKey key = MrzKey();
  bac.Perform(nullptr, &key);
  Bytes out(65536);
  for (uint16_t fid : {0x011E, 0x0101, 0x010F, 0x010E}) {
    const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    uint32_t got = static_cast<uint32_t>(out.size());
    channel.ReadFile(id, 2, SelectKindFileId, 0, out.data(), &got);
    if (got > out.size()) __builtin_trap();
  }
  {
    const Dg15 dg15(chip.Dg15());
    RFIDAccessControlInfo aaInfo;
    aaInfo.Type = 5;
    TRFID_AccessControl_AA aa(&aaInfo, &session, &dg15.spki);
    RFIDAccessControlSelection selection;
    RFIDAccessKey none;
    aa.Perform(&selection, &none);
  }

  // PACE from the start (plain channel), then the chip and terminal
  // authentication commands under its keys.
  channel.ActivateSecureMessaging(nullptr);
  channel.SelectFile(aid, sizeof aid, SelectKindApplication, &sfi, &flag);
  const std::vector<uint8_t> paceOid = {0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04, 0x02, 0x02};
  channel.MSESetAT_PACE(2, &paceOid, nullptr, nullptr);
  uint8_t buffer[512];
  uint32_t length = sizeof buffer;
  channel.GeneralAuthenticate_PACENonce(buffer, &length);
  length = sizeof buffer;
  channel.GeneralAuthenticate_PACEMap(Bytes(65, 0x04), buffer, &length);
  length = sizeof buffer;
  channel.GeneralAuthenticate_PACEKeyAgreement(Bytes(65, 0x04), buffer, &length);
  uint8_t token[64], references[64];
  uint32_t tokenLength = sizeof token, referencesLength = sizeof references;
  Bytes chipData;
  channel.GeneralAuthenticate_PACEMutualAuth(Bytes(8, 0x11), token, &tokenLength, references, &referencesLength,
                                             &chipData);
  const std::vector<uint8_t> caOid = {0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x02};
  channel.MSESetAT_CA(&caOid, nullptr);
  uint8_t nonce[64];
  uint32_t nonceLength = sizeof nonce;
  tokenLength = sizeof token;
  channel.GeneralAuthenticate_CA(Bytes(65, 0x04), nonce, &nonceLength, token, &tokenLength);
  channel.MSESetDST("UTCVCA00001");
  channel.MSESetAT_TA("UTTERM00001", nullptr, nullptr, nullptr);
  channel.GetChallenge(buffer);
  channel.ExternalAuthenticate(Bytes(64, 0x22));
  return 0;
}
