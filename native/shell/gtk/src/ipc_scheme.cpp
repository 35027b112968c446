// ipc://localhost/<percent-encoded command>: a POST whose body holds the
// call's JSON arguments (or raw bytes), answered once the shell settles it.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "bench_scheme.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/utf8.hpp"
#include "schemes.hpp"

namespace kerbelle::gtk {

namespace {

// Size asked for by each asynchronous read of a stream that cannot be polled: 262144 bytes.
constexpr gsize kReadChunk = 256 * 1024;

// One call from the moment its request arrives until it is handed to the shell.
struct IncomingCall {
  // Checked before any answer, so that a call whose web view has gone is dropped rather than
  // finished.
  std::shared_ptr<Liveness> alive;
  WebKitURISchemeRequest* request = nullptr;  // a reference of ours, handed on to the reply
  GObjectPtr<GInputStream> body_stream;
  std::uint64_t view_serial = 0;
  std::string command, label;
  shell::PageKind page = shell::PageKind::Remote;
  // Set from the request's Content-Type; the body then goes to the shell as bytes instead of being
  // parsed as JSON.
  bool raw_bytes = false;
  std::string body;

  // Unreferences only while the call still holds the request; dispatch clears it once the reply
  // sink has taken the reference over.
  ~IncomingCall() {
    if (request) g_object_unref(request);
  }
};

// The HTTP status is always 200: the outcome travels in Kerbelle-Ipc-Status, exposed to the page's
// script. The dump replaces invalid UTF-8 instead of throwing.
void finish_ipc(WebKitURISchemeRequest* request, bool ok, const shell::Json& value) {
  finish_request(request, 200,
                 {{"Content-Type", "application/json"},
                  {"Kerbelle-Ipc-Status", ok ? "ok" : "error"},
                  {"Access-Control-Allow-Origin", request_origin(request)},
                  {"Access-Control-Expose-Headers", "Kerbelle-Ipc-Status"}},
                 value.dump(-1, ' ', false, shell::Json::error_handler_t::replace));
}

// No liveness check: used only while handle_ipc_request still runs, with the caller's window just
// found.
void reject_now(WebKitURISchemeRequest* request, const std::string& text) {
  finish_ipc(request, false, shell::Json(shell::lossy_utf8(text)));
}

// A refusal before the call reaches the shell, answered only while the
// calling view exists.
void reject_call(const IncomingCall& call, const std::string& text) {
  if (call.alive->backend && call.alive->views.contains(call.view_serial)) reject_now(call.request, text);
}

// The sink of the call's reply channel: whatever thread settles the call,
// the request is finished on the event-loop thread, and only while its web
// view exists (a closed window's call is dropped).
shell::ReplyChannel::Sink reply_sink(std::shared_ptr<Liveness> alive, WebKitURISchemeRequest* request,
                                     std::uint64_t view_serial) {
  // The sink owns the request reference dispatch handed over; `finish` drops it whether or not the
  // view still exists to be answered.
  return [alive = std::move(alive), request, view_serial](bool ok, shell::Json value) {
    auto finish = [alive, request, view_serial, ok, value = std::move(value)] {
      if (alive->backend && alive->views.contains(view_serial)) finish_ipc(request, ok, value);
      g_object_unref(request);
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      finish();
    } else {
      post_to_main(std::move(finish));
    }
  };
}

// Only the media type before any ';' is compared, ignoring case. The length check stops a prefix
// from matching: "application/octet" agrees for its 17 characters, but its length differs.
bool is_octet_stream(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  if (!type) return false;
  const std::string_view t(type);
  const std::string_view media = t.substr(0, t.find(';'));
  return g_ascii_strncasecmp(media.data(), "application/octet-stream", media.size()) == 0 &&
         media.size() == std::string_view("application/octet-stream").size();
}

// Window and webview both take the window's label, one view per window.
void dispatch(std::unique_ptr<IncomingCall> call) {
  GtkBackend* backend = call->alive->backend;
  if (!backend) return;  // the shell has gone; the request is released unanswered
  shell::IpcRequest req;
  req.command = call->command;
  req.window = call->label;
  req.webview = call->label;
  req.page = call->page;
  try {
    if (call->raw_bytes) {
      req.body = shell::Bytes(call->body.begin(), call->body.end());
    } else {
      // A body that is not valid arguments throws; the call is then refused without reaching the
      // shell.
      req.body = shell::parse_ipc_body(call->body);
    }
  } catch (const std::exception& e) {
    reject_call(*call, e.what());
    return;
  }
  // std::exchange moves the request reference into the sink and leaves nullptr, so the destructor
  // does not unreference it a second time.
  req.reply = shell::ReplyChannel(
      call->command, reply_sink(call->alive, std::exchange(call->request, nullptr), call->view_serial));
  backend->shell().dispatch(std::move(req));
}

std::string too_large_text(const IncomingCall& call) {
  return "IPC body of command " + call.command + " is larger than the " +
         std::to_string(shell::max_ipc_body_bytes) + "-byte limit";
}

void read_body(std::unique_ptr<IncomingCall> call);

// Adds one chunk; false (and the call refused) when the body grows too large.
bool take_chunk(IncomingCall& call, const char* bytes, std::size_t size) {
  // Checked before appending, so the body never grows past max_ipc_body_bytes. A chunk that would
  // cross the limit refuses the whole call: with 10 bytes of room, a 20-byte chunk is refused.
  if (call.body.size() + size > shell::max_ipc_body_bytes) {
    reject_call(call, too_large_text(call));
    return false;
  }
  call.body.append(bytes, size);
  return true;
}

// Takes back ownership from the callback data. A null chunk is a read error; a chunk of zero bytes
// marks the end of the body.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<IncomingCall> call(static_cast<IncomingCall*>(data));
  GError* raw_error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw_error);
  GErrorPtr error(raw_error);
  if (!chunk) {
    reject_call(*call, "IPC body could not be read: " + error_text(error.get()));
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  // `more` is false both at the end and after a refusal; the size check below tells the two apart.
  // After a refusal the call is freed here.
  const bool more = size > 0 && take_chunk(*call, bytes, size);
  g_bytes_unref(chunk);
  if (size == 0) {
    dispatch(std::move(call));
  } else if (more) {
    read_body(std::move(call));
  }
}

// The source is removed after one firing; read_body attaches a fresh one if the stream would block
// again.
gboolean on_body_ready(GObject*, gpointer data) {
  read_body(std::unique_ptr<IncomingCall>(static_cast<IncomingCall*>(data)));
  return G_SOURCE_REMOVE;
}

// What is already there is read at once (the usual case: the whole body is
// in memory); the call waits on the event loop only for the rest.
void read_body(std::unique_ptr<IncomingCall> call) {
  // A stream that cannot be polled is read entirely through asynchronous reads, with the call
  // passed along as the callback's data.
  GInputStream* stream = call->body_stream.get();
  if (!G_IS_POLLABLE_INPUT_STREAM(stream) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
    g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, nullptr, on_body_read,
                                    call.release());
    return;
  }
  auto* pollable = G_POLLABLE_INPUT_STREAM(stream);
  char buffer[64 * 1024];
  for (;;) {
    GError* raw_error = nullptr;
    const gssize n =
        g_pollable_input_stream_read_nonblocking(pollable, buffer, sizeof buffer, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (n > 0) {
      if (!take_chunk(*call, buffer, static_cast<std::size_t>(n))) return;
      continue;
    }
    if (n == 0) {
      dispatch(std::move(call));
      return;
    }
    // The rest of the body has not arrived yet: the call waits on a source that fires once the
    // stream is readable. The context holds its own reference, so the source is unreferenced after
    // attaching.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
      GSource* source = g_pollable_input_stream_create_source(pollable, nullptr);
      g_source_set_callback(source, G_SOURCE_FUNC(on_body_ready), call.release(), nullptr);
      g_source_attach(source, nullptr);
      g_source_unref(source);
      return;
    }
    // Any other read error refuses the call.
    reject_call(*call, "IPC body could not be read: " + error_text(error.get()));
    return;
  }
}

