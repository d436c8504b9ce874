// One payload through every registered parser (check, then the whole
// conversion by its code) and through the shared extraction services. Shared
// by the payload fuzzer and the mutated-seed test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/PayloadText.h"
#include "common/images/image_formats.h"
#include "procmgr/json_utils.h"

namespace payload_fuzz {

// A module whose configuration gives every row an empty field table.
inline codeconvertor::CCodeConvertor& Module() {
  static codeconvertor::CCodeConvertor* module = [] {
    auto* m = new codeconvertor::CCodeConvertor();
    auto settings = std::make_shared<codeconvertor::CodeConvertorSettings>();
    std::string standards = "ADL";
    for (const auto& row : codeconvertor::ParserRows())
      standards += "|" + std::string(m->parser(row.code)->name());
    std::string json = "{\"Main\": {\"Standards\": \"" + standards + "\"}";
    for (const auto& row : codeconvertor::ParserRows())
      json += ", \"" + std::string(m->parser(row.code)->name()) + "\": {\"8\": \"1|1|D\", \"12\": \"0|0|\"}";
    json += "}";
    settings->Parse(json);
    codeconvertor::PublishCodeConvertorSettings(settings);
    // A small AAMVA element table, so that licence payloads reach the
    // element check as well as the first versions' identifiers.
    auto adl = std::make_shared<codeconvertor::AdlParameters>();
    adl->Parse("[2020]\n<required>\nDCS 8 V 40 ANS\nDBC 12 F 1 N\nDBB 5 F 8 N\n<optional>\nDAK 79 F 11 AN\n");
    codeconvertor::PublishAdlParameters(adl);
    return m;
  }();
  return *module;
}

inline void RunOne(const uint8_t* data, size_t size) {
  using namespace codeconvertor;
  const std::string payload(reinterpret_cast<const char*>(data), size);
  codeconvertor::CCodeConvertor& module = Module();
  for (const auto& row : ParserRows()) {
    module.parser(row.code)->check(payload);
    TDocVisualExtendedInfo fields{};
    module.convert(payload, row.code, fields, true);
    fields.Clear();
  }
  TDocVisualExtendedInfo fields{};
  module.convert(payload, kCodeAny, fields, false);

  const int32_t flags = size >= 3 ? (data[0] | (data[1] << 8) | (data[2] << 16)) : 0;
  NormalizeFieldValue(payload, flags);
  CCountry::ParseFixedFields(payload, {{8, 1049, 1, 4, flags | 1}, {9, 0, 3, 0, flags}, {2, 0, 1u << 31, 2, 0}},
                             fields);
  ParseDelimitedFields(payload, {{8, 0, 0, 0, flags}, {8, 0, 2, 3, flags | 1}, {9, 1036, 1, 0, 1}}, "|;,",
                       fields);
  CCountry::ParseLabeledFields(payload, {{"A", "B", 8, 0, flags}, {"", ";", 9, 0, 0}, {"N:", "", 8, 0, 1}}, fields,
                               size % 2 == 0, size % 3 == 0);
  WriteJsonFieldsToResult(rclhelp::jsonFromStdString(payload), {{"a|b", "", 8, 0, flags}, {"c", "", 50, 0, 0}},
                          fields);
  NormalizeFrenchSexField(fields);
  CCountry::applyFieldMasks(fields, FieldTable{"x", {{8, 0, 0, ""}, {9, 1, 1, "D"}}});
  fields.Clear();

  std::map<std::string, std::string> elements;
  ParseXmlElementsToMap(payload, elements);
  const std::vector<uint8_t> bytes(payload.begin(), payload.end());
  DecodeVdsDate(bytes, size % 5);
  EcdsaRawSignatureToDer(bytes);
  common::images::GunzipBuffer(bytes);
  StripEdgeRuns(payload);
  DecodeDayCountDate(payload);
  FindWildcardPattern(payload, payload.substr(0, size % 4));
  std::string control = payload;
  sanitizeControlChars(control, static_cast<int>(size & 1));
  FirstWordOfThree(payload);
  IsDigitsOrChars(payload, size % 7, "-/");
}

}  // namespace payload_fuzz
