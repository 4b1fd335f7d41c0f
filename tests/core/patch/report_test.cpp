#include "launcher-core/patch/report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestrelvane {
namespace {

PatchPlan one_missing_file_plan() {
    PatchPlan plan;
    plan.checked_files = 2;
    plan.valid_files = 1;
    plan.missing_files = 1;
    plan.files_to_download = 1;
    plan.bytes_to_download = 512;
    plan.items.push_back(PlanItem{"data/client.pak", PlanReason::Missing, 512});
    return plan;
}

TEST(PatchPlanReport, BothFormsOfAPlanWithOneMissingFile) {
    const PatchPlan plan = one_missing_file_plan();
    EXPECT_EQ(compact_json(plan),
              R"({"checked_files":2,"valid_files":1,"missing_files":1,"changed_files":0,"protected_skipped":0,)"
              R"("files_to_download":1,"bytes_to_download":512,)"
              R"("items":[{"path":"data/client.pak","reason":"Missing","size":512}]})");
    EXPECT_EQ(debug_text(plan),
              "PatchPlan { checked_files: 2, valid_files: 1, missing_files: 1, changed_files: 0, "
              "protected_skipped: 0, files_to_download: 1, bytes_to_download: 512, "
              R"(items: [PlanItem { path: "data/client.pak", reason: Missing, size: 512 }] })");
}

TEST(PatchPlanReport, ItemsInOrderWithEveryReasonByName) {
    PatchPlan plan;
    plan.items = {{"a", PlanReason::SizeMismatch, 1}, {"b", PlanReason::HashMismatch, 2}};
    EXPECT_EQ(compact_json(plan.items[0]), R"({"path":"a","reason":"SizeMismatch","size":1})");
    EXPECT_EQ(debug_text(plan),
              "PatchPlan { checked_files: 0, valid_files: 0, missing_files: 0, changed_files: 0, "
              "protected_skipped: 0, files_to_download: 0, bytes_to_download: 0, "
              R"(items: [PlanItem { path: "a", reason: SizeMismatch, size: 1 }, )"
              R"(PlanItem { path: "b", reason: HashMismatch, size: 2 }] })");
}

TEST(PatchPlanReport, EmptyPlanHasEmptyList) {
    const PatchPlan plan;
    EXPECT_EQ(compact_json(plan),
              R"({"checked_files":0,"valid_files":0,"missing_files":0,"changed_files":0,"protected_skipped":0,)"
              R"("files_to_download":0,"bytes_to_download":0,"items":[]})");
    EXPECT_TRUE(debug_text(plan).ends_with(", bytes_to_download: 0, items: [] }"));
}

TEST(PatchWarningReport, CodeAndDetailsShape) {
    const PatchWarning warning{PatchWarning::Kind::ProtectedFileSkipped, "a/../b",
                               R"(invalid manifest path `a/../b`: say "no")"};
    EXPECT_EQ(
        compact_json(warning),
        R"({"code":"ProtectedFileSkipped","details":{"path":"a/../b","message":"invalid manifest path `a/../b`: say \"no\""}})");
    EXPECT_EQ(debug_text(warning),
              R"(ProtectedFileSkipped { path: "a/../b", message: "invalid manifest path `a/../b`: say \"no\"" })");
}

TEST(PatchErrorEventReport, BuiltFromAnError) {
    struct Case {
        LauncherError error;
        std::string json;
        std::string debug;
    };
    const Case cases[] = {
        {LauncherError::download_failed("data/a.pak", "HTTP 404"),
         R"({"code":"DOWNLOAD_FAILED","path":"data/a.pak","message":"download failed for `data/a.pak`: HTTP 404","retryable":true})",
         R"(PatchErrorEvent { code: "DOWNLOAD_FAILED", path: "data/a.pak", message: "download failed for `data/a.pak`: HTTP 404", retryable: true })"},
        // No path: an empty string, never null or absent.
        {LauncherError::patch_already_running(),
         R"({"code":"PATCH_ALREADY_RUNNING","path":"","message":"patch already running","retryable":false})",
         R"(PatchErrorEvent { code: "PATCH_ALREADY_RUNNING", path: "", message: "patch already running", retryable: false })"},
        {LauncherError::manifest_download_failed("refused"),
         R"({"code":"MANIFEST_DOWNLOAD_FAILED","path":"","message":"manifest download failed: refused","retryable":true})",
         R"(PatchErrorEvent { code: "MANIFEST_DOWNLOAD_FAILED", path: "", message: "manifest download failed: refused", retryable: true })"},
        {LauncherError::hash_mismatch("/kv/a"),
         R"({"code":"HASH_MISMATCH","path":"/kv/a","message":"hash mismatch for `/kv/a`","retryable":false})",
         R"(PatchErrorEvent { code: "HASH_MISMATCH", path: "/kv/a", message: "hash mismatch for `/kv/a`", retryable: false })"},
    };
    for (const Case& c : cases) {
        const PatchErrorEvent event = PatchErrorEvent::from(c.error);
        EXPECT_EQ(compact_json(event), c.json);
        EXPECT_EQ(debug_text(event), c.debug);
    }
}

