/*
 * Runs a job on a new thread whose stack size is chosen by the caller, and blocks until that
 * thread ends. Because of that wait, the job passed by reference is still alive for the whole run.
 */
#ifdef _WIN32

#include "launcher-core/os/large_stack_thread.hpp"

#include <process.h>
#include <windows.h>

namespace kestrelvane {

namespace {

unsigned __stdcall run_job(void* job) {
    (*static_cast<const std::function<void()>*>(job))();
    return 0;
}

}  // namespace

std::expected<void, IoError> run_joined_thread(std::size_t stack_bytes, const std::function<void()>& job) {
    // The job travels as a pointer to the caller's std::function, and run_job calls it through a
    // const pointer. STACK_SIZE_PARAM_IS_A_RESERVATION makes stack_bytes the reserved address
    // space rather than the memory committed at start.
    const auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_job,
                                                                const_cast<std::function<void()>*>(&job),
                                                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (handle == nullptr) return std::unexpected(IoError::from_os(static_cast<int>(::GetLastError())));
    ::WaitForSingleObject(handle, INFINITE);
    ::CloseHandle(handle);
    return {};
}

}  // namespace kestrelvane

#endif
