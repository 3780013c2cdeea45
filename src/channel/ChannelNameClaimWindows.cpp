#include "channel/ChannelNameClaim.h"
#include "channel/ThisUserSid.h"

#include <windows.h>

#include <sddl.h>

#include <string>

struct ChannelNameClaim::Native {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    ~Native()
    {
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle(client);
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
    }
};

ChannelNameClaim::ChannelNameClaim(const QString& name) : native_(std::make_unique<Native>())
{
    const std::wstring path = L"\\\\.\\pipe\\" + name.toStdWString();
    // Windows refuses a first instance of a name that has one; Wine makes it anyway, so
    // a name that is there at all is taken to be held.
    if (WaitNamedPipeW(path.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND)
        return;
    const std::wstring sid = ThisUserSidText();
    if (sid.empty())
        return;
    // Only this user may open it or add instances to it.
    const std::wstring access = L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The instances the server adds must match this one's mode and count.
    native_->server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0,
                                       3000, &attributes);
    LocalFree(descriptor);
    if (native_->server == INVALID_HANDLE_VALUE)
        return;
    // The only instance there is: this end is connected to it.
    native_->client =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    held_ = native_->client != INVALID_HANDLE_VALUE;
}

ChannelNameClaim::~ChannelNameClaim() = default;
