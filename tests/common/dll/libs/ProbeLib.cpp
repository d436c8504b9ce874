// A small library for the loader tests. PROBE_ORIGIN tells the copies of
// one library apart; PROBE_PARTIAL leaves out all but "processgl".
#include <cstdint>

#include "common/export.h"
#ifdef PROBE_VERSION_NOTE
#include "common/files/FileVersionNote.h"
#define PROBE_NOTE(...) TAVRIN_FILE_VERSION_NOTE(__VA_ARGS__)
PROBE_NOTE(PROBE_VERSION_NOTE);
#endif

#ifndef PROBE_ORIGIN
#define PROBE_ORIGIN 0
#endif

TAVRIN_EXPORT int processgl(int command) { return command + PROBE_ORIGIN * 1000; }

#ifndef PROBE_PARTIAL
TAVRIN_EXPORT int isCommandSupported(int command) { return command == 42 ? 1 : 0; }
TAVRIN_EXPORT int probe_origin() { return PROBE_ORIGIN; }
#endif
