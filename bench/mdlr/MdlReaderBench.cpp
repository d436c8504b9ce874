// The driving-licence reader's costs on one core: session set-up per curve
// (key generation, ECDH, transcript, two HKDF keys), and reading, verifying
// (digests, the issuer signature through the chip module, the device MAC)
// and converting (text fields, the portrait decoded) a DeviceResponse with a
// 200 KB portrait. Goal: the whole response under 20 ms.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "EncryptionLib/Encryption/Cose.h"
#include "RFIDSDKLib/session/rfid_module.h"
#include "codeconvertor/CborWriter.h"
#include "common/files/FilePathCallback.h"
#include "mdlr/MdlAuthentication.h"
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"
#include "mdlr/MdlSession.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using codeconvertor::CborWriter;
using EncryptionLib::CurveType;

// Makes a copy, despite the name, for the writer calls that take a string.
std::string View(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A noisy colour JPEG of about 200 KB.
Bytes NoisyJpeg(size_t target) {
  // The fixed seed gives the same pixels on each run, so the response size stays comparable.
  std::mt19937 random(7);
  int side = 200;
  // Noise compresses badly, so the size grows steadily with the side: 200, 220, 240 pixels and so
  // on until the file reaches the target. The result is therefore at least target bytes and
  // usually somewhat more.
  for (;;) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 3);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    // With a null buffer the library allocates the output itself. The pointer and length are final
    // only after jpeg_finish_compress, and the caller must release the buffer with free once the
    // bytes are copied.
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = static_cast<JDIMENSION>(side);
    info.image_height = static_cast<JDIMENSION>(side);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      // Rows are packed without padding, side * 3 bytes each, 600 for the first size.
      // jpeg_write_scanlines advances next_scanline, which ends the loop.
      JSAMPROW row = pixels.data() + static_cast<size_t>(info.next_scanline) * side * 3;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes jpeg(out, out + length);
    free(out);
    if (jpeg.size() >= target) return jpeg;
    side += 20;
  }
}

// A P-256 document signer with a self-signed certificate.
struct Signer {
  // A new key for each process, made before the constructor body uses it. The struct owns the raw
  // pointer and frees it in the destructor, so a copied Signer would free it twice.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Bytes certificate;
  Signer() {
    X509* x509 = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 3);
    // Valid from an hour ago until 365 days from now, so the certificate is already valid when it
    // is checked.
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600L * 24 * 365);
    X509_set_pubkey(x509, key);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench DS"), -1, -1, 0);
    X509_set_issuer_name(x509, name);
    // Signing comes last, because the signature covers the key, names and dates set above; a later
    // change would make it invalid.
    X509_sign(x509, key, EVP_sha256());
    unsigned char* der = nullptr;
    // With a null der, i2d_X509 allocates the buffer, which is why OPENSSL_free follows.
    const int length = i2d_X509(x509, &der);
    certificate.assign(der, der + length);
    OPENSSL_free(der);
    X509_free(x509);
  }
  ~Signer() { EVP_PKEY_free(key); }
  // OpenSSL returns an ECDSA signature as a DER structure, while COSE carries r and s as plain
  // bytes one after the other. This signs, takes the structure apart and writes the 64-byte form.
  Bytes SignRaw(const Bytes& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    // The call with a null output only asks for the largest possible size. The second call sets
    // length to the real one, which can be a little shorter, so the parsing below goes by length
    // and not by der.size().
    EVP_DigestSign(ctx, nullptr, &length, data.data(), data.size());
    Bytes der(length);
    EVP_DigestSign(ctx, der.data(), &length, data.data(), data.size());
    EVP_MD_CTX_free(ctx);
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length));
    Bytes raw(64);
    // Pads each number with leading zeros to 32 bytes. Without the padding a short r would leave s
    // out of place.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
    ECDSA_SIG_free(sig);
    return raw;
  }
};

// Builds one complete DeviceResponse, then keeps what verification needs beside the bytes: the
// transcript and the reader's key pair. The parts are made in order of dependence: items, their
// digests, the signed payload, the signature, and last the response around them.
struct Response {
  Bytes bytes;
  Bytes transcript = {0xF6};
  EncryptionLib::KeyPair reader;
  Signer signer;

