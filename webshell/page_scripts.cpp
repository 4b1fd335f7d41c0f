/*
 * Holds the JavaScript of the three global page scripts as raw string literals and hands them out
 * as views. The first builds window.kestrelvane: invoke numbers each call, keeps its resolve and
 * reject under that number and sends the request as a 'kestrelvane:request' event. A
 * 'kestrelvane:reply' event carrying that id settles the promise, and 'kestrelvane:event'
 * deliveries call each registered handler whose event name matches. The other two add log and
 * shell members to that object and return at once when it is absent, so the first must run before
 * them.
 */
#include "webshell/page_scripts.hpp"

namespace kestrelvane::webshell {
namespace {

// Requests go to the shell's bridge world as DOM events that carry JSON texts; the bridge adds
// the frame's URL and origin, which page script cannot forge there. The primitives used are
// taken before any page script runs.
constexpr std::string_view global_api = R"js(if (window.kestrelvane) return;
const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
const listen = EventTarget.prototype.addEventListener.bind(window);
const parse = JSON.parse, stringify = JSON.stringify, Custom = CustomEvent, Observer = MutationObserver;
const pending = new Map();
let nextId = 1;
const onReply = (event) => {
  let message;
  try { message = parse(event.detail); } catch (_) { return; }
  const waiting = pending.get(message.id);
  if (!waiting) return;
  pending.delete(message.id);
  const reply = message.reply;
  if (reply && reply.ok) waiting.resolve(reply.value);
  else waiting.reject(reply ? reply.error : 'no answer');
};
function invoke(cmd, args = {}) {
  return new Promise((resolve, reject) => {
    // The arguments travel as text of their own, which the shell reads only once it admitted the call.
    const text = stringify(args === undefined ? {} : args);
    // The bridge drops a longer request unread, so these are refused here.
    if (typeof cmd === 'string' && cmd.length > requestBounds.command)
      return reject('Command refused: its key is longer than ' + requestBounds.command + ' characters');
    if (typeof text === 'string' && text.length > requestBounds.arguments)
      return reject('Command ' + cmd + ' refused: its arguments are longer than ' + requestBounds.arguments + ' characters');
    if (location.href.length > requestBounds.address)
      return reject('Command ' + cmd + ' refused: the page\'s address is longer than ' + requestBounds.address + ' characters');
    const id = nextId++;
    pending.set(id, { resolve, reject });
    dispatch(new Custom('kestrelvane:request', { detail: stringify({ id, key: invokeKey, cmd, args: text }) }));
  });
}
const handlers = new Map();
// The shell names the listeners of this document that the event is for.
const onEvent = (event) => {
  let delivery;
  try { delivery = parse(event.detail); } catch (_) { return; }
  const message = delivery.message;
  for (const id of delivery.listeners) {
    const entry = handlers.get(id);
    if (!entry || entry.event !== message.event) continue;
    try { entry.handler({ event: message.event, id, payload: message.payload }); }
    catch (error) { console.error(error); }
  }
};
let probed = false;
const onProbe = () => { probed = true; };
const attach = () => {
  listen('kestrelvane:reply', onReply);
  listen('kestrelvane:event', onEvent);
  listen('kestrelvane:probe', onProbe);
};
attach();
async function unlisten(event, eventId) {
  handlers.delete(eventId);
  await invoke('plugin:event|unlisten', { event, eventId });
}
// document.open() erases every listener of the window and its document, these too, while the
// window and this API stay. The answers of calls made before and after it still arrive; the
// event handlers registered before it go with the rest of the document's listeners.
new Observer(() => {
  probed = false;
  dispatch(new Custom('kestrelvane:probe'));
  if (probed) return;
  attach();
  for (const [id, entry] of [...handlers]) unlisten(entry.event, id).catch(() => {});
}).observe(document, { childList: true });
async function listenTo(event, handler) {
  const id = await invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
  handlers.set(id, { event, handler });
  return () => unlisten(event, id);
}
const emit = (event, payload) => invoke('plugin:event|emit', { event, payload });
const emitTo = (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload });
Object.defineProperty(window, 'kestrelvane', {
  value: { invoke, event: { listen: listenTo, unlisten, emit, emitTo } },
  enumerable: true,
});)js";

// Each level method fixes the number that page_log_level maps back to a LogLevel: api.log.warn(x)
// sends level 4, which becomes Warn. The message is coerced with String, so api.log.info({}) logs
// '[object Object]', and the guard on api.log keeps a second run from replacing the object.
constexpr std::string_view log_api = R"js(const api = window.kestrelvane;
if (!api || api.log) return;
const record = (level) => (message) =>
  api.invoke('plugin:log|log', { level, message: String(message), location: location.href });
api.log = { trace: record(1), debug: record(2), info: record(3), warn: record(4), error: record(5) };)js";

// Only a plain primary-button click (no Ctrl, Meta or Shift, not already prevented) on an anchor
// with target '_blank' is taken over. Its href is resolved against the page address, and its
// protocol, lowercase with a trailing colon, is checked against the same four schemes that
// check_openable allows: a mailto: link is opened through the shell, while a file: link keeps the
// browser's default behaviour.
constexpr std::string_view shell_open_api = R"js(const api = window.kestrelvane;
if (!api || api.shell) return;
const open = (path) => api.invoke('plugin:shell|open', { path });
api.shell = { open };
const openable = ['http:', 'https:', 'mailto:', 'tel:'];
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const link = event.target instanceof Element ? event.target.closest('a') : null;
  if (!link || link.target !== '_blank' || !link.href) return;
  let url;
  try { url = new URL(link.href, location.href); } catch (_) { return; }
  if (!openable.includes(url.protocol)) return;
  event.preventDefault();
  open(url.href);
});)js";

}  // namespace

// The views point at constexpr literals with static storage, so callers may keep them for the
// program's lifetime.
std::string_view global_api_script() { return global_api; }
std::string_view log_api_script() { return log_api; }
std::string_view shell_open_api_script() { return shell_open_api; }

}  // namespace kestrelvane::webshell
