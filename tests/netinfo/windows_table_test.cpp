#include <doctest/doctest.h>

#include "networks.h"

TEST_CASE("the platform's table reads whole, numbered from 1")
{
    const auto adapters = BuildAdapterList();
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        CHECK(adapters[i].Id == static_cast<int>(i + 1));
        // Windows always fills the address text, "0.0.0.0" when there is none.
        CHECK(!adapters[i].IpAddress.empty());
    }
    CHECK(GetSignInMacAddress() == ChooseSignInMacAddress(adapters));
}
