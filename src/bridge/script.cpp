/*
 * Builds the JavaScript the shell injects into pages and the snippets it evaluates to push channel
 * messages to them. The injected script posts JSON text {cmd, args, key} to the named message
 * handler and settles the promise from the handler's answer. Channel messages come back through
 * __deliver, which checks the same per-run key. A page Channel serialises to the "__CHANNEL__:"
 * prefix plus its id, the form ChannelTable::parse_argument reads.
 */
#include "bridge/script.h"

#include "bridge/bridge.h"

namespace orvell::bridge {

namespace {

// Everything the script needs from the page's globals is captured before any page script runs,
// so later changes to JSON, Promise or the message handler cannot reach the secret.
constexpr std::string_view script_template = R"JS((function () {
  'use strict';
  var KEY = '@KEY@';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers['@HANDLER@'];
  if (!handler || window.__ORVELL__) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var create = Object.create;
  var PREFIX = '__CHANNEL__:';

  var channels = new Map();
  var nextChannelId = 1;

  function Channel(onmessage) {
    if (!(this instanceof Channel)) throw new TypeError('Channel must be created with new');
    var id = nextChannelId++;
    var state = { next: 0, pending: new Map(), onmessage: typeof onmessage === 'function' ? onmessage : function () {} };
    channels.set(id, state);
    defineProperty(this, 'id', { value: id, enumerable: true });
    defineProperty(this, 'onmessage', {
      enumerable: true,
      get: function () { return state.onmessage; },
      set: function (fn) { state.onmessage = typeof fn === 'function' ? fn : function () {}; }
    });
  }
  Channel.prototype.toJSON = function () { return PREFIX + this.id; };
  freeze(Channel.prototype);
  freeze(Channel);

  function deliver(key, id, payloadText) {
    if (key !== KEY) return;
    var state = channels.get(id);
    if (!state) return;
    var payload = parse(payloadText);
    state.pending.set(payload.index, payload);
    while (state.pending.has(state.next)) {
      var item = state.pending.get(state.next);
      state.pending.delete(state.next);
      state.next += 1;
      if (item.end) { channels.delete(id); return; }
      try { state.onmessage(item.message); } catch (e) { setTimeout(function () { throw e; }); }
    }
  }

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var message = create(null);
      message.cmd = String(cmd);
      message.args = args === undefined ? null : args;
      message.key = KEY;
      var text;
      try { text = stringify(message); } catch (e) { reject(errorText(e)); return; }
      post(text).then(resolve, function (e) { reject(errorText(e)); });
    });
  }

  var api = create(null);
  api.invoke = invoke;
  api.Channel = Channel;
  defineProperty(api, '__deliver', { value: deliver });
  freeze(api);
  defineProperty(window, '__ORVELL__', { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder is not rescanned and the loop cannot run forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string bridge_script(std::string_view secret)
{
    std::string script(script_template);
    replace_all(script, "@HANDLER@", message_handler_name);
    // The key is substituted last, so the secret's text is never scanned for the handler
    // placeholder.
    replace_all(script, "@KEY@", secret);
    return script;
}

// On the page, __deliver buffers payloads by index and passes them to onmessage in order. If index
// 1 arrives before 0, nothing runs until 0 comes, then both run; the end entry removes the
// channel, so later payloads for that id are ignored.
std::string channel_delivery_script(std::string_view secret, std::uint32_t channel_id,
                                    std::string_view payload)
{
    // `payload` is JSON text; serialising it again gives a safe JavaScript string literal.
    std::string literal = nlohmann::json(std::string(payload)).dump();
    // The guard makes the snippet do nothing on a page where the bridge script returned early
    // because the message handler was absent.
    std::string script = "window.__ORVELL__ && window.__ORVELL__.__deliver('";
    script += secret;
    script += "', ";
    script += std::to_string(channel_id);
    script += ", ";
    // For example the payload {"index":0,"end":true} is written as the string literal
    // "{\"index\":0,\"end\":true}", which __deliver parses back.
    script += literal;
    script += ");";
    return script;
}

} // namespace orvell::bridge
