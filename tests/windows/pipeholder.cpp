// Holds a pipe name as another program of the same user would: `pipeholder NAME` makes
// \\.\pipe\NAME (%VARIABLES% in NAME expanded), says "held" once it is there, and lets
// it go when its input ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    wchar_t name[512];
    if (ExpandEnvironmentStringsW(argv[1], name, 512) == 0)
        return 2;
    const std::wstring path = std::wstring(L"\\\\.\\pipe\\") + name;
    const HANDLE pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0,
                                         0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "pipeholder: cannot make the pipe (error %lu)\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(pipe);
    return 0;
}
