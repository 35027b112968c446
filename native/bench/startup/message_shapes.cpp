// Which shape of script message the engine carries fastest, in a bare window painting the way the program's
// windows paint: a page loop of back-to-back calls per shape, in blocks that take turns (their order
// rotating), each call answered at once by the host. The times are the host's arrivals of consecutive calls
// of one block (the page's clock ticks in whole milliseconds), so each gap is one whole round trip, page work
// included.
//   xvfb-run -a kerbelle_message_shapes [calls a block] [blocks]
// Shapes, each carrying a command name and its JSON arguments and answered with {"ok": true, "value": ...}:
//   floor          a string in, null out (nothing read, nothing answered: the engine's floor)
//   object→text    {cmd, body} in, the reply's JSON text out, parsed by the page (the bridge's shape today)
//   string→text    "cmd\0body" in, the reply's JSON text out, parsed by the page
//   string→object  "cmd\0body" in, the reply as a script object built by the host from its JSON text
//   array→text     [cmd, body] in, the reply's JSON text out, parsed by the page
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kerbelle/gtk/painting.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kReply = R"({"ok":true,"value":"1.2.5"})";
const char* const kShapes[] = {"floor", "objectText", "stringText", "stringObject", "arrayText"};

struct Recorder {
  Clock::time_point start = Clock::now();
  std::map<std::string, std::vector<std::vector<long>>> blocks;  // by shape, arrivals in µs
  std::string current;
  long calls = 0;
  void note() {
    if (current.empty()) return;  // the warm-up, before the first block
    blocks[current].back().push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  }
};

Recorder recorder;
int calls_per_block = 1000;
int block_count = 10;

std::string page() {
  return std::string(
             "<!doctype html><html><head><meta "
             "charset=\"utf-8\"><title>shapes</title></head><body><script>") +
         "const h = window.webkit.messageHandlers;"
         "const shapes = {"
         "  floor: () => h.floor.postMessage('{}'),"
         "  objectText: () => h.objectText.postMessage({ cmd: 'plugin:app|version', body: '{}' "
         "}).then(JSON.parse),"
         "  stringText: () => h.stringText.postMessage('plugin:app|version\\u0000{}').then(JSON.parse),"
         "  stringObject: () => h.stringObject.postMessage('plugin:app|version\\u0000{}'),"
         "  arrayText: () => h.arrayText.postMessage(['plugin:app|version', '{}']).then(JSON.parse),"
         "};"
         "(async () => {"
         "  const names = Object.keys(shapes);"
         "  for (const n of names) for (let i = 0; i < 200; i++) await shapes[n]();"
         "  for (let b = 0; b < " +
         std::to_string(block_count) +
         "; b++)"
         "    for (let k = 0; k < names.length; k++) {"
         "      const n = names[(b + k) % names.length];"
         "      await h.block.postMessage(n);"
         "      for (let i = 0; i < " +
         std::to_string(calls_per_block) +
         "; i++) await shapes[n]();"
         "    }"
         "  await h.block.postMessage('');"
         "})();"
         "</script></body></html>";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  static const std::string text = page();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text.size()), "text/html");
  g_object_unref(stream);
}

void answer_text(JSCValue* value, WebKitScriptMessageReply* reply, const char* text) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// What a handler must take out of each shape: the command name and the arguments' text.
std::pair<std::string, std::string> read_string(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);  // the whole text, NUL characters included
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string all(data, size);
  g_bytes_unref(bytes);
  const std::size_t nul = all.find('\0');
  return {all.substr(0, nul), nul == std::string::npos ? "" : all.substr(nul + 1)};
}

std::string property_text(JSCValue* value, JSCValue* (*get)(JSCValue*, const void*), const void* key) {
  JSCValue* p = get(value, key);
  char* s = jsc_value_to_string(p);
  std::string out(s);
  g_free(s);
  g_object_unref(p);
  return out;
}

JSCValue* by_name(JSCValue* v, const void* key) {
  return jsc_value_object_get_property(v, static_cast<const char*>(key));
}
JSCValue* by_index(JSCValue* v, const void* key) {
  return jsc_value_object_get_property_at_index(v, static_cast<guint>(reinterpret_cast<std::uintptr_t>(key)));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer shape) {
  const std::string name = static_cast<const char*>(shape);
  recorder.note();
  if (name == "floor") {
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }
  std::string cmd, body;
  if (name == "objectText") {
    cmd = property_text(value, by_name, "cmd");
    body = property_text(value, by_name, "body");
  } else if (name == "arrayText") {
    cmd = property_text(value, by_index, reinterpret_cast<const void*>(0));
    body = property_text(value, by_index, reinterpret_cast<const void*>(1));
  } else {
    std::tie(cmd, body) = read_string(value);
  }
  if (cmd.empty()) std::abort();  // every shape carries the command
  if (name == "stringObject") {
    JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), kReply);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    answer_text(value, reply, kReply);
  }
  return TRUE;
}

long percentile(std::vector<long> gaps, int p) {
  std::sort(gaps.begin(), gaps.end());
  return gaps[std::min(gaps.size() - 1, gaps.size() * p / 100)];
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report() {
  std::map<std::string, std::vector<long>> p50, p99;
  for (const auto& [name, list] : recorder.blocks) {
    for (const auto& arrivals : list) {
      if (arrivals.size() < 2) continue;
      std::vector<long> gaps;
      for (std::size_t i = 1; i < arrivals.size(); ++i) gaps.push_back(arrivals[i] - arrivals[i - 1]);
      p50[name].push_back(percentile(gaps, 50));
      p99[name].push_back(percentile(gaps, 99));
    }
  }
  std::printf(
      "%d alternating blocks of %d calls per shape; µs per round trip, medians of the blocks (min-max)\n",
      block_count, calls_per_block);
  for (const char* name : kShapes) {
    const auto& a = p50[name];
    const auto& b = p99[name];
    std::vector<double> r50, r99;
    for (std::size_t i = 0; i < a.size() && i < p50["floor"].size(); ++i) {
      r50.push_back(static_cast<double>(a[i]) / p50["floor"][i]);
      r99.push_back(static_cast<double>(b[i]) / p99["floor"][i]);
    }
    std::printf(
        "  %-13s p50 %5ld (%ld-%ld)  p99 %5ld (%ld-%ld)  ratio to floor p50 %.2f (%.2f-%.2f)  p99 %.2f "
        "(%.2f-%.2f)\n",
        name, median(a), *std::min_element(a.begin(), a.end()), *std::max_element(a.begin(), a.end()),
        median(b), *std::min_element(b.begin(), b.end()), *std::max_element(b.begin(), b.end()), median(r50),
        *std::min_element(r50.begin(), r50.end()), *std::max_element(r50.begin(), r50.end()), median(r99),
        *std::min_element(r99.begin(), r99.end()), *std::max_element(r99.begin(), r99.end()));
  }
}

gboolean on_block(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* s = jsc_value_to_string(value);
  recorder.current = s;
  g_free(s);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (recorder.current.empty()) {
    report();
    gtk_main_quit();
  } else {
    recorder.blocks[recorder.current].emplace_back();
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 1) calls_per_block = std::atoi(argv[1]);
  if (argc > 2) block_count = std::atoi(argv[2]);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "shapes", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const char* name : kShapes) {
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + name).c_str(),
                     G_CALLBACK(on_message), const_cast<char*>(name));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
  }
  g_signal_connect(content, "script-message-with-reply-received::block", G_CALLBACK(on_block), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "block", nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  kerbelle::gtk::apply_painting(kerbelle::gtk::painting_for_display(),
                                webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "shapes://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
