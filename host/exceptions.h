// Exceptions raised by the host layer: stream and file errors, list index
// errors and out-of-memory. Codecs never raise for bad data; these come from
// the host objects themselves (opening a file, a short ReadBuffer, ...).
#pragma once

#include <stdexcept>
#include <string>
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class EOrnelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EStreamError : public EOrnelError {
public:
    using EOrnelError::EOrnelError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EListError : public EOrnelError {
public:
    using EOrnelError::EOrnelError;
};
class EOutOfMemory : public EOrnelError {
public:
    using EOrnelError::EOrnelError;
};
class EInvalidGraphic : public EOrnelError {
public:
    using EOrnelError::EOrnelError;
};
// A silent abort: an operation stopped on purpose or on a failure the caller
// is expected to catch quietly (the zlib streams raise it).
class EAbort : public EOrnelError {
public:
    using EOrnelError::EOrnelError;
};

}  // namespace ornel
ORNEL_PUBLIC_END
