# The core suites that the Windows build runs under Wine: every one that needs no loopback server
# (the server is a Linux library), and none of the POSIX launch tests, whose Windows counterpart
# is tests/windows/launch_test.cpp. Each is named by its stem: it stands in tests/core or in the
# folder there of the layer that it tests.
set(kestrelvane_windows_core_suites
  config_load_test config_test download_url_test error_test file_writer_test fuzz_regressions_test hash_test
  manifest_test parallel_for_test path_rules_test plan_test progress_channel_test proxy_environment_test
  report_test temp_folder_test)
# Suites of the Windows side alone (tests/windows/*_test.cpp).
set(kestrelvane_windows_suites launch_test)
# Windows programs that the Linux tests start under Wine.
set(kestrelvane_windows_programs http_probe trust_store)
