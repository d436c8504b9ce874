// Text-field records made from the group records of the text groups.
#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/files/rfid_text_groups.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

namespace {

// A record under construction: type, value bytes, length, mask.
struct Made {
  bool empty = true;
  uint32_t type = 0;
  std::string value;
  int32_t length = 0;
  std::string mask;
  bool hasMask = false;
};

Made FromItem(const TRFIDTextItem& item) {
  Made m;
  if (!item.present || item.value.empty()) return m;
  RFIDStringData data{};
  data.Length = static_cast<uint32_t>(item.value.size());
  data.Data = const_cast<char*>(item.value.data());
  std::string text = RFIDStringData_ToUtf8(&data);
  const size_t before = text.size();
  if (item.fieldType != 1 && item.fieldType != 26 && !text.empty() && text[0] != '<')
    while (!text.empty() && text.back() == '<') text.pop_back();
  m.empty = false;
  m.type = item.fieldType;
  m.value = text;
  // The length before the fillers went, plus 2: what the hosts read.
  m.length = static_cast<int32_t>(before + 2);
  m.mask = item.format;
  m.hasMask = true;
  return m;
}

Made CheckDigit(uint32_t type, char digit) {
  Made m;
  m.empty = false;
  m.type = type;
  if (digit != 0) m.value.assign(1, digit);
  m.length = 3;
  return m;
}

void Write(TDocVisualExtendedField& field, const Made& m) {
  if (m.empty) return;
  field.FieldType = m.type;  // wFieldType with wLCID 0
  const std::string name = RFIDFiles_FieldTypeName(m.type);
  std::strncpy(field.FieldName, name.c_str(), sizeof field.FieldName - 1);
  const size_t size = std::max<size_t>(static_cast<size_t>(m.length), m.value.size() + 1);
  auto* buffer = new char[size]();
  std::memcpy(buffer, m.value.data(), m.value.size());
  field.Buf_Text = buffer;
  field.Buf_Length = m.length;
  if (m.hasMask) field.FieldMask = results::NewText(std::string_view(m.mask));
}

void Build(const std::vector<Made>& made, TRFIDTextFieldArray& out, bool keepEmpty) {
  std::vector<const Made*> kept;
  for (const Made& m : made)
    if (keepEmpty || !m.empty) kept.push_back(&m);
  out.count = static_cast<uint32_t>(kept.size());
  out.fields = reinterpret_cast<TDocVisualExtendedField*>(new uint8_t[kept.size() * sizeof(TDocVisualExtendedField) + 1]());
  for (size_t i = 0; i < kept.size(); ++i) Write(out.fields[i], *kept[i]);
}

}  // namespace

void RFIDTextFieldArray_Free(TRFIDTextFieldArray& array) {
  for (uint32_t i = 0; array.fields != nullptr && i < array.count; ++i) array.fields[i].Clear();
  delete[] reinterpret_cast<uint8_t*>(array.fields);
  array.fields = nullptr;
  array.count = 0;
}

bool TextFieldsFromPassportGroup(const TRFIDParsedGroup* group, TRFIDTextFieldArray& out) {
  std::vector<Made> made;
  if (const auto* mrz = dynamic_cast<const TRFIDMrzRecord*>(group); mrz != nullptr && mrz->tag == 0x61) {
    Made type;
    type.empty = false;
    type.type = 35;  // ft_MRZ_Type
    type.value = std::to_string(mrz->format);
    type.length = static_cast<int32_t>(type.value.size() + 2);
    made = {type,
            FromItem(mrz->documentType),
            FromItem(mrz->issuingState),
            FromItem(mrz->holder),
            FromItem(mrz->documentNumber),
            CheckDigit(80, mrz->documentNumberCheck),
            FromItem(mrz->nationality),
            FromItem(mrz->dateOfBirth),
            CheckDigit(81, mrz->dateOfBirthCheck),
            FromItem(mrz->sex),
            FromItem(mrz->dateOfExpiry),
            CheckDigit(82, mrz->dateOfExpiryCheck),
            FromItem(mrz->optionalData),
            CheckDigit(83, mrz->optionalDataCheck),
            CheckDigit(84, mrz->compositeCheck)};
  } else if (const auto* g = dynamic_cast<const TRFIDTextGroup*>(group); g == nullptr) {
    return false;
  } else if (const auto* dg11 = dynamic_cast<const TRFIDDG11Record*>(g); dg11 != nullptr && g->kind == 0x6B) {
    for (const TRFIDTextItem* item :
         {&dg11->fullName, &dg11->personalNumber, &dg11->dateOfBirth, &dg11->placeOfBirth, &dg11->address,
          &dg11->telephone, &dg11->profession, &dg11->title, &dg11->summary, &dg11->otherTDNumbers, &dg11->custody})
      made.push_back(FromItem(*item));
    for (const TRFIDTextItem& item : dg11->otherNames) made.push_back(FromItem(item));
  } else if (const auto* dg12 = dynamic_cast<const TRFIDDG12Record*>(g); dg12 != nullptr && g->kind == 0x6C) {
    for (const TRFIDTextItem* item : {&dg12->authority, &dg12->dateOfIssue, &dg12->observations, &dg12->tax,
                                      &dg12->personalisationTime, &dg12->personalisationSN})
      made.push_back(FromItem(*item));
    for (const TRFIDTextItem& item : dg12->otherPersons) made.push_back(FromItem(item));
  } else if (const auto* dg16 = dynamic_cast<const TRFIDDG16Record*>(g); dg16 != nullptr && g->kind == 0x70) {
    for (const TRFIDPersonToNotify& p : dg16->persons)
      for (const TRFIDTextItem* item : {&p.dateOfRecord, &p.name, &p.telephone, &p.address})
        made.push_back(FromItem(*item));
  } else {
    return false;
  }
  Build(made, out, true);
  return true;
}

