// Serving the application script through the app protocol (lookup, Brotli
// decompression, content type) next to a bare decompression of its stream.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <vector>

#include "kerbelle/app/embedded_assets.hpp"
#include "kerbelle/shell/protocol.hpp"

namespace {

using kerbelle::shell::AssetEntry;

// The one module script the entry page loads.
const AssetEntry& application_script() {
  // The lambda runs on the first call only; if it throws, the static stays uninitialized and the
  // next call runs it again.
  static const AssetEntry* entry = [] {
    const auto& table = kerbelle::app::embedded_assets();
    // A missing entry page becomes an empty string, so the search below fails and throws.
    const std::string page = table.get("/index.html").value_or("");
    std::smatch m;
    // Matches only a script tag whose type attribute comes before src; group 1 captures the src
    // value.
    if (!std::regex_search(page, m, std::regex(R"(<script[^>]*type="module"[^>]*src="([^"]+)\")")))
      throw std::runtime_error("the entry page loads no module script");
    std::string key = m[1].str();
    // A relative src such as assets/app.js becomes /assets/app.js, the leading-slash form keys
    // take, as in /index.html.
    if (key.rfind('/', 0) != 0) key = "/" + key;
    const auto entries = table.entries();
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const AssetEntry& e) { return e.key == key; });
    if (it == entries.end()) throw std::runtime_error(key + " is not embedded");
    return &*it;
  }();
  return *entry;
}

void ServeApplicationScript(benchmark::State& state) {
  const auto& table = kerbelle::app::embedded_assets();
  // The key is copied once, before the loop, so iterations time only the request.
  const std::string path(application_script().key);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const kerbelle::shell::HttpResponse r =
        kerbelle::shell::serve_app_request(table, "", path, "kerbelle://localhost");
    bytes = r.body.size();
    benchmark::DoNotOptimize(r.body.data());
  }
  // Throughput counts decoded bytes: iterations times the last response's body size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["compressed"] = static_cast<double>(application_script().brotli.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ServeApplicationScript)->Unit(benchmark::kMicrosecond);

void LookUpApplicationScript(benchmark::State& state) {
  const auto& table = kerbelle::app::embedded_assets();
  const std::string key(application_script().key);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::optional<std::string> body = table.get(key);
    bytes = body->size();
    benchmark::DoNotOptimize(body->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(LookUpApplicationScript)->Unit(benchmark::kMicrosecond);

// One-shot decoding into a buffer sized in advance: the least any server of
// this stream could spend.
void BareBrotliDecompress(benchmark::State& state) {
  const auto stream = application_script().brotli;
  // Sized by one untimed decompression through the shell's function, so the timed decode never
  // grows the buffer.
  std::vector<std::uint8_t> out(kerbelle::shell::brotli_decompress(stream)->size());
  for (auto _ : state) {
    // The size is in and out: the decoder reads it as capacity and overwrites it with the decoded
    // length, so each iteration resets it.
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) !=
        BROTLI_DECODER_RESULT_SUCCESS)
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BareBrotliDecompress)->Unit(benchmark::kMicrosecond);

}  // namespace