  Response() {
    reader = EncryptionLib::KeyPair(CurveType::prime256v1,
                                    EncryptionLib::GetKeyGenerator(CurveType::prime256v1).GenerateKeyPair(CurveType::prime256v1));
    // Only the public half goes on, into the signed device key information; the pair itself ends
    // with the constructor.
    const EncryptionLib::KeyPair device(CurveType::prime256v1,
                                        EncryptionLib::GetKeyGenerator(CurveType::prime256v1).GenerateKeyPair(CurveType::prime256v1));
    const nlohmann::json deviceKey = EncryptionLib::COSE::PublicKeyToJson(EncryptionLib::GetPublicKey(device.Curve, device.Key.get()));
    const Bytes portrait = NoisyJpeg(200 * 1024);
    std::vector<Bytes> items;
    // Encodes one signed item and appends it. The ids must run from 0 without gaps in the order of
    // the calls, because the digest loop below uses the position in items as the digest id.
    auto item = [&items](int id, const char* identifier, const std::function<void(CborWriter&)>& value) {
      CborWriter w;
      w.map(4).text("digestID").uint(id).text("random").bytes(std::string(16, '\x01'));
      w.text("elementIdentifier").text(identifier).text("elementValue");
      value(w);
      items.push_back(w.vec());
    };
    item(0, "family_name", [](CborWriter& w) { w.text("Mustermann"); });
    item(1, "given_name", [](CborWriter& w) { w.text("Erika"); });
    item(2, "birth_date", [](CborWriter& w) { w.tag(1004).text("1965-05-01"); });
    item(3, "expiry_date", [](CborWriter& w) { w.tag(1004).text("2034-03-14"); });
    item(4, "document_number", [](CborWriter& w) { w.text("UT1234567"); });
    item(5, "portrait", [&portrait](CborWriter& w) { w.bytes(portrait); });
    item(6, "driving_privileges", [](CborWriter& w) {
      w.array(2).map(1).text("vehicle_category_code").text("A").map(1).text("vehicle_category_code").text("B");
    });
    item(7, "age_over_18", [](CborWriter& w) { w.boolean(true); });

    // The coordinates as the session's key encoder writes them.
    const Bytes coseKey = mdlr::eReaderPubKeyToCBOR(deviceKey);
    CborWriter msoFixed;
    // CBOR maps state their size before the entries, so the 6 must match the six names written up
    // to validityInfo, and the counts of the inner maps their own. Change a count together with
    // its entries.
    msoFixed.map(6).text("version").text("1.0").text("digestAlgorithm").text("SHA-256").text("valueDigests").map(1);
    msoFixed.text("org.iso.18013.5.1").map(items.size());
    for (size_t i = 0; i < items.size(); ++i)
      msoFixed.uint(i).bytes(mdlr::computeDigestByName("SHA-256", mdlr::wrapEncodedCbor(items[i])));
    msoFixed.text("deviceKeyInfo").map(1).text("deviceKey").raw(coseKey);
    msoFixed.text("docType").text("org.iso.18013.5.1.mDL").text("validityInfo").map(3);
    msoFixed.text("signed").tag(0).text("2026-01-01T00:00:00Z").text("validFrom").tag(0).text("2026-01-01T00:00:00Z");
    msoFixed.text("validUntil").tag(0).text("2036-01-01T00:00:00Z");
    // The signature is made over this wrapped form, and the same bytes go into issuerAuth.
    const Bytes payload = CborWriter().wrapped(msoFixed.str()).vec();
    const Bytes header = {0xA1, 0x01, 0x26};
    // Header and payload are both covered by the signature, so the two must be written unchanged
    // into issuerAuth below.
    const Bytes signature = signer.SignRaw(mdlr::composeSignatureStructure(header, payload));

    CborWriter w;
    w.map(3).text("version").text("1.0").text("documents").array(1).map(3);
    w.text("docType").text("org.iso.18013.5.1.mDL").text("issuerSigned").map(2).text("nameSpaces").map(1);
    w.text("org.iso.18013.5.1").array(items.size());
    // Items are written wrapped, the form their digests were computed over; a digest of the bare
    // item would not match.
    for (const Bytes& i : items) w.wrapped(View(i));
    // Four parts in the order COSE fixes for a signature: protected header, unprotected map with
    // the certificate under label 33, payload, signature.
    w.text("issuerAuth").array(4).bytes(header).map(1).uint(33).bytes(signer.certificate).bytes(payload).bytes(signature);
    w.text("deviceSigned").map(2).text("nameSpaces").wrapped(std::string("\xA0", 1)).text("deviceAuth");
    w.map(1).text("deviceMac").array(4).bytes(Bytes{0xA1, 0x01, 0x05}).map(0).null().bytes(Bytes(32, 0));
    w.text("status").uint(0);
    bytes = w.vec();
  }
};