bool TextFieldsFromEIDGroup(const TRFIDParsedGroup* group, TRFIDTextFieldArray& out) {
  const auto* g = dynamic_cast<const TRFIDTextGroup*>(group);
  if (g == nullptr) return false;
  const uint8_t k = g->kind;
  std::vector<Made> made;
  if (const auto* text = dynamic_cast<const TRFIDEIDTextRecord*>(g);
      text != nullptr && ((k >= 0x61 && k <= 0x68) || k == 0x6A || k == 0x6B)) {
    made.push_back(FromItem(text->item));
  } else if (const auto* place = dynamic_cast<const TRFIDEIDPlaceRecord*>(g);
             place != nullptr && (k == 0x69 || k == 0x71)) {
    for (const TRFIDTextItem* item :
         {&place->street, &place->city, &place->state, &place->country, &place->zipcode, &place->freeText})
      made.push_back(FromItem(*item));
  } else if (const auto* permit = dynamic_cast<const TRFIDEIDPermitRecord*>(g);
             permit != nullptr && (k == 0x73 || k == 0x74)) {
    made.push_back(FromItem(permit->text));
  } else {
    return false;
  }
  Build(made, out, false);
  return true;
}

bool TextFieldsFromDLGroup(const TRFIDParsedGroup* group, TRFIDTextFieldArray& out) {
  const auto* g = dynamic_cast<const TRFIDTextGroup*>(group);
  if (g == nullptr) return false;
  std::vector<Made> made;
  if (const auto* dg1 = dynamic_cast<const TRFIDDLDG1Record*>(g); dg1 != nullptr && g->kind == 0x61) {
    for (const TRFIDTextItem* item :
         {&dg1->surname, &dg1->givenNames, &dg1->dateOfBirth, &dg1->placeOfBirth, &dg1->nationality, &dg1->sex,
          &dg1->issuingCountry, &dg1->dateOfIssue, &dg1->dateOfExpiry, &dg1->authority, &dg1->referenceNumber,
          &dg1->documentNumber, &dg1->address})
      made.push_back(FromItem(*item));
    for (const TRFIDDLCategory& c : dg1->categories) {
      Made m;
      if (c.text.empty()) continue;
      m.empty = false;
      m.type = c.fieldType;
      m.value = c.text;
      m.length = static_cast<int32_t>(c.text.size() + 1);
      made.push_back(m);
    }
    made.push_back(FromItem(dg1->typeApproval));
  } else if (const auto* dg2 = dynamic_cast<const TRFIDDLDG2Record*>(g); dg2 != nullptr && g->kind == 0x6B) {
    for (const TRFIDTextItem* item :
         {&dg2->sex, &dg2->height, &dg2->weight, &dg2->eyes, &dg2->hair, &dg2->placeOfBirth, &dg2->address})
      made.push_back(FromItem(*item));
  } else if (const auto* dg3 = dynamic_cast<const TRFIDDLDG3Record*>(g); dg3 != nullptr && g->kind == 0x6C) {
    for (const TRFIDTextItem* item :
         {&dg3->administrativeNumber, &dg3->documentDiscriminator, &dg3->dataDiscriminator, &dg3->issuerId})
      made.push_back(FromItem(*item));
  } else {
    return false;
  }
  Build(made, out, false);
  return true;
}

void RFIDFiles_TakeTextFields(TRFIDDataFile* file, TRFIDTextFieldArray& array, int32_t inComparison) {
  for (uint32_t i = 0; array.fields != nullptr && i < array.count; ++i) {
    TDocVisualExtendedField& source = array.fields[i];
    if (source.Buf_Text == nullptr || source.Buf_Text[0] == 0) continue;
    TDocVisualExtendedField* field = RFIDFiles_AppendTextField(file);
    std::memcpy(static_cast<void*>(field), &source, sizeof source);
    std::memset(static_cast<void*>(&source), 0, sizeof source);
    field->Origin.OriginDG = static_cast<int32_t>(file->Type);
    field->InComparison = inComparison;
  }
  RFIDTextFieldArray_Free(array);
}
