// Stands in for netsh.exe in a test's Wine prefix, which cannot enforce firewall rules:
// appends its command line to C:\netsh.log and succeeds.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int main()
{
    if (FILE* log = _wfopen(L"C:\\netsh.log", L"a, ccs=UTF-8")) {
        std::fwprintf(log, L"%ls\n", GetCommandLineW());
        std::fclose(log);
    }
    return 0;
}
