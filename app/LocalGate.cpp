#include "app/LocalGate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Shared by the gate and its threads: a relay thread keeps it alive while
// it runs, so the gate may go (at exit) before the last relay has seen the
// wake-up.
struct CLocalGate::tagSTATE {
    std::string strPath;
    int nPort = 0;
    int nListen = -1;
    int aWake[2] = {-1, -1};  // readable once the gate stops
    std::thread Acceptor;
    mutable std::mutex Mutex;
    std::condition_variable RelaysDone;
    std::map<int, tagLOCAL_PEER> Peers;  // by the TCP connection's source port
    int nRelays = 0;

    ~tagSTATE()
    {
        for (int nFd : {nListen, aWake[0], aWake[1]})
            if (nFd >= 0)
                close(nFd);
    }
};

namespace {

// Local connections relayed at once (PAPPL serves at most its own number
// of clients in any case).
constexpr int kMaxRelays = 256;

// Writes all of a buffer to a socket; false when the other end is gone.
bool SendAll(int nFd, const char* pBuffer, std::size_t nSize)
{
    while (nSize > 0) {
        const ssize_t nSent = send(nFd, pBuffer, nSize, MSG_NOSIGNAL);
        if (nSent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pBuffer += nSent;
        nSize -= static_cast<std::size_t>(nSent);
    }
    return true;
}

// Copies bytes both ways until the server has finished sending, either
// side fails, or the gate stops. The local client's end of data is passed
// on as a half close, so a client that shuts down its sending side after
// the request still gets the reply; the server's end ends the relay (PAPPL
// closes a connection whole, also an idle one), so a client that never
// closes holds no thread for longer than the server keeps it.
void RelayBytes(int nLocal, int nTcp, int nWake)
{
    std::vector<char> Buffer(65536);
    bool abOpen[2] = {true, true};  // [0]: reading from the local client, [1]: from the server
    const int anFrom[2] = {nLocal, nTcp};
    const int anTo[2] = {nTcp, nLocal};
    while (abOpen[1]) {
        // A finished side is left out (a negative descriptor): poll would
        // report its hang-up again and again.
        struct pollfd aPoll[3] = {{abOpen[0] ? nLocal : -1, POLLIN, 0}, {nTcp, POLLIN, 0}, {nWake, POLLIN, 0}};
        if (poll(aPoll, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (aPoll[2].revents != 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!abOpen[i] || aPoll[i].revents == 0)
                continue;
            const ssize_t nRead = recv(anFrom[i], Buffer.data(), Buffer.size(), 0);
            if (nRead < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return;
            }
            if (nRead == 0) {
                abOpen[i] = false;
                shutdown(anTo[i], SHUT_WR);
                continue;
            }
            if (!SendAll(anTo[i], Buffer.data(), static_cast<std::size_t>(nRead)))
                return;
        }
    }
}

int ConnectLoopback(int nPort, int* pnSourcePort)
{
    const int nFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return -1;
    struct sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(static_cast<uint16_t>(nPort));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct sockaddr_in Local{};
    socklen_t nLen = sizeof(Local);
    if (connect(nFd, reinterpret_cast<const struct sockaddr*>(&Addr), sizeof(Addr)) != 0 ||
        getsockname(nFd, reinterpret_cast<struct sockaddr*>(&Local), &nLen) != 0) {
        close(nFd);
        return -1;
    }
    *pnSourcePort = ntohs(Local.sin_port);
    return nFd;
}

void RunRelay(std::shared_ptr<CLocalGate::tagSTATE> pState, int nLocal, tagLOCAL_PEER Peer)
{
    int nSourcePort = 0;
    const int nTcp = ConnectLoopback(pState->nPort, &nSourcePort);
    if (nTcp >= 0) {
        {
            std::lock_guard<std::mutex> Lock(pState->Mutex);
            pState->Peers[nSourcePort] = Peer;
        }
        RelayBytes(nLocal, nTcp, pState->aWake[0]);
        // Forget the peer while the port is still ours.
        {
            std::lock_guard<std::mutex> Lock(pState->Mutex);
            pState->Peers.erase(nSourcePort);
        }
        close(nTcp);
    }
    close(nLocal);
    std::lock_guard<std::mutex> Lock(pState->Mutex);
    if (--pState->nRelays == 0)
        pState->RelaysDone.notify_all();
}

void AcceptLoop(std::shared_ptr<CLocalGate::tagSTATE> pState)
{
    for (;;) {
        struct pollfd aPoll[2] = {{pState->nListen, POLLIN, 0}, {pState->aWake[0], POLLIN, 0}};
        if (poll(aPoll, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (aPoll[1].revents != 0)
            return;
        const int nClient = accept4(pState->nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (nClient < 0) {
            // Out of descriptors: wait for relays to end rather than spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        struct ucred Cred{};
        socklen_t nLen = sizeof(Cred);
        if (getsockopt(nClient, SOL_SOCKET, SO_PEERCRED, &Cred, &nLen) != 0) {
            close(nClient);
            continue;
        }
        tagLOCAL_PEER Peer;
        Peer.Uid = Cred.uid;
        Peer.Gid = Cred.gid;
        Peer.strUser = UserNameOfUid(Cred.uid);
        {
            // A thread a connection, up to a bound: more are refused (closed)
            // until some end.
            std::lock_guard<std::mutex> Lock(pState->Mutex);
            if (pState->nRelays >= kMaxRelays) {
                close(nClient);
                continue;
            }
            ++pState->nRelays;
        }
        std::thread(RunRelay, pState, nClient, std::move(Peer)).detach();
    }
}

} // namespace

std::string UserNameOfUid(uid_t Uid)
{
    struct passwd PwBuf;
    struct passwd* pPw = nullptr;
    std::vector<char> Buffer(16384);
    if (getpwuid_r(Uid, &PwBuf, Buffer.data(), Buffer.size(), &pPw) == 0 && pPw != nullptr)
        return pPw->pw_name;
    return std::to_string(Uid);
}

CLocalGate::CLocalGate() = default;

std::shared_ptr<CLocalGate::tagSTATE> CLocalGate::Current() const
{
    std::lock_guard<std::mutex> Lock(m_PtrMutex);
    return m_pState;
}

CLocalGate::~CLocalGate()
{
    Stop();
}

bool CLocalGate::IsRunning() const
{
    return Current() != nullptr;
}

bool CLocalGate::Start(const std::string& strPath, int nPort, std::string* pstrError)
{
    Stop();
    auto pState = std::make_shared<tagSTATE>();
    pState->strPath = strPath;
    pState->nPort = nPort;
    struct sockaddr_un Addr{};
    Addr.sun_family = AF_UNIX;
    if (strPath.empty() || strPath.size() >= sizeof(Addr.sun_path)) {
        *pstrError = "Bad local socket path \"" + strPath + "\".";
        return false;
    }
    std::memcpy(Addr.sun_path, strPath.c_str(), strPath.size() + 1);
    if (pipe2(pState->aWake, O_CLOEXEC) != 0 ||
        (pState->nListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0) {
        *pstrError = std::string("Unable to make the local socket: ") + std::strerror(errno);
        return false;
    }
    (void)unlink(strPath.c_str());
    // Everyone may connect (printing is for everyone); what a peer may do
    // is decided by its credentials.
    if (bind(pState->nListen, reinterpret_cast<const struct sockaddr*>(&Addr), sizeof(Addr)) != 0 ||
        chmod(strPath.c_str(), 0777) != 0 || listen(pState->nListen, 128) != 0) {
        *pstrError = "Unable to listen on \"" + strPath + "\": " + std::strerror(errno);
        return false;
    }
    pState->Acceptor = std::thread(AcceptLoop, pState);
    std::lock_guard<std::mutex> Lock(m_PtrMutex);
    m_pState = std::move(pState);
    return true;
}

void CLocalGate::Stop()
{
    // PAPPL's client threads may still ask FindPeer: the state is swapped
    // out under the lock and lives on while anyone holds it.
    std::shared_ptr<tagSTATE> pState;
    {
        std::lock_guard<std::mutex> Lock(m_PtrMutex);
        pState.swap(m_pState);
    }
    if (pState == nullptr)
        return;
    const char cWake = 'x';
    (void)!write(pState->aWake[1], &cWake, 1);
    if (pState->Acceptor.joinable())
        pState->Acceptor.join();
    (void)unlink(pState->strPath.c_str());
    // The relays see the wake-up at once; a relay blocked in a send to a
    // client that reads nothing is not waited for beyond a few seconds (it
    // keeps the state alive by itself).
    std::unique_lock<std::mutex> Lock(pState->Mutex);
    pState->RelaysDone.wait_for(Lock, std::chrono::seconds(3), [&pState] { return pState->nRelays == 0; });
}

bool CLocalGate::FindPeer(int nSourcePort, tagLOCAL_PEER* pPeer) const
{
    const std::shared_ptr<tagSTATE> pState = Current();
    if (pState == nullptr)
        return false;
    std::lock_guard<std::mutex> Lock(pState->Mutex);
    const auto It = pState->Peers.find(nSourcePort);
    if (It == pState->Peers.end())
        return false;
    *pPeer = It->second;
    return true;
}

CPapplSocketAside::~CPapplSocketAside()
{
    if (!m_strDir.empty()) {
        std::error_code Error;
        std::filesystem::remove_all(m_strDir, Error);
    }
}

bool CPapplSocketAside::Prepare(int argc, char* argv[], std::string* pstrError)
{
    if (argc < 2 || std::strcmp(argv[1], "server") != 0)
        return true;
    // PAPPL starts a private server with "-o private-server=true".
    for (int i = 2; i < argc; ++i)
        if (std::strstr(argv[i], "private-server") != nullptr)
            return true;
    const char* pszSlash = std::strrchr(argv[0], '/');
    const std::string strBase = pszSlash != nullptr ? pszSlash + 1 : argv[0];
    const char* pszTmp = std::getenv("TMPDIR");
    const std::string strTmp = pszTmp != nullptr && access(pszTmp, W_OK) == 0 ? pszTmp : "/tmp";
    const char* pszSnap = std::getenv("SNAP_COMMON");
    if (getuid() != 0)
        m_strDefaultPath = strTmp + "/" + strBase + std::to_string(getuid()) + ".sock";
    else if (pszSnap != nullptr)
        m_strDefaultPath = std::string(pszSnap) + "/" + strBase + ".sock";
    else
        m_strDefaultPath = "/run/" + strBase + ".sock";
    std::string strTemplate = strTmp + "/" + strBase + ".XXXXXX";
    if (mkdtemp(strTemplate.data()) == nullptr) {
        *pstrError = "Unable to make a directory in " + strTmp + ": " + std::strerror(errno);
        return false;
    }
    m_strDir = strTemplate;
    setenv("TMPDIR", m_strDir.c_str(), 1);
    setenv("SNAP_COMMON", m_strDir.c_str(), 1);
    return true;
}
