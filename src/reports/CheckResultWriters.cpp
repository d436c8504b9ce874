/*
 * Writes authenticity check results as dco XML elements and works out the status of the group and
 * section around them. The group writers walk the list of a check and call an element writer per
 * entry; those pick codes, area and image and end in writeBasicCheckResult, which settles the run
 * mode and raises the status. From minor version 3 on, the elements sit in a CheckGroup whose
 * attributes are set after them, because its result depends on them. Composite results then refer
 * to the elements by rebuilding the same UUIDs. The caller finally passes its accumulator to
 * setResultOrRemove.
 */
#include "reports/CheckResultWriters.h"

#include <json/value.h>

#include "reports/ReportHost.h"
#include "reports/ReportVocabulary.h"
#include "results/records/authenticity_records.h"

namespace reports {

namespace {

// A boolean report option: absent is false, a number is true when not zero;
// any other kind makes the JSON library throw.
bool optionFlag(const char* name) {
  const Json::Value& checks = currentEvaluationChecks();
  // The object test comes first because isMember may not be called on a JSON value of another
  // kind, such as an array.
  if (!checks.isObject() || !checks.isMember(name)) return false;
  const Json::Value& value = checks[name];
  return value.isNull() ? false : value.asBool();
}

// True when the "ids" array of the evaluation settings holds exactly this UUID. Entries that are
// not strings are skipped, and a missing or malformed list counts as empty.
bool listedAsEvaluation(const std::string& uuid) {
  const Json::Value& checks = currentEvaluationChecks();
  if (!checks.isObject() || !checks.isMember("ids")) return false;
  const Json::Value& ids = checks["ids"];
  if (!ids.isArray()) return false;
  for (const Json::Value& id : ids)
    if (id.isString() && id.asString() == uuid) return true;
  return false;
}

// Statuses are ordered by severity, 1 passed, 2 undetermined, 3 failed, so keeping the maximum
// keeps the worst. Results 1, 3, 2 leave 3. An accumulator still at 0 means that nothing has been
// raised.
void raise(int32_t& accumulator, int32_t status) {
  if (status > accumulator) accumulator = status;
}

bool hasElements(const TAuthenticityCheckResult* check) {
  return check != nullptr && check->Count > 0 && check->List != nullptr;
}

// An element without an ID is numbered from its position with the top bit set: index 2 gives
// 0x8002. writeIdentElementResult numbers by the same rule; if the two differed, the references of
// the composite would match no UUID.
uint16_t identElementNumber(const TAuthenticityCheckResult* check, int32_t index) {
  const auto* e = static_cast<const TAuthenticityImageElement*>(check->List[index]);
  if (e == nullptr || e->ElementID == 0) return static_cast<uint16_t>(index + 0x8000);
  return e->ElementID;
}

// Reduces a light index to the codes 1 to 3 that imageTypeOfLight and the "light" attribute use.
// Besides single bits it lists two sums, 6 (2 + 4) and 24 (8 + 16); other combinations are not
// split up and take the caller's default.
int32_t identLightCode(uint32_t light, int32_t defaultLight) {
  switch (light) {
    case 2:
    case 4:
    case 6:
    case 32:
    case 0x800000: return 1;
    case 8:
    case 16:
    case 24:
    case 64:
    case 0x2000:
    case 0x8000:
    case 0x1000000: return 3;
    case 128: return 2;
    default: return defaultLight;
  }
}

// Takes the codes returned by identLightCode, not raw light indexes. A default light outside 1 to
// 3 ends up here as an empty type.
std::string imageTypeOfLight(int32_t light) {
  switch (light) {
    case 1: return "vi-cropped";
    case 2: return "uv-cropped";
    case 3: return "ir-cropped";
    default: return "";
  }
}

// The group is created bare so that its elements can be added first; finishCheckGroup sets the
// attributes.
XMLElement* newCheckGroup(XMLDocument* doc, XMLNode* parent) {
  XMLElement* group = nullptr;
  xmlAddElement(doc, "dco:CheckGroup", nullptr, parent, &group);
  return group;
}

// Call it once the group's status is final, since the result is written straight away. The element
// number 0xFFFF in the UUID stands for the group as a whole.
void finishCheckGroup(XMLDocument* doc, XMLElement* group, const TAuthenticityCheckResult* check, int32_t status,
                      bool withDocumentId) {
  xmlSetAttribute(doc, "groupName", authenticityCheckName(static_cast<uint32_t>(check->Type)), group);
  xmlSetAttribute(doc, "result", checkResultText(status), group);
  xmlSetAttribute(doc, "uuid", makeCheckUuid(static_cast<uint32_t>(check->Type), 0xFFFF, withDocumentId), group);
}

// The elements of a check of one of the plain kinds, written by `write`
// into `parent`, raising `accumulator`; the AND of the results.
template <typename Element, typename Write>
bool writeElements(const TAuthenticityCheckResult* check, Write&& write) {
  // The write call stands left of && on purpose: every element is written even after one has
  // returned false. With the operands swapped, the first false would silently drop the rest of the
  // list.
  bool all = true;
  for (int32_t i = 0; i < check->Count; ++i)
    all = write(static_cast<const Element*>(check->List[i]), i) && all;
  return all;
}

// Decides which composite result follows a group. PhotoIdent and SecurityText get none.
enum class Kind { PhotoIdent, SecurityText, SecurityFeature, Fibres };

// Common path of the four plain kinds. The element writer receives the target node and the
// accumulator to raise, and these two are what differ between the schema versions. The result
// tells whether every element was written, not whether the check passed.
template <typename Element, typename WriteElement>
bool writePlainGroup(Kind kind, const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                     const std::string& imageType, int32_t minor, int32_t runMode, int32_t& accumulator,
                     WriteElement&& writeElement) {
  if (doc == nullptr || parent == nullptr || !hasElements(check)) return false;
  if (isMinorBelow3(minor)) {
    // Without a group the elements go directly under the parent and raise the caller's accumulator
    // themselves; no composite is written.
    return writeElements<Element>(check, [&](const Element* e, int32_t i) {
      return writeElement(e, doc, check, i, parent, imageType, runMode, accumulator);
    });
  }
  XMLElement* group = newCheckGroup(doc, parent);
  // A status of its own keeps earlier checks out of this group's result. With a caller's
  // accumulator at 3 and mandatory elements of 1 and 2, the group reports 2 and the caller keeps
  // 3.
  int32_t groupStatus = 0;
  const bool all = writeElements<Element>(check, [&](const Element* e, int32_t i) {
    return writeElement(e, doc, check, i, group, imageType, runMode, groupStatus);
  });
  finishCheckGroup(doc, group, check, groupStatus, true);
  if (runMode == kMandatory) raise(accumulator, groupStatus);
  // The composite goes inside the group and uses document UUIDs (true), as the element writers of
  // the plain kinds do.
  if (kind == Kind::SecurityFeature && check->Count > 1)
    writeSecurityFeatureCompositeResult(doc, check, group, true, runMode, groupStatus);
  if (kind == Kind::Fibres) writeFibresCompositeResult(doc, check, group, runMode, groupStatus);
  return all;
}

// Writes one composite with a reference per list entry. It needs at least two elements; for one it
// writes nothing and returns false. The number callback must return the element number that the
// basic result was written with. The accumulator comes by value: it is shown as the result and not
// changed.
template <typename ElementNumber>
bool writeComposite(XMLDocument* doc, const TAuthenticityCheckResult* check, XMLNode* parent, bool withDocumentId,
                    int32_t runMode, int32_t accumulator, bool emptyTextRefs, ElementNumber&& number) {
  if (doc == nullptr || parent == nullptr || !hasElements(check) || check->Count <= 1) return false;
  const auto type = static_cast<uint32_t>(check->Type);
  XMLElement* composite = nullptr;
  xmlAddElement(doc, "dco:CompositeCheckResult", nullptr, parent, &composite);
  xmlSetAttribute(doc, "runMode", runModeText(runMode), composite);
  xmlSetAttribute(doc, "proprietaryCheck", authenticityCheckName(type), composite);
  xmlSetAttribute(doc, "uuid", makeCompositeUuid(type, withDocumentId), composite);
  for (int32_t i = 0; i < check->Count; ++i) {
    XMLElement* ref = nullptr;
    xmlAddElement(doc, "dco:Check", emptyTextRefs ? "" : nullptr, composite, &ref);
    // The reference matches a basic result only if type, number and withDocumentId are all the
    // same as in the makeCheckUuid call of writeBasicCheckResult.
    xmlSetAttribute(doc, "ref", makeCheckUuid(type, number(i), withDocumentId), ref);
  }
  xmlSetAttribute(doc, "result", checkResultText(accumulator), composite);
  return true;
}

}  // namespace

// Only the low 16 bits decide, so 0x10001 counts as passed and 0x10000 as failed.
int32_t elementStatus(uint32_t elementResult) {
  const uint32_t result = elementResult & 0xFFFFu;
  return result == 0 ? kFailed : result == 1 ? kSuccessful : kUndetermined;
}

// The common end of the element writers. Returns false, with nothing written, when the document,
// check or parent is null. The run mode passed in is a starting point: it can be lowered to
// evaluation here, and only a result still mandatory afterwards raises the accumulator.
bool writeBasicCheckResult(XMLDocument* doc, const TAuthenticityCheckResult* check, uint16_t element,
                           XMLNode* parent, int32_t status, const TRect* rect, const TRawImageContainer* image,
                           const std::string& imageType, bool withDocumentId, int32_t runMode, int32_t feature,
                           int32_t light, int32_t property, int32_t& accumulator) {
  if (doc == nullptr || check == nullptr || parent == nullptr) return false;
  XMLElement* result = nullptr;
  xmlAddElement(doc, "dco:BasicCheckResult", "", parent, &result);
  xmlSetAttribute(doc, "feature", featureCodeText(feature), result);
  // A light code outside 1 to 3 leaves the attribute out altogether.
  if (light >= 1 && light <= 3) xmlSetAttribute(doc, "light", lightCodeText(light), result);
  xmlSetAttribute(doc, "property", propertyCodeText(property), result);
  const auto type = static_cast<uint32_t>(check->Type);
  const std::string uuid = makeCheckUuid(type, element, withDocumentId);
  // Must come before the accumulator is raised: a listed result is still written with its real
  // status but no longer counts towards the group or section.
  if (listedAsEvaluation(uuid)) runMode = kEvaluation;
  bool patternEvaluation = false;
  // Checks of type 4 can be moved to evaluation by options for light 1, light 3 or the element
  // numbers 0xFFFF and 99. The tests form a chain, so a light whose option is off still reaches
  // the last one: element 99 in light 1 with just "patternsFalseLum" set becomes evaluation.
  if (type == 4) {
    if (light == 1 && optionFlag("patternsVis"))
      patternEvaluation = true;
    else if (light == 3 && optionFlag("patternsIr"))
      patternEvaluation = true;
    else if ((element == 0xFFFF || element == 99) && optionFlag("patternsFalseLum"))
      patternEvaluation = true;
  }
  if (patternEvaluation)
    runMode = kEvaluation;
  else if (runMode == kMandatory)
    raise(accumulator, status);
  // Written only now because the steps above may have changed the mode.
  xmlSetAttribute(doc, "runMode", runModeText(runMode), result);
  xmlSetAttribute(doc, "proprietaryCheck", authenticityCheckName(type), result);
  xmlSetAttribute(doc, "result", checkResultText(status), result);
  xmlSetAttribute(doc, "margin", checkMarginText(status), result);
  xmlSetAttribute(doc, "uuid", uuid, result);
  // The image is placed inside the scanned area, so without a rectangle the image and its type are
  // left out as well.
  if (rect != nullptr) {
    XMLElement* area = nullptr;
    XMLElement* box = nullptr;
    XMLElement* p1 = nullptr;
    XMLElement* p2 = nullptr;
    xmlAddElement(doc, "dco:ScannedArea", nullptr, result, &area);
    xmlAddElement(doc, "dco:BoundingRectanglePixel", nullptr, area, &box);
    xmlAddElement(doc, "dco:p1", nullptr, box, &p1);
    xmlSetIntAttribute(doc, "x", rect->left, p1);
    xmlSetIntAttribute(doc, "y", rect->top, p1);
    xmlAddElement(doc, "dco:p2", nullptr, box, &p2);
    xmlSetIntAttribute(doc, "x", rect->right, p2);
    xmlSetIntAttribute(doc, "y", rect->bottom, p2);
    XMLElement* imageArea = nullptr;
    xmlAddFormattedImageElement(doc, image, "dco:ImageArea", area, &imageArea);
    // The pointer stays null when no image element was added, and then there is nothing to carry
    // the type.
    if (imageArea != nullptr) xmlSetAttribute(doc, "type", imageType, imageArea);
  }
  return true;
}

// Works out number, light, feature and property for one ident element and hands them to
// writeBasicCheckResult. A null element writes nothing and returns false, which makes the group
// writer's result false too.
bool writeIdentElementResult(const TAuthenticityImageElement* element, XMLDocument* doc,
                             const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                             bool withDocumentId, int32_t runMode, int32_t defaultLight, int32_t& accumulator) {
  if (element == nullptr || doc == nullptr || check == nullptr || parent == nullptr) return false;
  const int32_t status = elementStatus(element->ElementResult);
  // Keep in step with identElementNumber, which rebuilds this number for the composite.
  const uint16_t number = element->ElementID != 0 ? element->ElementID : static_cast<uint16_t>(index + 0x8000);
  const int32_t light = identLightCode(element->LightIndex, defaultLight);
  int32_t feature;
  int32_t property;
  // Type 32 takes its feature from the element itself: ElementType 2 gives feature 10, and types
  // not listed give 0. The property is 5 for a PercentValue of 0, otherwise 1.
  if (check->Type == 32) {
    property = element->PercentValue == 0 ? 5 : 1;
    switch (element->ElementType) {
      case 0: feature = 4; break;
      case 1: feature = 3; break;
      case 2: feature = 10; break;
      case 3: feature = 5; break;
      case 21: feature = 11; break;
      default: feature = 0; break;
    }
    // runMode is a by-value parameter, so the change applies to this element alone; its neighbours
    // in the list keep the caller's mode.
    if (feature == 10 && optionFlag("irVisPhoto")) runMode = kEvaluation;
  } else {
    // Light index 128, the one identLightCode maps to 2, has property 3. The feature comes from
    // the shared lookup by check and index.
    property = element->LightIndex == 128 ? 3 : 1;
    feature = checkFeatureCode(check, index);
  }
  return writeBasicCheckResult(doc, check, number, parent, status, &element->Area, &element->Image,
                               imageTypeOfLight(light), withDocumentId, runMode, feature, light, property,
                               accumulator);
}

// The list index itself is the element number here, with no 0x8000 offset. Feature, light and
// property are looked up from the check, and the UUID is requested with the document ID.
bool writePhotoIdentElementResult(const TAuthenticityPhotoIdentElement* element, XMLDocument* doc,
                                  const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                                  const std::string& imageType, int32_t runMode, int32_t& accumulator) {
  if (element == nullptr) return false;
  return writeBasicCheckResult(doc, check, static_cast<uint16_t>(index), parent,
                               elementStatus(element->ElementResult), &element->Area, &element->SourceImage,
                               imageType, true, runMode, checkFeatureCode(check, index), checkLightCode(check),
                               checkPropertyCode(check), accumulator);
}

// This kind passes its field rectangle but no image, so the scanned area is written around a null
// image.
bool writeSecurityTextElementResult(const TAuthenticityOCRSecurityTextElement* element, XMLDocument* doc,
                                    const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                                    const std::string& imageType, int32_t runMode, int32_t& accumulator) {
  if (element == nullptr) return false;
  return writeBasicCheckResult(doc, check, static_cast<uint16_t>(index), parent,
                               elementStatus(element->ElementResult), &element->FieldRect, nullptr, imageType, true,
                               runMode, checkFeatureCode(check, index), checkLightCode(check),
                               checkPropertyCode(check), accumulator);
}

// Numbered by list index, which writeSecurityFeatureCompositeResult relies on for its references.
bool writeSecurityFeatureElementResult(const TAuthenticityElement* element, XMLDocument* doc,
                                       const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                                       const std::string& imageType, int32_t runMode, int32_t& accumulator) {
  if (element == nullptr) return false;
  return writeBasicCheckResult(doc, check, static_cast<uint16_t>(index), parent,
                               elementStatus(element->ElementResult), &element->ElementRect, nullptr, imageType,
                               true, runMode, checkFeatureCode(check, index), checkLightCode(check),
                               checkPropertyCode(check), accumulator);
}

// Passes neither rectangle nor image, so the result has no scanned area.
bool writeFibresElementResult(const TAuthenticityFibersElement* element, XMLDocument* doc,
                              const TAuthenticityCheckResult* check, int32_t index, XMLNode* parent,
                              const std::string& imageType, int32_t runMode, int32_t& accumulator) {
  if (element == nullptr) return false;
  return writeBasicCheckResult(doc, check, static_cast<uint16_t>(index), parent,
                               elementStatus(element->ElementResult), nullptr, nullptr, imageType, true, runMode,
                               checkFeatureCode(check, index), checkLightCode(check), checkPropertyCode(check),
                               accumulator);
}

// Ident counterpart of writePlainGroup, with the caller choosing the UUID form and the default
// light. False for an empty check or when an element could not be written.
bool writeIdentCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                          bool withDocumentId, int32_t runMode, int32_t defaultLight, int32_t minor,
                          int32_t& accumulator) {
  if (doc == nullptr || parent == nullptr || !hasElements(check)) return false;
  // Collected separately even without a group, and handed to the caller at the end.
  int32_t groupStatus = 0;
  XMLNode* target = isMinorBelow3(minor) ? parent : newCheckGroup(doc, parent);
  bool all = true;
  // As in writeElements, the call comes before && so that no element is skipped after a false.
  for (int32_t i = 0; i < check->Count; ++i)
    all = writeIdentElementResult(static_cast<const TAuthenticityImageElement*>(check->List[i]), doc, check, i,
                                  target, withDocumentId, runMode, defaultLight, groupStatus) &&
          all;
  // The cast holds because in this branch target was made by newCheckGroup. The group is finished
  // before the composite is added, and both show the same groupStatus.
  if (!isMinorBelow3(minor)) {
    auto* group = static_cast<XMLElement*>(target);
    finishCheckGroup(doc, group, check, groupStatus, withDocumentId);
    writeIdentCompositeResult(doc, check, group, withDocumentId, runMode, groupStatus);
  }
  // No run mode test is needed: writeBasicCheckResult raised groupStatus for mandatory results
  // only, so otherwise it is still 0 and changes nothing.
  raise(accumulator, groupStatus);
  return all;
}

