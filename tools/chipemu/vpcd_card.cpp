// The software passport chip attached to vsmartcard's virtual reader driver
// (vpcd) inside pcscd: connects to the driver on this machine, answers its
// power and ATR requests and the command APDUs, and ends when the driver
// closes the connection.
//
//   tavrin-chipemu [port] [EF.SOD file] [--every-pace-mapping] [trust options]
//                                           (port 35963 by default)
//   tavrin-chipemu --dump FOLDER            writes the data groups and EF.COM
//
// Trust options (see TrustSetup below): --sign-sod CSCA_PEM signs EF.SOD at
// start over the chip's data groups with a test PKI made here and writes its
// CSCA; --ca-v1 adds chip authentication version 1 (DG14); --pace-cam-only
// offers PACE with the chip-authentication mapping alone and an
// EF.CardSecurity signed by the same test PKI; the attacks
// --attack-plain-status, --attack-ca-without-key, --attack-no-sod,
// --attack-dg1-hash, --attack-untrusted-signer and --attack-bad-sod-signature
// each make a chip that a trusted reader must not accept.
// Misbehaviours, anywhere on the line: --short-answers (READ BINARY answered
// with one byte), --long-answers (eight bytes beyond Le), --four-byte-lengths
// (DG1's header with four length octets), --stall-ms N (each READ BINARY
// answered after N ms), --fail-select (elementary files can be neither
// selected nor read by short file identifier), --strict-select (only the
// SELECT form P1 02 P2 0C).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "chipemu/card_emulator.h"

namespace {

// The virtual reader writes a message's length and its bytes apart; with the
// acknowledgement of the first part delayed, the second waits for it (some
// 40 ms a command). Acknowledging at once keeps a chip reading fast.
void AcknowledgeAtOnce(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    AcknowledgeAtOnce(fd);
    const ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteMessage(int fd, const chipemu::Bytes& m) {
  chipemu::Bytes out{static_cast<uint8_t>(m.size() >> 8), static_cast<uint8_t>(m.size())};
  out.insert(out.end(), m.begin(), m.end());
  return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
}

// The chip's trust options.
struct TrustSetup {
  std::string cscaOut;       // --sign-sod FILE: sign EF.SOD, CSCA written here
  bool caV1 = false;         // --ca-v1: chip authentication version 1
  bool caWithoutKey = false; // --attack-ca-without-key: announced, key not held
  bool plainStatus = false;  // --attack-plain-status: bare 6A82 mid-read
  bool noSod = false;        // --attack-no-sod: EF.SOD not found
  bool dg1Hash = false;      // --attack-dg1-hash: DG1 changed after signing
  bool untrusted = false;    // --attack-untrusted-signer: SOD of another CSCA
  bool badSodSignature = false;  // --attack-bad-sod-signature: SOD signature broken
  bool paceCamOnly = false;  // --pace-cam-only: PACE with chip-authentication mapping
                             // only, and an EF.CardSecurity signed like EF.SOD
};

// Applies the trust options to the files; false when the PKI or the CSCA
// file cannot be made.
bool ApplyTrust(const TrustSetup& t, EVP_PKEY* caKey, const chipemu::TestPki& trusted,
                std::map<uint16_t, chipemu::Bytes>& files) {
  if (caKey != nullptr) {
    files[0x010E] = chipemu::ChipAuthenticationV1Dg14(caKey);
    // Without terminal authentication on this chip, DG3 (which chip
    // authentication would put behind it) is left out.
    files.erase(0x0103);
  }
  if (t.paceCamOnly) {
    // No terminal authentication on this chip either.
    files.erase(0x0103);
    files[0x011E] = chipemu::EfComListing(files);
  }
  if (!t.cscaOut.empty()) {
    files[0x011E] = chipemu::EfComListing(files);
    if (!trusted.Ok()) return false;
    std::ofstream out(t.cscaOut, std::ios::binary);
    out << trusted.CscaPem();
    if (!out) return false;
    if (t.untrusted) {
      // Signed by a document signer of a CSCA that nobody was given.
      chipemu::TestPki other;
      files[0x011D] = other.SignSod(files);
    } else {
      files[0x011D] = trusted.SignSod(files);
    }
    if (files[0x011D].empty()) return false;
    // The last bytes of the SignedData are those of the signer's signature.
    if (t.badSodSignature) files[0x011D].back() ^= 0x01;
  }
  if (t.dg1Hash && files.count(0x0101) != 0 && files[0x0101].size() > 10) files[0x0101][10] ^= 0x01;
  if (t.noSod) files.erase(0x011D);
  return true;
}

// Takes the misbehaviour switches out of the arguments.
std::vector<char*> TakeMisbehaviour(int argc, char** argv, chipemu::Misbehaviour& m, bool& fourByteLengths) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--short-answers") m.shortAnswers = true;
    else if (arg == "--long-answers") m.longAnswers = true;
    else if (arg == "--four-byte-lengths") fourByteLengths = true;
    else if (arg == "--fail-select") m.failSelect = true;
    else if (arg == "--strict-select") m.strictSelect = true;
    else if (arg == "--stall-ms" && i + 1 < argc) m.stallMs = static_cast<uint32_t>(std::atoi(argv[++i]));
    else rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);
  return rest;
}

}  // namespace

