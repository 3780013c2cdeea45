#include "channel/LocalUser.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user a process runs as: its token's TOKEN_USER, empty when the system refuses.
std::vector<BYTE> TokenUserOf(HANDLE process)
{
    HANDLE opened = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &opened))
        return {};
    const Handle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
        return {};
    return user;
}

PSID SidOf(std::vector<BYTE>& tokenUser) { return reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid; }

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string bytes(std::size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// An account as a person would know it (DOMAIN\name), or its SID where it has no name.
std::string AccountName(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return domain[0] ? Utf8(domain) + "\\" + Utf8(name) : Utf8(name);
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "(unknown)";
    std::string sidText = Utf8(text);
    LocalFree(text);
    return sidText;
}

} // namespace

UserId ThisUser()
{
    return 0;
}

std::optional<UserId> ServiceAccountUser()
{
    return std::nullopt;
}

std::optional<UserId> PeerUser(qintptr)
{
    return ThisUser();
}

std::optional<ChannelPeer> ServerOf(const QLocalSocket& socket)
{
    ULONG serverId = 0;
    if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(socket.socketDescriptor()), &serverId))
        return std::nullopt;
    const Handle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
    if (!server)
        return std::nullopt;
    std::vector<BYTE> theirs = TokenUserOf(server.get());
    std::vector<BYTE> mine = TokenUserOf(GetCurrentProcess());
    if (theirs.empty() || mine.empty())
        return std::nullopt;
    const Standing standing = EqualSid(SidOf(theirs), SidOf(mine))                 ? Standing::thisUser
                              : IsWellKnownSid(SidOf(theirs), WinLocalSystemSid) ? Standing::superuser
                                                                                 : Standing::otherUser;
    return ChannelPeer{standing, "user " + AccountName(SidOf(theirs))};
}