// Gives the elements in a group but no composite, however many there are.
bool writePhotoIdentCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                               const std::string& imageType, int32_t minor, int32_t runMode, int32_t& accumulator) {
  return writePlainGroup<TAuthenticityPhotoIdentElement>(Kind::PhotoIdent, check, doc, parent, imageType, minor,
                                                         runMode, accumulator, writePhotoIdentElementResult);
}

bool writeSecurityTextCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                                 const std::string& imageType, int32_t minor, int32_t runMode,
                                 int32_t& accumulator) {
  return writePlainGroup<TAuthenticityOCRSecurityTextElement>(Kind::SecurityText, check, doc, parent, imageType,
                                                              minor, runMode, accumulator,
                                                              writeSecurityTextElementResult);
}

// From minor version 3 on, a check with two or more elements also gets a composite inside its
// group.
bool writeSecurityFeatureCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                                    const std::string& imageType, int32_t minor, int32_t runMode,
                                    int32_t& accumulator) {
  return writePlainGroup<TAuthenticityElement>(Kind::SecurityFeature, check, doc, parent, imageType, minor, runMode,
                                               accumulator, writeSecurityFeatureElementResult);
}

// writePlainGroup asks for the composite whatever the count; writeComposite itself turns down a
// single element.
bool writeFibresCheckGroup(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent,
                           const std::string& imageType, int32_t minor, int32_t runMode, int32_t& accumulator) {
  return writePlainGroup<TAuthenticityFibersElement>(Kind::Fibres, check, doc, parent, imageType, minor, runMode,
                                                     accumulator, writeFibresElementResult);
}

