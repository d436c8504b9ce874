// Copies of records the host built with its own allocator, read by their own
// counts (bounded first by checkContainerCounts); free them the usual way.
#pragma once

#include "results/records/authenticity_records.h"
#include "results/records/bind_records.h"
#include "results/records/candidate_records.h"
#include "results/records/doc_info_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/main_document_records.h"
#include "results/records/verified_field_records.h"

TAuthenticityCheckList* CopyHostAuthenticityCheckList(const TAuthenticityCheckList& source);
TListVerifiedFields* CopyHostListVerifiedFields(const TListVerifiedFields& source);
TCandidatesList* CopyHostCandidatesList(const TCandidatesList& source);
TListDocsInfo* CopyHostListDocsInfo(const TListDocsInfo& source);
TImageQualityCheckList* CopyHostImageQualityCheckList(const TImageQualityCheckList& source);
TFaceDetectionResult* CopyHostFaceDetectionResult(const TFaceDetectionResult& source);
TMainDocumentInfo* CopyHostMainDocumentInfo(const TMainDocumentInfo& source);
TBindResult* CopyHostBindResult(const TBindResult& source);
TDocInfo* CopyHostDocInfo(const TDocInfo& source);
