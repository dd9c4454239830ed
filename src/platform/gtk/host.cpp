/*
 * Hosts the app's pages in a GTK window with one WebKit view. run_main_window sets up a web
 * context whose private-scheme handler answers each page request through HostSetup::respond. It
 * also sets up a content manager that injects the setup's scripts and routes script messages to
 * the bridge, then the window, and then blocks in gtk_main. Bridge replies and channel deliveries
 * can come from other threads, so they pass through post_to_main_loop before touching WebKit. A
 * single Host record, passed as user data to the callbacks, holds the widgets and the
 * startup-benchmark flags, and the window's destroy handler clears its widget fields and ends the
 * loop.
 */
#include "platform/host.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "bridge/bridge.h"
#include "bridge/script.h"

namespace orvell::platform {

namespace {

// Per-window state handed to each signal handler below. The WebKit pointers are borrowed: context,
// content and settings are owned by unique_ptrs in run_main_window. window and view are nulled by
// the window's destroy handler, so later code can tell the widgets are gone.
struct Host {
    // Points at the caller's HostSetup, which must stay alive until run_main_window returns.
    const HostSetup* setup = nullptr;
    // Full URL that every newly shown view loads, built from the private origin and the window's
    // configured page.
    std::string start_url;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitSettings* settings = nullptr;
    // Set only when ORVELL_BENCH_STARTUP is exactly "1"; bench_reported then latches after the
    // first finished load, so load events are timed and the probe runs only once.
    bool bench_startup = false;
    bool bench_reported = false;
};

// Lets std::unique_ptr release a GObject reference; a null pointer, such as a failed constructor
// result, is skipped.
template <typename T> struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};

// Runs a task on the main loop; safe to call from any thread. Tasks run in the order posted.
void post_to_main_loop(std::function<void()> task)
{
    // The task is moved to the heap because the idle source carries only a raw pointer; the
    // destroy notify passed last deletes it once the source is removed.
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* task = static_cast<std::function<void()>*>(data);
            try {
                (*task)();
            } catch (...) {
                // a task must not throw into the window system's loop
            }
            // Removing the source after one call makes each task run exactly once, after which
            // GLib calls the destroy notify that frees it.
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string request_path(WebKitURISchemeRequest* request)
{
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string origin(private_origin);
    if (uri.starts_with(origin)) {
        std::string_view rest = uri.substr(origin.size());
        if (auto hash = rest.find('#'); hash != std::string_view::npos)
            rest = rest.substr(0, hash);
        std::string path;
        // Covers both the bare origin and text directly after the host: a remainder of "?q"
        // becomes "/?q".
        if (rest.empty() || rest.front() != '/')
            path.push_back('/');
        path.append(rest);
        return path;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    return path && *path ? path : "/";
}

// Answers one private-scheme request synchronously from respond's status, headers and body; a
// std::exception thrown by respond becomes a 500 plain-text reply carrying the exception's
// message.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* host = static_cast<Host*>(data);
    pages::Response response;
    try {
        response = host->setup->respond(request_path(request));
    } catch (const std::exception& e) {
        response = {500, {{"Content-Type", "text/plain"}}, e.what()};
    }

    // The body is moved into a heap string so the GBytes can point at it without copying; the free
    // function deletes the string when the last reference to the bytes goes away, which may be
    // after this function returns.
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers) {
        // Content-Type is matched case-insensitively and also set as the response's content type;
        // every header, that one included, is still appended to the header list.
        if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(answer, header.value.c_str());
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers); // takes ownership of headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    // Drops only the references this function took through the constructors above.
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Receives a bridge message from page script and answers through the reply object, possibly later.
// Returning TRUE tells WebKit this handler gives the reply, including the refusal of non-string
// values.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    auto* host = static_cast<Host*>(data);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "invalid bridge message: expected a string");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);

    // The JS context and the reply are referenced before the hand-off because the bridge may call
    // the callback after this handler returns, for example from a task posted to the main loop.
    // The callback releases both, so it must run exactly once.
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    host->setup->bridge.handle(message, [reply, js](bridge::Reply answer) {
        if (answer.ok) {
            // A successful answer's body is JSON text and becomes a JS value; a failure's body is
            // passed as the error message.
            JSCValue* result = jsc_value_new_from_json(js, answer.body.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
        } else {
            webkit_script_message_reply_return_error_message(reply, answer.body.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    });
    return TRUE;
}

// Benchmark hook: once the sign-in route shows text, reports the first contentful paint and the
// moment a frame after it was presented, both as wall-clock milliseconds.
constexpr const char* first_render_probe = R"JS(
const deadline = Date.now() + 15000;
const ready = () => location.pathname === '/login' && document.body && document.body.innerText.trim().length > 0;
while (!ready() && Date.now() < deadline) await new Promise(r => setTimeout(r, 2));
const fcp = await new Promise((resolve) => {
  const seen = performance.getEntriesByName('first-contentful-paint')[0];
  if (seen) return resolve(seen.startTime);
  new PerformanceObserver((list, observer) => {
    const entry = list.getEntriesByName('first-contentful-paint')[0];
    if (entry) { observer.disconnect(); resolve(entry.startTime); }
  }).observe({ type: 'paint', buffered: true });
  setTimeout(() => resolve(NaN), 10000);
});
await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
return `${(performance.timeOrigin + fcp).toFixed(3)} ${(performance.timeOrigin + performance.now()).toFixed(3)} ${location.pathname}`;
)JS";

// Runs only while benchmarking. It prints each load event's name with wall-clock milliseconds;
// g_get_real_time gives microseconds, so a reading of 5000123 prints 5000.123. On the first
// finished load it latches bench_reported and runs the first-render probe, printing its result
// line when the script settles.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* host = static_cast<Host*>(data);
    if (!host->bench_startup || host->bench_reported)
        return;
    // Indexed by the event value, so the order must follow WebKitLoadEvent: started, redirected,
    // committed, finished.
    static constexpr const char* names[] = {"load-started", "load-redirected", "load-committed",
                                            "load-finished"};
    std::fprintf(stderr, "orvell-bench %s %.3f\n", names[event],
                 static_cast<double>(g_get_real_time()) / 1000.0);
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // Latched before the probe starts, so a later load cannot start a second probe.
    host->bench_reported = true;
    webkit_web_view_call_async_javascript_function(
        view, first_render_probe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                    result, &error);
            // Prints the probe's result text as is; on failure it prints the error message
            // instead, or "?" when there is neither.
            char* path = value ? jsc_value_to_string(value) : g_strdup(error ? error->message : "?");
            std::fprintf(stderr, "orvell-bench first-render %s\n", path);
            std::fflush(stderr);
            g_free(path);
            if (value)
                g_object_unref(value);
            if (error)
                g_error_free(error);
        },
        nullptr);
}

