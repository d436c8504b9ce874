// The overall status of a result list: one verdict per area of checking
// (optical checks, chip, portrait comparison, stop list) and the whole
// verdict, each 0 failed, 1 passed, 2 not done.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "procmgr/ProcessParams.h"
#include "results/records/status_records.h"
#include "results/records/verified_field_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace status {

using common::container::RclHolder;

// The verdict of one container (see getResultTypeStatus).
using ContainerRule = int32_t (*)(RclHolder& holder, const TResultContainer& container);

// Worst of the values: any 0 gives 0, else any 1 gives 1, else 2 (also for
// none).
int32_t combineStatus(const std::vector<int32_t>& values);

// The verdict of one lexical field map from its comparison matrix: 0 when a
// source reads wrong or two sources disagree, 1 when one reads right or two
// agree, else 2.
int32_t getVerifiedFieldStatus(const TVerifiedFieldMap& field);

// The combined rule of the containers of a result type in list order (2 when
// there is none). With `requiredType` not 0 a value other than 0 counts only
// when the list holds a container of that type with a buffer on the same
// page.
int32_t getResultTypeStatus(RclHolder& holder, uint32_t resultType, uint32_t requiredType, ContainerRule rule);

// The per-container rules.
int32_t mrzRule(RclHolder& holder, const TResultContainer& container);
int32_t textRule(RclHolder& holder, const TResultContainer& container);
int32_t checkListRule(RclHolder& holder, const TResultContainer& container);
int32_t imageQualityRule(RclHolder& holder, const TResultContainer& container);
int32_t expiryRule(RclHolder& holder, const TResultContainer& container);
int32_t mrzExpiryRule(RclHolder& holder, const TResultContainer& container);
int32_t stopListRule(RclHolder& holder, const TResultContainer& container);
int32_t mrzQualityRule(RclHolder& holder, const TResultContainer& container);

// The MRZ print-quality verdict of one page.
int32_t getMrzQualityStatus(RclHolder& holder, uint32_t pageIndex);
// The document-type verdict: 2 unless the scenario recognises the document
// type; 0 for a deprecated or missing document type or a page without one.
int32_t getDocTypeStatus(RclHolder& holder, const ProcessParams& params);
// The digital-seal verdict of the chip data's seals.
int32_t getVdsStatus(RclHolder& holder, const ProcessParams& params);
// The database (stop-list) checks of documents, faces and fingerprints.
int32_t getStopListStatus(RclHolder& holder);

// The document IDs whose document type counts as checked without looking at
// the pages: the "docTypeCheckedIds" array of "db.json" (empty when the file
// or the member is missing). Such identifiers are the documents database's
// to name, so none is fixed here: a database that is not installed waves no
// document through.
std::vector<int32_t> docTypeCheckedIds();

// The optical details of the list.
void OpticalStatusGenerator(RclHolder& holder, const ProcessParams& params, TOpticalStatus& optical);
// The optical verdict: the details combined, the image quality only when
// the options ask for it (19 "respectImageQuality", 32 "strictImageQuality").
void combineOpticalStatus(TOpticalStatus& optical, const std::map<int32_t, bool>& options);
// Stop list, portrait comparison, unchecked passive authentication and
// unfinished liveness or photo-embedding checks correct the whole verdict.
void adjustOverallStatus(RclHolder& holder, const ProcessParams& params, TStatusResult& record);

// A text reading stopped before every field was read (the processing
// time-out expired): the text-field checks, the optical verdict and the whole
// verdict that passed are not done (2); a failure stays a failure.
void markTextUnfinished(TStatusResult& record);

// Fills the record from the list and the request's parameters. Never throws.
void generateStatus(RclHolder& holder, const ProcessParams& params, TStatusResult& record);

// Generates the record for `holder` and puts it into `output` as its only
// Status (33) container (owned, page 0).
void addStatusResult(RclHolder& holder, const ProcessParams& params, RclHolder& output);

}  // namespace status
