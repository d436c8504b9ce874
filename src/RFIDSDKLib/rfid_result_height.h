// The process-wide check-result height of the chip library (its command
// RFID_Command_Set_CheckResultHeight; 0 by default): the height portraits
// are scaled to when results are rendered.
#pragma once

#include <cstdint>

int32_t RFIDCheckResultHeight();
void RFIDSetCheckResultHeight(int32_t height);
