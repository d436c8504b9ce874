// Shared pieces of the driving-licence reader tests: hex and file helpers,
// the ISO/IEC 18013-5 Annex D values, key pairs from a known scalar for the
// session's key seam, the simulated holder's fixtures, and the chip module
// answering the signature check (command 12525) with a PA folder of our own.
#pragma once

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "RFIDSDKLib/session/rfid_module.h"
#include "common/files/FilePathCallback.h"
#include "mdlr/MdlTime.h"
#include "results/records/graphic_records.h"
#include "modularity/ModuleOrchestrator.h"
#include "Scratch.h"

namespace mdl_test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

template <typename Container>
std::string Hex(const Container& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::filesystem::path DataDir() { return std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "mdl"; }

// A value of tests/data/mdl/annex-d-vectors.json by its short name.
inline Bytes AnnexD(const std::string& name) {
  static const nlohmann::json vectors = [] {
    std::ifstream in(DataDir() / "annex-d-vectors.json");
    return nlohmann::json::parse(in);
  }();
  return FromHex(vectors.at("ISO_18013_5_ANNEX_D_" + name).get<std::string>());
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t length = std::string::npos) {
  const size_t end = length == std::string::npos ? bytes.size() : std::min(bytes.size(), from + length);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// A key pair with both halves from a private scalar.
inline EncryptionLib::KeyPair KeyPairFromScalar(EncryptionLib::CurveType curve, const Bytes& d) {
  const int nid = EncryptionLib::CurveTypeHelper::GetCurveID(curve);
  EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
  BIGNUM* priv = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
  EC_POINT* point = EC_POINT_new(group);
  EC_POINT_mul(group, point, priv, nullptr, nullptr, nullptr);
  const size_t length = EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr);
  Bytes pub(length);
  EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, pub.data(), length, nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, OBJ_nid2sn(nid), 0);
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, priv);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  EC_POINT_free(point);
  BN_free(priv);
  EC_GROUP_free(group);
  return EncryptionLib::KeyPair(curve, EncryptionLib::EvpKey(key));
}

// The bitmap header of a graphic field (copied out: the field records are
// packed and their pointers may sit unaligned).
inline BITMAPINFOHEADER HeaderOf(const TDocGraphicField& field) {
  BITMAPINFO* bmi = nullptr;
  std::memcpy(&bmi, reinterpret_cast<const uint8_t*>(&field) + offsetof(TDocGraphicField, image), sizeof bmi);
  BITMAPINFOHEADER header{};
  if (bmi != nullptr) std::memcpy(&header, bmi, sizeof header);
  return header;
}

// 2020-10-01T14:00:00Z style texts as ticks.
inline mdlr::Ticks At(const std::string& text) { return mdlr::parseTime(text, mdlr::kDateTimeFormat, 0).ticks; }

// Resource files (DLCategories.json) answered from the project's data.
inline void AnswerFromDataDir(const char* name, char* answer) {
  const std::string path = (std::filesystem::path(TAVRIN_DATA_DIR) / name).string();
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

// The chip module registered with the orchestrator, initialised with a
// private registry and data folder; with a PA folder holding the given
// certificates as trusted anchors.
class ChipModule {
 public:
  explicit ChipModule(const std::vector<Bytes>& anchors = {}) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("mdlr-chip-" + std::to_string(::getpid()) + "-" +
                                        tavrin_test::ScratchTestName());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "registry");
    fs::create_directories(dir_ / "pa");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("TAVRIN_SYSFS_ROOT", (dir_ / "sys").c_str(), 1);
    for (size_t i = 0; i < anchors.size(); ++i) {
      std::ofstream out(dir_ / "pa" / ("anchor" + std::to_string(i) + ".der"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(anchors[i].data()), static_cast<std::streamsize>(anchors[i].size()));
    }
    id_ = orchestrator().RegisterModule<CRFID>();
    EXPECT_EQ(orchestrator().Call(12520, nullptr, nullptr, nullptr, nullptr), 0);
    if (!anchors.empty()) {
      const nlohmann::json options = {{"RFIDTEST_OPTIONS", {{"PKD_PA", (dir_ / "pa").string()}}}};
      EXPECT_EQ(orchestrator().Call(12518, nullptr, options.dump().c_str(), nullptr, nullptr), 0);
    }
  }
  ~ChipModule() {
    orchestrator().Call(12521, nullptr, nullptr, nullptr, nullptr);
    orchestrator().Unregister(id_);
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TAVRIN_SYSFS_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ChipModule(const ChipModule&) = delete;
  ChipModule& operator=(const ChipModule&) = delete;

  static common::modularity::ModuleOrchestrator& orchestrator() {
    return common::modularity::ModuleOrchestrator::Instance();
  }

 private:
  std::filesystem::path dir_;
  common::modularity::ModuleOrchestrator::ModuleId id_ = 0;
};

// A test clock fixed at a time, restored when the scope ends.
class FixedClock {
 public:
  explicit FixedClock(mdlr::Ticks now) { mdlr::setClockForTesting([now] { return now; }); }
  ~FixedClock() { mdlr::setClockForTesting(nullptr); }
};

}  // namespace mdl_test
