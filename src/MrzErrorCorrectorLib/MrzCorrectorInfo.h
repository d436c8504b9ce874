// The process-wide holder of the MRZ formats: the descriptions loaded once
// from "mrz_formats.ra" (or a file), their indexes by line layout and by
// issuing state, and the processing parameters of the requests.
//
// The loaded formats are one immutable snapshot behind a shared pointer:
// readers take the pointer and keep the snapshot alive for as long as they
// work, whatever a release or a reload does meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MrzErrorCorrectorLib/MrzFormatDescription.h"
#include "procmgr/ProcessParams.h"

namespace mrz_error_corrector {

// Layout code of a line geometry: 3x30 0, 2x36 1, 2x44 2, 1x30 3, 2x38 4,
// 3x38 5, 2x30 6, 2x34 7, anything else 8.
using MrzLayoutCode = int32_t;
MrzLayoutCode mrzLayoutCode(int64_t linesCount, int64_t lineLength);

using FormatList = std::vector<const MrzFormatDescription*>;

struct MrzFormats {
  std::vector<MrzFormatDescription> descriptions;
  std::map<MrzLayoutCode, FormatList> formatsByLayout;
  std::map<MrzLayoutCode, std::map<std::string, FormatList>> formatsByLayoutAndState;
};

// Builds both indexes over the descriptions.
std::shared_ptr<const MrzFormats> indexMrzFormats(std::vector<MrzFormatDescription> descriptions);

class MrzCorrectorInfo {
 public:
  MrzCorrectorInfo();

  // The holder, made on first use; with release set, drops the holder and
  // returns null. Callers that still hold a pointer keep it alive.
  static std::shared_ptr<MrzCorrectorInfo> instance(bool release = false);
  // Loads the descriptions once (an empty path means the archive) and builds
  // the indexes. A load that fails or yields nothing publishes no formats,
  // so the next init tries again. True when formats are loaded.
  static bool init(MrzCorrectorInfo& holder, const std::string& path);

  // The loaded formats; never null (empty before a successful load).
  std::shared_ptr<const MrzFormats> formats() const;
  ProcessParams processParams() const;
  void setProcessParams(ProcessParams params);

 private:
  void setFormats(std::shared_ptr<const MrzFormats> formats);

  std::mutex loadMutex_;
  mutable std::mutex stateMutex_;
  std::shared_ptr<const MrzFormats> formats_;
  std::shared_ptr<const ProcessParams> processParams_;
};

// Fills the descriptions from the file at `path`, or from the archive
// "mrz_formats.ra" when the path is empty. Parser and cipher errors pass.
void getMrzDescriptions(std::vector<MrzFormatDescription>& descriptions, const std::string& path);

// Why the format descriptions do not load from the installation's archive
// "mrz_formats.ra": the file or setting at fault and what to run, in one
// sentence; empty when they load. The key is never part of it.
std::string archiveProblem();

// Processing parameters handed to one call: while an object lives, the
// calling thread's correctors read these instead of the holder's.
class ScopedProcessParams {
 public:
  explicit ScopedProcessParams(const ProcessParams* params);
  ~ScopedProcessParams();
  ScopedProcessParams(const ScopedProcessParams&) = delete;
  ScopedProcessParams& operator=(const ScopedProcessParams&) = delete;

 private:
  const ProcessParams* previous_;
};

// The parameters of the current call, else the holder's.
ProcessParams currentProcessParams();

}  // namespace mrz_error_corrector