// Cuts a path that is too long and terminates the answer itself, since copy does not.
void AnswerFromDataDir(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

// The chip module answers the signature check, as in the library.
struct Environment {
  Environment() {
    // The process id in the name keeps two benchmark runs at the same time from sharing a
    // registry.
    dir = std::filesystem::temp_directory_path() / ("mdlr-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    // The module is registered before the first call, and both come after the environment
    // variables, so code that reads these on start-up finds the benchmark's own folders.
    orchestrator.RegisterModule<CRFID>();
    orchestrator.Call(12520, nullptr, nullptr, nullptr, nullptr);
    SetFilePathFunction(&AnswerFromDataDir);
  }
  std::filesystem::path dir;
};

Environment& Env() {
  static Environment environment;
  return environment;
}

Response& TheResponse() {
  // Built on first use and shared by the benchmarks, which all fetch it before their loops, so
  // making the keys, the picture and the signature is not timed.
  static Response response;
  return response;
}

void BM_SessionSetup(benchmark::State& state) {
  // Benchmark arguments are integers, so the curve travels as its enum value and is cast back
  // here.
  const auto curve = static_cast<CurveType>(state.range(0));
  const EncryptionLib::KeyPair holder(curve, EncryptionLib::GetKeyGenerator(curve).GenerateKeyPair(curve));
  const Bytes key = mdlr::eReaderPubKeyToCBOR(
      EncryptionLib::COSE::PublicKeyToJson(EncryptionLib::GetPublicKey(curve, holder.Key.get())));
  // The holder's key appears twice in the session's input: wrapped inside this engagement and on
  // its own as the first argument of create. Both come from the same bytes, so they agree.
  const Bytes engagement = CborWriter().map(2).uint(0).text("1.0").uint(1).array(2).uint(1).wrapped(View(key)).vec();
  for (auto _ : state) {
    // Only this call is timed; the holder's key pair and the engagement are made once before the
    // loop.
    mdlr::MdlReaderSession session = mdlr::MdlReaderSession::create(key, engagement, {});
    benchmark::DoNotOptimize(session.skDevice().data());
  }
  state.SetLabel(EncryptionLib::CurveTypeHelper::ToString(curve));
}
BENCHMARK(BM_SessionSetup)
    ->Arg(static_cast<int>(CurveType::prime256v1))
    ->Arg(static_cast<int>(CurveType::secp384r1))
    ->Arg(static_cast<int>(CurveType::secp521r1))
    ->Arg(static_cast<int>(CurveType::brainpoolP256r1))
    ->Unit(benchmark::kMillisecond);

void BM_ReadResponse(benchmark::State& state) {
  const Response& r = TheResponse();
  for (auto _ : state) benchmark::DoNotOptimize(mdlr::DeviceResponse::fromBytes(r.bytes));
  // Whole kilobytes, rounded down: 210000 bytes show as 205 KB.
  state.SetLabel(std::to_string(r.bytes.size() / 1024) + " KB");
}
BENCHMARK(BM_ReadResponse)->Unit(benchmark::kMillisecond);

void BM_VerifyResponse(benchmark::State& state) {
  Env();
  const Response& r = TheResponse();
  const mdlr::DeviceResponse read = mdlr::DeviceResponse::fromBytes(r.bytes);
  bool digests = false;
  for (auto _ : state) {
    // Verification writes its outcome into the response, so each pass starts from an unverified
    // copy. The copy, portrait included, is part of the measured time.
    mdlr::DeviceResponse response = read;
    mdlr::verifyDeviceResponse(response, r.transcript, r.reader.GetPrivateKey());
    // The response holds a single document, so index 0 is the one that was checked. The label
    // shows the outcome of the last pass.
    digests = response.documents[0].issuerSigned.digestsVerified;
  }
  // The self-signed signer has no trusted anchor: the signature is checked
  // in full and then counted as untrusted.
  state.SetLabel(digests ? "digests verified" : "digests failed");
}
BENCHMARK(BM_VerifyResponse)->Unit(benchmark::kMillisecond);

void BM_ConvertResponse(benchmark::State& state) {
  Env();
  // Converts a response that was read but not verified, so the figure is that of the conversion
  // alone.
  const mdlr::DeviceResponse read = mdlr::DeviceResponse::fromBytes(TheResponse().bytes);
  for (auto _ : state) {
    // A new holder for each pass keeps the results from piling up; creating and releasing it is
    // timed too.
    common::container::RclHolder holder;
    mdlr::populateMdlResults(read, holder);
    benchmark::DoNotOptimize(holder.list().Count);
  }
}
BENCHMARK(BM_ConvertResponse)->Unit(benchmark::kMillisecond);

void BM_ReadVerifyConvert(benchmark::State& state) {
  Env();
  const Response& r = TheResponse();
  for (auto _ : state) {
    mdlr::DeviceResponse response = mdlr::DeviceResponse::fromBytes(r.bytes);
    mdlr::verifyDeviceResponse(response, r.transcript, r.reader.GetPrivateKey());
    // Writing the response as JSON belongs to this figure but to none of the separate benchmarks,
    // so the total is more than reading, verifying and converting added up. It comes after
    // verification, so the text carries the outcome.
    const std::string json = nlohmann::json(response).dump();
    common::container::RclHolder holder;
    mdlr::populateMdlResults(response, holder);
    benchmark::DoNotOptimize(json.size());
  }
}
BENCHMARK(BM_ReadVerifyConvert)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
