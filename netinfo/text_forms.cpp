#include "text_forms.h"

namespace {

const std::string kAddressKey = "A: ";
const std::string kMaskKey = " M: ";
const std::string kEntryEnd = "\r";

// The part of text after the first `from` and before the next `to`; empty if either is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to)
{
    const auto start = text.find(from);
    if (start == std::string::npos)
        return {};
    const auto begin = start + from.size();
    const auto end = text.find(to, begin);
    if (end == std::string::npos)
        return {};
    return text.substr(begin, end - begin);
}

} // namespace

std::string FormatAddressList(std::span<const TAddressString> entries)
{
    std::string text;
    for (const auto& entry : entries)
        text += kAddressKey + entry.IpAddress + kMaskKey + entry.IpMask + kEntryEnd;
    return text;
}

std::string FormatHardwareAddress(const std::uint8_t* bytes, std::size_t count)
{
    // Each byte gives its high nibble then its low one: 0x1A gives "1A".
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string AddressOfAddressList(const std::string& text)
{
    return Between(text, kAddressKey, kMaskKey);
}

std::string MaskOfAddressList(const std::string& text)
{
    return Between(text, kMaskKey, kEntryEnd);
}

std::string DottedAddress(const std::uint8_t (&bytes)[4])
{
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]) + '.'
         + std::to_string(bytes[3]);
}

std::string DottedMask(unsigned prefixLength)
{
    const std::uint32_t bits = prefixLength == 0 ? 0 : prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength);
    const std::uint8_t bytes[4] = {std::uint8_t(bits >> 24), std::uint8_t(bits >> 16), std::uint8_t(bits >> 8),
                                   std::uint8_t(bits)};
    return DottedAddress(bytes);
}
