#pragma once

#include "imaging/ClrCvt.h"
#include "imaging/VxSharpen.h"

// What a job keeps across its sheets so that it is built once rather than
// per sheet: the colour transform (its 4 MiB corner table, per colour
// table) and the sharpener (its correction tables, per level). Neither
// changes the bytes a sheet converts to.
struct tagSHEET_IMAGING {
    CColorTransform Transform;
    CVxSharpen Sharpen;
};
