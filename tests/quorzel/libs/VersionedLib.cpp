// A library file carrying a version note (FAKE_VERSION_NOTE) or none, for
// the choice between an update copy and an installed copy.
#include "common/export.h"
#ifdef FAKE_VERSION_NOTE
#include "common/files/FileVersionNote.h"
#define FAKE_NOTE(...) TAVRIN_FILE_VERSION_NOTE(__VA_ARGS__)
FAKE_NOTE(FAKE_VERSION_NOTE);
#endif

TAVRIN_EXPORT int versioned_probe() { return 1; }
