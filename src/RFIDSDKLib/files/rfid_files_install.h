// Installing the chip file library's parse behind TRFIDDataFile::Parse.
#pragma once

// Installs the parse by file type of this library behind
// TRFIDDataFile::Parse; harmless when called again.
void RFIDFiles_Install();
