#pragma once

#include <pappl/pappl.h>

#include <string>

#include "app/LocalGate.h"

// Who administers a server (every server but the per-user private one):
// changing a setting (adding or deleting printers, defaults, the web forms
// that change anything, the access password) needs an administrator;
// printing needs nobody.
//   - Over the local socket (through app/LocalGate.h) the peer's
//     credentials decide: root, the server's own user, or a member of the
//     admin group administer; anyone else is refused (403).
//   - Over TCP, loopback included, it needs the user name and password
//     (HTTP Basic, checked by PAM) of a member of the admin group.
// A job is cancelled or changed by its owner or an administrator. PAPPL
// 1.3.1 decides that in _papplPrinterIsAuthorized (pappl/printer-ipp.c):
// it asks the auth callback for the print group (none here, so pszGroup is
// null), then compares the client's user name with the job's owner and,
// when they differ, asks for the admin group. The callback therefore gives
// the client its user name in the first call: the local peer's login name,
// or else, for a client that did not authenticate, its
// requesting-user-name, as a CUPS scheduler does. PAPPL also takes that
// name as a new job's owner (create_job in pappl/printer-ipp.c).
//
// PAPPL 1.3.1 with an auth service (papplSystemCreate's auth_service) asks
// every remote client for a password, printing included, which no phone
// would give. With an auth callback it asks the callback, telling it which
// group the request needs: the admin group for a change, the printer's
// print group (none here) for a job. PAPPL still answers a remote client
// without TLS with "upgrade required" before it asks, so a shared server
// runs with TLS.

struct tagADMIN_AUTH {
    std::string strPamService;  // "login"
    std::string strAdminGroup;  // "lpadmin"
    const CLocalGate* pGate = nullptr;  // the local socket's gate, if the server has one
    uid_t ServerUid = 0;                // the server's own user
};

// Whether a user (with the primary group given) is a member of a group.
bool IsUserInGroup(const char* pszUser, gid_t PrimaryGid, const std::string& strGroup);

// Whether a local peer administers: root, the server's own user, or a
// member of the admin group.
bool IsLocalAdmin(const tagADMIN_AUTH& Auth, const tagLOCAL_PEER& Peer);

// The decision for a request that needs pszGroup (null: no group), given
// the Authorization header's value (null: none) and a password check:
// CONTINUE, UNAUTHORIZED (no or wrong credentials) or FORBIDDEN (not in the
// group). CheckUser(user, password) is true for a valid pair and fills the
// user's membership of the group.
using AdminCheckFn = bool (*)(const tagADMIN_AUTH& Auth, const char* pszUser, const char* pszPassword,
                              bool* pbInGroup);
http_status_t DecideAdminAuth(const tagADMIN_AUTH& Auth, const char* pszGroup, const char* pszAuthorization,
                              AdminCheckFn CheckUser, std::string* pstrUser);

// What the auth callback knows of a client.
struct tagCLIENT_SEEN {
    const tagLOCAL_PEER* pLocalPeer = nullptr;  // came through the local socket's gate
    bool bLocalAdmin = false;                   // and that peer administers
    const char* pszRequestingUser = nullptr;    // the IPP request's requesting-user-name
    const char* pszAuthorization = nullptr;     // the Authorization header
    ipp_op_t eOperation = IPP_OP_CUPS_NONE;     // the IPP operation; none for a web page
};

// The whole decision for a request that needs pszGroup: the status, and in
// *pstrUser the user name the client is known by from now on (empty:
// none). Two operations are set right by their IPP operation, as PAPPL
// 1.3.1 asks for the wrong group (pappl/printer-ipp.c):
//   - Disable-Printer, Enable-Printer and Cancel-Current-Job ask only for
//     the print group (through _papplPrinterIsAuthorized, with no job for
//     the owner's check): they need an administrator here;
//   - Get-Job-Attributes asks for the admin group when the client is not
//     the job's owner: reading a job is everyone's, as in CUPS.
http_status_t DecideAccess(const tagADMIN_AUTH& Auth, const char* pszGroup, const tagCLIENT_SEEN& Client,
                           AdminCheckFn CheckUser, std::string* pstrUser);

// The PAPPL auth callback (data: a tagADMIN_AUTH that outlives the system).
http_status_t AdminAuthCallback(pappl_client_t* pClient, const char* pszGroup, gid_t Gid, void* pData);