// Writes one result for the whole check. The status comes from check->Result, so Count and List
// are not tested here and a check without elements is still reported.
bool writeSingleCheckResult(const TAuthenticityCheckResult* check, XMLDocument* doc, XMLNode* parent, int32_t minor,
                            int32_t runMode, int32_t& accumulator) {
  if (check == nullptr || doc == nullptr || parent == nullptr) return false;
  const int32_t status = check->Result == 0 ? kFailed : check->Result == 1 ? kSuccessful : kUndetermined;
  // Values outside 0 to 2 are written as undetermined but leave the accumulator alone: a Result of
  // 5 shows status 2 without raising the section to it.
  if (runMode == kMandatory && check->Result >= 0 && check->Result <= 2) raise(accumulator, status);
  const auto type = static_cast<uint32_t>(check->Type);
  XMLNode* target = parent;
  if (!isMinorBelow3(minor)) {
    XMLElement* group = newCheckGroup(doc, parent);
    // The group can be finished before its content because the status is already known.
    finishCheckGroup(doc, group, check, status, true);
    target = group;
  }
  // Written directly, not through writeBasicCheckResult: the light attribute is set for any code,
  // there is no scanned area, and the evaluation list and pattern options are not consulted.
  XMLElement* result = nullptr;
  xmlAddElement(doc, "dco:BasicCheckResult", nullptr, target, &result);
  xmlSetAttribute(doc, "feature", featureCodeText(checkFeatureCode(check, 0)), result);
  xmlSetAttribute(doc, "light", lightCodeText(checkLightCode(check)), result);
  xmlSetAttribute(doc, "property", propertyCodeText(checkPropertyCode(check)), result);
  xmlSetAttribute(doc, "runMode", runModeText(runMode), result);
  xmlSetAttribute(doc, "proprietaryCheck", authenticityCheckName(type), result);
  xmlSetAttribute(doc, "result", checkResultText(status), result);
  xmlSetAttribute(doc, "margin", checkMarginText(status), result);
  // Element number 0 keeps this apart from the group's own UUID, which uses 0xFFFF.
  xmlSetAttribute(doc, "uuid", makeCheckUuid(type, 0, true), result);
  return true;
}

