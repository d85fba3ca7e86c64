/*
 * Builds the exception text from the code and the system's message, and keeps the code.
 */
#include "os_error.h"

EOSError::EOSError(int code, const std::string& systemText)
    : std::runtime_error("System Error.  Code: " + std::to_string(code) + ".\n" + systemText), FCode(code)
{
}
