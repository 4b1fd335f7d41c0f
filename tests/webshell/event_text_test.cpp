#include "webshell/detail/event_text.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

TEST(EventText, EventNames) {
    for (const char* name : {"patch:file-progress", "app:fatal-error", "a/b_c", "X9"})
        EXPECT_TRUE(valid_event_name(name)) << name;
    for (const char* name : {"", "with space", "quote'", "dot.name", "emoji\xF0\x9F\x90\xA6"})
        EXPECT_FALSE(valid_event_name(name)) << name;
}

TEST(EventText, MessagesNeverFailOnIllFormedText) {
    EXPECT_EQ(event_message("app:fatal-error", "bad \xFF byte"),
              "{\"event\":\"app:fatal-error\",\"payload\":\"bad \xEF\xBF\xBD byte\"}");
    EXPECT_EQ(event_message("patch:started", {{"status", "started"}}),
              R"({"event":"patch:started","payload":{"status":"started"}})");
}

TEST(EventText, ListenerDeliveryNamesTheListeners) {
    EXPECT_EQ(listener_delivery({3, 7}, event_message("test:tick", 1)),
              R"({"listeners":[3,7],"message":{"event":"test:tick","payload":1}})");
}

}  // namespace
}  // namespace kestrelvane::webshell
