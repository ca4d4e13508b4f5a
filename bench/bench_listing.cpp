// How fast the library turns large service answers into listings, and how
// fast its JSON string writer runs.
#include <benchmark/benchmark.h>

#include <string>

#include "base/buf.h"
#include "base/encode.h"
#include "base/redact.h"
#include "base/text.h"
#include "boundary/handler.h"
#include "recording_io.h"

namespace {

std::string files_answer(int n) {
    std::string a = "{\"status\":\"success\",\"files\":[";
    for (int i = 0; i < n; ++i) {
        if (i)
            a += ',';
        a += "{\"id\":\"Q" + std::to_string(i) + "\",\"name\":\"e" + std::to_string(i) +
             ".mkv\",\"path\":\"Shows/Some Show \\\"Quoted\\\"/Season 1/e" + std::to_string(i) +
             ".mkv\",\"size\":" + std::to_string(734003200 + i) + "}";
    }
    return a + "]}";
}

// One kdra_list("files") call over an account of state.range(0) files.
void BM_ListFiles(benchmark::State &state) {
    recording_io io;
    io.on("GET", "https://www.premiumize.me/api/item/listall?apikey=k", 200,
          files_answer(static_cast<int>(state.range(0))));
    kdra_io table = io.table();
    for (auto _ : state) {
        int32_t rc = h_list(&table, "{\"APIKey\":\"k\"}", "files", nullptr, 0);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListFiles)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The JSON string writer over a name with an escape every 40 bytes.
void BM_JsonString(benchmark::State &state) {
    std::string text;
    while (text.size() < 4096)
        text += "Some.Show.S01E02.1080p.WEB-DL.\"x\"/\\.mkv";
    for (auto _ : state) {
        kdra_buf_owner b;
        benchmark::DoNotOptimize(kdra_buf_json_str(&b, text.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonString);

} // namespace
