#pragma once

// A link as the CUPS filter builds it: on the CUPS transport (standard
// output and the back channel, descriptor 3) with the filter's SIGTERM
// cancel token.

#include "filter/CupsReport.h"
#include "filter/CupsTransport.h"
#include "protocol/UsbLink.h"

struct tagCUPS_TRANSPORT_HOLDER {
    CCupsTransport m_CupsTransport{CupsCancelToken()};
};

// The transport is a base so that it is built before the link and goes after it.
class CCupsLink : private tagCUPS_TRANSPORT_HOLDER, public CUsbLink {
public:
    CCupsLink() { SetTransport(&m_CupsTransport); }
};
