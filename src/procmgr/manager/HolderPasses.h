// Small passes of the processing manager over the request holder before a
// command runs and over the output holder when the answer is assembled.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "procmgr/ProcessParams.h"
#include "results/rcl_holder.h"

namespace procmgr {

using common::container::RclHolder;

// Raw images from the front-page values of an Images result when the holder
// has none, then only the source result types kept.
void keepSourceContainers(RclHolder& holder);
// A BarCodes container from the QR and Aztec entries of "barcodeData".
void addRequestBarcodes(const Json::Value& request, RclHolder& holder);
// A DocumentPosition container from processParam "docPosition".
void addRequestDocumentPosition(const Json::Value& request, RclHolder& holder);
// Per page: IR_Full made from the IR_Side and IR_Top images (pixel minimum
// after alignment), the IR_Top image removed.
void combineIrFullImages(RclHolder& holder);
// White_Holo images copied or relabelled as White_Full.
void applyHologramLight(RclHolder& holder, const Json::Value& request);
// Kind 3, 4 or 5 of the debugging image dumps: one BMP file per raw image in
// the session folder (see SessionLogFolder.h; new files 0600: they hold
// personal data). Nothing is written outside the private debug root.
void dumpImages(RclHolder& holder, int32_t kind, const std::string& folder, int32_t pageCounter,
                int32_t frameCounter);
// The file name of one dump.
std::string dumpFileName(int32_t kind, int32_t pageCounter, int32_t frameCounter, size_t index, uint32_t light);
// Removes the output containers the request did not ask for.
void filterOutputContainers(RclHolder& output, const ProcessParams& params);

}  // namespace procmgr
