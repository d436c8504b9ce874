// Installing a downloaded document database, answering the request for
// database information, and forgetting the database state.
#pragma once

#include <json/value.h>

namespace common::dbupdate {

// Moves application-data/update/db.dat (when present and not empty) over
// application-data/db.dat, closes the compound-file reader and checks the
// database again. A download in a folder that the library loader would not
// trust is left where it is. File-system errors are logged, never thrown.
void updateDB();

}  // namespace common::dbupdate

namespace common::resources {

// Installs a downloaded database first, then answers the request: with its
// member "docList" true, the answer's "docList" becomes the document list of
// "docList.dat"; otherwise the answer says whether to download a database
// ("downloadDbJson") or which of the offered "versions" to take.
void fillDatabaseInfo(const Json::Value& request, Json::Value& answer);

}  // namespace common::resources