TEST(PatchResultReport, PrettyFormIsSevenLinesWithoutTrailingBreak) {
    const PatchResult result{"completed", 3, 1, 1, 512};
    EXPECT_EQ(pretty_json(result),
              "{\n"
              "  \"status\": \"completed\",\n"
              "  \"checked_files\": 3,\n"
              "  \"files_to_patch\": 1,\n"
              "  \"files_patched\": 1,\n"
              "  \"bytes_downloaded\": 512\n"
              "}");
    EXPECT_EQ(
        compact_json(result),
        R"({"status":"completed","checked_files":3,"files_to_patch":1,"files_patched":1,"bytes_downloaded":512})");
    EXPECT_EQ(
        debug_text(result),
        R"(PatchResult { status: "completed", checked_files: 3, files_to_patch: 1, files_patched: 1, bytes_downloaded: 512 })");
}

TEST(FileReports, AllFieldsInDeclaredOrderAndLargeCountsInFull) {
    constexpr std::uint64_t big = 5'000'000'000ULL;  // above 2^32
    constexpr std::uint64_t largest = UINT64_MAX;
    const PatchFileStarted started{"data/big.pak", 1, 2, big};
    EXPECT_EQ(compact_json(started), R"({"path":"data/big.pak","file_index":1,"file_total":2,"file_size":5000000000})");
    EXPECT_EQ(debug_text(started),
              R"(PatchFileStarted { path: "data/big.pak", file_index: 1, file_total: 2, file_size: 5000000000 })");

    const PatchFileProgress progress{"data/big.pak", 1, 2, 65536, big, largest - 1, largest};
    EXPECT_EQ(
        compact_json(progress),
        R"({"path":"data/big.pak","file_index":1,"file_total":2,"file_downloaded_bytes":65536,)"
        R"("file_total_bytes":5000000000,"total_downloaded_bytes":18446744073709551614,"total_bytes":18446744073709551615})");
    EXPECT_EQ(
        debug_text(progress),
        R"(PatchFileProgress { path: "data/big.pak", file_index: 1, file_total: 2, file_downloaded_bytes: 65536, )"
        R"(file_total_bytes: 5000000000, total_downloaded_bytes: 18446744073709551614, total_bytes: 18446744073709551615 })");

    const PatchFileCompleted completed{"data/big.pak", 2, 2};
    EXPECT_EQ(compact_json(completed), R"({"path":"data/big.pak","file_index":2,"file_total":2,"status":"completed"})");
    EXPECT_EQ(debug_text(completed),
              R"(PatchFileCompleted { path: "data/big.pak", file_index: 2, file_total: 2, status: "completed" })");

    EXPECT_EQ(debug_text(PatchChecking{0, 7}), "PatchChecking { checked_files: 0, total_files: 7 }");
    EXPECT_EQ(compact_json(PatchChecking{0, 7}), R"({"checked_files":0,"total_files":7})");
}

// The two escaping rules differ: JSON uses \b \f and \u00xx, the debug form \u{x} and \0.
TEST(ReportEscaping, PathsInBothForms) {
    struct Case {
        std::string path;
        std::string json;   // the escaped path inside the JSON string
        std::string debug;  // the escaped path inside the debug quotes
    };
    const Case cases[] = {
        {"a\"b\\c", R"(a\"b\\c)", R"(a\"b\\c)"},
        {"a\tb\nc\rd", R"(a\tb\nc\rd)", R"(a\tb\nc\rd)"},
        {"a\x01"
         "b",
         R"(a\u0001b)", R"(a\u{1}b)"},
        {"\b\f\x1f", R"(\b\f\u001f)", R"(\u{8}\u{c}\u{1f})"},
        {std::string("a\0b", 3), R"(a\u0000b)", R"(a\0b)"},
        {"a\x7f"
         "b",
         "a\x7f"
         "b",
         R"(a\u{7f}b)"},
        {"data/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5.pak", "data/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5.pak",
         "data/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5.pak"},
        {"it's/a", "it's/a", "it's/a"},
    };
    for (const Case& c : cases) {
        const PlanItem item{c.path, PlanReason::Missing, 0};
        EXPECT_EQ(compact_json(item), R"({"path":")" + c.json + R"(","reason":"Missing","size":0})") << c.json;
        EXPECT_EQ(debug_text(item), R"(PlanItem { path: ")" + c.debug + R"(", reason: Missing, size: 0 })") << c.debug;
    }
}

TEST(ReportEscaping, IllFormedBytesDoNotThrow) {
    const PatchWarning warning{PatchWarning::Kind::ProtectedFileSkipped,
                               "a\xFF"
                               "b",
                               "m"};
    EXPECT_EQ(compact_json(warning),
              "{\"code\":\"ProtectedFileSkipped\",\"details\":{\"path\":\"a\xEF\xBF\xBD"
              "b\",\"message\":\"m\"}}");
}

}  // namespace
}  // namespace kestrelvane
