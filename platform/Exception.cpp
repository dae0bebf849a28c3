/*
 * Builds the fixed messages of the stream exceptions; the open and create errors insert the file
 * name through Format's %s.
 */
#include "platform/Exception.h"

#include "platform/Format.h"

namespace kdt::platform {

EFOpenError::EFOpenError(const std::string& fileName)
    : EStreamError(Format("Cannot open file %s", {fileName})) {}

EFCreateError::EFCreateError(const std::string& fileName)
    : EStreamError(Format("Cannot create file %s", {fileName})) {}

EReadError::EReadError() : EStreamError("Stream read error") {}

EWriteError::EWriteError() : EStreamError("Stream write error") {}

ESeekError::ESeekError() : EStreamError("Stream seek error") {}

}  // namespace kdt::platform
