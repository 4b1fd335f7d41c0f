#pragma once

// What the shell and its web process extension say to each other, and the names they share with
// the bridge script. The extension runs in every web process of the application and reaches each
// frame's document in the bridge world.

namespace kestrelvane::webshell {

// The isolated script world in which the bridge script runs in every frame. Page script cannot
// reach that world, so what its script attaches to a request (the frame's URL and origin, the
// document's token) cannot be forged, and what the shell hands it cannot be overheard.
inline constexpr const char* bridge_world = "kestrelvane-bridge";

// The global of the bridge world that holds the document's token. The extension sets it when the
// world's window object is made for a new document, before the bridge script runs there.
inline constexpr const char* document_token_global = "__kestrelvaneDocument";
// The bridge script's function that hands one delivery (token, text) to its document.
inline constexpr const char* deliver_function = "__kestrelvaneDeliver";

// Shell to page: one event for the documents of the page, an array of (token, delivery text).
inline constexpr const char* event_message_name = "kestrelvane:event";
// Page to shell: the document with this token is gone (its frame removed, or another document
// in its place); its listeners can hear nothing more.
inline constexpr const char* document_gone_message_name = "kestrelvane:document-gone";

}  // namespace kestrelvane::webshell
