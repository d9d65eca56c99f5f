#pragma once

#include "base/PaperTable.h"
#include "base/StatusCodes.h"

// The decisions of the pre-print checks, from decoded printer replies.
// Each returns kStatusOk when the printer may print, else the status code that
// stops the sheet (base/StatusCodes.h).

// byLoaded: the ribbon class the printer reports (0: none or unreadable);
// dwPrintsLeft: the ribbon's type-3 counter (0 when unknown). A layout that
// needs class 4 also takes a class 3 ribbon.
EJobStatus RibbonVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded, unsigned long dwPrintsLeft);

// byLoaded: the paper class the printer reports (0: none or unreadable).
EJobStatus PaperVerdict(const tagPAPER_CODE& Paper, unsigned char byLoaded);

// The same decisions without a paper layout to suit (a status report made
// outside a print): only what no layout prints with counts. No ribbon, or a
// ribbon with no prints left, and no paper.
EJobStatus RibbonPresenceVerdict(unsigned char byLoaded, unsigned long dwPrintsLeft);
EJobStatus PaperPresenceVerdict(unsigned char byLoaded);
