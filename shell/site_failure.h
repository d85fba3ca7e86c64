#pragma once

#include <QString>
#include <QWebEngineLoadingInfo>
#include <chrono>

// Why a main-frame load failed, in words for the user, when it is a failure that trying
// again can mend (the site unreachable, the connection broken, a server error without a
// page of its own). Empty for everything else: a page the site sent, a stopped or
// aborted load, a navigation that became a download.
QString SiteFailureReason(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode, bool isErrorPage);

// The pause before try `attempt` (1, 2, ...): 2 s, doubling, at most 30 s.
std::chrono::seconds RetryPause(int attempt);

// The next page zoom step up (direction > 0) or down from `current`, within 25%..500%.
qreal NextZoomFactor(qreal current, int direction);
