// EAC PKI web services (terminal control and inspection-system reader):
// the service definitions that soapcpp2 turns into the data binding and the
// two client proxies at build time. Literal style throughout; the message
// parts are unqualified, every element inside a shared type is qualified
// with ns1.

//gsoap ns1 schema namespace: uri:eacBT/1.1
//gsoap ns1 schema elementForm: qualified
//gsoap ns1 schema attributeForm: unqualified

//gsoap ns2 service name: EAC_TermContr
//gsoap ns2 service style: document
//gsoap ns2 service encoding: literal
//gsoap ns2 service namespace: uri:EAC-PKI-TermContr-Protocol/1.1
//gsoap ns2 schema namespace: uri:EAC-PKI-TermContr-Protocol/1.1
//gsoap ns2 schema elementForm: unqualified

//gsoap ns3 service name: EAC_IS_Reader
//gsoap ns3 service style: document
//gsoap ns3 service encoding: literal
//gsoap ns3 service namespace: uri:EAC-PKI-IS-Reader-Protocol/1.1
//gsoap ns3 schema namespace: uri:EAC-PKI-IS-Reader-Protocol/1.1
//gsoap ns3 schema elementForm: unqualified

#import "stl.h"

typedef time_t xsd__dateTime;
typedef char *ns1__MessageIDType;

class xsd__base64Binary {
 public:
  unsigned char *__ptr;
  int __size;
  char *id;
  char *type;
  char *options;
};

// --- Enumerations ---

enum ns1__GetCertificateChain_USCOREreturnCodeType {
  ns1__GetCertificateChain_USCOREreturnCodeType__ok_USCOREcert_USCOREavailable = 0,
  ns1__GetCertificateChain_USCOREreturnCodeType__failure_USCORECAR_USCOREunknown = 1,
  ns1__GetCertificateChain_USCOREreturnCodeType__failure_USCOREsyntax = 2,
  ns1__GetCertificateChain_USCOREreturnCodeType__failure_USCOREinternal_USCOREerror = 3
};

enum ns1__GetTASignature_USCOREreturnCodeType {
  ns1__GetTASignature_USCOREreturnCodeType__ok_USCOREsignature_USCOREavailable = 0,
  ns1__GetTASignature_USCOREreturnCodeType__failure_USCORECHR_USCOREunknown = 1,
  ns1__GetTASignature_USCOREreturnCodeType__failure_USCOREsyntax = 2,
  ns1__GetTASignature_USCOREreturnCodeType__failure_USCOREinternal_USCOREerror = 3
};

enum ns1__SendCertificates_USCOREreturnCodeType {
  ns1__SendCertificates_USCOREreturnCodeType__ok_USCOREreceived_USCOREcorrectly = 0,
  ns1__SendCertificates_USCOREreturnCodeType__failure_USCOREsyntax = 1,
  ns1__SendCertificates_USCOREreturnCodeType__failure_USCOREmessageID_USCOREunknown = 2,
  ns1__SendCertificates_USCOREreturnCodeType__failure_USCOREinternal_USCOREerror = 3
};

enum ns1__SendCertificates_USCOREstatusInfoType {
  ns1__SendCertificates_USCOREstatusInfoType__ok_USCOREcert_USCOREavailable = 0,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREinner_USCOREsignature = 1,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREouter_USCOREsignature = 2,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREexpired = 3,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREdomain_USCOREparameters = 4,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCORErequest_USCOREnot_USCOREaccepted = 5,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREforeignCAR_USCOREunknown = 6,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREnot_USCOREforwarded = 7,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCORErequest_USCOREnot_USCOREaccepted_USCOREforeign = 8,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREsyntax = 9,
  ns1__SendCertificates_USCOREstatusInfoType__failure_USCOREinternal_USCOREerror = 10
};

enum ns1__GetMasterList_USCOREreturnCodeType {
  ns1__GetMasterList_USCOREreturnCodeType__ok_USCORElist_USCOREavailable = 0,
  ns1__GetMasterList_USCOREreturnCodeType__failure_USCOREsyntax = 1,
  ns1__GetMasterList_USCOREreturnCodeType__failure_USCORElist_USCOREnot_USCOREavailable = 2,
  ns1__GetMasterList_USCOREreturnCodeType__failure_USCOREinternal_USCOREerror = 3
};