// Destroying the window runs its destroy handler, which clears the Host's widget fields and quits
// the main loop.
void on_view_close(WebKitWebView*, gpointer data)
{
    auto* host = static_cast<Host*>(data);
    if (host->window)
        gtk_widget_destroy(host->window);
}

// Every view shares the host's context, content manager and settings, so each gets the same scheme
// handler, injected scripts, bridge handler and settings. The size request keeps the view at or
// above the configured minimum.
WebKitWebView* create_view(Host* host, bool controlled_by_automation)
{
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", host->context, "user-content-manager", host->content, "settings",
        host->settings, "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE, nullptr));
    const auto& window = host->setup->window;
    gtk_widget_set_size_request(GTK_WIDGET(view), window.min_width, window.min_height);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), host);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), host);
    return view;
}

// Replaces any current view in the window with the given one, gives it focus and starts loading
// start_url; host->view then names the new view for the channel sink and the automation handler.
void show_view(Host* host, WebKitWebView* view)
{
    if (host->view)
        gtk_container_remove(GTK_CONTAINER(host->window), GTK_WIDGET(host->view));
    host->view = view;
    gtk_container_add(GTK_CONTAINER(host->window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, host->start_url.c_str());
}

#ifdef ORVELL_SHELL_AUTOMATION
// Reuses an existing automation-controlled view; otherwise it creates a controlled view that
// replaces the normal one in the window.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    auto* host = static_cast<Host*>(data);
    if (host->view && webkit_web_view_is_controlled_by_automation(host->view))
        return host->view;
    WebKitWebView* view = create_view(host, true);
    show_view(host, view);
    return view;
}

