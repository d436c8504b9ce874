// DG1: the machine-readable zone of the ePassport and eDTC-PC applications.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/files/rfid_group_results.h"
#include "RFIDSDKLib/files/rfid_text_groups.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_buffer.h"
#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kFieldMrzStringsIcaoRfid = 464;

// The last MRZ text result; replaced by every DG1 parse.
std::mutex gMrzResultLock;
mrz_error_corrector::MrzTextResultHandle gMrzResult;

void Cut(TRFIDTextItem& item, uint32_t fieldType, const char* format, const std::string& mrz, size_t from, size_t count) {
  size_t length = count;
  while (length > 0 && mrz[from + length - 1] == 0) --length;
  item.Set(fieldType, format, reinterpret_cast<const uint8_t*>(mrz.data() + from), length);
}

// Fillers become spaces (except in codes and dates) and surrounding spaces
// go; a value made only of fillers stays as it is.
void CleanField(TDocVisualExtendedField& field) {
  if (field.Buf_Text == nullptr) return;
  std::string text(field.Buf_Text);
  if (text.find_first_not_of('<') == std::string::npos) return;
  const uint16_t type = field.wFieldType;
  if (field.wLCID == 0 && type != 1 && type != 3 && type != 5 && type != 26 && type != 51)
    for (char& c : text)
      if (c == '<') c = ' ';
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  results::DeleteBytes(field.Buf_Text);
  field.Buf_Text = results::NewText(std::string_view(text));
  field.Buf_Length = static_cast<int32_t>(text.size() + 1);
}

}  // namespace

