// The process's registry of named events and removal notices, exported so
// that the reader control libraries share it.
#include "platform/named_objects.h"

extern "C" __attribute__((visibility("default"))) const TavrinNamedObjectTable* TavrinNamedObjects() {
  return platform::named::LocalTable();
}
