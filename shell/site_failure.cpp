/*
 * Turns the engine's load failures into reasons for the user, spaces out retries, and steps the
 * page zoom through fixed levels. An empty reason means the failure is not retried.
 */
#include "site_failure.h"

#include <array>

// A DNS failure gives a reason whatever its code. Connection and HTTP errors share one table, and
// an unlisted code gets a general message carrying the code.
QString SiteFailureReason(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode, bool isErrorPage)
{
    using D = QWebEngineLoadingInfo;
    switch (domain) {
    case D::DnsErrorDomain:
        return QStringLiteral("找不到服务器的地址");
    case D::ConnectionErrorDomain:
    case D::HttpErrorDomain:
        switch (errorCode) {
        case -102:  // ERR_CONNECTION_REFUSED
            return QStringLiteral("服务器拒绝连接");
        case -105:  // ERR_NAME_NOT_RESOLVED
        case -137:  // ERR_NAME_RESOLUTION_FAILED
            return QStringLiteral("找不到服务器的地址");
        case -7:    // ERR_TIMED_OUT
        case -118:  // ERR_CONNECTION_TIMED_OUT
            return QStringLiteral("连接超时");
        case -106:  // ERR_INTERNET_DISCONNECTED
        case -109:  // ERR_ADDRESS_UNREACHABLE
            return QStringLiteral("网络不通");
        case -324:  // ERR_EMPTY_RESPONSE
            return QStringLiteral("服务器没有响应");
        default:
            return QStringLiteral("网络连接中断（错误 %1）").arg(errorCode);
        }
    case D::HttpStatusCodeDomain:
        // A 5xx that brought a page of the site's own is the site talking: leave it shown.
        if (errorCode >= 500 && isErrorPage)
            return QStringLiteral("服务器出错（HTTP %1）").arg(errorCode);
        return {};
    default:
        return {};
    }
}

std::chrono::seconds RetryPause(int attempt)
{
    // Attempts 1 to 5 wait 2, 4, 8, 16 and then 32 capped to 30 s. The shift stops at 5, so every
    // later attempt waits 30 s, and an attempt of 0 or less counts as 1.
    const int shift = std::min(std::max(attempt, 1) - 1, 5);
    return std::chrono::seconds(std::min(2 << shift, 30));
}

qreal NextZoomFactor(qreal current, int direction)
{
    static constexpr std::array<qreal, 17> kSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                    1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
    // The slack lets a factor such as 0.9999 count as 1.0. Up from 1.0 gives 1.1, and down from
    // 1.05 gives 1.0.
    constexpr qreal kSlack = 0.001;
    if (direction > 0) {
        for (qreal step : kSteps)
            if (step > current + kSlack)
                return step;
        // Past either end the factor stays at the end, 5.0 or 0.25.
        return kSteps.back();
    }
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
        if (*it < current - kSlack)
            return *it;
    return kSteps.front();
}
