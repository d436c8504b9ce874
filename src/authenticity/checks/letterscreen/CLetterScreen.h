// The letter-screen check and the encrypted invisible personal information
// check: both hand a page image (or an area of it) to the outside decoding
// library "jpt" with a configuration chosen by document type, and turn its
// verdict into one authenticity check (0x40000 letter screen, one identity
// element; 0x1000000 encrypted IPI, one security-text element).
//
// The library is found by the project's library resolver (never in the
// current folder); its INI texts are written to a private folder of this
// user, one new file per write, and the file written before is removed
// then (the library has read it). Commands 1821 and 1824 share the module's
// state, so one command runs at a time per module object.
//
// Commands: 205, 1820 bind the library (0, -10023 no library, -3 an entry
// point missing, -10024 no usable INI); 1821 letter-screen check; 1823 sets
// the INI path for the next check; 1824 encrypted IPI check; others -1.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "common/dll/library.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"

class CLetterScreen : public moduleprocessgl::IProcessFunction {
 public:
  using VerifyLSPFn = int32_t (*)(const uint8_t*, const char*, float*);
  using SetCropFn = int32_t (*)(double, double, double, double);
  using SetDoubleFn = int32_t (*)(double);
  using SetUsmFn = int32_t (*)(double, double, int32_t, int32_t);
  using SetTextFn = int32_t (*)(const char*);
  using SetFieldFn = int32_t (*)(const char*, const char*);
  using ReadDIPIPFn = int32_t (*)(const uint8_t*, char*, int32_t*, float*);
  using JptErrorFn = const char* (*)(int32_t);
  using AnyFn = int32_t (*)();

  CLetterScreen();
  ~CLetterScreen() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // The library's name for the resolver ("jpt" by default); a path names
  // one file (tests give the stand-in library this way).
  void setLibraryName(std::u16string name) { libraryName_ = std::move(name); }

  int32_t init();
  int32_t readDecoderIni();
  int32_t checkLetterScreen(const TResultContainerList* input);
  int32_t loadDocumentIni(common::container::RclHolder& holder);
  int32_t prepareImage(common::container::RclHolder& holder);
  int32_t setSpecimenFields(std::string& text);
  // Writes an INI text to a new file of the private folder and removes the
  // file this module wrote before; the path, or empty when the folder or
  // file could not be made (the earlier file then stays).
  std::string writePrivateIni(const std::string& text);

  // Encrypted IPI (command 1824).
  int32_t checkDigitalIPI(common::container::RclHolder& holder);
  int32_t findDescEncrIPI(common::container::RclHolder& holder, cv::Rect& rect);

  // The library's entry points.
  VerifyLSPFn VerifyLSP = nullptr;
  AnyFn ReadVisibleP = nullptr;
  SetCropFn SetFilterCrop = nullptr;
  SetTextFn SetGeneral = nullptr;
  SetTextFn SetFilter = nullptr;
  SetDoubleFn SetLetterScreenFontSize = nullptr;
  SetUsmFn SetFilterUSM = nullptr;
  SetFieldFn SetField = nullptr;
  AnyFn ReadDIPI2File = nullptr;
  ReadDIPIPFn ReadDIPIP = nullptr;
  SetTextFn ReadIni = nullptr;
  JptErrorFn JptError = nullptr;
  AnyFn SimulateLensP = nullptr;
  AnyFn SimulateLens2File = nullptr;

  std::string iniPath;
  bool iniPathSet = false;
  int32_t resolution = 0;
  int32_t documentId = 0;
  bool initialised = false;
  common::container::RclHolder output;
  int32_t cropRect[4] = {0, 0, 0, 0};
  cv::Mat cropImage;
  std::string outputText;
  Json::Value ipiElement;
  // The library image buffer of the last prepared image.
  std::string imageBuffer;

 private:
  void handOut(TResultContainerList** outputList, char** text);
  int32_t cropFixedRegion(const cv::Mat& stored, cv::Rect region);
  // The module's state is shared by its two processing commands.
  std::mutex mutex_;
  // The INI file this module wrote last; removed with the next one or with
  // the module.
  std::string privateIni_;
  std::u16string libraryName_ = u"jpt";
  dll_helper::library library_;
  dll_helper::symbols symbols_;
};

namespace letterscreen {
// The MRZ text as the library wants it: two 44-character lines joined by a
// line feed and a carriage return, ended by a NUL kept in the text, for a
// value of 88 characters or more (a separator at 44 is skipped); shorter
// values as they are; empty without an MRZ strings field.
std::string mrzTextForDecoder(const TResultContainer* mrz);
// The library's image: the 40-byte bitmap header followed by the 24-bit
// pixel rows (stored order, 4-byte padded); grey images widened, 32-bit
// images turned to 24 bits. Empty for an empty image or one of another
// form.
std::string imageToDecoderBuffer(const cv::Mat& stored, int32_t ppm);
// The digit runs of an IPI mask, in order.
std::vector<int32_t> maskFieldTypes(const std::string& mask);
}  // namespace letterscreen

namespace checkEncryptedIPI {
// Compares the fields the mask names with the decoded text; 0 after a
// comparison, -1 for a mask without field types.
int32_t checkString(common::container::RclHolder& holder, const Json::Value& ipiElement, const std::u16string& decoded,
                    TAuthenticityOCRSecurityTextElement& element);
}  // namespace checkEncryptedIPI
