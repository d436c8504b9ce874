// The seven result containers of the chip session (101, 104, 103, 102, 105,
// 0, 109, light 2), owned by the library for the life of the process.
#pragma once

#include <cstdint>
#include <vector>

struct TResultContainer;
struct TResultContainerList;

TResultContainer* RFIDResultContainer(int index);
TResultContainerList* RFIDResultContainerList();
// Zeroes every container but its result type and light (freeing its text).
void RFIDResultContainers_Reset();
uint32_t RFIDResultContainer_Type(int index);
// Points the container's data at the block (owned elsewhere).
void RFIDResultContainer_SetData(int index, const void* data, uint32_t length);
uint32_t RFIDResultContainer_Length(int index);

// For code that cannot see the chip state (its PC/SC types): whether the
// chip interface is initialised, and a notification through the session.
bool RFIDChip_IsInitialised();
void RFIDChip_Notify(uint32_t code, uint64_t value);
// The graphics compression ratio setting (the quality of encoded images).
uint32_t RFIDChip_CompressionRatio();
// The check-result height: portraits handed out one by one are scaled to it
// (0: not scaled).
uint32_t RFIDChip_CheckResultHeight();

// Copies the bytes of a container; false for none or an empty one.
bool RFIDContainerBytes(const TResultContainer* container, std::vector<uint8_t>& out);
