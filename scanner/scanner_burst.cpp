#include "scanner_burst.h"

#include <algorithm>

TScannerBurst::TVerdict TScannerBurst::Take(const TKeyStroke& stroke)
{
    if (!stroke.Press && FSwallow.remove(stroke.Code))
        return TVerdict::Swallow;
    const bool typing = stroke.Role == TKeyRole::Text || stroke.Role == TKeyRole::Shift;
    if (FState == TState::Idle) {
        // Keys right behind those that went the usual way go that way too: the input method may
        // be composing with those, and a scan's keys belong to no composition. Not behind a
        // person's Enter or Tab, which ends what was typed: a scan may follow it at once (its
        // keys wait for the input method to be done with the Enter before they are typed).
        const bool behindGivenBack = FGaveBack && stroke.Time - FGivenBack <= quint32(FGap.count());
        if (!stroke.Press || !typing || FGap.count() <= 0 || behindGivenBack) {
            FGaveBack = stroke.Role != TKeyRole::End;
            FGivenBack = stroke.Time;
            return TVerdict::Pass;
        }
        FState = TState::Holding;
        FByArrival = stroke.Arrived;
    } else {
        // Unsigned: the server's clock wraps after 49 days, and a difference still reads right.
        const bool released = !stroke.Press && FDown.contains(stroke.Code);
        FByArrival = FByArrival || stroke.Arrived;
        const bool inTime = FPrefixed || released || stroke.Time - FLast <= quint32(Allowance().count());
        if (!inTime)
            return Conclude();
        if (stroke.Role == TKeyRole::End && stroke.Press) {
            if (FState != TState::Scanning)
                return Conclude();
            FSwallow += FDown;
            FSwallow.insert(stroke.Code);
            Reset();
            return TVerdict::End;
        }
        // A modifier let go is held with the rest; anything else pressed is a person's.
        if (!typing && !(stroke.Role == TKeyRole::Modifier && !stroke.Press))
            return Conclude();
    }
    FLast = stroke.Time;
    if (stroke.Press)
        FDown.insert(stroke.Code);
    else
        FDown.remove(stroke.Code);
    if (stroke.Press && stroke.Role == TKeyRole::Text && ++FTextKeys >= kScanKeys)
        FState = TState::Scanning;
    return TVerdict::Hold;
}

TScannerBurst::TVerdict TScannerBurst::Pause()
{
    return FState == TState::Idle ? TVerdict::Pass : Conclude();
}

void TScannerBurst::StartScan(quint8 prefixCode)
{
    Reset();
    FState = TState::Scanning;
    FPrefixed = true;
    FSwallow.insert(prefixCode);
}

TScannerBurst::TVerdict TScannerBurst::Conclude()
{
    const bool scan = FState == TState::Scanning;
    if (scan) {
        FSwallow += FDown;  // their releases come after the scan was typed
    } else {
        FGaveBack = true;
        FGivenBack = FLast;
    }
    Reset();
    return scan ? TVerdict::Deliver : TVerdict::Release;
}

void TScannerBurst::Reset()
{
    FState = TState::Idle;
    FPrefixed = false;
    FByArrival = false;
    FTextKeys = 0;
    FDown.clear();
}

quint32 TKeyClock::Judge(quint32 time, qint64 arrivedMs)
{
    // Times wrap after 49 days: "not earlier" is a difference that is not negative as a signed
    // number. The same time again is the same millisecond (a display server's keys come a few
    // apart), not a missing time.
    const bool movesOn = time != 0 && (!FStarted || qint32(time - FLastTime) >= 0);
    quint32 judged = 0;
    if (!FStarted)
        judged = time != 0 ? time : quint32(arrivedMs);
    else if (movesOn)
        judged = FLastJudged + (time - FLastTime);
    else
        judged = FLastJudged + quint32(std::max<qint64>(0, arrivedMs - FLastArrived));
    FByArrival = !movesOn;
    if (movesOn)
        FLastTime = time;
    FStarted = true;
    FLastArrived = arrivedMs;
    FLastJudged = judged;
    return judged;
}
