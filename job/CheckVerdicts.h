#pragma once

#include <string>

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

// The words both front ends use for a ribbon that does not fit the job, so
// that the CUPS queue and the printer application say the same thing.
//
// The ribbon of a class as people call it: "6 x 4 in ribbon" (class 1),
// "5 x 7 in ribbon" (2), "6 x 8 in ribbon" (3 and 4), "no ribbon" (0), and
// "unknown ribbon (class n)" for a class no layout takes.
std::string RibbonClassText(unsigned char byLoaded);
// The sizes a ribbon of this class prints, for people: the distinct sizes of
// the paper table's layouts RibbonVerdict lets it print, in table order
// ("6 x 8 in and 6 x 6 in"); empty when it prints none.
std::string RibbonPrintsText(unsigned char byLoaded);
// Why the loaded ribbon refuses a size, naming the ribbon, the size asked
// for (pszAsked, as people read it) and what the ribbon prints: "The 6 x 8 in
// ribbon loaded cannot print 5 x 7 in. It prints 6 x 8 in and 6 x 6 in."
std::string RibbonMismatchText(unsigned char byLoaded, const char* pszAsked);
