// Recognition dumps for offline analysis: the binding result, the document
// description and the recognition result written as JSON files into the
// sample folder named by the input containers.
#pragma once

#include <cstdint>
#include <string>

struct TResultContainerList;

namespace imseg {

// Writes "Result_Bind.json" (the first binding-result container as a
// container list), "desc.json" (the document description) and, for a
// non-empty result text, "VisualOcrCurrent.json" into the folder of the
// first sample-path container. A present "Result_Bind.json" or "desc.json"
// is kept and the file written with "_" before the extension instead;
// "VisualOcrCurrent.json" is replaced. Recognition results are personal
// data: the sample path is a relative name below the private root (as for
// the field samples), its folders are made owner-only and the files are
// written owner-only, never through a link; nothing is written without a
// sample-path container, for another name (one error log line), or while
// the logger removes personal data. Returns 0.
int32_t dumpRecognitionDebug(const TResultContainerList* list, const std::string& resultJson);

}  // namespace imseg
