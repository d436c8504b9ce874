// The resource look-up behind the data-file loader.
#include "common/resources/ResourceLookup.h"

namespace common::resources {

bool findFileBytes(const TResultContainerList* /*list*/, const std::string& /*fileName*/,
                   std::string& bytes) {
  // The container, archive and data-folder searches are not built yet: the
  // loader then reads the file where the host's file-path function or the
  // library's folder says.
  bytes.clear();
  return false;
}

}  // namespace common::resources
