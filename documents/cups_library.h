#pragma once

#include <QString>
#include <cups/cups.h>
#include <cups/pwg.h>

// The print server's client library, loaded when the client first talks to the print server,
// not at start: loading libcups loads its TLS library, which sets itself up as it loads, and
// every start would pay that memory for a print that may never come.
#define QUORVEL_CUPS_FUNCTIONS(X)                                                                                            \
    X(cupsAddOption) X(cupsCancelJob2) X(cupsCreateJob) X(cupsDoRequest) X(cupsEncryption) X(cupsFinishDocument)            \
    X(cupsFreeOptions) X(cupsLastError) X(cupsLastErrorString) X(cupsServer) X(cupsStartDocument) X(cupsWriteRequestData)   \
    X(httpAssembleURIf) X(httpClose) X(httpConnect2) X(httpSetTimeout) X(ippAddInteger) X(ippAddString) X(ippAddStrings)    \
    X(ippDelete) X(ippFindAttribute) X(ippGetBoolean) X(ippGetCount) X(ippGetInteger) X(ippGetString) X(ippNewRequest)      \
    X(ippPort) X(pwgMediaForLegacy) X(pwgMediaForPWG) X(pwgMediaForSize)

// The library's functions, under their own names.
struct TCupsLibrary {
#define QUORVEL_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    QUORVEL_CUPS_FUNCTIONS(QUORVEL_CUPS_POINTER)
#undef QUORVEL_CUPS_POINTER
};

// The library, loaded on the first call (from any thread); null when it cannot be, and then
// `problem` (if given) says why.
const TCupsLibrary* CupsLibrary(QString* problem = nullptr);
