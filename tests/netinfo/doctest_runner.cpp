// doctest's own code, compiled once for every test of the inventory: each test's file has only
// its cases (and its main where it needs one of its own).
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>
