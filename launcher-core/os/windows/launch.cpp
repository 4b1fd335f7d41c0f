#ifdef _WIN32

#include "launcher-core/os/launch.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

namespace {

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (valid()) ::CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    [[nodiscard]] bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

class AttributeListOwner {
public:
    explicit AttributeListOwner(LPPROC_THREAD_ATTRIBUTE_LIST list) : list_(list) {}
    ~AttributeListOwner() { ::DeleteProcThreadAttributeList(list_); }
    AttributeListOwner(const AttributeListOwner&) = delete;
    AttributeListOwner& operator=(const AttributeListOwner&) = delete;

private:
    LPPROC_THREAD_ATTRIBUTE_LIST list_;
};

// The null device, inheritable so that it can become a standard stream of the child.
OwnedHandle open_null_device(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return OwnedHandle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool runs_through_interpreter(const std::filesystem::path& program) {
    std::wstring extension = program.extension().native();
    for (wchar_t& unit : extension)
        if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
    return extension == L".bat" || extension == L".cmd";
}

std::expected<std::wstring, IoError> system_interpreter() {
    const UINT needed = ::GetSystemDirectoryW(nullptr, 0);
    if (needed == 0) return std::unexpected(last_error());
    std::wstring folder(needed, L'\0');
    const UINT written = ::GetSystemDirectoryW(folder.data(), needed);
    if (written == 0 || written >= needed) return std::unexpected(last_error());
    folder.resize(written);
    return folder + L"\\cmd.exe";
}

struct CommandLine {
    std::wstring application;
    std::wstring line;  // CreateProcessW may write into it
};

// A batch file cannot be created as a process: the command interpreter runs it, with the quoted
// path quoted once more so that /c keeps the quotes of the path.
std::expected<CommandLine, IoError> command_line_for(const std::filesystem::path& program) {
    const std::wstring quoted = L"\"" + program.native() + L"\"";
    if (!runs_through_interpreter(program)) return CommandLine{program.native(), quoted};
    auto interpreter = system_interpreter();
    if (!interpreter) return std::unexpected(std::move(interpreter).error());
    return CommandLine{std::move(*interpreter), L"cmd.exe /e:ON /v:OFF /d /c \"" + quoted + L"\""};
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)), thread_(std::exchange(other.thread_, nullptr)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess old(std::move(*this));
        process_ = std::exchange(other.process_, nullptr);
        thread_ = std::exchange(other.thread_, nullptr);
    }
    return *this;
}

// Closing the handles leaves the process running.
ChildProcess::~ChildProcess() {
    if (thread_ != nullptr) ::CloseHandle(thread_);
    if (process_ != nullptr) ::CloseHandle(process_);
}

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(::GetProcessId(process_)); }

void ChildProcess::wait_for_exit() {
    if (process_ != nullptr) ::WaitForSingleObject(process_, INFINITE);
}

std::expected<bool, IoError> is_directory_entry(const std::filesystem::path& path) {
    // Opening the entry itself (no access rights needed, directories allowed) follows links,
    // which reading the attributes of the name would not.
    const OwnedHandle handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return std::unexpected(last_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) return std::unexpected(last_error());
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::expected<ChildProcess, IoError> start_program(const std::filesystem::path& program,
                                                   const std::filesystem::path& working_dir) {
    auto command = command_line_for(program);
    if (!command) return std::unexpected(std::move(command).error());
    const OwnedHandle input = open_null_device(GENERIC_READ);
    if (!input.valid()) return std::unexpected(last_error());
    const OwnedHandle output = open_null_device(GENERIC_WRITE);
    if (!output.valid()) return std::unexpected(last_error());

    // Inheritance is on for the two null-device handles alone: any other inheritable handle of
    // the launcher (a caller's redirected output pipe, say) would stay open until the program ends.
    HANDLE inherited[] = {input.get(), output.get()};
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<std::byte> list_storage(list_size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return std::unexpected(last_error());
    const AttributeListOwner list_owner(list);
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited), nullptr,
                                     nullptr))
        return std::unexpected(last_error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION created{};
    // No environment block: the child inherits the launcher's own.
    if (!::CreateProcessW(command->application.c_str(), command->line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, working_dir.c_str(),
                          &startup.StartupInfo, &created))
        return std::unexpected(last_error());
    return ChildProcess(created.hProcess, created.hThread);
}

std::expected<std::optional<ChildProcess>, std::string> start_program_elevated(
    const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    // Returns once the elevation prompt has been answered; a declined prompt is a failure too.
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"runas", program.c_str(), nullptr, working_dir.c_str(),
                                             SW_SHOWNORMAL);
    const auto code = static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(result));
    if (code <= 32) return std::unexpected("ShellExecuteW runas failed with code " + std::to_string(code));
    return std::optional<ChildProcess>();
}

}  // namespace kestrelvane

#endif
