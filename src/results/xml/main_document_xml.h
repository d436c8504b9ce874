// The child documents of the main document, as the main-document and the
// chosen-candidate sections write them.
#pragma once

#include "results/records/main_document_records.h"
#include "results/xml/xml_elements.h"

namespace results::xml {

// "ChildCount", then one "ChildDocInfo" ("ChildID", "ChildProcessed") per
// child when the child list is present.
void AddChildDocuments(XMLDocument& doc, const TMainDocumentInfo& info, XMLNode* parent);

}  // namespace results::xml
