// What the sections of the version-4 report share within one call: the
// document, the container list, the host and the values prepared once.
#pragma once

#include <cstdint>
#include <string>

#include "reports/ReportHost.h"
#include "reports/ReportXml.h"

struct TListVerifiedFields;
struct TRFID_Session_Access;

namespace reports::v4 {

struct Context {
  XMLDocument* doc = nullptr;
  const TResultContainerPointersList* list = nullptr;
  ReportHost* host = nullptr;
  uint32_t flags = 0;
  int32_t minor = 3;

  std::string startTime;
  std::string endTime;
  std::string opticalDuration;
  std::string databaseVersion;
  std::string deviceId;
  std::string softwareVersion;
  std::string datePattern;
  ReaderIdentity reader;

  const TListVerifiedFields* lexical = nullptr;
  const TRFID_Session_Access* chip = nullptr;

  // "2" from minor version 3 on, else "1".
  const char* schemaVersion() const;
  bool minorBelow3() const;
};

// dc:Document of the current page.
void writeDocument(Context& c, XMLElement* documentCheck);
// dco:OpticalCheck of the current page; raises `pageStatus`.
void writeOpticalCheck(Context& c, XMLElement* documentCheck, int32_t& pageStatus);
// dce:ElectronicCheck (only with a chip session).
void writeElectronicCheck(Context& c, XMLElement* documentCheck);
// dcs:SealCheck into the last document check.
void writeSealCheck(Context& c, XMLElement* documentCheck);
// dcc:CombinedCheck into the last document check; raises `pageStatus`.
void writeCombinedCheck(Context& c, XMLElement* documentCheck, int32_t& pageStatus);

}  // namespace reports::v4
