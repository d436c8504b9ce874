// The passive-authentication store with many certificates: adding N DS
// certificates and a 500-CSCA master list and refreshing (build), a refresh
// of a filled store, and a signer-info check against it. The certificates
// are made here with OpenSSL (one CSCA key and one DS key, distinct serial
// numbers, names and key identifiers). Memory: "heap_kb" is the heap the
// filled store holds (in use after the build less in use before it),
// "maxrss_kb" the process's peak resident set; run one size per process
// (--benchmark_filter=BM_PAStoreBuild/30000) for a peak of that size alone.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/rfid_log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The caller owns the key and frees it with EVP_PKEY_free.
EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

// A null issuer makes a self-signed certificate, for which key and issuerKey must be the same
// pair. The caller owns the result and frees it with X509_free.
X509* MakeCertificate(EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer, const std::string& cn, long serial, bool ca) {
  X509* x = X509_new();
  // The field counts from zero, so 2 stands for X.509 version 3, the version that allows
  // extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from one day ago, which tolerates small clock differences, until 3650 days from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -86400);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 3650);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UT"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // For a self-signed certificate the issuer is a copy of its own subject, so both name entries
  // have to be in place before this call.
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(x, key);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  // A key identifier of its own for every certificate (the keys are shared).
  unsigned char ski[20];
  RAND_bytes(ski, sizeof ski);
  ASN1_OCTET_STRING* skiValue = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(skiValue, ski, sizeof ski);
  // Added before the authority key identifier, because "keyid:always" takes the issuer's subject
  // key identifier, and in a self-signed certificate that is this very extension. The call encodes
  // the value, so it can be freed straight afterwards.
  X509_add1_ext_i2d(x, NID_subject_key_identifier, skiValue, 0, 0);
  ASN1_OCTET_STRING_free(skiValue);
  const char* constraints = ca ? "critical,CA:TRUE,pathlen:0" : "critical,CA:FALSE";
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, constraints);
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
  e = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
  e = X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier, "keyid:always");
  // The extension can come back null when no issuer identifier can be derived; the certificate is
  // then made without it.
  if (e != nullptr) {
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  }
  // Signing comes last because the signature covers the names, key and extensions set above.
  X509_sign(x, issuerKey, EVP_sha256());
  return x;
}

