/*
 * Walks a fixed ladder of zoom factors: up takes the first step above `current`, down the last
 * step below it, staying put at either end.
 */
#include "zoom_steps.h"

#include <array>

qreal NextZoomFactor(qreal current, int direction)
{
    static constexpr std::array<qreal, 17> kSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                    1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
    // With this slack, 1.0005 counts as 1.0, so up goes to 1.1.
    constexpr qreal kSlack = 0.001;
    if (direction > 0) {
        for (qreal step : kSteps)
            if (step > current + kSlack)
                return step;
        return kSteps.back();
    }
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
        if (*it < current - kSlack)
            return *it;
    return kSteps.front();
}
