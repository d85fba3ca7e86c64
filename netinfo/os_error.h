#pragma once

#include <stdexcept>
#include <string>

// A failure of the operating system while reading the adapter table. The message
// reads "System Error.  Code: N." followed by a line with the system's own text.
class EOSError : public std::runtime_error {
public:
    EOSError(int code, const std::string& systemText);
    int Code() const { return FCode; }

private:
    int FCode;
};

// The kernel answered with bytes that do not form valid messages.
class EFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