// The path after one leading '/' is percent-decoded: "/read%20file" gives "read file". On failure
// `problem` is set, and the caller checks `problem`, not the returned name.
std::string page_command(WebKitURISchemeRequest* request, std::string& problem) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view raw = path ? path : "";
  if (raw.starts_with('/')) raw.remove_prefix(1);
  GCharPtr decoded(g_uri_unescape_segment(raw.data(), raw.data() + raw.size(), nullptr));
  if (!decoded) {
    problem = "IPC command name is not correctly percent-encoded: " + shell::lossy_utf8(raw);
    return {};
  }
  std::string name = decoded.get();
  if (!shell::is_valid_utf8(name)) {
    problem = "IPC command name is not valid UTF-8: " + shell::lossy_utf8(name);
    return {};
  }
  if (name.empty()) problem = "IPC request names no command";
  return name;
}

}  // namespace

// Answers at once, in this order, a request from an unknown view, a request that is not a POST,
// and a bad command name. Only then is the body read, possibly over several turns of the loop.
void handle_ipc_request(GtkBackend& backend, WebKitURISchemeRequest* request) {
  if (BenchRecorder* bench = backend.bench()) bench->note(BenchRecorder::Series::Ipc);
  NativeWindow* window = backend.window_by_view(webkit_uri_scheme_request_get_web_view(request));
  if (!window) {
    reject_now(request, "IPC request from a web view that belongs to no window");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    reject_now(request, std::string("IPC requests are POST requests, not ") + (method ? method : "(none)"));
    return;
  }
  std::string problem;
  std::string command = page_command(request, problem);
  if (!problem.empty()) {
    reject_now(request, problem);
    return;
  }

  auto call = std::make_unique<IncomingCall>();
  call->alive = backend.liveness();
  // A reference of the call's own, as reading the body may outlive this handler.
  call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  call->view_serial = window->serial;
  call->command = std::move(command);
  call->label = window->label();
  // The page kind is taken when the request arrives, not when the body has been read.
  call->page = window->local_page ? shell::PageKind::Local : shell::PageKind::Remote;
  call->raw_bytes = is_octet_stream(request);
  call->body_stream.reset(webkit_uri_scheme_request_get_http_body(request));
  if (!call->body_stream) {
    dispatch(std::move(call));  // no body: no arguments
    return;
  }
  read_body(std::move(call));
}

}  // namespace kerbelle::gtk
