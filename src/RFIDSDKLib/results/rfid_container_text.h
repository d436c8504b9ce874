// The compact XML text of one chip result container (raw data 101, text
// fields 102, graphic fields 103, parsed data groups 104, encoded images
// 105, raw travel credential 109, and a graphic field's file image 2).
#pragma once

#include <cstdint>

struct TResultContainer;
class TTavrinXMLNode2;

// Other names of the records and writers used here (the parsed structures
// as the file parsers and the result writers call them):
//   TRFIDSessionData         = TRFID_Session_Access
//   RFIDTextItem             = RFIDStringData
//   RFIDByteItem, RFIDIntegerItem = RFIDIntegerData (an 8-bit or wider value)
//   RFIDDG1Data              = RFIDMrzData
//   RFIDDG11Data             = RFIDPersonalDetails
//   RFIDDG12Data             = RFIDDocumentDetails
//   RFIDBinaryGroup          = RFIDDataGroupContents
//   RFIDBiometricGroup, RFIDImageGroup, RFIDContentsGroup, RFIDOptionalDataGroup
//                            = RFIDDataGroupList (of templates, images, records,
//                              optional-data items)
//   RFIDPersonItem           = RFIDPersonToNotify
//   RFIDFaceBDB              = RFIDFacialBDB
//   RFIDIrisBDBv2, RFIDIrisImageV2 = RFIDIrisBDB_v2, RFIDIrisImage_v2
//   RFIDDateTime             = RFIDDateTimeData
//   RFIDTextGroup            = RFIDDataGroupText
//   RFIDPlaceGroup           = RFIDPlaceData
//   RFIDCompressibleTextGroup = RFIDResidencePermitData
//   RFIDDLDG1Data, RFIDDLDG2Data, RFIDDLDG3Data
//                            = RFIDeDLDemographicData, RFIDeDLPersonalData,
//                              RFIDeDLIssuerData
//   RFIDVDSData, RFIDVDSFeature, RFIDVDSNCData
//                            = RFIDVisibleSeal, RFIDSealFeature, RFIDVisibleSealNC
//   RFIDRevocationList       = RFIDCrlEx
//   RFIDRevocationInfo       = TRFIDRevocationInfo
//   RFIDDistinguishedName    = TRFIDDistinguishedName
//   RFIDAttributeName        = TRFIDAttributeName
//   RFIDPKIExtension         = RFIDAttributeData
//   RFIDBinaryFieldList, RFIDBinaryField = TDocBinaryInfo, TDocBinaryField
//   RFIDGraphicFieldList, RFIDGraphicField = TDocGraphicsInfo, TDocGraphicField
//   RFIDOriginalGraphicList, RFIDOriginalGraphic
//                            = TOriginalRFIDGraphicsInfo, TOriginalRFIDGraphicsField
//   ChipSessionStatus        = TRFIDStatus (computeChipSessionStatus =
//                              RFIDSessionStatus_Build)
//   RFIDXml_Write<Group>     = the record's RFID<Record>_WriteXml: DG1
//     RFIDMrzData, BiometricGroup RFIDTemplateList, ImageGroup RFIDImageList,
//     ContentsGroup RFIDRecordList, DG11 RFIDPersonalDetails, DG12
//     RFIDDocumentDetails, BinaryGroup RFIDContents, DG16 RFIDPersonList, COM
//     RFIDComData, TextGroup RFIDDataGroupText, PlaceGroup RFIDPlaceData,
//     OptionalDataGroup RFIDOptionalDataList, CompressibleTextGroup
//     RFIDResidencePermitData, DLDG1-3 RFIDeDLDemographicData /
//     RFIDeDLPersonalData / RFIDeDLIssuerData, AuthenticationInfo
//     RFIDAuthenticationInfo, DTCInfo RFIDDTCInfo, VDS RFIDVisibleSeal, VDSNC
//     RFIDVisibleSealNC, SessionData TRFID_Session_Access_WriteXml.

// The parsed data groups of a chip data result (result type 104) under the
// root: per entry with parsed content an element named after its file type
// ("RFID_DG1", "eID_DG9", "eDL_COM", "RFID_Session_Data", ...) filled by the
// type's writer; types without a writer get the empty element, types
// without a name nothing. The session data (701) is followed by a
// "RFID_Session_Data_Status" element with the session's summary status
// ("PA", "CA", "AA", "TA", "BAC", "PACE", "overallStatus").
void RFIDResultContainer_WriteXml(const TResultContainer* container, const TTavrinXMLNode2& root,
                                  bool includeDeviceInfo);

// A zero-terminated UTF-8 text made with new[] (the caller frees it with
// delete[]); `*length` receives its byte count without the terminator. Null
// (and `*length` untouched) for a null container, one without buffer, or a
// result type other than the seven above. `includeDeviceInfo` goes to the
// session-data writer (parsed-data entry 701).
//
// Graphic fields are written with their type, origin and "File_Image" (the
// BMP file of the image, a portrait scaled to the check-result height when
// that is set); a field whose image cannot be encoded has no "File_Image".
char* RFIDXml_ContainerToText(const TResultContainer* container, uint32_t* length, bool includeDeviceInfo);
