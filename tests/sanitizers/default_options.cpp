// The sanitizer runtimes' options, built into every program of a sanitizer build, so that a test
// run by ctest, alone or started by another test runs under the same ones. The first report ends
// the program with a failure; the suppressions are the system libraries' own reports
// (suppressions.txt, written out per runtime by the build).
//
// A preloaded test library comes ahead of the address sanitizer's runtime in the library list,
// which that runtime would refuse; the library is not instrumented and calls through to it.

extern "C" {

const char* __asan_default_options() {
    return "halt_on_error=1:detect_leaks=1:verify_asan_link_order=0:detect_stack_use_after_return=1"
           ":strict_string_checks=1:check_initialization_order=1:suppressions=" KESTRELVANE_SUPPRESSIONS "/asan.supp";
}

const char* __lsan_default_options() { return "suppressions=" KESTRELVANE_SUPPRESSIONS "/lsan.supp"; }

const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1:suppressions=" KESTRELVANE_SUPPRESSIONS "/ubsan.supp";
}

const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" KESTRELVANE_SUPPRESSIONS "/tsan.supp";
}
}
