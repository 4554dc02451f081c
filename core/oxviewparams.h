// Two small settings objects of the image view: one scroll bar, and the mouse wheel.
#pragma once

#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

struct TOXScrollBarParams {
    int LineIncrement = -1;
    int PageIncrement = -1;
    bool TrackThumb = true;
};

enum TOXMouseWheelParamsAction { oxmwNone, oxmwVScroll, oxmwZoom };
enum TOXMouseWheelParamsStepKind { oxmwAbsolute, oxmwPercentage };

struct TOXMouseWheelParams {
    bool Reverse = false;
    TOXMouseWheelParamsAction Action = oxmwZoom;
    TOXMouseWheelParamsStepKind StepKind = oxmwPercentage;
    int Step = 8;
};

}  // namespace ornel
ORNEL_PUBLIC_END
