// Signature check through the chip module.
#include "dochelpers/signature/signature_check.h"

#include "RFIDSDKLib/rfid_records.h"
#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/chip_status.h"

namespace common::signature {

namespace {

constexpr int kCommandCheckSignature = 12525;  // ePC_RFID_CheckSignature

#pragma pack(push, 1)
// The input of the chip module's check: a counted list of byte blocks, in the
// place of a result-container list.
struct InputBlock {
  const uint8_t* data;
  uint32_t length;
};
struct InputBlocks {
  uint32_t count;
  InputBlock* blocks;
};
#pragma pack(pop)
static_assert(sizeof(InputBlock) == 12);
static_assert(sizeof(InputBlocks) == 12);
static_assert(sizeof(InputBlocks) == sizeof(TResultContainerList));

InputBlock BlockOf(const void* data, size_t size) {
  return InputBlock{static_cast<const uint8_t*>(data), static_cast<uint32_t>(size)};
}

}  // namespace

int32_t checkSignatureByCertificate(const std::string& signature, const std::string& data,
                                    const std::vector<uint8_t>& certificate, const std::string& text,
                                    bool strict, TrustFindings trust) {
  TAVRIN_FUNCTION_SCOPE_NAMED("common::signature::checkSignatureByCertificate");
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  if (!orchestrator.IsCommandAvailable(kCommandCheckSignature)) {
    fs_.log("command {} is not supported!", kCommandCheckSignature);
    return kSignatureCheckUnsupported;
  }
  if (signature.empty() || data.empty()) {
    fs_.log("not enough input data! signature size: {}, data to check size: {}", signature.size(),
            data.size());
    return kSignatureMissingInput;
  }
  if (certificate.empty()) {
    fs_.log("no certificate found!");
    return kSignatureMissingInput;
  }
  // Blocks longer than a 32-bit length cannot be described to the chip module.
  if (signature.size() > UINT32_MAX || data.size() > UINT32_MAX || certificate.size() > UINT32_MAX ||
      text.size() > UINT32_MAX) {
    fs_.log("input data too large! signature size: {}, data to check size: {}", signature.size(),
            data.size());
    return kSignatureMissingInput;
  }
  static const char kOne[] = "1";
  InputBlock blocks[5] = {BlockOf(signature.data(), signature.size()), BlockOf(data.data(), data.size()),
                          BlockOf(certificate.data(), certificate.size()), BlockOf(text.data(), text.size()),
                          BlockOf(kOne, 1)};
  InputBlocks input{5, blocks};
  TResultContainerList* output = nullptr;
  // The block record is this routine's own, its blocks described within
  // their lengths (the parts of a payload the library parsed, a certificate
  // of the store).
  int32_t result = orchestrator.CallWithOwnData(kCommandCheckSignature, reinterpret_cast<const TResultContainerList*>(&input),
                                     nullptr, &output, nullptr);
  int32_t status = 1;
  if (output != nullptr) {
    const auto* answer = reinterpret_cast<const RFIDSignatureCheckResult*>(output);
    status = IsChipStatusClean(status, answer->Notifications, ChipStatusSensitiveCodesSnapshot());
    if (trust == TrustFindings::AlwaysFail && HasTrustFailure(answer->Notifications)) status = 0;
  }
  if (result == kSignatureVerified && status == 0) {
    result = strict ? kSignatureRejectedByNotifications : kSignatureVerifiedWithNotifications;
  }
  // The chip module drops its per-thread answer on a call without input.
  orchestrator.CallWithOwnData(kCommandCheckSignature, nullptr, nullptr, nullptr, nullptr);
  return result;
}

}  // namespace common::signature
