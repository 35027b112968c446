#include "kerbelle/shell/ipc.hpp"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

struct ReplyChannel::State {
  std::mutex mutex;
  bool settled = false;
  std::string command;
  Sink sink;

  // Hands the sink out at most once; the caller runs it outside the lock so a
  // sink may itself touch the channel or post work without deadlocking.
  Sink take() {
    std::lock_guard lock(mutex);
    if (settled) return nullptr;
    settled = true;
    return std::move(sink);
  }

  ~State() {
    if (settled || !sink) return;
    try {
      sink(false, Json("Command " + echoed(command) + " dropped its reply"));
    } catch (...) {
      // A destructor must not throw; the page has lost its transport anyway.
    }
  }
};

ReplyChannel::ReplyChannel(std::string command, Sink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
}

void ReplyChannel::resolve(Json value) const {
  if (!state_) return;
  if (Sink sink = state_->take()) sink(true, std::move(value));
}

void ReplyChannel::reject(const std::string& text) const { reject_value(Json(lossy_utf8(text))); }

void ReplyChannel::reject_value(Json value) const {
  if (!state_) return;
  if (Sink sink = state_->take()) sink(false, std::move(value));
}

bool ReplyChannel::settled() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->settled;
}

std::string reply_text(bool ok, const Json& value) {
  constexpr std::string_view kOk = R"({"ok":true,"value":)";
  constexpr std::string_view kFailed = R"({"ok":false,"value":)";
  std::string text(ok ? kOk : kFailed);
  text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += '}';
  return text;
}

std::string error_text(const std::exception& e) {
  if (const auto* page = dynamic_cast<const PageError*>(&e)) return page->text();
  return e.what();
}

Json parse_ipc_body(std::string_view text) {
  if (text.size() > max_ipc_body_bytes) {
    throw std::invalid_argument("IPC body of " + std::to_string(text.size()) + " bytes is larger than the " +
                                std::to_string(max_ipc_body_bytes) + "-byte limit");
  }
  // Measured before parsing so that no parser or destructor recursion, and
  // no work of the ordered objects, depends on what the page sent.
  int depth = 0;
  bool in_string = false;
  // Keys so far in each open container; -1 for an array.
  std::int64_t keys[max_ipc_body_depth + 1] = {};
  std::uint64_t comparisons = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The JSON reader takes a NUL for the end of the text, so whatever follows
    // one would go unread; inside a string it is a raw control character.
    if (c == '\0') {
      throw std::invalid_argument("IPC body is not valid JSON: it holds a NUL character at byte " +
                                  std::to_string(i));
    }
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_ipc_body_depth) {
        throw std::invalid_argument("IPC body nests arrays or objects deeper than " +
                                    std::to_string(max_ipc_body_depth) + " levels");
      }
      keys[depth] = c == '{' ? 0 : -1;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ':' && depth > 0 && keys[depth] >= 0) {
      comparisons += static_cast<std::uint64_t>(keys[depth]++);
      if (comparisons > max_ipc_body_key_comparisons) {
        throw std::invalid_argument("IPC body holds objects with too many keys");
      }
    }
  }
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json();
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // The parser quotes the whole last token, which may be most of the body.
    throw std::invalid_argument("IPC body is not valid JSON: " + echoed(e.what()));
  }
}

}  // namespace kerbelle::shell
