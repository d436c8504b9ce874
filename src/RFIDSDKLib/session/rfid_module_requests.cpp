// Chip module requests over containers: PKD resources, barcode seals and
// certificate look-up.
#include "RFIDSDKLib/session/rfid_module_requests.h"

#include <atomic>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_signature_check.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/result_container.h"

namespace {

constexpr uint32_t kBarCodes = 5;          // ZOMA_ResultType_BarCodes
constexpr uint32_t kHolderHandOver = 43;   // ZOMA_ResultType_Internal_RclHolder
constexpr uint32_t kByteArray = 64;        // ZOMA_ResultType_Internal_ByteArray
constexpr uint32_t kOriginPKD = 1;         // coPKD

// Names the resources added since the library was loaded.
std::atomic<uint32_t> gResourceNumber{0};

uint32_t Run(uint32_t command, intptr_t parameter = 0, intptr_t result = 0) {
  return rfid::ExecuteCommand(command, parameter, result);
}

}  // namespace

int RFIDModule_AddPKDResources(const TResultContainerList* input) {
  int result = 0;
  Run(RFID_Command_Set_TrustedPKD, 1);
  for (uint32_t i = 0; input != nullptr && i < input->Count; ++i) {
    const TResultContainer* c = TResultContainerList::At(input, i);
    if (c == nullptr || c->result_type != kByteArray) continue;
    std::string name = "User Defined Resource #" + std::to_string(gResourceNumber.fetch_add(1));
    PKDResourceData resource{};
    resource.Origin = kOriginPKD;
    resource.SourceName = name.data();
    resource.ResourceType = c->list_idx;
    resource.Length = c->buf_length;
    resource.Data = c->buffer;
    if (Run(RFID_Command_PKD_AddResource, reinterpret_cast<intptr_t>(&resource)) != 1) {
      result = -1;
      break;
    }
  }
  // Both stores are refreshed whatever was added: the passive-authentication
  // store first, the terminal-authentication store when that succeeded.
  if (Run(RFID_Command_PKD_Refresh, 0) != 1 || Run(RFID_Command_PKD_Refresh, 1) != 1) result = -1;
  return result;
}

int RFIDModule_CheckSealOfBarcodes(const TResultContainerList* input, bool& checked) {
  checked = false;
  std::vector<const TResultContainer*> barcodes;
  for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
    if (const TResultContainer* c = TResultContainerList::At(input, i); c != nullptr && c->result_type == kBarCodes)
      barcodes.push_back(c);
  if (barcodes.empty()) return 0;
  if (Run(RFID_Command_ClearResults) != 1) return 4;
  for (const TResultContainer* c : barcodes) {
    // The list is read whatever the length field says: the barcode module
    // writes its barcode containers with length 8.
    if (c->buffer == nullptr) continue;
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
    for (uint32_t f = 0; info->pArrayFields != nullptr && f < info->nFields; ++f) {
      const TDocBarCodeField& field = info->pArrayFields[f];
      if (field.bcCountModule <= 0 || field.bcDataModule == nullptr || field.bcDataModule[0].mData == nullptr ||
          field.bcDataModule[0].mLength <= 0)
        continue;
      const TRFIDHostDataBlock block{field.bcDataModule[0].mData, static_cast<uint32_t>(field.bcDataModule[0].mLength)};
      const void* results = nullptr;  // the chip results, collected by the caller
      const uint32_t rc =
          Run(RFID_Command_CheckVDSData, reinterpret_cast<intptr_t>(&block), reinterpret_cast<intptr_t>(&results));
      checked = true;
      return rc == 1 || rc == RFID_Error_Failed ? 0 : 2;
    }
  }
  return 2;
}

int RFIDModule_FindCertificate(const TResultContainerList* input, const char* json) {
  if (input == nullptr || json == nullptr || !rfid::Initialised()) return 2;
  common::container::RclHolder* holder = nullptr;
  for (uint32_t i = 0; i < input->Count && holder == nullptr; ++i) {
    const TResultContainer* c = TResultContainerList::At(input, i);
    if (c == nullptr || c->result_type != kHolderHandOver) continue;
    holder = reinterpret_cast<common::container::RclHolder*>(c->buffer);
    if (holder == nullptr) return 2;
  }
  if (holder == nullptr) return 2;
  std::vector<uint8_t> der;
  const uint32_t rc = RFIDCertificate_FindByIdentity(json, der);
  if (rc == 1) {
    // An entry without bytes still answers with a (zeroed) 8-byte array.
    if (der.empty()) der.assign(8, 0);
    TResultContainer found{};
    found.result_type = kByteArray;
    found.buf_length = static_cast<uint32_t>(der.size());
    found.buffer = der.data();
    holder->addCopy(found);
  }
  return static_cast<int>(rc);
}
