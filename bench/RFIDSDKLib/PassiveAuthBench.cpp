// Passive authentication over the test PKI: parse a DS certificate and its
// CSCA and check the DS signature (P-256 and RSA 2048); parse EF.SOD, check
// the data-group hashes, the message digest and the signer's signature; and
// parse, check and dump the 300-CSCA master list with the chip log off and on.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <unistd.h>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/verify_signature.h"
#include "platform/registry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stream is not tested: a file that cannot be opened gives an empty vector, and the trouble
// shows later, in the parsing or checking.
Bytes Read(const char* name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Checks the signature of c with a key the caller chooses: the issuer's key in BM_DsChain, the
// certificate's own key for the self-signed entries in BM_MasterList300. The signed bytes are the
// encoded TBS part as tbsBytes and tbsLength give it, so nothing is encoded again before hashing.
int32_t VerifyCertificate(const TASN_Certificate& c, const TASN_SubjectPublicKeyInfo& key) {
  // The call works on a copy of the signature, not on the buffer that the parsed certificate
  // holds.
  Bytes sig(c.signatureValue->value, c.signatureValue->value + c.signatureValue->valueLength);
  uint64_t n = sig.size();
  const char* oid = c.signatureAlgorithm->algorithm;
  return VerifySignature({oid, c.signatureAlgorithm->parametersLength, c.signatureAlgorithm->parameters}, n, sig.data(),
                         c.tbsCertificate->tbsLength, c.tbsCertificate->tbsBytes, &key, 0, nullptr);
}

void BM_DsChain(benchmark::State& state, const char* ds, const char* csca) {
  // Both files are read before the loop, so disk time stays out of the figure. A pass covers two
  // parses and one signature check.
  const Bytes dsDer = Read(ds), cscaDer = Read(csca);
  for (auto _ : state) {
    auto issuer = TASN_Certificate::FromBytes(cscaDer.data(), cscaDer.size());
    auto signer = TASN_Certificate::FromBytes(dsDer.data(), dsDer.size());
    const int32_t r = VerifyCertificate(*signer, *issuer->tbsCertificate->subjectPublicKeyInfo);
    // Just 1 counts as verified; 0 and error codes are treated alike.
    if (r != 1) state.SkipWithError("DS signature did not verify");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_DsChain, p256, "ds_ec.der", "csca_ec.der")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DsChain, rsa2048, "ds_rsa.der", "csca_rsa.der")->Unit(benchmark::kMicrosecond);

void BM_SecurityObject(benchmark::State& state) {
  const Bytes sod = Read("sod_ec.der");
  // Groups are paired with hash entries by position, not by group number. The order here must
  // follow the order of the entries in the security object: entry 0 is compared with DG1, entry 1
  // with DG2 and entry 2 with DG14.
  const Bytes groups[] = {Read("DG1.bin"), Read("DG2.bin"), Read("DG14.bin")};
  for (auto _ : state) {
    auto sd = TASN_SignedData::Init(sod.data(), sod.size());
    const auto& lds = *sd->ldsSecurityObject;
    bool ok = sd->status == 1;
    for (size_t i = 0; i < 3; ++i) {
      // 32 bytes is the full length of a SHA-256 digest. The algorithm is fixed here and not taken
      // from the security object, so the test data has to use SHA-256.
      uint8_t digest[32];
      unsigned int len = 0;
      EVP_Digest(groups[i].data(), groups[i].size(), digest, &len, EVP_sha256(), nullptr);
      const auto& h = *lds.dataGroupHashes->entries[i]->hash;
      // The length test comes first, so std::equal reads h.value only when it holds exactly len
      // bytes. A 20-byte hash would fail on 20 != 32 without being read.
      ok = ok && h.valueLength == len && std::equal(digest, digest + len, h.value);
    }
    const TASN_SignerInfo& signer = *sd->signerInfos->signerInfos[0];
    Bytes sig(signer.signature->value, signer.signature->value + signer.signature->valueLength);
    uint64_t n = sig.size();
    const char* oid = signer.signatureAlgorithm->algorithm;
    // With signed attributes present, a CMS signature covers their encoding and not the content
    // itself; the content is bound through the digest among the attributes.
    const auto& attrs = signer.signedAttributesEncoding;
    // The key comes from the first certificate carried inside the object. A failed hash leaves ok
    // false and skips this call, so a failing pass costs less than a good one.
    ok = ok && VerifySignature({oid, 0, nullptr}, n, sig.data(), attrs.size(),
                               reinterpret_cast<const uint8_t*>(attrs.data()),
                               sd->certificates[0]->tbsCertificate->subjectPublicKeyInfo.get(), 0, nullptr) == 1;
    if (!ok) state.SkipWithError("EF.SOD did not verify");
  }
}
BENCHMARK(BM_SecurityObject)->Unit(benchmark::kMicrosecond);

// The chip log switched on in a private folder for the life of the object.
struct ChipLogOn {
  std::filesystem::path dir;
  ChipLogOn() {
    // The process id keeps two runs at the same time from sharing a folder, which the destructor
    // removes whole.
    dir = std::filesystem::temp_directory_path() / ("pa-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // The registry variable is set above so that this value lands in the private folder. It must
    // be written before the logger is built, because the constructor can throw TRFIDLogDisabled.
    platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Common", u"Debug", 1);
    RFIDLogger = new TTavrinLogger(u"bench");
  }
  ~ChipLogOn() {
    // The logger goes first, while its folder and variables still stand. The pointer is then
    // cleared for code that tests it against nullptr.
    delete RFIDLogger;
    RFIDLogger = nullptr;
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dir);
  }
};

void BM_MasterList300(benchmark::State& state) {
  const Bytes der = Read("masterlist300.der");
  const Bytes mlsDer = Read("mls.der");
  // The signer's key comes from this separate certificate, parsed once outside the timing.
  auto mls = TASN_Certificate::FromBytes(mlsDer.data(), mlsDer.size());
  // Stays null for argument 0. For argument 1 it holds the log open until the function returns,
  // past the last pass.
  std::unique_ptr<ChipLogOn> log;
  if (state.range(0) != 0) log = std::make_unique<ChipLogOn>();
  for (auto _ : state) {
    auto sd = TASN_SignedData::Init(der.data(), der.size());
    if (sd->status != 1 || !sd->masterList || sd->masterList->certificates.size() != 300 || !sd->signerInfos) {
      state.SkipWithError("master list did not parse");
      // SkipWithError does not leave the loop by itself; without the break the code below would
      // use signerInfos that may be null.
      break;
    }
    bool ok = true;
    const TASN_SignerInfo& signer = *sd->signerInfos->signerInfos[0];
    Bytes sig(signer.signature->value, signer.signature->value + signer.signature->valueLength);
    uint64_t n = sig.size();
    const char* oid = signer.signatureAlgorithm->algorithm;
    const auto& attrs = signer.signedAttributesEncoding;
    ok = ok && VerifySignature({oid, 0, nullptr}, n, sig.data(), attrs.size(),
                               reinterpret_cast<const uint8_t*>(attrs.data()),
                               mls->tbsCertificate->subjectPublicKeyInfo.get(), 0, nullptr) == 1;
    // Each CSCA is self-signed: check it against its own key.
    for (const auto& c : sd->masterList->certificates)
      ok = ok && VerifyCertificate(*c, *c->tbsCertificate->subjectPublicKeyInfo) == 1;
    // The dumps run for both arguments, so the gap between log:0 and log:1 is the price of writing
    // the log.
    sd->Dump(u"CSCA master list", true);
    const auto& csca = sd->masterList->certificates;
    // Labels count from 1 and the flag is false for the last entry alone: i = 299 gives "300/300"
    // and false.
    for (size_t i = 0; i < csca.size(); ++i)
      csca[i]->Dump(std::to_string(i + 1) + "/" + std::to_string(csca.size()), i + 1 < csca.size());
    if (!ok) state.SkipWithError("master list did not verify");
    // Runs inside the timed loop, so its cost is part of the log:1 figure.
    if (RFIDLogger != nullptr) RFIDLogger->ResetAll();
  }
  // kIsRate divides by the elapsed time: 10 passes in 2 seconds give 3000 / 2 = 1500 per second.
  // The 300 holds because the loop breaks on any other list size.
  state.counters["certificates_per_s"] =
      benchmark::Counter(300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MasterList300)->Arg(0)->Arg(1)->ArgName("log")->Unit(benchmark::kMillisecond);

}  // namespace
