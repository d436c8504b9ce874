// Driving-licence elements to text and graphic fields.
#include "mdlr/MdlResults.h"

#include <memory>
#include <stdexcept>
#include <variant>

#include "codeconvertor/FieldTypes.h"
#include "common/resources/LookupTables.h"
#include "dochelpers/records/graphic_field_ops.h"
#include "imaging/ImageHelper.h"
#include "imaging/RawImage.h"
#include "results/container_copy.h"
#include "results/record_memory.h"

namespace mdlr {

namespace {

constexpr const char* kDateMask = "{YEAR}-{MONTH_DD}-{DAY_DD}";

const std::vector<IssuerSignedItem>& MdlItems(const Document& document) {
  const auto& spaces = document.issuerSigned.nameSpaces;
  const auto it = spaces.find(kMdlNameSpace);
  if (it == spaces.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return it->second;
}

void AddField(TDocVisualExtendedInfo& text, uint32_t fieldType, const std::string& value, const char* mask,
              int32_t validity) {
  TDocVisualExtendedField* field = text.AddField();
  if (field == nullptr) throw std::runtime_error("could not add a text field");
  MakeTextField(*field, value, fieldType);
  field->SetFieldMask(mask);
  field->Validity = validity;
}

void AddOwnedCopy(common::container::RclHolder& holder, uint32_t type, void* buffer) {
  TResultContainer source{};
  source.result_type = type;
  source.buf_length = 8;
  source.buffer = static_cast<uint8_t*>(buffer);
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  holder.addOwned(copy);
}

}  // namespace

int32_t elementValidity(const Document& document, const IssuerSignedItem& item) {
  const IssuerAuth& auth = document.issuerSigned.issuerAuth;
  // A field is confirmed only by its own digest within an authentic,
  // valid document.
  const bool documentFailed = !auth.signatureVerified || !auth.mso.validityInfo.verified ||
                              !auth.mso.docTypeVerified || !document.deviceSigned.verified;
  int32_t validity = 0;
  if (!item.verified || documentFailed) validity |= kValidityDigestNotConfirmed;
  if (const bool* age = std::get_if<kBoolean>(&item.elementValue);
      age != nullptr && !*age && item.elementIdentifier.find("age_over_") != std::string::npos)
    validity |= kValidityAgeCheckFalse;
  return validity == 0 ? 1 : validity;
}

void addElementTextField(TDocVisualExtendedInfo& text, const std::string& identifier, const std::string& value,
                         int32_t validity) {
  TDocVisualExtendedField* field = text.AddField();
  if (field == nullptr) throw std::runtime_error("could not add a text field");
  const auto description = lookupElementDescription(identifier);
  if (description && description->fieldType && description->mask) {
    MakeTextField(*field, value, static_cast<uint32_t>(*description->fieldType));
    field->SetFieldMask(description->mask->c_str());
    field->Validity = validity;
  }
}

void addDrivingPrivilegeFields(TDocVisualExtendedInfo& text, const std::vector<DrivingPrivilege>& privileges,
                               int32_t validity) {
  // Every field made from the list is only as confirmed as the element
  // that carries it: the list's validity goes on each of them.
  const DLCategoriesMap& categories = GetDLCategoriesMap();
  std::string classes;
  for (const DrivingPrivilege& privilege : privileges) {
    classes += privilege.vehicle_category_code + "/";
    const auto it = categories.find(privilege.vehicle_category_code);
    if (it == categories.end()) continue;
    const DLCategoryFieldTypes& types = it->second;
    if (privilege.issue_date)
      AddField(text, static_cast<uint32_t>(types.firstDateFieldType), formatTime(*privilege.issue_date, kDateFormat),
               kDateMask, validity);
    if (privilege.expiry_date)
      AddField(text, static_cast<uint32_t>(types.secondDateFieldType), formatTime(*privilege.expiry_date, kDateFormat),
               kDateMask, validity);
    if (!privilege.codes.empty()) {
      std::string joined;
      for (const DrivingPrivilegeCode& code : privilege.codes) joined += code.code + code.sign + code.value + ",";
      joined.pop_back();
      AddField(text, static_cast<uint32_t>(types.textFieldType), joined, "{TEXT}", validity);
    }
  }
  if (!classes.empty()) {
    classes.pop_back();
    AddField(text, static_cast<uint32_t>(codeconvertor::fieldtype::ft_DL_Class), classes, "{TEXT}", validity);
  }
}

void writeElementText(TDocVisualExtendedInfo& text, const ElementValue& value, const std::string& identifier,
                      int32_t validity) {
  switch (value.index()) {
    case kDrivingPrivileges:
      addDrivingPrivilegeFields(text, std::get<kDrivingPrivileges>(value), validity);
      return;
    case kByteString: return;
    case kTextString: addElementTextField(text, identifier, std::get<kTextString>(value), validity); return;
    case kInteger:
      addElementTextField(text, identifier, std::to_string(static_cast<uint32_t>(std::get<kInteger>(value))),
                          validity);
      return;
    case kBoolean: {
      const size_t at = identifier.find("age_over_");
      addElementTextField(text, identifier, at == std::string::npos ? std::string() : identifier.substr(at + 9),
                          validity);
      return;
    }
    case kFullDate:
      addElementTextField(text, identifier, formatTime(std::get<kFullDate>(value), kDateFormat), validity);
      return;
  }
}

void addMdlTextFields(const Document& document, TDocVisualExtendedInfo& text) {
  for (const IssuerSignedItem& item : MdlItems(document))
    writeElementText(text, item.elementValue, item.elementIdentifier, elementValidity(document, item));
}

void addMdlGraphicFields(const Document& document, TDocGraphicsInfo& graphics) {
  for (const IssuerSignedItem& item : MdlItems(document)) {
    const auto type = lookupGraphicFieldType(item.elementIdentifier);
    if (!type) continue;
    const Bytes* bytes = std::get_if<kByteString>(&item.elementValue);
    if (bytes == nullptr) throw std::bad_variant_access();
    imaging::CImageHelperLib helper;
    const TRawImageContainer* image =
        helper.DecodeMemory(bytes->data(), bytes->size()) == 0 ? imaging::RawImageOf(helper.heldImage()) : nullptr;
    if (image == nullptr) throw std::runtime_error("could not read graphic data");
    const size_t capacity = graphics.pArrayFields != nullptr ? results::ArrayCount(graphics.pArrayFields) : 0;
    if (graphics.nFields >= capacity &&
        DocGraphicsInfo_Reserve(graphics, capacity == 0 ? 1 : static_cast<int32_t>(capacity * 2)) != 0)
      throw std::runtime_error("could not add a graphic field");
    if (DocGraphicField_SetImage(graphics.pArrayFields[graphics.nFields], *image, *type) != 0)
      throw std::runtime_error("could not add a graphic field");
    ++graphics.nFields;
  }
}

void populateMdlResults(const DeviceResponse& response, common::container::RclHolder& holder) {
  const Document* document = nullptr;
  for (const Document& d : response.documents)
    if (d.docType == kMdlDocType) {
      document = &d;
      break;
    }
  if (document == nullptr) return;
  TDocVisualExtendedInfo text{};
  std::unique_ptr<TDocGraphicsInfo, decltype(&FreeDocGraphicsInfo)> graphics(new TDocGraphicsInfo{},
                                                                              &FreeDocGraphicsInfo);
  try {
    addMdlTextFields(*document, text);
    addMdlGraphicFields(*document, *graphics);
    AddOwnedCopy(holder, kResultTypeMdlTextData, &text);
    AddOwnedCopy(holder, kResultTypeMdlImageData, graphics.get());
  } catch (...) {
    text.Clear();
    throw;
  }
  text.Clear();
}

}  // namespace mdlr
