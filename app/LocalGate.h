#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

// The server's public local socket (the one the sub-commands of every user
// talk to), in front of PAPPL, so that a request over it is decided by who
// sent it, as a CUPS scheduler does with the peer's credentials.
//
// Why a gate: PAPPL 1.3.1 trusts every client of a domain socket. Its one
// authorization function, _papplClientIsAuthorizedForGroup (pappl/client-
// auth.c), returns HTTP_STATUS_CONTINUE for an AF_LOCAL client before it
// looks at the auth callback, and every administrative IPP operation and
// web form goes through it (papplClientIsAuthorized, papplClientHTMLAuthorize,
// _papplPrinterIsAuthorized). The IPP operation callback is no way in: it
// is called only for operations PAPPL does not know (the "default:" case of
// _papplSystemProcessIPP, _papplPrinterProcessIPP, _papplJobProcessIPP).
//
// So PAPPL's own domain socket is kept where only the server reaches it
// (see main.cpp), and this gate listens on the public path instead. For
// each connection it reads the peer's credentials (SO_PEERCRED), opens a
// TCP connection to the server on 127.0.0.1, remembers that connection's
// source port with the peer, and relays the bytes both ways. PAPPL sees a
// loopback client and asks the application's auth callback, which finds
// the peer by the port (app/AdminAuth.h). The source port stays reserved
// while the gate's socket is open, and the gate forgets the peer before it
// closes the socket, so no other process can pose as that peer.

struct tagLOCAL_PEER {
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string strUser;  // the login name, or the uid in decimal when it has none
};

class CLocalGate {
public:
    CLocalGate();
    ~CLocalGate();
    CLocalGate(const CLocalGate&) = delete;
    CLocalGate& operator=(const CLocalGate&) = delete;

    // Listens at strPath (a stale socket there is replaced; the socket is
    // made connectable by everyone) and relays each connection to
    // 127.0.0.1:nPort. False with the reason in *pstrError.
    bool Start(const std::string& strPath, int nPort, std::string* pstrError);
    // Stops accepting, ends the relays and removes the socket. Also done
    // by the destructor.
    void Stop();
    bool IsRunning() const;

    // The local peer behind a loopback TCP connection whose source port is
    // nSourcePort, when that connection is one of the gate's.
    bool FindPeer(int nSourcePort, tagLOCAL_PEER* pPeer) const;

    struct tagSTATE;

private:
    std::shared_ptr<tagSTATE> Current() const;

    mutable std::mutex m_PtrMutex;  // guards m_pState (PAPPL's threads read it)
    std::shared_ptr<tagSTATE> m_pState;
};

// The login name of a uid, or the uid in decimal when it has none.
std::string UserNameOfUid(uid_t Uid);

// PAPPL's main loop always listens on the path where the sub-commands look
// for the server (_papplMainloopRunServer calls papplSystemAddListeners
// with _papplMainloopGetServerPath, pappl/mainloop-subcommands.c and
// mainloop-support.c): PAPPL_SOCKDIR/NAME.sock for root, $SNAP_COMMON/
// NAME.sock when that is set, $TMPDIR/NAME<uid>.sock for others, with
// TMPDIR read once as the main loop starts. For the "server" sub-command of
// a server with administrators (not a private server), Prepare notes that
// path for the gate and sends PAPPL's socket to a new directory only this
// user enters, by setting both variables before the main loop runs. The
// directory goes when the object does.
class CPapplSocketAside {
public:
    CPapplSocketAside() = default;
    ~CPapplSocketAside();
    CPapplSocketAside(const CPapplSocketAside&) = delete;
    CPapplSocketAside& operator=(const CPapplSocketAside&) = delete;

    // Does nothing for another sub-command or a private server. False with
    // the reason when the directory cannot be made.
    bool Prepare(int argc, char* argv[], std::string* pstrError);
    bool IsActive() const { return !m_strDir.empty(); }
    // Where the sub-commands look for this user's server.
    const std::string& DefaultPath() const { return m_strDefaultPath; }

private:
    std::string m_strDefaultPath;
    std::string m_strDir;
};