// Names the application for the automation session and lets the session request views through the
// handler above, with the same Host pointer.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Orvell");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}
#endif

// Wraps the icon's bytes as an 8-bit RGBA pixbuf that is icon_side pixels square, with rows of
// side*4 bytes, so the icon must hold side*side*4 bytes; a side of 16 would need 1024. The pixbuf
// keeps its own reference to the GBytes, so the local one can be dropped.
GdkPixbuf* icon_pixbuf(const config::Icon& icon)
{
    GBytes* bytes = g_bytes_new(icon.data(), icon.size());
    constexpr int side = static_cast<int>(config::icon_side);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// Applies the configured title, sizes, decorations, stacking and workspace flags before the window
// is shown; the minimum size goes through geometry hints.
void apply_window_settings(GtkWindow* window, const config::WindowSettings& settings,
                           const config::Icon& icon)
{
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_keep_below(window, settings.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    // Focus is always accepted; the focused setting only decides whether the window takes focus
    // when mapped.
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, settings.focused);
    if (settings.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (settings.visible_on_all_workspaces)
        gtk_window_stick(window);
    // maximized and fullscreen are applied independently, so both can be requested together.
    if (settings.maximized)
        gtk_window_maximize(window);
    if (settings.fullscreen)
        gtk_window_fullscreen(window);
    GdkPixbuf* pixbuf = icon_pixbuf(icon);
    gtk_window_set_icon(window, pixbuf);
    // Drops this function's pixbuf reference once the window has the icon.
    g_object_unref(pixbuf);
}

// Appends an "orvell" component to a base directory: "/home/u/.cache" gives
// "/home/u/.cache/orvell". The directory is not created here.
std::string user_data_directory(const char* base)
{
    char* path = g_build_filename(base, "orvell", nullptr);
    std::string result(path);
    g_free(path);
    return result;
}

} // namespace

// Builds in dependency order: the window system, the data manager, the web context with the
// private scheme, the content manager with scripts and the bridge handler, the bridge loop wiring,
// the settings, and then the window and its first view. It then blocks in gtk_main until the
// destroy handler quits. A setup failure returns an error text before the loop starts, and a
// normal close returns nullopt.
std::optional<std::string> run_main_window(const HostSetup& setup)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return "failed to initialize the window system: cannot open display " +
               std::string(display && *display ? display : "(none)");
    }

    // Shared with the channel sink, which worker threads may still call after the window closed.
    auto shared_host = std::make_shared<Host>();
    Host& host = *shared_host;
    host.setup = &setup;
    host.start_url = std::string(private_origin) + "/" + setup.window.url;
    const char* bench = std::getenv("ORVELL_BENCH_STARTUP");
    host.bench_startup = bench && std::string_view(bench) == "1";

    std::string data_dir = user_data_directory(g_get_user_data_dir());
    std::string cache_dir = user_data_directory(g_get_user_cache_dir());
    std::unique_ptr<WebKitWebsiteDataManager, GObjectDeleter<WebKitWebsiteDataManager>> data_manager(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                        cache_dir.c_str(), nullptr));
    std::unique_ptr<WebKitWebContext, GObjectDeleter<WebKitWebContext>> context(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // Returning here releases the data manager through its deleter.
    if (!context)
        return std::string("failed to create the webview's context");
    host.context = context.get();
    // The handler receives &host, which stays valid because context is declared after shared_host
    // and so is released before it when this function returns.
    webkit_web_context_register_uri_scheme(host.context, std::string(private_scheme).c_str(),
                                           on_scheme_request, &host, nullptr);
#ifdef ORVELL_SHELL_AUTOMATION
    webkit_web_context_set_automation_allowed(host.context, TRUE);
    g_signal_connect(host.context, "automation-started", G_CALLBACK(on_automation_started), &host);
#endif

    std::unique_ptr<WebKitUserContentManager, GObjectDeleter<WebKitUserContentManager>> content(
        webkit_user_content_manager_new());
    host.content = content.get();
    std::string allowed_pages = std::string(private_origin) + "/*";
    const char* allow_list[] = {allowed_pages.c_str(), nullptr};
    // Each script is injected only into the top frame, at document start, and only into pages
    // matching the allow list (anything under the private origin), in the order of setup.scripts.
    for (const auto& source : setup.scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(host.content, script);
        webkit_user_script_unref(script);
    }
    std::string handler(bridge::message_handler_name);
    // The handler name is the signal's detail, so only messages sent to that handler reach
    // on_script_message.
    g_signal_connect(host.content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_script_message), &host);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(host.content, handler.c_str(),
                                                                                nullptr))
        return std::string("failed to register the bridge's message handler");

    // Bridge work finished off the main thread is posted back through the GLib loop, so replies
    // reach WebKit on the main thread.
    setup.bridge.set_loop_poster(post_to_main_loop);
    // The sink may run on worker threads and after the window has closed. It builds the delivery
    // script on the calling thread and keeps only a weak reference to Host, so evaluation on the
    // main loop is skipped once the Host is gone or its view has been cleared.
    setup.bridge.channels().set_sink([weak_host = std::weak_ptr<Host>(shared_host),
                                      secret = setup.bridge.secret()](std::uint32_t id, std::string payload) {
        std::string script = bridge::channel_delivery_script(secret, id, payload);
        post_to_main_loop([weak_host, script = std::move(script)] {
            auto host = weak_host.lock();
            if (host && host->view)
                webkit_web_view_evaluate_javascript(host->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
        });
    });

    std::unique_ptr<WebKitSettings, GObjectDeleter<WebKitSettings>> settings(webkit_settings_new());
    host.settings = settings.get();
    webkit_settings_set_enable_developer_extras(host.settings, setup.window.devtools);
    // Page script cannot open windows on its own.
    webkit_settings_set_javascript_can_open_windows_automatically(host.settings, FALSE);

    host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!host.window)
        return std::string("failed to create the main window");
    apply_window_settings(GTK_WINDOW(host.window), setup.window, setup.config.default_icon);
    // Clearing window and view keeps later code away from destroyed widgets; quitting ends the
    // gtk_main below.
    g_signal_connect(host.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* host = static_cast<Host*>(data);
                         host->window = nullptr;
                         host->view = nullptr;
                         gtk_main_quit();
                     }),
                     &host);

    // The first view is created and starts loading even when the window stays hidden.
    show_view(&host, create_view(&host, false));
    if (setup.window.visible)
        gtk_widget_show(host.window);

    gtk_main();

    // Normally null because the destroy handler cleared it; this only destroys a window still
    // alive when the loop ended some other way.
    if (host.window)
        gtk_widget_destroy(host.window);
    return std::nullopt;
}

// Returns nullopt when GIO starts the default handler; otherwise it returns GIO's error text, or a
// fixed message when GIO gives none.
std::optional<std::string> launch_default_uri(const std::string& url)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return std::nullopt;
    std::string message = error ? error->message : "the default handler could not be started";
    if (error)
        g_error_free(error);
    return message;
}

} // namespace orvell::platform
