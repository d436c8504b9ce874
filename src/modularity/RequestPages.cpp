#include "modularity/RequestPages.h"

namespace common::modularity {

// The processing road (the processing manager's commands, the default
// scenario manager's steps, the modules they call) works on the pages a
// request hands it: the containers the container-list reader built, and the
// copies and references the road's holders make of them, beside results of
// the library's own. These commands are not callable by a host's request,
// which could hand them anything its text gives; the road hands them what
// its steps hand every page, and each may take a request's pages so for the
// reason in its row. Every other command that is not callable refuses them.
bool TakesRequestPages(int command) {
  switch (command) {
    // Document location's crop (519) and point mapping (524): the holder
    // hand-over container (43) that 519 fills and the points (60) that 524
    // writes into are the step's own; the container-list reader builds
    // neither type with a buffer, so a request's page carries none.
    case 519:
    case 524:
    // The document type's recognition: it reads the pages' images; the
    // network its parameters name ("recpass.pathDnn",
    // RecPassExternal::switchNetwork) is a data file below the data folders.
    case 2504:
    // A description filled into the candidate record: the records it writes
    // into are whole candidate records, as the recognition made them or the
    // container-list reader built them.
    case 2703:
    // The text reader on one image: its dumps go only to folders named
    // below the private log root (files::makeNamedPrivateFolder), and the
    // image paths it loads lie inside the folders the host allows.
    case 302:
    // The lexical step's parameters: within a request's scope it takes a
    // database folder ("dbPath", LexParams) only inside the folders the host
    // allows (files::requestNamedPath).
    case 655:
    // The chip session: it reads the access keys from the document's MRZ
    // results; within a request's scope the scenario manager hands it a
    // text of its own, none of the request's chip options
    // (ProcMgrDefault::processRfid), so it reads with the host's settings.
    case 12501:
    // The reparse of chip data a request hands in (a session record or a
    // travel credential's virtual component): parsing chip data is its
    // work, and the parser takes any bytes (it is fuzzed as such); within a
    // request's scope the scenario manager hands it a text of its own, so
    // none of the request's chip options (certificate folders, service
    // addresses, switches that would stay set for the host) reaches it.
    case 12509:
    // The authenticity checks of a page: the dispatcher undoes the
    // stretch of the infrared image it makes for the checks before it
    // returns (IrImageRestore), the pattern check holds the page's images
    // only while its command runs (CPatterns), and the dispatcher hands the
    // page on only to the checks that may take it (the checks of this
    // list or callable ones, on each of its workers).
    case 13501:
    // The photo protection check of a page: it reads the photo-position
    // record only when it is whole, writes the corners it finds into it,
    // and holds the page's containers only from its check to its next.
    case 1631:
    // The perforation reader of a field: the text reader hands it a crop of
    // its own, the page's candidate records and the field's mask from its
    // description (a data file), which it reads as the mask text.
    case 13201:
      return true;
    default:
      return false;
  }
}

}  // namespace common::modularity
