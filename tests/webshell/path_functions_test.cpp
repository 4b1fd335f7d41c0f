#include "webshell/detail/path_functions.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

TEST(PathFunctions, NormalizeFoldsDotsAndTrailingSeparators) {
    const struct {
        const char* path;
        const char* normal;
    } cases[] = {
        {"", "."},    {".", "."},       {"a/./b/../c", "a/c"}, {"a/b/", "a/b"},     {"/", "/"},
        {"/..", "/"}, {"../a", "../a"}, {"a/..", "."},         {"//x///y", "/x/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path(c.path), c.normal) << c.path;
}

TEST(PathFunctions, JoinStartsAfreshAtAnAbsolutePartAndResolveIsAbsolute) {
    EXPECT_EQ(join_paths({"a", "b", "../c"}), "a/c");
    EXPECT_EQ(join_paths({"a", "/etc", "x"}), "/etc/x");
    EXPECT_EQ(join_paths({}), ".");
    EXPECT_EQ(resolve_paths({"x", "../y"}, "/home/u"), "/home/u/y");
    EXPECT_EQ(resolve_paths({"/abs"}, "/home/u"), "/abs");
    EXPECT_EQ(resolve_paths({}, "/home/u"), "/home/u");
}

TEST(PathFunctions, ComponentsAndTheirAbsence) {
    EXPECT_EQ(path_dirname("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(path_dirname("a/b/"), "a");
    EXPECT_EQ(path_dirname("file"), ".");
    EXPECT_FALSE(path_dirname("/").has_value());
    EXPECT_FALSE(path_dirname("").has_value());

    EXPECT_EQ(path_extname("/a/b/c.tar.gz"), "gz");
    EXPECT_FALSE(path_extname("/a/b/c").has_value());
    EXPECT_FALSE(path_extname("/a/.profile").has_value());

    EXPECT_EQ(path_basename("/a/b/c.txt", ""), "c.txt");
    EXPECT_EQ(path_basename("/a/b/c.txt", ".txt"), "c");
    EXPECT_EQ(path_basename("/a/b/", ""), "b");
    EXPECT_EQ(path_basename(".txt", ".txt"), ".txt");  // never cut down to nothing
    EXPECT_FALSE(path_basename("/", "").has_value());
    EXPECT_FALSE(path_basename("a/..", "").has_value());

    EXPECT_TRUE(path_is_absolute("/x"));
    EXPECT_FALSE(path_is_absolute("x/y"));
}

}  // namespace
}  // namespace kestrelvane::webshell
