// Document type candidates and the list of document types the database
// knows: the payloads of the candidate list, the chosen candidate, the
// internal candidate list and the document list. Shared with host programs
// byte for byte, 4-byte packing.
//
// Ownership: a candidate owns its name, its preview image (record and both
// blocks) and its ICAO record; the ICAO record owns its texts and its List;
// candidate and entry arrays come from results::NewArray.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/result_container.h"

#pragma pack(push, 4)

// The ICAO data of a document type.
struct TZelmIDList {
  char ICAOCode[4];
  uint32_t Count;
  uint32_t* List;
  uint32_t dType;
  uint32_t dFormat;
  uint8_t dMRZ;
  char* dDescription;
  char* dYear;
  char* dCountryName;
  char* dStateCode;
  char* dStateName;
  uint8_t isDeprecated;
};

// One candidate document type.
struct TOneCandidate {
  char* DocumentName;
  int32_t ID;
  double P;
  uint16_t Rotated180;
  uint16_t RotationAngle;
  uint32_t NecessaryLights;
  TRawImageContainer* preview;
  uint32_t RFID_Presence;
  uint32_t CheckAuthenticity;
  uint16_t UVExp;
  uint16_t OVIExp;
  uint32_t AuthenticityNecessaryLights;
  TZelmIDList* ZelmIDList;
};

// The candidates of a recognition.
struct TCandidatesList {
  uint32_t RecResult;
  uint32_t Count;
  TOneCandidate* Candidates;
};

// One document type known to the document database.
struct TDocInfoEntry {
  char DocName[256];
  uint32_t DocID;
  char DocTxtID[256];
  uint32_t DocFormat;
  uint32_t NecessaryLights;
  uint32_t nFields;
  uint32_t RFID_Presence;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t reserved3;
};

struct TListDocsInfo {
  uint32_t Count;
  TDocInfoEntry* ArrayOfDocs;
};

#pragma pack(pop)

static_assert(sizeof(TZelmIDList) == 72);
static_assert(offsetof(TZelmIDList, List) == 8);
static_assert(offsetof(TZelmIDList, dDescription) == 28);
static_assert(offsetof(TZelmIDList, isDeprecated) == 68);
static_assert(sizeof(TOneCandidate) == 60);
static_assert(offsetof(TOneCandidate, P) == 12);
static_assert(offsetof(TOneCandidate, preview) == 28);
static_assert(offsetof(TOneCandidate, ZelmIDList) == 52);
static_assert(sizeof(TCandidatesList) == 16);
static_assert(sizeof(TDocInfoEntry) == 544);
static_assert(offsetof(TDocInfoEntry, DocTxtID) == 260);
static_assert(sizeof(TListDocsInfo) == 12);

// Releases what a candidate owns and zeroes it (the record itself is kept).
void ClearOneCandidate(TOneCandidate& candidate);
// Deep copy into a zeroed destination.
void CopyOneCandidateInto(const TOneCandidate& source, TOneCandidate& destination);
// Releases what an ICAO record owns and the record itself.
void FreeZelmIdList(TZelmIDList* list);

TOneCandidate* CopyOneCandidate(const TOneCandidate& source);
void FreeOneCandidate(TOneCandidate* candidate);
TCandidatesList* CopyCandidatesList(const TCandidatesList& source);
void FreeCandidatesList(TCandidatesList* list);
TListDocsInfo* CopyListDocsInfo(const TListDocsInfo& source);
void FreeListDocsInfo(TListDocsInfo* list);

// The internal candidate list is a bare array of candidates (results::NewArray)
// whose length the container's buf_length gives in bytes.
TOneCandidate* CopyCandidateArray(const TOneCandidate* source, size_t count);
// Releases every allocated candidate of the array and the array.
void FreeCandidateArray(TOneCandidate* candidates);
