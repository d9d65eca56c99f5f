#include "app/ServerOptions.h"

#include <cstring>
#include <strings.h>

namespace {

// "yes", "true", "on" and "1" turn an option on; "no", "false", "off" and
// "0" off; anything else is refused rather than guessed.
enum class ESwitch { Off, On, Bad };
ESwitch ParseSwitch(const char* pszValue)
{
    for (const char* psz : {"yes", "true", "on", "1"})
        if (strcasecmp(pszValue, psz) == 0)
            return ESwitch::On;
    for (const char* psz : {"no", "false", "off", "0"})
        if (strcasecmp(pszValue, psz) == 0)
            return ESwitch::Off;
    return ESwitch::Bad;
}

// Only these spellings count as loopback: "localhost" in any case, any host starting "127." and
// exactly "[::1]". Every other host, names included, is taken as reaching beyond loopback.
bool IsLoopbackHost(const char* pszHost)
{
    return strcasecmp(pszHost, "localhost") == 0 || std::strncmp(pszHost, "127.", 4) == 0 ||
           std::strcmp(pszHost, "[::1]") == 0;
}

} // namespace

tagSERVER_ACCESS DecideServerAccess(const tagSERVER_ACCESS_OPTIONS& Options)
{
    tagSERVER_ACCESS Access;
    bool bSharing = false;
    if (Options.pszSharing != nullptr) {
        const ESwitch eSharing = ParseSwitch(Options.pszSharing);
        if (eSharing == ESwitch::Bad) {
            Access.bValid = false;
            Access.strError = std::string("Bad sharing value \"") + Options.pszSharing + "\" (yes or no).";
            return Access;
        }
        bSharing = eSharing == ESwitch::On;
    }
    // papplMainloop starts its own server with "private-server=true"; any
    // value counts, as in PAPPL's own server set-up.
    if (Options.pszPrivateServer != nullptr) {
        // Only a sharing value that parsed as on conflicts, so private-server with sharing=no is
        // accepted. The access returned then keeps its defaults: no listen hosts, no gate and no
        // PAM service.
        if (bSharing || Options.pszListenHostname != nullptr || Options.pszLocalSocket != nullptr) {
            Access.bValid = false;
            Access.strError = "private-server takes no listen-hostname, no sharing and no local-socket.";
        }
        return Access;
    }
    // An empty listen-hostname counts as not given and falls through to the sharing or loopback
    // choice.
    if (Options.pszListenHostname != nullptr && *Options.pszListenHostname != '\0') {
        const char* pszHost = Options.pszListenHostname;
        if (std::strcmp(pszHost, "*") == 0) {
            Access.ListenHosts.push_back("*");
            Access.bBeyondLoopback = true;
        } else {
            Access.ListenHosts.push_back(pszHost);
            Access.bBeyondLoopback = !IsLoopbackHost(pszHost);
        }
    } else if (bSharing) {
        Access.ListenHosts.push_back("*");
        Access.bBeyondLoopback = true;
    } else {
        Access.ListenHosts.push_back("127.0.0.1");
        Access.OptionalHosts.push_back("[::1]");
    }
    // The gate relays the local socket to 127.0.0.1.
    const std::string& strHost = Access.ListenHosts.front();
    if (strHost != "*" && strHost != "127.0.0.1" && strcasecmp(strHost.c_str(), "localhost") != 0)
        Access.OptionalHosts.insert(Access.OptionalHosts.begin(), "127.0.0.1");
    if (Options.pszLocalSocket != nullptr) {
        if (*Options.pszLocalSocket != '/') {
            Access.bValid = false;
            Access.strError = std::string("Bad local-socket value \"") + Options.pszLocalSocket + "\" (an absolute path).";
            return Access;
        }
        Access.strLocalSocket = Options.pszLocalSocket;
    }
    Access.bLocalGate = true;
    Access.strAuthService = Options.pszAuthService != nullptr && *Options.pszAuthService != '\0' ? Options.pszAuthService
                                                                                               : kDefaultAuthService;
    Access.strAdminGroup = Options.pszAdminGroup != nullptr && *Options.pszAdminGroup != '\0' ? Options.pszAdminGroup
                                                                                             : kDefaultAdminGroup;
    return Access;
}
