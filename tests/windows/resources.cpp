// Reads the resources of the Windows program back, as Explorer and the shell do: its
// version information, its icon in every size, and its manifest.
//   resources QUORVEL_EXE VERSION
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    failures += ok ? 0 : 1;
}

// Each byte becomes one wide character of the same value, as in Latin-1. The cast to unsigned char
// keeps 0xE9 at 0x00E9; sign-extended it would be 0xFFE9.
std::wstring Wide(const char* text)
{
    std::wstring out;
    for (; *text; ++text)
        out += wchar_t(static_cast<unsigned char>(*text));
    return out;
}

// Looks in the string table for US English (0409) in Unicode (04b0, code page 1200). The value
// found points into info, so it is copied out; a missing or empty one gives an empty string.
std::wstring VersionString(const std::vector<char>& info, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0)
        return {};
    return static_cast<const wchar_t*>(value);
}

#pragma pack(push, 2)
// Packed to 2 bytes, an entry takes 14, as in the resource. With default alignment it would take
// 16, and each entry after the first would be read from the wrong place.
struct IconDirectoryEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
// The entries start at byte 6, right after three words. The array stands for as many as count
// says, which lie on in the resource's memory.
struct IconDirectory {
    WORD reserved, type, count;
    IconDirectoryEntry entries[1];
};
#pragma pack(pop)

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: resources QUORVEL_EXE VERSION\n");
        return 2;
    }
    const std::wstring exe = Wide(argv[1]);
    const std::wstring version = Wide(argv[2]);

    DWORD ignored = 0;
    // A failed size query gives 0 and so an empty buffer, which fails the first check and skips
    // those that would read from it.
    std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    Check(!info.empty() && GetFileVersionInfoW(exe.c_str(), 0, DWORD(info.size()), info.data()), "version information");
    if (!info.empty()) {
        Check(VersionString(info, L"ProductName") == L"Quorvel", "product name Quorvel");
        Check(VersionString(info, L"ProductVersion") == version, "product version");
        Check(VersionString(info, L"FileVersion") == version, "file version");
        Check(!VersionString(info, L"FileDescription").empty(), "a description");
        Check(VersionString(info, L"LegalCopyright").find(L"MIT") != std::wstring::npos, "the licence");
    }

    // Mapped as data, the program is not run and its imports are not loaded.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    Check(module != nullptr, "the program loads as resources");
    // Stops here because FindResourceW with a null module would search this test program instead.
    if (!module)
        return 1;
    std::set<int> sizes;
    if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) { // RT_GROUP_ICON
        const auto* directory = static_cast<const IconDirectory*>(LockResource(LoadResource(module, group)));
        // Width is one byte, so 256 is stored as 0. The set folds entries of the same width into
        // one.
        for (WORD i = 0; directory && i < directory->count; ++i)
            sizes.insert(directory->entries[i].width == 0 ? 256 : directory->entries[i].width);
    }
    // The sets must be equal, so an extra size fails as a missing one does.
    Check(sizes == std::set<int>{16, 32, 48, 64, 128, 256}, "an icon of 16, 32, 48, 64, 128 and 256 pixels");

    std::string manifest;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) { // RT_MANIFEST
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // The resource need not end in a null, so its length comes from SizeofResource. If no
        // manifest is found the string stays empty and the checks below fail.
        manifest.assign(text, SizeofResource(module, found));
    }
    Check(manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
              manifest.find("version=\"6.0.0.0\"") != std::string::npos,
          "the manifest asks for common controls 6.0.0.0");
    Check(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos, "it names Windows 10 and 11");
    Check(manifest.find("PerMonitorV2") != std::string::npos, "it is per-monitor DPI aware");
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}
