// The chip interface's passive-authentication store: its creation with the
// library, its options from the settings, its notifications to the host,
// its downloads of revocation lists and its rebuild from the PA folder.
#include <algorithm>
#include <filesystem>

#include "RFIDSDKLib/cv_certificate.h"

#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_containers.h"
#include "RFIDSDKLib/session/rfid_trace.h"
#include "datatransfer/internet/HttpRequests.h"

bool RFIDPAStore_DownloadCrl(const std::string& address, std::vector<uint8_t>& data) {
  HttpGetLimits limits;
  limits.maxBytes = 32u << 20;
  limits.timeoutSeconds = 30;
  limits.connectTimeoutSeconds = 10;
  return HttpGetWithLimits(address, limits, data) && !data.empty();
}

TPACertificateStore* RFIDPAStore() {
  RFIDChipState& chip = RFIDChip();
  TPACertificateStore* store = chip.paStore.get();
  if (store == nullptr) return nullptr;
  const RFIDChipSettings& s = chip.settings;
  std::lock_guard<std::recursive_mutex> lock(store->Mutex());
  store->options.useExternalCSCA = s.useExternalCSCA;
  store->options.dsCertPriority = s.useExternalDS;
  store->options.loadCRLFromRemote = s.loadCRLFromRemote;
  store->SetTrustedPKD(s.trustedPKD);
  store->options.amendments = chip.session ? chip.session->compatibilityModes : std::vector<std::string>{};
  return store;
}

void RFIDPAStore_Create() {
  RFIDChipState& chip = RFIDChip();
  chip.paStore = std::make_unique<TPACertificateStore>();
  chip.paStore->notifier = [](uint32_t code, uint64_t value) {
    if (TRFIDThread* session = RFIDChip().session.get()) session->SendUserNotification(code, value);
  };
  chip.paStore->httpGet = &RFIDPAStore_DownloadCrl;
  chip.paStore->banner = &RFIDLog_Banner;
  chip.eacStore = std::make_unique<TEACCertificateStore>();
  chip.tcc = std::make_unique<TCCSoapProxy>();
  if (chip.session) chip.session->eacStore = chip.eacStore.get();
  // The folder settings outlive RFID_Free, so both stores are built from
  // them here: the PA store first, then the terminal-authentication store.
  RFIDPAStore_Rebuild();
  RFIDEACStore_Rebuild();
}

void RFIDEACStore_Rebuild() {
  RFIDChipState& chip = RFIDChip();
  TEACCertificateStore* store = chip.eacStore.get();
  if (store == nullptr) return;
  if (RFIDLogger == nullptr) {
    store->Build(chip.settings.eacPKD);
    return;
  }
  std::u16string logFolder;
  {
    std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
    logFolder = RFIDLogger->logFolder;
  }
  const uint8_t gateBefore = RFIDLogGate;
  // The store's log file opens with the library banner, as the PA store's do.
  RFIDLog_Banner();
  const std::u16string storeLog = logFolder + u"RFID EAC Store.log";
  std::error_code ec;
  std::filesystem::remove(RFIDUtils::ToUtf8String(storeLog), ec);
  store->Build(chip.settings.eacPKD);
  RFIDLogger->WriteSectionToFile(static_cast<uint32_t>(RFIDLogger->currentSection), storeLog, u"Certificates' Profiler");
  RFIDLogger->NewSection();
  RFIDLogGate = gateBefore;
}

void RFIDPAStore_Rebuild() {
  TPACertificateStore* store = RFIDPAStore();
  if (store == nullptr) return;
  std::u16string logFolder;
  if (RFIDLogger != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
    logFolder = RFIDLogger->logFolder;
  }
  store->Rebuild(RFIDChip().settings.passivePKD, logFolder);
}

void RFIDPAStore_Free() {
  RFIDChipState& chip = RFIDChip();
  if (chip.paStore) {
    chip.paStore->RemoveByOrigin(coUserDefined);
    chip.paStore->RemoveByOrigin(coSecurityObject);
  }
  chip.paStore.reset();
  if (chip.session) chip.session->eacStore = nullptr;
  if (chip.eacStore) chip.eacStore->RemoveSessionCertificates();
  chip.eacStore.reset();
  if (chip.tcc) chip.tcc->clear();
  chip.tcc.reset();
}