enum ns1__GetDefectList_USCOREreturnCodeType {
  ns1__GetDefectList_USCOREreturnCodeType__ok_USCORElist_USCOREavailable = 0,
  ns1__GetDefectList_USCOREreturnCodeType__failure_USCOREsyntax = 1,
  ns1__GetDefectList_USCOREreturnCodeType__failure_USCORElist_USCOREnot_USCOREavailable = 2,
  ns1__GetDefectList_USCOREreturnCodeType__failure_USCOREinternal_USCOREerror = 3
};

enum ns1__GetDocumentSignerList_USCOREreturnCodeType {
  ns1__GetDocumentSignerList_USCOREreturnCodeType__ok_USCORElist_USCOREavailable = 0,
  ns1__GetDocumentSignerList_USCOREreturnCodeType__failure_USCOREsyntax = 1,
  ns1__GetDocumentSignerList_USCOREreturnCodeType__failure_USCORElist_USCOREnot_USCOREavailable = 2,
  ns1__GetDocumentSignerList_USCOREreturnCodeType__failure_USCOREinternal_USCOREerror = 3
};

enum ns1__GetDocumentSignerInformation_USCOREreturnCodeType {
  ns1__GetDocumentSignerInformation_USCOREreturnCodeType__ok_USCOREsyntax = 0,
  ns1__GetDocumentSignerInformation_USCOREreturnCodeType__failure_USCOREsyntax = 1,
  ns1__GetDocumentSignerInformation_USCOREreturnCodeType__failure_USCOREinternal_USCOREerror = 2
};

enum ns1__dsTrustStatusType {
  ns1__dsTrustStatusType__certificate_USCOREok = 0,
  ns1__dsTrustStatusType__certificate_USCOREundetermined = 1,
  ns1__dsTrustStatusType__certificate_USCOREinvalid = 2
};

enum ns1__certificateValidityStatus {
  ns1__certificateValidityStatus__certificate_USCOREvalid = 0,
  ns1__certificateValidityStatus__certificate_USCOREexpired = 1,
  ns1__certificateValidityStatus__certificate_USCOREnot_USCOREyet_USCOREvalid = 2,
  ns1__certificateValidityStatus__certificate_USCOREnot_USCOREavailable = 3
};

enum ns1__signatureStatus {
  ns1__signatureStatus__signature_USCOREok = 0,
  ns1__signatureStatus__signature_USCOREinvalid = 1,
  ns1__signatureStatus__signature_USCOREnot_USCOREchecked = 2
};

// --- Shared types ---

class ns1__CertificateSeqType {
 public:
  std::vector<xsd__base64Binary> certificate 0;
  struct soap *soap;
};

class ns1__OptionalBinaryType {
 public:
  xsd__base64Binary *binary 0;
  struct soap *soap;
};

class ns1__OptionalMessageIDType {
 public:
  ns1__MessageIDType *messageID 0;
  struct soap *soap;
};

class ns1__SendCertificatesResult {
 public:
  enum ns1__SendCertificates_USCOREreturnCodeType returnCode 1;
  struct soap *soap;
};

class ns1__GetCertificateChainResult {
 public:
  enum ns1__GetCertificateChain_USCOREreturnCodeType returnCode 1;
  ns1__CertificateSeqType *certificateSeq 0;
  struct soap *soap;
};

class ns1__GetTASignatureResult {
 public:
  enum ns1__GetTASignature_USCOREreturnCodeType returnCode 1;
  xsd__base64Binary *Signature 0;
  struct soap *soap;
};

class ns1__GetMasterListResult {
 public:
  enum ns1__GetMasterList_USCOREreturnCodeType returnCode 1;
  ns1__OptionalBinaryType *masterList 0;
  struct soap *soap;
};

class ns1__GetDefectListResult {
 public:
  enum ns1__GetDefectList_USCOREreturnCodeType returnCode 1;
  ns1__OptionalBinaryType *defectList 0;
  struct soap *soap;
};

class ns1__GetDocumentSignerListResult {
 public:
  enum ns1__GetDocumentSignerList_USCOREreturnCodeType returnCode 1;
  ns1__OptionalBinaryType *defectList 0;  // the element name peers use
  struct soap *soap;
};

class ns1__certificateValidity {
 public:
  enum ns1__certificateValidityStatus status 1;
  xsd__dateTime *effectiveDate 0;
  xsd__dateTime *expirationDate 0;
  char *message 0;
  struct soap *soap;
};

class ns1__certChainValidityType {
 public:
  ns1__certificateValidity *cscaValidity nullptr 1;  // nil when absent
  ns1__certificateValidity *dsValidity nullptr 1;  // nil when absent
  struct soap *soap;
};

