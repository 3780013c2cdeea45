#include "channel/LocalUser.h"
#include "channel/ThisUserSid.h"

#include <windows.h>

#include <sddl.h>

#include <map>
#include <memory>
#include <mutex>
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

std::string SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::string sidText = Utf8(text);
    LocalFree(text);
    return sidText;
}

// An account as a person would know it (DOMAIN\name), or its SID where it has no name.
std::string AccountName(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return domain[0] ? Utf8(domain) + "\\" + Utf8(name) : Utf8(name);
    const std::string text = SidText(sid);
    return text.empty() ? "(unknown)" : text;
}

// Windows tells users apart by SID. This program numbers the ones it meets, SYSTEM as 0
// (root's number in every rule), so that the channel's rules count and compare users as
// they do on Linux; the numbers mean nothing outside this process.
UserId NumberOf(PSID sid)
{
    static std::mutex lock;
    static std::map<std::string, UserId> numbers{{"S-1-5-18", 0}};
    const std::scoped_lock held(lock);
    const auto [entry, added] = numbers.try_emplace(SidText(sid), UserId(1000 + numbers.size()));
    return entry->second;
}

// The TOKEN_USER of the process at the other end of `pipe`; empty when the system does
// not say.
std::vector<BYTE> PeerTokenUser(HANDLE pipe)
{
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return {};
    ULONG peer = 0;
    const bool told = flags & PIPE_SERVER_END ? GetNamedPipeClientProcessId(pipe, &peer)
                                              : GetNamedPipeServerProcessId(pipe, &peer);
    if (!told)
        return {};
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, peer));
    return process ? TokenUserOf(process.get()) : std::vector<BYTE>{};
}

} // namespace

UserId ThisUser()
{
    static const UserId self = [] {
        std::vector<BYTE> user = TokenUserOf(GetCurrentProcess());
        return user.empty() ? UserId(0) : NumberOf(SidOf(user));
    }();
    return self;
}

std::optional<UserId> ServiceAccountUser()
{
    return std::nullopt;
}

std::optional<UserId> PeerUser(qintptr descriptor)
{
    std::vector<BYTE> user = PeerTokenUser(reinterpret_cast<HANDLE>(descriptor));
    if (user.empty())
        return std::nullopt;
    return NumberOf(SidOf(user));
}

std::optional<ChannelPeer> ServerOf(const QLocalSocket& socket)
{
    std::vector<BYTE> user = PeerTokenUser(reinterpret_cast<HANDLE>(socket.socketDescriptor()));
    if (user.empty())
        return std::nullopt;
    return ChannelPeer{StandingOf(NumberOf(SidOf(user))), "user " + AccountName(SidOf(user))};
}

std::wstring ThisUserSidText()
{
    std::vector<BYTE> user = TokenUserOf(GetCurrentProcess());
    wchar_t* text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(SidOf(user), &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}