// With a null pointer passed in, i2d_X509 allocates the output itself, hence the OPENSSL_free
// after copying. The certificate stays with the caller.
Bytes Der(X509* x) {
  unsigned char* p = nullptr;
  const int n = i2d_X509(x, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

Bytes ReadPki(const char* name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Data {
  Bytes csca;
  std::vector<Bytes> ds;
  Bytes masterList;
};

// Built on the first call and kept for the rest of the process. The full 30000 DS certificates are
// made whatever size a benchmark asks for, so that first call is slow and belongs outside a timed
// loop.
const Data& Fixture() {
  static const Data data = [] {
    Data d;
    EVP_PKEY* cscaKey = NewKey();
    EVP_PKEY* dsKey = NewKey();
    X509* csca = MakeCertificate(cscaKey, cscaKey, nullptr, "CSCA bench", 1, true);
    d.csca = Der(csca);
    for (long i = 0; i < 30000; ++i) {
      // Serials run from 1000 to 30999 and overlap those of the listed CSCAs: "DS 4000" and "CSCA
      // listed 0" both have 5000. Their issuers differ, so issuer and serial together stay
      // distinct.
      X509* ds = MakeCertificate(dsKey, cscaKey, csca, "DS " + std::to_string(i), 1000 + i, false);
      d.ds.push_back(Der(ds));
      X509_free(ds);
    }
    // A master list of 500 CSCAs signed by the CSCA itself.
    STACK_OF(X509)* certs = sk_X509_new_null();
    std::vector<X509*> listed;
    for (long i = 0; i < 500; ++i) {
      // Self-signed with the one shared CSCA key; name, serial and random key identifier set each
      // apart.
      X509* c = MakeCertificate(cscaKey, cscaKey, nullptr, "CSCA listed " + std::to_string(i), 5000 + i, true);
      listed.push_back(c);
    }
    Bytes setBody;
    for (X509* c : listed) {
      const Bytes b = Der(c);
      setBody.insert(setBody.end(), b.begin(), b.end());
    }
    // Takes one-byte tags only. The length form follows the size: 300 bytes give 82 01 2C, and
    // from 65536 bytes on three length bytes are used.
    auto tlv = [](uint8_t tag, const Bytes& body) {
      Bytes out{tag};
      const size_t n = body.size();
      if (n < 0x80) out.push_back(static_cast<uint8_t>(n));
      else if (n < 0x10000) out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
      else out.insert(out.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
      out.insert(out.end(), body.begin(), body.end());
      return out;
    };
    // The content is a sequence of the version, integer 0, and the set of certificates. The set is
    // wrapped first, since the outer length depends on its finished size.
    Bytes content = {0x02, 0x01, 0x00};
    const Bytes set = tlv(0x31, setBody);
    content.insert(content.end(), set.begin(), set.end());
    content = tlv(0x30, content);
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // CMS_PARTIAL leaves the structure open, so the signer and the content type can still be set.
    // CMS_final then digests the content and signs. CMS_BINARY keeps the DER bytes from being
    // changed as text.
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, certs, nullptr, CMS_PARTIAL | CMS_BINARY);
    CMS_add1_signer(cms, csca, cscaKey, EVP_sha256(), 0);
    ASN1_OBJECT* type = OBJ_txt2obj("2.23.136.1.1.2", 1);
    // The set1 call keeps a copy of its own, so the object is freed right after it.
    CMS_set1_eContentType(cms, type);
    ASN1_OBJECT_free(type);
    CMS_final(cms, in, nullptr, CMS_BINARY);
    unsigned char* p = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &p);
    d.masterList.assign(p, p + n);
    OPENSSL_free(p);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    sk_X509_free(certs);
    for (X509* c : listed) X509_free(c);
    X509_free(csca);
    EVP_PKEY_free(cscaKey);
    EVP_PKEY_free(dsKey);
    return d;
  }();
  return data;
}

// Linux reports the figure in kilobytes. It is a peak that never falls, so a small size run after
// a large one still shows the large one's value.
long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double HeapInUseKb() { return static_cast<double>(mallinfo2().uordblks) / 1024.0; }

// The resource structure takes non-const pointers, so the name and bytes are copied into locals
// first. Those locals last only until this function returns.
void Add(TPACertificateStore& store, uint32_t type, const Bytes& bytes, const std::string& name) {
  std::string n = name;
  Bytes data = bytes;
  PKDResourceData r{coPKD, n.data(), type, 1, static_cast<uint32_t>(data.size()), data.data()};
  store.AddResource(&r, false);
}

// Sets the trust option before anything is added. The DS index is not checked, so dsCount must not
// exceed the 30000 certificates of the fixture.
void Fill(TPACertificateStore& store, size_t dsCount) {
  const Data& d = Fixture();
  store.options.trustedPKD = true;
  Add(store, prtCertificate, d.csca, "csca");
  for (size_t i = 0; i < dsCount; ++i) Add(store, prtCertificate, d.ds[i], "ds " + std::to_string(i));
  Add(store, prtMasterList, d.masterList, "ml");
}

void BM_PAStoreBuild(benchmark::State& state) {
  RFIDLogGate = 0;
  // Makes the certificates before the loop, which keeps them out of both the time and the heap
  // reading taken as the baseline.
  Fixture();
  double heap = 0;
  for (auto _ : state) {
    const double before = HeapInUseKb();
    TPACertificateStore store;
    Fill(store, static_cast<size_t>(state.range(0)));
    store.ProcessLists(false);
    benchmark::DoNotOptimize(store.List(ctDS).size());
    // Read while the store is still alive, since its destruction at the end of the pass gives the
    // memory back.
    heap = HeapInUseKb() - before;
  }
  state.counters["heap_kb"] = heap;
  state.counters["maxrss_kb"] = static_cast<double>(MaxRssKb());
  state.counters["ds"] = static_cast<double>(state.range(0));
}
// One pass per size, so heap_kb describes a single build and the peak memory is not affected by
// repeats.
BENCHMARK(BM_PAStoreBuild)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PAStoreRefresh(benchmark::State& state) {
  RFIDLogGate = 0;
  TPACertificateStore store;
  Fill(store, static_cast<size_t>(state.range(0)));
  // The first processing after the fill happens outside the loop; the timed call then finds a
  // store with nothing new added.
  store.ProcessLists(false);
  for (auto _ : state) store.ProcessLists(false);
}
BENCHMARK(BM_PAStoreRefresh)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PAStoreCheckSignerInfo(benchmark::State& state) {
  RFIDLogGate = 0;
  TPACertificateStore store;
  Fill(store, static_cast<size_t>(state.range(0)));
  store.ProcessLists(false);
  // The signer's DS and CSCA come last: every look-up walks the whole list.
  Add(store, prtCertificate, ReadPki("csca_ec.der"), "csca ec");
  Add(store, prtCertificate, ReadPki("ds_ec.der"), "ds ec");
  Bytes sod = ReadPki("sod_ec.der");
  // sod stays in scope for as long as sd is used, so the signed data never outlives the bytes it
  // was read from.
  auto sd = TASN_SignedData::Init(sod.data(), sod.size());
  // A plain pointer to the first signer info, which sd continues to own; sd must therefore live
  // through the loop.
  TASN_SignerInfo* si = sd->signerInfos->signerInfos[0].get();
  int32_t result = 0;
  for (auto _ : state) result = store.CheckSignerInfo(sd.get(), si, "");
  // Checked once, on the result of the last pass: a time for a check that did not return 1 is
  // reported as an error and not as a figure.
  if (result != 1) state.SkipWithError("the signer info did not verify");
}
BENCHMARK(BM_PAStoreCheckSignerInfo)->Arg(1000)->Arg(30000)->Unit(benchmark::kMicrosecond);

}  // namespace