class ns1__dsSignatureType {
 public:
  enum ns1__signatureStatus status 1;
  char *message 0;
  struct soap *soap;
};

class ns1__knownDefectType {
 public:
  bool critical 1;
  xsd__base64Binary defect 1;
  struct soap *soap;
};

class ns1__knownDefectsType {
 public:
  std::vector<ns1__knownDefectType *> knownDefect 0;
  struct soap *soap;
};

class ns1__cscaCertificateType {
 public:
  xsd__base64Binary certificate 1;
  xsd__dateTime *lastUpdate 0;
  struct soap *soap;
};

class ns1__dsCertificateType {
 public:
  xsd__base64Binary certificate 1;
  xsd__dateTime *lastUpdate 0;
  struct soap *soap;
};

class ns1__unknownCriticalExtensionType {
 public:
  std::vector<xsd__base64Binary> extension 1;
  struct soap *soap;
};

class ns1__GetDocumentSignerInformation_USCOREdsInfo {
 public:
  enum ns1__dsTrustStatusType dsTrustStatus 1;
  ns1__certChainValidityType *certValidity nullptr 1;  // nil when absent
  ns1__dsSignatureType *dsSignature nullptr 1;  // nil when absent
  ns1__knownDefectsType *knownDefects nullptr 1;  // nil when absent
  ns1__cscaCertificateType *cscaCertificate 0;
  ns1__dsCertificateType *dsCertificate 0;
  ns1__unknownCriticalExtensionType *unknownCriticalExtension 0;
  struct soap *soap;
};

class ns1__GetDocumentSignerInformationResult {
 public:
  enum ns1__GetDocumentSignerInformation_USCOREreturnCodeType returnCode 1;
  ns1__GetDocumentSignerInformation_USCOREdsInfo *dsInfo 0;
  struct soap *soap;
};

// --- Terminal-control service ---

struct ns2__GetCertificateChainResponse {
  ns1__GetCertificateChainResult *Result 0;
};
//gsoap ns2 service method-action: GetCertificateChain ""
int ns2__GetCertificateChain(xsd__base64Binary keyCAR 1, struct ns2__GetCertificateChainResponse &response);

struct ns2__GetTASignatureResponse {
  ns1__GetTASignatureResult *Result 0;
};
//gsoap ns2 service method-action: GetTASignature ""
int ns2__GetTASignature(ns1__OptionalBinaryType *hashTBS 0, ns1__OptionalBinaryType *idPICC 0,
                        ns1__OptionalBinaryType *challengePICC 0, ns1__OptionalBinaryType *hashPK 0,
                        ns1__OptionalBinaryType *auxPCD 0, xsd__base64Binary keyCHR 1,
                        struct ns2__GetTASignatureResponse &response);

struct ns2__SendCertificatesResponse {
  ns1__SendCertificatesResult *Result 0;
};
//gsoap ns2 service method-action: SendCertificates ""
int ns2__SendCertificates(ns1__OptionalMessageIDType *messageID 0,
                          enum ns1__SendCertificates_USCOREstatusInfoType statusInfo 1,
                          ns1__CertificateSeqType *certificateSeq 0, struct ns2__SendCertificatesResponse &response);

// --- Inspection-system reader service ---

struct ns3__GetMasterListResponse {
  ns1__GetMasterListResult *Result 0;
};
//gsoap ns3 service method-action: GetMasterList ""
int ns3__GetMasterList(struct ns3__GetMasterListResponse &response);

struct ns3__GetDefectListResponse {
  ns1__GetDefectListResult *Result 0;
};
//gsoap ns3 service method-action: GetDefectList ""
int ns3__GetDefectList(struct ns3__GetDefectListResponse &response);

struct ns3__GetDocumentSignerListResponse {
  ns1__GetDocumentSignerListResult *Result 0;
};
//gsoap ns3 service method-action: GetDocumentSignerList ""
int ns3__GetDocumentSignerList(struct ns3__GetDocumentSignerListResponse &response);

struct ns3__GetDocumentSignerInformationResponse {
  ns1__GetDocumentSignerInformationResult *Result 0;
};
//gsoap ns3 service method-action: GetDocumentSignerInformation ""
int ns3__GetDocumentSignerInformation(ns1__OptionalBinaryType *dsCertificate 0,
                                      ns1__OptionalBinaryType *SignerIdentifier 0, bool returnCSCACertificate 1,
                                      struct ns3__GetDocumentSignerInformationResponse &response);
