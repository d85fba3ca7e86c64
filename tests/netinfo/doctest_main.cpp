// The usual main of a test of the inventory: its cases, with doctest's command line. The linker
// takes it only for a test that has no main of its own.
#include <doctest/doctest.h>

int main(int argc, char** argv)
{
    return doctest::Context(argc, argv).run();
}
