/*
 * Checks the text helpers against fixed tables: FormatAddressList writes each entry as "A: address
 * M: mask" followed by a carriage return, and AddressOfAddressList and MaskOfAddressList read the
 * fields back from the first entry. FormatHardwareAddress writes bytes as uppercase hex pairs
 * joined by dashes. DottedMask turns a prefix length into a dotted mask. ChooseSignInMacAddress
 * takes the hardware address of the first adapter whose address text is not empty.
 */
#include <doctest/doctest.h>

#include <vector>

#include "networks.h"
#include "text_forms.h"

TEST_CASE("address-list text and the fields taken back out of it")
{
    struct Case {
        const char* name;
        std::vector<TAddressString> entries;
        std::string text, address, mask;
    };
    // Empty fields keep their labels and separators ("A:  M: \r"), while an empty chain gives
    // empty text and empty fields.
    const Case cases[] = {
        {"empty chain", {}, "", "", ""},
        {"one entry", {{"192.168.1.20", "255.255.255.0"}}, "A: 192.168.1.20 M: 255.255.255.0\r", "192.168.1.20", "255.255.255.0"},
        {"two entries: only the first is read back",
         {{"10.0.0.5", "255.0.0.0"}, {"10.0.0.6", "255.255.0.0"}},
         "A: 10.0.0.5 M: 255.0.0.0\rA: 10.0.0.6 M: 255.255.0.0\r", "10.0.0.5", "255.0.0.0"},
        {"no address yet", {{"0.0.0.0", "0.0.0.0"}}, "A: 0.0.0.0 M: 0.0.0.0\r", "0.0.0.0", "0.0.0.0"},
        {"empty fields", {{"", ""}}, "A:  M: \r", "", ""},
    };
    for (const auto& c : cases) {
        // Names the failing row in doctest's report, since all rows share one test case.
        CAPTURE(c.name);
        const auto text = FormatAddressList(c.entries);
        CHECK(text == c.text);
        CHECK(AddressOfAddressList(text) == c.address);
        CHECK(MaskOfAddressList(text) == c.mask);
    }
}

TEST_CASE("hardware-address text")
{
    const std::uint8_t mac[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    const std::uint8_t high[] = {0xff, 0x0f, 0xa0};
    CHECK(FormatHardwareAddress(mac, 6) == "00-1A-2B-3C-4D-5E");
    CHECK(FormatHardwareAddress(high, 3) == "FF-0F-A0");
    // The length, not the array, bounds the output: one byte of mac gives "00", and zero bytes
    // give "" even for a null pointer.
    CHECK(FormatHardwareAddress(mac, 1) == "00");
    CHECK(FormatHardwareAddress(mac, 0) == "");
    CHECK(FormatHardwareAddress(nullptr, 0) == "");
}

TEST_CASE("dotted masks from prefix lengths")
{
    CHECK(DottedMask(24) == "255.255.255.0");
    CHECK(DottedMask(0) == "0.0.0.0");
    CHECK(DottedMask(32) == "255.255.255.255");
    // 20 bits fill two octets and the top four bits of the third: 0xF0 is 240.
    CHECK(DottedMask(20) == "255.255.240.0");
    CHECK(DottedMask(1) == "128.0.0.0");
}

TEST_CASE("the sign-in address is that of the first adapter with an IP address")
{
    auto adapter = [](std::string ip, std::string mac) {
        TAdapterInfo a;
        a.IpAddress = std::move(ip);
        a.MacAddress = std::move(mac);
        return a;
    };
    CHECK(ChooseSignInMacAddress({}) == "");
    CHECK(ChooseSignInMacAddress({adapter("", "AA-AA"), adapter("", "BB-BB")}) == "");
    // Later adapters with addresses are ignored once one qualifies.
    CHECK(ChooseSignInMacAddress({adapter("", "AA-AA"), adapter("10.0.0.1", "BB-BB"), adapter("10.0.0.2", "CC-CC")})
          == "BB-BB");
    // Windows reports 0.0.0.0 for an adapter without an address: that text is not empty.
    CHECK(ChooseSignInMacAddress({adapter("0.0.0.0", "AA-AA"), adapter("10.0.0.1", "BB-BB")}) == "AA-AA");
    // An adapter without a hardware address is still chosen, and gives an empty address.
    CHECK(ChooseSignInMacAddress({adapter("10.8.0.1", ""), adapter("10.0.0.1", "BB-BB")}) == "");
}
