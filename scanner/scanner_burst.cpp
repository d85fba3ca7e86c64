#include "scanner_burst.h"

TScannerBurst::TVerdict TScannerBurst::Take(const TKeyStroke& stroke)
{
    if (!stroke.Press && FSwallow.remove(stroke.Code))
        return TVerdict::Swallow;
    const bool typing = stroke.Role == TKeyRole::Text || stroke.Role == TKeyRole::Shift;
    if (FState == TState::Idle) {
        // Keys right behind those that went the usual way go that way too: the input method may
        // still be working on those, and what is typed past it would come before them.
        const bool behindGivenBack = FGaveBack && stroke.Time - FGivenBack <= quint32(FGap.count());
        if (!stroke.Press || !typing || FGap.count() <= 0 || behindGivenBack) {
            FGaveBack = true;
            FGivenBack = stroke.Time;
            return TVerdict::Pass;
        }
        FState = TState::Holding;
    } else {
        // Unsigned: the server's clock wraps after 49 days, and a difference still reads right.
        const bool released = !stroke.Press && FDown.contains(stroke.Code);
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
    FTextKeys = 0;
    FDown.clear();
}
