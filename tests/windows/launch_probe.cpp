// A program for tests/windows/launch_test.cpp to start. It writes what it was started with to
// "probe-report.txt" in its working folder (renamed into place, so never seen half written):
// its pid and its parent's, the working folder, what its three standard handles are and whether
// it has a console window. While "probe-hold" exists there it keeps running.
#include <cstdio>
#include <string>

#include <windows.h>
#include <tlhelp32.h>

namespace {

DWORD parent_pid() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == ::GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    ::CloseHandle(snapshot);
    return parent;
}

// "nul" for the null device: a character device that is no console.
const char* handle_kind(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
    DWORD mode = 0;
    switch (::GetFileType(handle)) {
        case FILE_TYPE_CHAR: return ::GetConsoleMode(handle, &mode) ? "console" : "nul";
        case FILE_TYPE_PIPE: return "pipe";
        case FILE_TYPE_DISK: return "file";
        default: return "other";
    }
}

}  // namespace

int main() {
    wchar_t folder[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
    char folder_text[MAX_PATH * 3];
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), folder_text,
                                           sizeof folder_text - 1, nullptr, nullptr);
    folder_text[size] = '\0';

    if (FILE* report = std::fopen("probe-report.tmp", "wb")) {
        std::fprintf(report, "pid %lu\nparent %lu\ncwd %s\nstdin %s\nstdout %s\nstderr %s\nconsole-window %s\n",
                     static_cast<unsigned long>(::GetCurrentProcessId()), static_cast<unsigned long>(parent_pid()),
                     folder_text, handle_kind(STD_INPUT_HANDLE), handle_kind(STD_OUTPUT_HANDLE),
                     handle_kind(STD_ERROR_HANDLE), ::GetConsoleWindow() != nullptr ? "yes" : "no");
        std::fclose(report);
        ::MoveFileExW(L"probe-report.tmp", L"probe-report.txt", MOVEFILE_REPLACE_EXISTING);
    }
    for (int waited = 0; waited < 30000 && ::GetFileAttributesW(L"probe-hold") != INVALID_FILE_ATTRIBUTES; waited += 20)
        ::Sleep(20);
    return 0;
}
