// Requests of the in-library chip module that hand containers to the chip
// interface: PKD resources from byte arrays, the seal of a barcode read,
// and the look-up of a stored signer certificate.
#pragma once

#include <cstdint>

struct TResultContainerList;

// Makes the PKD's CSCA certificates trusted, adds every byte-array container
// of the input as a PKD resource (its list index is the resource type) and
// refreshes both stores: 0, or -1 when an addition or a refresh failed.
int RFIDModule_AddPKDResources(const TResultContainerList* input);
// Checks the first decoded barcode of the input's barcode containers as a
// visible digital seal: 0 when the check ran (answers 1 or -1), 2 when it
// did not, 4 when the results could not be cleared; 0 without barcode
// containers. `checked` tells whether the seal went to the check.
int RFIDModule_CheckSealOfBarcodes(const TResultContainerList* input, bool& checked);
// The stored signer certificate the JSON names ("countryCode",
// "uniqueNumber", "sha1", "issuedBy", "issuedTo"), copied as an owned
// byte-array container into the holder of the input's first holder
// hand-over container: the look-up's code (1 when found); 2 without input,
// JSON, an initialised chip interface or a hand-over container.
int RFIDModule_FindCertificate(const TResultContainerList* input, const char* json);
