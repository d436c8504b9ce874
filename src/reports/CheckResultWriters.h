// The check-result elements of the optical check: one basic result per
// element of an authenticity check (or one for the whole check), grouped
// per check from minor schema version 3 on, and composite results that
// refer to the basic results by UUID. The writers raise a status
// accumulator owned by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "reports/ReportXml.h"

struct TAuthenticityCheckResult;
struct TAuthenticityElement;
struct TAuthenticityImageElement;
struct TAuthenticityPhotoIdentElement;
struct TAuthenticityOCRSecurityTextElement;
struct TAuthenticityFibersElement;
struct TRect;

namespace reports {

// True below minor version 3 (compared unsigned: a negative minor is 3 or
// more).
inline bool isMinorBelow3(int32_t minor) { return static_cast<uint32_t>(minor) < 3u; }

// Element status: 0 failed (3), 1 passed (1), other undetermined (2).
int32_t elementStatus(uint32_t elementResult);

bool writeBasicCheckResult(XMLDocument* doc, const TAuthenticityCheckResult* check, uint16_t element,
                           XMLNode* parent, int32_t status, const TRect* rect, const TRawImageContainer* image,
                           const std::string& imageType, bool withDocumentId, int32_t runMode, int32_t feature,
                           int32_t light, int32_t property, int32_t& accumulator);

bool writeIdentElementResult(const TAuthenticityImageElement* element, XMLDocument* doc,
                             const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                             bool withDocumentId, int32_t runMode, int32_t defaultLight, int32_t& accumulator);
bool writePhotoIdentElementResult(const TAuthenticityPhotoIdentElement* element, XMLDocument* doc,
                                  const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                                  const std::string& imageType, int32_t runMode, int32_t& accumulator);
bool writeSecurityTextElementResult(const TAuthenticityOCRSecurityTextElement* element, XMLDocument* doc,
                                    const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                                    const std::string& imageType, int32_t runMode, int32_t& accumulator);
bool writeSecurityFeatureElementResult(const TAuthenticityElement* element, XMLDocument* doc,
                                       const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                                       const std::string& imageType, int32_t runMode, int32_t& accumulator);
bool writeFibresElementResult(const TAuthenticityFibersElement* element, XMLDocument* doc,
                              const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                              const std::string& imageType, int32_t runMode, int32_t& accumulator);

bool writeIdentCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                          bool withDocumentId, int32_t runMode, int32_t defaultLight, int32_t minor,
                          int32_t& accumulator);
bool writePhotoIdentCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                               const std::string& imageType, int32_t minor, int32_t runMode, int32_t& accumulator);
bool writeSecurityTextCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                                 const std::string& imageType, int32_t minor, int32_t runMode,
                                 int32_t& accumulator);
bool writeSecurityFeatureCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                                    const std::string& imageType, int32_t minor, int32_t runMode,
                                    int32_t& accumulator);
bool writeFibresCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                           const std::string& imageType, int32_t minor, int32_t runMode, int32_t& accumulator);
bool writeSingleCheckResult(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent, int32_t minor,
                            int32_t runMode, int32_t& accumulator);

bool writeIdentCompositeResult(XMLDocument* doc, const TAuthenticityCheckResult* check, XMLNode* parent,
                               bool withDocumentId, int32_t runMode, int32_t& accumulator);
bool writeSecurityFeatureCompositeResult(XMLDocument* doc, const TAuthenticityCheckResult* check, XMLNode* parent,
                                         bool withDocumentId, int32_t runMode, int32_t& accumulator);
bool writeFibresCompositeResult(XMLDocument* doc, const TAuthenticityCheckResult* check, XMLNode* parent,
                                int32_t runMode, int32_t& accumulator);

// Sets the section's result from the accumulator, or removes the section
// when it is 0; the accumulator is reset to 0.
void setResultOrRemove(XMLDocument* doc, XMLNode* parent, XMLElement* section, int32_t& accumulator);

}  // namespace reports
