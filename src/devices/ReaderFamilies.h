// The reader families the main object enumerates, one enumerator each.
//
// A family's enumerator opens its control library and answers one reader
// object per reader found. The families' control libraries are bound by the
// families themselves; a family that is not part of the build has no
// enumerator and finds nothing. The virtual reader (images given by the
// host) is made by a factory of its own.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "devices/ReaderDevice.h"

enum class ReaderFamily {
  Own,                  // the own readers over the reader-device library
  BK,
  QRxx,
  ThreeM,
  AdaptiveRecognition,  // the outside vendor's device listing
  DeskoPenta,
  DeskoIcon,
  ESeekM500,
  ESeekM600,
  XperixRealPass,
  WiseCubeWsdef,
  ARH,
  Twain,
  Count
};

using ReaderList = std::vector<std::unique_ptr<TReaderDevice>>;
// (log flag, the virtual reader or null) -> the readers found.
using ReaderEnumerator = std::function<ReaderList(bool log, TReaderDevice* virtualReader)>;
using VirtualReaderFactory = std::function<std::unique_ptr<TVirtualDevice>(bool log)>;

// Installs (or, with an empty function, removes) a family's enumerator.
void SetReaderEnumerator(ReaderFamily family, ReaderEnumerator enumerator);
// The readers the family finds; none when it has no enumerator.
ReaderList EnumerateReaders(ReaderFamily family, bool log, TReaderDevice* virtualReader);
// Installs the factory of the virtual reader (empty: the plain one).
void SetVirtualReaderFactory(VirtualReaderFactory factory);
std::unique_ptr<TVirtualDevice> MakeVirtualReader(bool log);