int main(int argc, char** argv) {
  chipemu::Misbehaviour misbehaviour;
  bool fourByteLengths = false;
  std::vector<char*> args = TakeMisbehaviour(argc, argv, misbehaviour, fourByteLengths);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  auto files = chipemu::SyntheticPassportFiles();
  if (fourByteLengths) files[0x0101] = chipemu::WithFourByteLength(files[0x0101]);
  if (argc > 2 && std::string(argv[1]) == "--dump") {
    const std::pair<uint16_t, const char*> names[] = {
        {0x011E, "EF_COM.bin"}, {0x0101, "DG1.bin"}, {0x0102, "DG2.bin"}, {0x0103, "DG3.bin"}};
    for (const auto& [fid, name] : names) {
      std::ofstream out(std::string(argv[2]) + "/" + name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(files[fid].data()), static_cast<std::streamsize>(files[fid].size()));
      if (!out) return 1;
    }
    return 0;
  }
  const int port = argc > 1 && argv[1][0] != '-' ? std::atoi(argv[1]) : 35963;
  if (argc > 2 && argv[2][0] != '-') {
    std::ifstream in(argv[2], std::ios::binary);
    files[0x011D] = chipemu::Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool everyMapping = false;
  TrustSetup trust;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--every-pace-mapping") everyMapping = true;
    else if (a == "--sign-sod" && i + 1 < argc) trust.cscaOut = argv[++i];
    else if (a == "--ca-v1") trust.caV1 = true;
    else if (a == "--attack-ca-without-key") trust.caWithoutKey = true;
    else if (a == "--attack-plain-status") trust.plainStatus = true;
    else if (a == "--attack-no-sod") trust.noSod = true;
    else if (a == "--attack-dg1-hash") trust.dg1Hash = true;
    else if (a == "--attack-untrusted-signer") trust.untrusted = true;
    else if (a == "--attack-bad-sod-signature") trust.badSodSignature = true;
    else if (a == "--pace-cam-only") trust.paceCamOnly = true;
    else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "tavrin-chipemu: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // The chip-authentication key lives as long as the program: every chip
  // made after a reset announces the same one.
  EVP_PKEY* caKey = trust.caV1 || trust.caWithoutKey ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "brainpoolP256r1")
                                                     : nullptr;
  if ((trust.caV1 || trust.caWithoutKey) && caKey == nullptr) return 1;
  const chipemu::TestPki pki;
  if (!ApplyTrust(trust, caKey, pki, files)) {
    std::fprintf(stderr, "tavrin-chipemu: the test PKI could not be made\n");
    return 1;
  }
  // ISO/IEC 14443-4 card behind a contactless reader: historical bytes
  // empty, T=1.
  const chipemu::Bytes atr{0x3B, 0x80, 0x80, 0x01, 0x01};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (fd < 0) {
    std::fprintf(stderr, "tavrin-chipemu: no virtual reader on 127.0.0.1:%d\n", port);
    return 1;
  }
  {
    // Answers go out whole at once, not held back for coalescing.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  // BAC with the specimen's MRZ; PACE with it or the CAN, and chip
  // authentication (EF.CardAccess and DG14 announce them).
  // Active authentication with an EC P-256 key made at start (DG15).
  EVP_PKEY* aaKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  // With --every-pace-mapping EF.CardAccess also announces the integrated
  // and the chip-authentication mapping, and the PIN is accepted.
  // With --pace-cam-only the chip offers PACE with the chip-authentication
  // mapping alone; its EF.CardSecurity is signed by the document signer of
  // the CSCA written by --sign-sod (else by a key of its own).
  auto makeChip = [&files, aaKey, everyMapping, caKey, &trust, &pki, misbehaviour]() {
    auto made = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, files);
    made->misbehaviour = misbehaviour;
    made->EnableEac(chipemu::kSpecimenCan, everyMapping);
    if (trust.paceCamOnly) {
      made->OfferOnlyChipAuthenticationMapping();
      const chipemu::Bytes infos = made->SecurityInfosForCardSecurity();
      made->SetMasterFile(0x011D, trust.cscaOut.empty() ? chipemu::SignedSecurityInfos(infos)
                                                        : pki.SignSecurityInfos(infos));
    }
    if (aaKey != nullptr) made->EnableActiveAuthentication(aaKey);
    if (caKey != nullptr) made->EnableChipAuthenticationV1(caKey, !trust.caWithoutKey);
    made->attacks.plainStatusMidRead = trust.plainStatus;
    return made;
  };
  auto chip = makeChip();
  for (;;) {
    uint8_t head[2];
    if (!ReadAll(fd, head, 2)) break;
    const size_t length = static_cast<size_t>(head[0] << 8 | head[1]);
    chipemu::Bytes message(length);
    if (length > 0 && !ReadAll(fd, message.data(), length)) break;
    if (length == 1) {
      switch (message[0]) {
        case 0x00:  // power off
        case 0x02:  // reset
          chip = makeChip();
          break;
        case 0x04:  // ATR
          if (!WriteMessage(fd, atr)) return 1;
          break;
        default:  // power on
          break;
      }
      continue;
    }
    if (!WriteMessage(fd, chip->Process(message))) break;
  }
  ::close(fd);
  chip.reset();
  EVP_PKEY_free(aaKey);
  EVP_PKEY_free(caKey);
  return 0;
}
