#include "app/AdminAuth.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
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
    struct group GrBuf;
    struct group* pGr = nullptr;
    std::vector<char> GrBuffer(16384);
    if (getpwnam_r(pszUser, &PwBuf, Buffer.data(), Buffer.size(), &pPw) != 0 || pPw == nullptr)
        return true;
    if (getgrnam_r(Auth.strAdminGroup.c_str(), &GrBuf, GrBuffer.data(), GrBuffer.size(), &pGr) != 0 || pGr == nullptr)
        return true;
    int nGroups = 64;
    std::vector<gid_t> Groups(static_cast<std::size_t>(nGroups));
    if (getgrouplist(pszUser, pPw->pw_gid, Groups.data(), &nGroups) < 0) {
        Groups.resize(static_cast<std::size_t>(nGroups));
        if (getgrouplist(pszUser, pPw->pw_gid, Groups.data(), &nGroups) < 0)
            nGroups = 0;
    }
    for (int i = 0; i < nGroups; ++i)
        if (Groups[static_cast<std::size_t>(i)] == pGr->gr_gid)
            *pbInGroup = true;
    return true;
}

} // namespace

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

http_status_t AdminAuthCallback(pappl_client_t* pClient, const char* pszGroup, gid_t, void* pData)
{
    const tagADMIN_AUTH& Auth = *static_cast<const tagADMIN_AUTH*>(pData);
    std::string strUser;
    const http_status_t eStatus =
        DecideAdminAuth(Auth, pszGroup, httpGetField(papplClientGetHTTP(pClient), HTTP_FIELD_AUTHORIZATION),
                        PamCheckUser, &strUser);
    if (eStatus == HTTP_STATUS_CONTINUE && !strUser.empty())
        papplClientSetUsername(pClient, strUser.c_str());
    return eStatus;
}
