// Deep copy and release of the result records that own memory beside their
// own block: area lists, device descriptions, document descriptions, binding
// results, image-quality lists, face detections, child-document lists and
// database answers. A copy duplicates every array by the length it was
// allocated with (results::NewArray), whatever the record's count says, so
// that copying and releasing never reach beyond what exists.
//
// Copies are made with `new` (records), results::NewArray (arrays) and
// results::NewText (texts); Free* releases everything a record owns and the
// record itself, and accepts null.
#pragma once

#include "results/records/database_check_records.h"
#include "results/records/device_info_records.h"
#include "results/records/device_type_records.h"
#include "results/records/doc_info_records.h"
#include "results/records/bind_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/geometry_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/main_document_records.h"

TAreaArray* CopyAreaArray(const TAreaArray* source);
void FreeAreaArray(TAreaArray* areas);

TDeviceInfo* CopyDeviceInfo(const TDeviceInfo& source);
void FreeDeviceInfo(TDeviceInfo* info);

TDeviceTypeInfo* CopyDeviceTypeInfo(const TDeviceTypeInfo& source);
void FreeDeviceTypeInfo(TDeviceTypeInfo* info);

TDocInfo* CopyDocInfo(const TDocInfo& source);
// Releases the field array and the photo parameters its fields point to,
// leaving the description itself.
void FreeDocInfoFields(TDocInfo& info);
void FreeDocInfo(TDocInfo* info);

TBindResult* CopyBindResult(const TBindResult& source);
void FreeBindResult(TBindResult* result);

TImageQualityCheckList* CopyImageQualityCheckList(const TImageQualityCheckList& source);
void FreeImageQualityCheckList(TImageQualityCheckList* list);

TFaceDetectionResult* CopyFaceDetectionResult(const TFaceDetectionResult& source);
void FreeFaceDetectionResult(TFaceDetectionResult* result);

TMainDocumentInfo* CopyMainDocumentInfo(const TMainDocumentInfo& source);
void FreeMainDocumentInfo(TMainDocumentInfo* info);

TDatabaseCheckResult* CopyDatabaseCheckResult(const TDatabaseCheckResult& source);
void FreeDatabaseCheckResult(TDatabaseCheckResult* result);
