// The baseline of the start-up benchmark: a bare WebKitGTK window of the shell's size that loads
// a small static page from memory and reports its first render the same way the shell does.
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// A self-contained sign-in form of inline markup and styles, so the load needs no further fetches.
constexpr const char* page = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Bare</title>
<style>body{margin:0;font-family:sans-serif;background:#0b0b14;color:#eee;display:grid;place-items:center;height:100vh}
form{background:#f7f7f9;color:#222;padding:32px;border-radius:12px;width:300px}input,button{display:block;width:100%;margin:8px 0}</style>
</head><body><form><h1>Sign in</h1><label>Email<input type="email"></label><label>Password<input type="password"></label>
<button type="button">Sign In</button></form></body></html>)HTML";

// Waits for the first-contentful-paint entry, taking one already recorded or the buffered
// observer's, and falls back to NaN after ten seconds. It then waits two animation frames so a
// frame after the paint has been produced. It answers both times as epoch milliseconds followed by
// "bare".
constexpr const char* first_render_probe = R"JS(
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
return `${(performance.timeOrigin + fcp).toFixed(3)} ${(performance.timeOrigin + performance.now()).toFixed(3)} bare`;
)JS";

// Prints every load event with wall-clock milliseconds until the load finishes. The flag behind
// data stops all output after the first finish, and the probe runs only once.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* reported = static_cast<bool*>(data);
    if (*reported)
        return;
    // Indexed by the WebKitLoadEvent value, whose order is started, redirected, committed,
    // finished.
    static constexpr const char* names[] = {"load-started", "load-redirected", "load-committed",
                                            "load-finished"};
    // g_get_real_time counts microseconds since the epoch; dividing by 1000 gives milliseconds,
    // the same unit the probe reports.
    std::fprintf(stderr, "orvell-bench %s %.3f\n", names[event],
                 static_cast<double>(g_get_real_time()) / 1000.0);
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    *reported = true;
    webkit_web_view_call_async_javascript_function(
        view, first_render_probe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                    result, nullptr);
            // When the script fails, the line keeps its three fields as "? ? bare" so whatever
            // parses it sees the same shape.
            char* text = value ? jsc_value_to_string(value) : g_strdup("? ? bare");
            std::fprintf(stderr, "orvell-bench first-render %s\n", text);
            std::fflush(stderr);
            g_free(text);
            if (value)
                g_object_unref(value);
        },
        nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open display\n");
        // A distinct exit status for a missing display, separate from an ordinary failure.
        return 101;
    }
    // Lives in main's frame, which outlasts gtk_main, so the pointer handed to the signal stays
    // valid for every callback.
    bool reported = false;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &reported);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Closing the window ends gtk_main, and the program then returns 0.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
