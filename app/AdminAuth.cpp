/*
 * Decides whether a PAPPL client may make a request and which user name it carries from then on.
 * AdminAuthCallback collects what it sees of the client into a tagCLIENT_SEEN: a local peer found
 * through the gate, the IPP operation and requesting-user-name, and the Authorization header.
 * DecideAccess settles local peers by their credentials, lets other non-admin requests through,
 * and passes admin requests to DecideAdminAuth. DecideAdminAuth decodes HTTP Basic credentials for
 * an AdminCheckFn; PamCheckUser, the check used here, runs PAM and then IsUserInGroup.
 */
#include "app/AdminAuth.h"

#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <vector>

namespace {

// PAM's conversation: the password for every hidden prompt, the user name
// for a visible one.
struct tagPAM_ANSWERS {
    const char* pszUser;
    const char* pszPassword;
};

// Replies are allocated with calloc and strdup because PAM releases them with free; other message
// styles (errors, info) get a null resp.
int Converse(int nMessages, const struct pam_message** ppMessages, struct pam_response** ppResponses, void* pData)
{
    const tagPAM_ANSWERS* pAnswers = static_cast<const tagPAM_ANSWERS*>(pData);
    if (nMessages <= 0 || nMessages > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* pReplies = static_cast<struct pam_response*>(std::calloc(static_cast<std::size_t>(nMessages),
                                                                   sizeof(struct pam_response)));
    if (pReplies == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < nMessages; ++i) {
        const char* pszAnswer = nullptr;
        if (ppMessages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            pszAnswer = pAnswers->pszPassword;
        else if (ppMessages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            pszAnswer = pAnswers->pszUser;
        if (pszAnswer != nullptr)
            pReplies[i].resp = strdup(pszAnswer);
    }
    *ppResponses = pReplies;
    return PAM_SUCCESS;
}

// Account management runs only after authentication succeeds, and pam_end gets the last result. On
// any PAM failure it returns false before touching *pbInGroup; a user missing from the password
// database passes with *pbInGroup false.
bool PamCheckUser(const tagADMIN_AUTH& Auth, const char* pszUser, const char* pszPassword, bool* pbInGroup)
{
    tagPAM_ANSWERS Answers{pszUser, pszPassword};
    const struct pam_conv Conv{Converse, &Answers};
    pam_handle_t* pHandle = nullptr;
    if (pam_start(Auth.strPamService.c_str(), pszUser, &Conv, &pHandle) != PAM_SUCCESS)
        return false;
    int nResult = pam_authenticate(pHandle, PAM_SILENT);
    if (nResult == PAM_SUCCESS)
        nResult = pam_acct_mgmt(pHandle, PAM_SILENT);
    pam_end(pHandle, nResult);
    if (nResult != PAM_SUCCESS)
        return false;

    // Membership of the admin group: its primary group or a supplementary one.
    *pbInGroup = false;
    struct passwd PwBuf;
    struct passwd* pPw = nullptr;
    std::vector<char> Buffer(16384);
    // getpwnam_r puts the entry's strings in Buffer; a lookup that fails, even for lack of room,
    // counts as not in the group.
    if (getpwnam_r(pszUser, &PwBuf, Buffer.data(), Buffer.size(), &pPw) == 0 && pPw != nullptr)
        *pbInGroup = IsUserInGroup(pszUser, pPw->pw_gid, Auth.strAdminGroup);
    return true;
}

} // namespace

bool IsUserInGroup(const char* pszUser, gid_t PrimaryGid, const std::string& strGroup)
{
    struct group GrBuf;
    struct group* pGr = nullptr;
    std::vector<char> GrBuffer(16384);
    if (strGroup.empty() || getgrnam_r(strGroup.c_str(), &GrBuf, GrBuffer.data(), GrBuffer.size(), &pGr) != 0 ||
        pGr == nullptr)
        return false;
    if (PrimaryGid == pGr->gr_gid)
        return true;
    // glibc's getgrouplist returns -1 when the array is short and sets nGroups to the count
    // needed, hence one resized retry; if that fails too, only the primary gid has been checked.
    int nGroups = 64;
    std::vector<gid_t> Groups(static_cast<std::size_t>(nGroups));
    if (getgrouplist(pszUser, PrimaryGid, Groups.data(), &nGroups) < 0) {
        Groups.resize(static_cast<std::size_t>(nGroups));
        if (getgrouplist(pszUser, PrimaryGid, Groups.data(), &nGroups) < 0)
            nGroups = 0;
    }
    for (int i = 0; i < nGroups; ++i)
        if (Groups[static_cast<std::size_t>(i)] == pGr->gr_gid)
            return true;
    return false;
}

// With a passwd entry, the admin group may match the connection's gid or the login's primary gid,
// and each is also tried as the base of the supplementary list.
bool IsLocalAdmin(const tagADMIN_AUTH& Auth, const tagLOCAL_PEER& Peer)
{
    if (Peer.Uid == 0 || Peer.Uid == Auth.ServerUid)
        return true;
    // A uid without a name has no supplementary groups to look up.
    struct passwd PwBuf;
    struct passwd* pPw = nullptr;
    std::vector<char> Buffer(16384);
    if (getpwuid_r(Peer.Uid, &PwBuf, Buffer.data(), Buffer.size(), &pPw) != 0 || pPw == nullptr) {
        struct group GrBuf;
        struct group* pGr = nullptr;
        std::vector<char> GrBuffer(16384);
        return getgrnam_r(Auth.strAdminGroup.c_str(), &GrBuf, GrBuffer.data(), GrBuffer.size(), &pGr) == 0 &&
               pGr != nullptr && pGr->gr_gid == Peer.Gid;
    }
    return IsUserInGroup(pPw->pw_name, Peer.Gid, Auth.strAdminGroup) ||
           IsUserInGroup(pPw->pw_name, pPw->pw_gid, Auth.strAdminGroup);
}

// Example: a decoded pair "alice:s:p" splits at its first colon into user "alice" and password
// "s:p"; no colon or an empty user gives UNAUTHORIZED. *pstrUser is filled for any valid pair, so
// a FORBIDDEN result still names the user.
http_status_t DecideAdminAuth(const tagADMIN_AUTH& Auth, const char* pszGroup, const char* pszAuthorization,
                              AdminCheckFn CheckUser, std::string* pstrUser)
{
    // Printing (the print group, none here) needs no password.
    if (pszGroup == nullptr || Auth.strAdminGroup != pszGroup)
        return HTTP_STATUS_CONTINUE;
    if (pszAuthorization == nullptr || std::strncmp(pszAuthorization, "Basic ", 6) != 0)
        return HTTP_STATUS_UNAUTHORIZED;
    const char* pszEncoded = pszAuthorization + 6;
    while (*pszEncoded == ' ')
        ++pszEncoded;
    char szPair[512] = {};
    // One byte is held back so the zero-filled szPair always ends in NUL.
    int nLen = static_cast<int>(sizeof(szPair) - 1);
    httpDecode64_2(szPair, &nLen, pszEncoded);
    char* pszColon = std::strchr(szPair, ':');
    if (pszColon == nullptr || pszColon == szPair)
        return HTTP_STATUS_UNAUTHORIZED;
    *pszColon = '\0';
    bool bInGroup = false;
    if (!CheckUser(Auth, szPair, pszColon + 1, &bInGroup))
        return HTTP_STATUS_UNAUTHORIZED;
    if (pstrUser != nullptr)
        *pstrUser = szPair;
    return bInGroup ? HTTP_STATUS_CONTINUE : HTTP_STATUS_FORBIDDEN;
}

http_status_t DecideAccess(const tagADMIN_AUTH& Auth, const char* pszGroup, const tagCLIENT_SEEN& Client,
                           AdminCheckFn CheckUser, std::string* pstrUser)
{
    // The operation overrides the group PAPPL asked for, in both directions.
    bool bAdminRequest = pszGroup != nullptr && Auth.strAdminGroup == pszGroup;
    switch (Client.eOperation) {
    case IPP_OP_DISABLE_PRINTER:
    case IPP_OP_ENABLE_PRINTER:
    case IPP_OP_CANCEL_CURRENT_JOB:
        bAdminRequest = true;
        break;
    case IPP_OP_GET_JOB_ATTRIBUTES:
        bAdminRequest = false;
        break;
    default:
        break;
    }
    // A local peer is named by its login even when refused; only bLocalAdmin decides.
    if (Client.pLocalPeer != nullptr) {
        *pstrUser = Client.pLocalPeer->strUser;
        return !bAdminRequest || Client.bLocalAdmin ? HTTP_STATUS_CONTINUE : HTTP_STATUS_FORBIDDEN;
    }
    if (!bAdminRequest) {
        // Printing, or a job's owner: known by the name it gives.
        if (Client.pszRequestingUser != nullptr && *Client.pszRequestingUser != '\0')
            *pstrUser = Client.pszRequestingUser;
        return HTTP_STATUS_CONTINUE;
    }
    std::string strUser;
    // The admin group is passed explicitly, since bAdminRequest may be true when pszGroup is null.
    const http_status_t eStatus =
        DecideAdminAuth(Auth, Auth.strAdminGroup.c_str(), Client.pszAuthorization, CheckUser, &strUser);
    if (eStatus == HTTP_STATUS_CONTINUE)
        *pstrUser = strUser;
    return eStatus;
}

// The gid argument is unused; only the group name matters. Peer lives in this frame, so Client
// never outlives the call.
http_status_t AdminAuthCallback(pappl_client_t* pClient, const char* pszGroup, gid_t, void* pData)
{
    const tagADMIN_AUTH& Auth = *static_cast<const tagADMIN_AUTH*>(pData);
    http_t* pHttp = papplClientGetHTTP(pClient);
    tagCLIENT_SEEN Client;
    // A connection relayed by the local socket's gate comes from 127.0.0.1
    // on the port the gate noted.
    tagLOCAL_PEER Peer;
    http_addr_t* pAddr = httpGetAddress(pHttp);
    // A loopback IPv4 connection whose port the gate does not know is handled as remote, needing a
    // password for admin requests.
    if (Auth.pGate != nullptr && pAddr != nullptr && pAddr->addr.sa_family == AF_INET &&
        ntohl(pAddr->ipv4.sin_addr.s_addr) == INADDR_LOOPBACK &&
        Auth.pGate->FindPeer(ntohs(pAddr->ipv4.sin_port), &Peer)) {
        Client.pLocalPeer = &Peer;
        Client.bLocalAdmin = IsLocalAdmin(Auth, Peer);
    }
    // The request is null for a web page (PAPPL clears it at every HTTP
    // request, _papplClientProcessHTTP in pappl/client.c).
    if (ipp_t* pRequest = papplClientGetRequest(pClient); pRequest != nullptr) {
        Client.pszRequestingUser =
            ippGetString(ippFindAttribute(pRequest, "requesting-user-name", IPP_TAG_NAME), 0, nullptr);
        Client.eOperation = ippGetOperation(pRequest);
    }
    Client.pszAuthorization = httpGetField(pHttp, HTTP_FIELD_AUTHORIZATION);
    std::string strUser;
    const http_status_t eStatus = DecideAccess(Auth, pszGroup, Client, PamCheckUser, &strUser);
    // A name once learnt stays: an administrator's, after the owner's check.
    if (!strUser.empty())
        papplClientSetUsername(pClient, strUser.c_str());
    return eStatus;
}
