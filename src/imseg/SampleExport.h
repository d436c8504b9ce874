// Tuning outputs around field recognition: field samples with their
// "reference.json", original field images with a JSON description, and the
// fields-info JSON of a document description.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "imseg/FieldModel.h"
#include "results/records/doc_info_records.h"

struct TResultContainerList;

namespace imseg {

enum SampleExportResult : int32_t { kSampleWritten = 0, kNoSamplePath = 1, kSampleRefused = 2, kSampleWriteError = 3 };

// Writes the field image into the sample folder named by the list's sample
// path ("fields/<type>-<lcid>.jpg") and its entry into the folder's
// "reference.json". The sample path is a relative name below the private
// debug root (common/files/PrivateFolders.h): its folders are made
// owner-only and its files are written owner-only, never through a link.
// An absolute path, one holding a ".." component, or one that reaches a
// link or a folder that is not the user's alone is refused and nothing is
// written; an unreadable "reference.json" is kept aside as
// "reference.json.bad" before a new one is written; failed writes are
// logged and reported.
int32_t exportFieldSample(const TResultContainerList* list, const cv::Mat& image, const TDocInfo& document,
                          const TDocFieldDesc& description, int32_t height);
// Writes the field image (flipped) and its JSON description into the
// temporary folder; always 0.
int32_t exportOriginalFieldImage(const cv::Mat& image, const TDocInfo& document, const TDocFieldDesc& description,
                                 const Field& field);
// Appends the (field type, LCID) keys of the layer's fields to "fieldsInfo";
// a field's "number" is its description's number (docID), -1 for a field
// without a description.
void appendFieldsInfo(const Layer& layer, Json::Value& object);
// The fields-info JSON text of every described text field.
void buildFieldsInfo(const TDocInfo& document, std::string& output);

}  // namespace imseg