// Refers to elements by ID or offset index through identElementNumber. withDocumentId must be the
// value the elements were written with. The accumulator is read, not raised.
bool writeIdentCompositeResult(XMLDocument* doc, const TAuthenticityCheckResult* check, XMLNode* parent,
                               bool withDocumentId, int32_t runMode, int32_t& accumulator) {
  return writeComposite(doc, check, parent, withDocumentId, runMode, accumulator, false,
                        [&](int32_t i) { return identElementNumber(check, i); });
}

// References use the plain list index, as writeSecurityFeatureElementResult does, and the Check
// elements are created with an empty text where the ident composite passes null.
bool writeSecurityFeatureCompositeResult(XMLDocument* doc, const TAuthenticityCheckResult* check, XMLNode* parent,
                                         bool withDocumentId, int32_t runMode, int32_t& accumulator) {
  return writeComposite(doc, check, parent, withDocumentId, runMode, accumulator, true,
                        [](int32_t i) { return static_cast<uint16_t>(i); });
}

// The document ID is fixed to true here because writeFibresElementResult fixes it too.
bool writeFibresCompositeResult(XMLDocument* doc, const TAuthenticityCheckResult* check, XMLNode* parent,
                                int32_t runMode, int32_t& accumulator) {
  return writeComposite(doc, check, parent, true, runMode, accumulator, true,
                        [](int32_t i) { return static_cast<uint16_t>(i); });
}

// Call it after all checks of the section have been written. An accumulator of 0 means that no
// mandatory result was raised, so a section holding just evaluation results is removed together
// with them.
void setResultOrRemove(XMLDocument* doc, XMLNode* parent, XMLElement* section, int32_t& accumulator) {
  if (section != nullptr) {
    if (accumulator != 0)
      xmlSetAttribute(doc, "result", checkResultText(accumulator), section);
    else
      xmlRemoveChild(doc, parent, section);
  }
  // Reset even for a null section, so a status cannot leak into the next section that uses the
  // same variable.
  accumulator = 0;
}

}  // namespace reports
