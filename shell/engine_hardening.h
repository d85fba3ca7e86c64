#pragma once

#include <QString>

// The browser engine gets no security fixes from the distribution: it runs hardened, the same
// way for the whole process, set before it starts.

// Readies the engine's sandbox for the page processes before the engine starts. Root runs
// without it (the engine cannot sandbox root), said in the journal; otherwise only `wanted`
// false turns it off, and QTWEBENGINE_DISABLE_SANDBOX set around the client is ignored. The
// sandbox needs user namespaces: what keeps it from starting, or "".
QString PrepareSandbox(bool wanted);

// Why this kernel would refuse the sandbox a workstation's user (as root: nobody) runs the
// engine in, or "" when it takes it.
QString UserNamespaceProblem();

// Engine switches from outside that would undo the hardening: the sandbox off, another origin's
// pages in the site's process, scripts compiled after all.
bool IsHardeningSwitch(const QString& option);
