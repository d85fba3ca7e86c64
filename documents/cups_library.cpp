/*
 * Opens libcups once, on first use, and looks up each function the header lists into a table; a
 * missing library or the first missing function becomes the reason handed back instead of the
 * table.
 */
#include "cups_library.h"

#include <dlfcn.h>

namespace {
struct TLoaded {
    TCupsLibrary Functions;
    QString Problem;                                     // empty when every function was found
};

TLoaded Load()
{
    TLoaded loaded;
    // RTLD_LOCAL keeps its symbols from resolving other libraries' references.
    void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        loaded.Problem = QStringLiteral("libcups cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    // Kept loaded for the rest of the run.
#define QUORVEL_CUPS_FIND(name)                                                                                              \
    loaded.Functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                     \
    if (!loaded.Functions.name && loaded.Problem.isEmpty())                                                                  \
        loaded.Problem = QStringLiteral("libcups has no %1").arg(QLatin1String(#name));
    // Every name is looked up even after one fails, but only the first failure is kept as the
    // problem.
    QUORVEL_CUPS_FUNCTIONS(QUORVEL_CUPS_FIND)
#undef QUORVEL_CUPS_FIND
    return loaded;
}
} // namespace

const TCupsLibrary* CupsLibrary(QString* problem)
{
    // A function-local static: the first caller loads it, concurrent callers wait, and the
    // outcome, failure included, holds for the run.
    static const TLoaded loaded = Load();
    if (problem)
        *problem = loaded.Problem;
    return loaded.Problem.isEmpty() ? &loaded.Functions : nullptr;
}
