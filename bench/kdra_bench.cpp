// How fast and how lean the library is, as ratios against baselines measured
// in the same run: a listing against a bare yyjson parse of the same answer,
// a direct-link stream against a parse of its settings (and of its settings
// and entry together), the peak heap of a listing against the answer's size,
// and a whole download call that picks the instant file out of 4097 rows.
// Goes through the exported functions with a transport that hands back
// prepared answers.
//
//   kdra_bench [--small] [Google Benchmark flags]
//
// --small: one small size and a few iterations, for CI (no figures to judge).
#include <benchmark/benchmark.h>
#include <yyjson.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "answers.h"
#include "heap_count.h"
#include "kdra/kdra.h"

namespace {

// A transport that answers by endpoint with a prepared text. Shared: the
// prepared text itself is handed back and the free callback leaves it be.
// Copying: each answer is a fresh malloc'd copy, released with free().
struct prepared_io {
    std::map<std::string, std::string> answers; // endpoint path -> answer
    bool copying = false;

    const std::string *find(const char *url) const {
        for (const auto &[path, text] : answers)
            if (std::strstr(url, path.c_str()))
                return &text;
        return nullptr;
    }

    int serve(const char *url, char **answer, int32_t *status) const {
        const std::string *text = find(url);
        if (!text) {
            std::fprintf(stderr, "kdra_bench: no answer for %s\n", url);
            std::exit(1);
        }
        if (copying) {
            char *p = static_cast<char *>(std::malloc(text->size() + 1));
            if (!p)
                return 1;
            std::memcpy(p, text->c_str(), text->size() + 1);
            *answer = p;
        } else {
            *answer = const_cast<char *>(text->c_str());
        }
        *status = 200;
        return 0;
    }

    static int get(void *ctx, const char *url, char **answer, int32_t *status, char **) {
        return static_cast<prepared_io *>(ctx)->serve(url, answer, status);
    }
    static int post(void *ctx, const char *url, const char *, const char *, char **answer,
                    int32_t *status, char **) {
        return static_cast<prepared_io *>(ctx)->serve(url, answer, status);
    }
    static void release(void *ctx, char *text) {
        if (static_cast<prepared_io *>(ctx)->copying)
            std::free(text);
    }

