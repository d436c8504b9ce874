// The Kinegram module: hands the page's white, infrared and ultraviolet
// images to the outside Kinegram verification library, found through the
// registry values "Path" and "Filename" of the machine key
// "SOFTWARE\OVD Kinegram AG\KINEGRAM OMA for Tavrin", and turns its answer
// into one authenticity check of type 0x20000 with one element.
//
// Commands: 205 and 13550 (find, load and bind the library; 0 or -1), 13551
// (check the page of the input list; 0, -1 when not initialised, or the
// library's own non-zero code), 206 and 13552 (unload). Other codes do
// nothing and answer 0.
//
// The library is taken only from an absolute path whose folder the library
// loader trusts (owned by the user or root, not writable by group or
// others). A check the library refuses leaves no result of an earlier page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authenticity/kinegram/KinegramRecords.h"
#include "common/dll/library.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

inline constexpr int32_t kKinegramCheckType = 0x20000;

class COVDKinegram : public moduleprocessgl::IProcessFunction {
 public:
  COVDKinegram();
  ~COVDKinegram() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  int32_t init();
  int32_t check(const TResultContainerList* input, TResultContainerList** output);
  void release();

  bool initialised() const { return initialised_; }
  common::container::RclHolder& results() { return results_; }
  // The file the library was loaded from (empty while unloaded).
  std::u16string libraryPath() const { return library_.loaded_path(); }

 private:
  bool initialised_ = false;
  kinegram::CheckKinegramFunction checkKinegram_ = nullptr;
  kinegram::ReleaseResultsFunction releaseResults_ = nullptr;
  dll_helper::library library_;
  dll_helper::symbols symbols_;
  common::container::RclHolder results_;
};

namespace kinegram {

// The BMP file of a raw image container, encoded by the imaging library;
// empty when the container holds no image or one that cannot be encoded.
// 8-bit palette and 32-bit images are turned into 24-bit copies first, so
// the caller's image is never changed.
std::vector<uint8_t> encodeBmp(const TResultContainer& container);

// The element type from the library's first error text: the decimal number
// that the last four characters before the first comma begin with; 0 when
// there is none.
uint16_t elementTypeFromError(const std::string& text);

}  // namespace kinegram
