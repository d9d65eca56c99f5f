#pragma once

#include <pappl/pappl.h>

#include <string>

// Authentication for a server reachable beyond loopback: changing a setting
// needs the user name and password (HTTP Basic, checked by PAM) of a member
// of the admin group; printing needs none.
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
};

// The decision for a request that needs pszGroup (null: no group), given
// the Authorization header's value (null: none) and a password check:
// CONTINUE, UNAUTHORIZED (no or wrong credentials) or FORBIDDEN (not in the
// group). CheckUser(user, password) is true for a valid pair and fills the
// user's membership of the group.
using AdminCheckFn = bool (*)(const tagADMIN_AUTH& Auth, const char* pszUser, const char* pszPassword,
                              bool* pbInGroup);
http_status_t DecideAdminAuth(const tagADMIN_AUTH& Auth, const char* pszGroup, const char* pszAuthorization,
                              AdminCheckFn CheckUser, std::string* pstrUser);

// The PAPPL auth callback (data: a tagADMIN_AUTH that outlives the system).
http_status_t AdminAuthCallback(pappl_client_t* pClient, const char* pszGroup, gid_t Gid, void* pData);
