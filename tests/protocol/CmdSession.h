#pragma once

// What the command tests share: a command object bound to a link of its own
// (made in the child of a PrinterCase) and the frame of a parameterless query.

#include "PrinterPeer.h"
#include "protocol/PrtCmd.h"
#include "tests/support/CupsLink.h"

namespace peer {

struct Session {
    CCupsLink link;
    CPrtCmd cmd;
    Session() { cmd.SetUsbLink(&link); }
};

// The six bytes of a query without parameters.
inline Bytes Query(unsigned short wCmd)
{
    return {0xA5, 0x00, 0x03, 0x50, static_cast<unsigned char>(wCmd >> 8), static_cast<unsigned char>(wCmd & 0xFF)};
}

}  // namespace peer
