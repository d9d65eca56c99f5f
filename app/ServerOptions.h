#pragma once

#include <string>
#include <vector>

// Where the server listens and who may change its settings, from the
// options of the "server" sub-command. Safe by default: loopback only, as a
// CUPS scheduler is out of the box.
//
//   private-server=...      no TCP listener at all, only the local socket
//                           that the sub-commands use (papplMainloop's
//                           own auto-started server passes this);
//   listen-hostname=HOST    listen on HOST (an address, a name, or "*" for
//                           every address);
//   sharing=yes             listen on every address, so that phones and
//                           other computers reach the printers;
//   (none of these)         127.0.0.1 and [::1] only.
//
//   local-socket=PATH       the local socket the sub-commands talk to
//                           (default: where PAPPL's main loop looks for
//                           the server of this user, /run/NAME.sock for
//                           root); the packaged service puts it in its
//                           runtime directory.
//
// Every server but the private one has administrators (app/AdminAuth.h):
// changing a setting (the web forms, Set-Printer-Attributes, adding
// printers) needs, over TCP (loopback included), a user name and password
// checked by PAM (auth-service, default "login") of a member of the admin
// group (admin-group, default "lpadmin", the group CUPS administrators are
// in on Debian), and over the local socket a peer that is root, the
// server's user or a member of that group; printing needs none. Such a
// server always listens on 127.0.0.1 too: the local socket's gate relays
// to it (app/LocalGate.h).
struct tagSERVER_ACCESS {
    bool bValid = true;
    std::string strError;                   // why not, when !bValid
    std::vector<std::string> ListenHosts;   // empty: no TCP listener
    std::vector<std::string> OptionalHosts; // tried too, failure ignored ([::1])
    bool bBeyondLoopback = false;
    std::string strAuthService;             // PAM service; empty: no authentication
    std::string strAdminGroup;              // empty: none
    bool bLocalGate = false;                // the local socket goes through the gate
    std::string strLocalSocket;             // its path; empty: the default
};

// The values of the options above, each null when not given.
struct tagSERVER_ACCESS_OPTIONS {
    const char* pszPrivateServer = nullptr;
    const char* pszListenHostname = nullptr;
    const char* pszSharing = nullptr;
    const char* pszAuthService = nullptr;
    const char* pszAdminGroup = nullptr;
    const char* pszLocalSocket = nullptr;
};

inline constexpr const char* kDefaultAuthService = "login";
inline constexpr const char* kDefaultAdminGroup = "lpadmin";

tagSERVER_ACCESS DecideServerAccess(const tagSERVER_ACCESS_OPTIONS& Options);
