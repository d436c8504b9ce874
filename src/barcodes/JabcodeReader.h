// The JAB Code module: reads the colour 2D code from the white-light page
// image through the JAB Code decoder layer and wraps the first decoded
// payload in a barcode result container.
//
// Commands: 205 and 14700 (initialise the logging), 206 and 14701 (clear the
// output), 14702 (read). The output stays owned by the module until its next
// command.
#pragma once

#include <cstdint>

#include "barcodes/JabBitmapDecoder.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

class JabcodeReader : public moduleprocessgl::IProcessFunction {
 public:
  // Decodes through the build's default decoder.
  JabcodeReader();
  // Decodes through `decoder`, which must outlive the module.
  explicit JabcodeReader(jab::IBitmapDecoder& decoder);
  ~JabcodeReader() override;

  // 0 for the known commands (14702: the reader's result), 1 for others.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Reads the White_Full images, then the White_Front ones, until one gives
  // data. 0, or 2 without a white image.
  int runJabcodeReader(const TResultContainerList* input);
  // The bitmap record of an 8-bit three-channel raw image (RGB order, rows as
  // stored); null for any other image.
  static jab::BitmapPtr convertToJabBitmap(const TResultContainer& container);
  // Decodes the bitmap (freed afterwards); the data, to be released with the
  // decoder's release call, or null.
  jab::Data* readFromBitmap(jab::BitmapPtr bitmap);

  common::container::RclHolder& output() { return output_; }

 private:
  jab::IBitmapDecoder& decoder_;
  common::container::RclHolder output_;
};
