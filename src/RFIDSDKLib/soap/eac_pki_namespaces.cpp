// The namespace table of the EAC PKI binding, shared by both proxies (the
// two generated tables are the same).
#include "soapH.h"
#include "EAC_TermContr.nsmap"

// The packaged SOAP runtime archive refers to the standard library's
// no-throw tag by a direct (not position-independent) reference, which a
// shared library cannot bind to another library's data. The tag carries no
// state, so the deliverable keeps a private copy that the runtime binds to
// when it is linked in.
asm(".section .rodata._ZSt7nothrow,\"aG\",@progbits,_ZSt7nothrow,comdat\n"
    ".weak _ZSt7nothrow\n"
    ".hidden _ZSt7nothrow\n"
    ".type _ZSt7nothrow, @object\n"
    ".size _ZSt7nothrow, 1\n"
    "_ZSt7nothrow:\n"
    ".zero 1\n"
    ".previous\n");
