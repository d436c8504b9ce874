// The namespace table of the EAC PKI binding, shared by both proxies (the
// two generated tables are the same).
#include "soapH.h"
#include "EAC_TermContr.nsmap"
