// Date corrections by document type, run on the working field list; the
// renewal status and the same-month tolerance used by the selection are
// declared with the selection (lex/run/LexMultiFields.h).
#pragma once

#include "lex/LexData.h"

class CLex;
namespace common::container {
class RclHolder;
}

namespace Lex {

// Months of a custom expiry extension of the document type from
// "customExtensionDOE" (0 when none or the date lies in the past).
void applyCustomExpiryExtension(CLex& module);
void moveMrzExpiryToIssue(CLex& module, common::container::RclHolder& holder, LexFieldList& list);
void completeBarcodeExpiryDay(CLex& module, common::container::RclHolder& holder, LexFieldList& list);
void clearExpiryStatusByIssueDate(CLex& module, common::container::RclHolder& holder, LexFieldList& list);
void extendExpiryByFiveYears(CLex& module, common::container::RclHolder& holder, LexFieldList& list);
void correctExpiryOfIssueSeries(CLex& module, common::container::RclHolder& holder, LexFieldList& list);

}  // namespace Lex
