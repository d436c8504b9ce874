// The invisible personal information (IPI) check: for each area of the page
// that the document description marks (class 3 security rectangles), the
// decoder finds the hidden image in the line pattern and the check reports
// one element of type 0x80: presence, step and angle, the area, a crop of
// the source image and the decoded phase image. It also decodes one given
// image on request and returns the decoder's raw output.
//
// Commands: 205, 1700 nothing; 206 free; 1701 reset; 1702 sets the element
// data (an IpiCheckData block of 196 bytes); 1703 checks a page (0, or
// -19202); 1704 decodes one image (the decoder's code, or -19202); 1705 -1
// (-19202 without a text); 13504 stores the database folder and answers 1,
// as do unknown commands.
//
// The binary blocks of 1702 (IpiCheckData) and of 1704 when its text is no
// JSON (IpiElementParams, 48 bytes) are read from a byte-array container
// (64) of exactly that length in the input list when there is one. Without
// it the text argument itself is read as the block: the caller must then
// hand a pointer to at least that many bytes.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "authenticity/checks/ipi/CIPI_Ver2.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

#pragma pack(push, 4)
struct IpiCheckData {
  int32_t count;
  IpiElementParams elements[4];
};
#pragma pack(pop)
static_assert(sizeof(IpiCheckData) == 196);

class CIpiExt : public moduleprocessgl::IProcessFunction {
 public:
  CIpiExt();
  ~CIpiExt() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  int32_t processDescription(const TResultContainerList* input, const char* json);
  int32_t readSecurityRects(const Json::Value& description);
  void readIpiElement(const Json::Value& entry, IpiElementParams& params);
  int32_t checkIPI(const TResultContainerList* input);

  IpiCheckData data{};
  bool visibility = false;
  TAuthenticityCheckResult check{};
  TAuthenticityPhotoIdentElement elements[4]{};
  bool fromDescription = false;
  CIPI_Ver2 decoder;
  common::container::RclHolder output;
  std::string text1704, text1703;

 private:
  void reset();
  void freeAll();
  int32_t decodeImage(const TResultContainerList* input, const char* json, TResultContainerList** outputList,
                      char** outputText);
};