    void install() {
        kdra_io t{this, &prepared_io::get, &prepared_io::post, &prepared_io::release};
        if (kdra_set_io(&t) != KDRA_OK) {
            std::fprintf(stderr, "kdra_bench: kdra_set_io failed\n");
            std::exit(1);
        }
    }
};

void check(int32_t rc, const char *what) {
    if (rc != KDRA_OK) {
        std::fprintf(stderr, "kdra_bench: %s answered %d: %s\n", what, rc, kdra_last_error());
        std::exit(1);
    }
}

// What one run needs: the answers, the transport, the caller's buffers.
struct bench_data {
    std::vector<int> sizes;
    std::map<int, std::string> listall; // files -> answer
    int rows = 0;                       // directdl rows
    std::string directdl;
    std::string dl_episode; // download request for the last row's episode
    std::string dl_largest; // download request without an episode
    prepared_io io;
    std::vector<char> out;
};

bench_data *g_data = nullptr;

constexpr int directdl_rows = 4097;

void install_listing(int files) {
    g_data->io.answers.clear();
    g_data->io.answers["item/listall"] = g_data->listall[files];
    g_data->io.install();
}

void install_download() {
    g_data->io.answers.clear();
    g_data->io.answers["transfer/create"] = create_answer();
    g_data->io.answers["transfer/directdl"] = g_data->directdl;
    g_data->io.install();
}

// kdra_list("files") into a caller's buffer large enough for the answer, or
// with no buffer (the host then reads kdra_result_json()).
int32_t list_files(bool with_buffer) {
    std::vector<char> &out = g_data->out;
    return with_buffer
               ? kdra_list(bench_settings, "files", out.data(), static_cast<int32_t>(out.size()))
               : kdra_list(bench_settings, "files", nullptr, 0);
}

void bm_list_files(benchmark::State &state, int files, bool with_buffer) {
    g_data->io.copying = false;
    install_listing(files);
    for (auto _ : state) {
        int32_t rc = list_files(with_buffer);
        benchmark::DoNotOptimize(rc);
        if (rc != KDRA_OK)
            state.SkipWithError("kdra_list failed");
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(g_data->listall[files].size()));
}

void bm_yyjson_parse(benchmark::State &state, const std::string *text) {
    for (auto _ : state) {
        yyjson_doc *doc = yyjson_read(text->data(), text->size(), 0);
        benchmark::DoNotOptimize(doc);
        yyjson_doc_free(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text->size()));
}

void bm_stream_direct(benchmark::State &state) {
    g_data->io.copying = false;
    install_listing(g_data->sizes.front()); // no request is expected
    char out[512];
    for (auto _ : state) {
        int32_t rc = kdra_stream_url(bench_settings, bench_direct_entry, out, sizeof out);
        benchmark::DoNotOptimize(rc);
        if (rc != KDRA_OK)
            state.SkipWithError("kdra_stream_url failed");
    }
}

void bm_download(benchmark::State &state, const std::string *request) {
    g_data->io.copying = false;
    install_download();
    char out[4096];
    for (auto _ : state) {
        int32_t rc = kdra_download(bench_settings, request->c_str(), out, sizeof out);
        benchmark::DoNotOptimize(rc);
        if (rc != KDRA_OK)
            state.SkipWithError("kdra_download failed");
    }
}

// Keeps the per-iteration CPU time of each benchmark (the median when
// repetitions run) for the table, and shows the usual console output.
class keeping_reporter : public benchmark::ConsoleReporter {
  public:
    keeping_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            bool iteration = r.run_type == Run::RT_Iteration;
            if (r.error_occurred || !(iteration || r.aggregate_name == "median"))
                continue;
            std::string name = r.run_name.function_name;
            if (!iteration || !seconds.count(name))
                seconds[name] =
                    r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Peak heap of one kdra_list("files") above the level before the call, as a
// multiple of the answer's size.
double listing_peak(int files, bool copying, bool with_buffer) {
    g_data->io.copying = copying;
    install_listing(files);
    std::vector<char> &out = g_data->out;
    // A small result first, so that the previous listing's per-thread copy
    // is not counted as released by this one.
    check(kdra_list(bench_settings, "", out.data(), static_cast<int32_t>(out.size())), "kdra_list");
    heap_watch_start();
    int32_t rc = list_files(with_buffer);
    int64_t peak = heap_watch_stop();
    check(rc, "kdra_list");
    return static_cast<double>(peak) / static_cast<double>(g_data->listall[files].size());
}

std::string download_request(int season, int episode) {
    char req[256];
    std::snprintf(req, sizeof req,
                  "{\"Link\":\"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"
                  "&dn=Night.Shift\",\"FullSeason\":%s,\"Season\":%d,\"Episode\":%d}",
                  episode > 0 ? "true" : "false", season, episode);
    return req;
}

void print_table(const keeping_reporter &rep) {
    auto t = [&](const std::string &name) {
        auto it = rep.seconds.find(name);
        return it == rep.seconds.end() ? 0.0 : it->second;
    };
    std::printf("\n%-58s %12s %12s %8s\n", "figure", "kdra", "baseline", "ratio");
    for (int files : g_data->sizes) {
        for (const char *mode : {"", "_nobuf"}) {
            std::string n = std::to_string(files);
            double list = t(std::string("list_files") + mode + "/" + n);
            double parse = t("yyjson_parse/listall/" + n);
            std::string what = "list throughput / yyjson parse+free, " + n + " files" +
                               (mode[0] ? ", no buffer" : "");
            std::printf("%-58s %9.3f ms %9.3f ms %8.2f\n", what.c_str(), list * 1e3, parse * 1e3,
                        list > 0 ? parse / list : 0.0);
        }
    }
    double stream = t("stream_direct");
    double settings = t("yyjson_parse/settings");
    std::printf("%-58s %9.1f ns %9.1f ns %7.2fx\n",
                "direct-link stream / yyjson parse+free of settings", stream * 1e9, settings * 1e9,
                settings > 0 ? stream / settings : 0.0);
    // The call must read the entry as well: what it costs beyond both parses.
    double inputs = settings + t("yyjson_parse/entry");
    std::printf("%-58s %9.1f ns %9.1f ns %7.2fx\n",
                "direct-link stream / yyjson parse+free of settings+entry", stream * 1e9,
                inputs * 1e9, inputs > 0 ? stream / inputs : 0.0);
    if (heap_counting()) {
        for (int files : g_data->sizes) {
            std::string n = std::to_string(files);
            double answer_mb = static_cast<double>(g_data->listall[files].size()) / 1e6;
            for (bool with_buffer : {true, false}) {
                const char *mode = with_buffer ? "" : ", no buffer";
                std::printf("%-58s %10.2fx %9.2f MB\n",
                            ("peak heap / answer, " + n + " files, transport copy" + mode).c_str(),
                            listing_peak(files, true, with_buffer), answer_mb);
                std::printf("%-58s %10.2fx %9.2f MB\n",
                            ("peak heap / answer, " + n + " files, answer shared" + mode).c_str(),
                            listing_peak(files, false, with_buffer), answer_mb);
            }
        }
    } else {
        std::printf("peak heap: not counted in this build (sanitizer)\n");
    }
    std::string rows = std::to_string(g_data->rows);
    std::printf("%-58s %9.3f ms\n",
                ("instant choice, " + rows + " rows, episode (whole download)").c_str(),
                t("download/episode") * 1e3);
    std::printf("%-58s %9.3f ms\n",
                ("instant choice, " + rows + " rows, largest (whole download)").c_str(),
                t("download/largest") * 1e3);
}

} // namespace

int main(int argc, char **argv) {
    bool small = false;
    std::vector<char *> args{argv[0]};
    // Defaults first, so that flags given on the command line win.
    std::string reps = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--small") == 0)
            small = true;
    if (!small) {
        args.push_back(reps.data());
        args.push_back(interleave.data());
        args.push_back(aggregates.data());
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--small") != 0)
            args.push_back(argv[i]);
    int bargc = static_cast<int>(args.size());
    benchmark::Initialize(&bargc, args.data());
    if (benchmark::ReportUnrecognizedArguments(bargc, args.data()))
        return 1;

    static bench_data data;
    g_data = &data;
    data.sizes = small ? std::vector<int>{100} : std::vector<int>{1000, 100000};
    size_t largest = 0;
    for (int files : data.sizes) {
        data.listall[files] = listall_answer(files);
        largest = std::max(largest, data.listall[files].size());
    }
    data.out.resize(largest * 2 + 4096);
    data.rows = small ? 200 : directdl_rows;
    data.directdl = directdl_answer(data.rows);
    int last = data.rows - 1;
    data.dl_episode = download_request(1 + last / 99, 1 + last % 99);
    data.dl_largest = download_request(0, 0);
    static const std::string settings_text = bench_settings;
    static const std::string entry_text = bench_direct_entry;
    check(kdra_allow_writes(1), "kdra_allow_writes");

    std::vector<benchmark::internal::Benchmark *> all;
    for (int files : data.sizes) {
        std::string n = std::to_string(files);
        all.push_back(
            benchmark::RegisterBenchmark(("list_files/" + n).c_str(), bm_list_files, files, true)
                ->Unit(benchmark::kMillisecond));
        all.push_back(benchmark::RegisterBenchmark(("list_files_nobuf/" + n).c_str(), bm_list_files,
                                                   files, false)
                          ->Unit(benchmark::kMillisecond));
        all.push_back(benchmark::RegisterBenchmark(("yyjson_parse/listall/" + n).c_str(),
                                                   bm_yyjson_parse, &data.listall[files])
                          ->Unit(benchmark::kMillisecond));
    }
    all.push_back(benchmark::RegisterBenchmark("stream_direct", bm_stream_direct));
    all.push_back(
        benchmark::RegisterBenchmark("yyjson_parse/settings", bm_yyjson_parse, &settings_text));
    all.push_back(benchmark::RegisterBenchmark("yyjson_parse/entry", bm_yyjson_parse, &entry_text));
    all.push_back(benchmark::RegisterBenchmark("download/episode", bm_download, &data.dl_episode)
                      ->Unit(benchmark::kMicrosecond));
    all.push_back(benchmark::RegisterBenchmark("download/largest", bm_download, &data.dl_largest)
                      ->Unit(benchmark::kMicrosecond));
    if (small)
        for (auto *b : all)
            b->Iterations(3);

    keeping_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    print_table(rep);
    return 0;
}