int32_t RFIDMrzRecord_Parse(const ASN_DER_Node* root, TRFIDMrzRecord& record) {
  if (root == nullptr || root->childCount != 1) return static_cast<int32_t>(kErrAsnUnexpectedData);
  const ASN_DER_Node& child = root->children[0];
  const uint64_t length = child.value != nullptr ? child.valueLength : 0;
  if (RFIDFiles_TagOf(&child) != 0x5F1F || (length != 90 && length != 72 && length != 88))
    return static_cast<int32_t>(kErrDGUnexpectedData);
  record.tag = root->start[0];
  const std::string mrz(reinterpret_cast<const char*>(child.value), length);
  record.format = length == 90 ? 0 : length == 72 ? 1 : 2;
  Cut(record.documentType, 0, "STRING", mrz, 0, 2);
  Cut(record.issuingState, 1, "STRING", mrz, 2, 3);
  if (record.format == 0) {
    Cut(record.documentNumber, 2, "STRING", mrz, 5, 9);
    record.documentNumberCheck = mrz[14];
    Cut(record.optionalData, 50, "STRING", mrz, 15, 15);
    Cut(record.dateOfBirth, 5, "YYMMDD", mrz, 30, 6);
    record.dateOfBirthCheck = mrz[36];
    Cut(record.sex, 12, "STRING", mrz, 37, 1);
    Cut(record.dateOfExpiry, 3, "YYMMDD", mrz, 38, 6);
    record.dateOfExpiryCheck = mrz[44];
    Cut(record.nationality, 26, "STRING", mrz, 45, 3);
    record.compositeCheck = mrz[59];
    Cut(record.holder, 25, "STRING", mrz, 60, 30);
    // A long document number continues in the optional data.
    std::string& optional = record.optionalData.value;
    const size_t filler = optional.size() > 1 ? optional.find('<', 1) : std::string::npos;
    if (record.documentNumberCheck == '<' && filler != std::string::npos) {
      const std::string head = optional.substr(0, filler);
      record.documentNumberCheck = head.back();
      record.documentNumber.value += head.substr(0, head.size() - 1);
      optional = optional.substr(filler + 1);
    }
  } else {
    const bool id2 = record.format == 1;
    const size_t base = id2 ? 36 : 44;
    Cut(record.holder, 25, "STRING", mrz, 5, id2 ? 31 : 39);
    Cut(record.documentNumber, 2, "STRING", mrz, base, 9);
    record.documentNumberCheck = mrz[base + 9];
    Cut(record.nationality, 26, "STRING", mrz, base + 10, 3);
    Cut(record.dateOfBirth, 5, "YYMMDD", mrz, base + 13, 6);
    record.dateOfBirthCheck = mrz[base + 19];
    Cut(record.sex, 12, "STRING", mrz, base + 20, 1);
    Cut(record.dateOfExpiry, 3, "YYMMDD", mrz, base + 21, 6);
    record.dateOfExpiryCheck = mrz[base + 27];
    Cut(record.optionalData, 50, "STRING", mrz, base + 28, id2 ? 7 : 14);
    if (!id2) record.optionalDataCheck = mrz[86];
    record.compositeCheck = mrz[id2 ? 71 : 87];
  }

  if (RFIDLog_IsOn()) {
    const std::string in = RFIDLog_IndentText();
    const char* formats[] = {"ID-1", "ID-2", "ID-3"};
    RFIDLog_Printf(0, nullptr, 0, "%s             Document Format :  %s", in.c_str(), formats[record.format]);
    RFIDLog_Printf(0, nullptr, 0, "%s               Document Type :  %s", in.c_str(), record.documentType.value.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s               Issuing State :  %s", in.c_str(), record.issuingState.value.c_str());
    if (RFIDLog_Depersonalising()) return 1;
    auto line = [&](const char* label, const std::string& value) {
      RFIDLog_Printf(0, nullptr, 0, "%s%s :  %s", in.c_str(), label, value.c_str());
    };
    auto digit = [&](const char* label, char value) {
      RFIDLog_Printf(0, nullptr, 0, "%s%s :  %c", in.c_str(), label, value);
    };
    line("                      Holder", record.holder.value);
    line("             Document Number", record.documentNumber.value);
    digit(" Document Number Check Digit", record.documentNumberCheck);
    line("               Date of Birth", record.dateOfBirth.value);
    digit("   Date of Birth Check Digit", record.dateOfBirthCheck);
    line("               Optional Data", record.optionalData.value);
    digit("   Optional Data Check Digit", record.optionalDataCheck);
    line("                 Nationality", record.nationality.value);
    line("                         Sex", record.sex.value);
    line("              Date of Expiry", record.dateOfExpiry.value);
    digit("  Date of Expiry Check Digit", record.dateOfExpiryCheck);
    digit("             MRZ Check Digit", record.compositeCheck);
  }
  return 1;
}

void* TRFIDDataFile::ParseDG1(ASN_DER_Buffer* buffer) {
  const TRFIDFileDescriptor* row = ChipFileTable_Find(ApplicationType(), Type);
  if (row == nullptr) return nullptr;
  TRFIDMrzRecord record;
  buffer->status = RFIDMrzRecord_Parse(buffer->tree, record);
  if (buffer->status != 1 || ApplicationType() == 8) return RFIDMrzRecord_ToResult(record);
  // The machine-readable zone is personal data: its block goes from the
  // depersonalised log, as the portrait and biometric groups' do.
  DeletePII();

  const ASN_DER_Node& element = buffer->tree->children[0];
  std::string mrz(reinterpret_cast<const char*>(element.value), std::min<uint64_t>(element.valueLength, 127));
  mrz = mrz.c_str();  // up to the first zero byte

  {
    auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
    if (info != nullptr) mrz_error_corrector::MrzCorrectorInfo::init(*info, "");
    std::lock_guard<std::mutex> lock(gMrzResultLock);
    gMrzResult = mrz_error_corrector::createMrzTextResult(mrz);
    const TDocVisualExtendedInfo* result = gMrzResult.get();
    if (result != nullptr && result->pArrayFields != nullptr) {
      for (uint32_t i = 0; i < result->nFields; ++i) {
        const TDocVisualExtendedField& source = result->pArrayFields[i];
        if (source.wFieldType == kFieldMrzStringsIcaoRfid) continue;
        // The whole record (validity, lines, reserved words with it), then
        // its place on the chip in place of a rectangle.
        TDocVisualExtendedField* field = RFIDFiles_AppendTextField(this);
        field->CopyFrom(&source);
        field->Origin = TFieldChipOrigin{};
        field->Origin.OriginDG = static_cast<int32_t>(row->FileType);
        field->InComparison = 1;
      }
    } else if (result == nullptr) {
      // No format description fits: the fields come from the MRZ record;
      // its records without a value (a check digit the format lacks) are
      // left out, as for every other group.
      TRFIDTextFieldArray array;
      if (TextFieldsFromPassportGroup(&record, array)) RFIDFiles_TakeTextFields(this, array, 1);
    }
  }

  if (RFIDFiles_HasAmendment("MrzStrictCheck")) {
    std::vector<uint32_t> issues;
    mrz_error_corrector::mrzStrictCheck(mrz, issues);
    if (!issues.empty() && issues.size() <= 30)
      for (uint32_t code : issues) RFIDFiles_AddFinding(this, code & 0x0FFFFFFFu, false);
  }

  for (uint32_t i = 0; DocFields_Text != nullptr && i < DocFields_Text->Count; ++i) CleanField(DocFields_Text->Fields[i]);
  return RFIDMrzRecord_ToResult(record);
}
