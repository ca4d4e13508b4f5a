// A host with a recording transport installed, for the listing and stream
// tests: scripted answers per URL, every request recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdra_host.h"
#include "recording_io.h"

struct call_result {
    int32_t code;
    std::string out;
};

class BrowseTest : public ::testing::Test {
  protected:
    static constexpr const char *settings = R"({"APIKey":"KEY123"})";

    void SetUp() override {
        table_ = io_.table();
        ASSERT_EQ(kdra().kdra_set_io(&table_), 0);
    }
    void TearDown() override {
        kdra().kdra_set_io(nullptr);
        // Every text the transport handed out came back exactly once.
        EXPECT_EQ(io_.handed_out(), io_.freed());
    }

    static std::string api(const std::string &path_and_query) {
        return std::string(kdra().kdra_base_url()) + path_and_query;
    }
    // Answers a GET (or POST) of the endpoint with a success envelope around
    // the given members, e.g. "\"files\":[...]".
    void answer(const std::string &method, const std::string &path_and_query,
                const std::string &members, int32_t status = 200) {
        std::string body = R"({"status":"success")";
        if (!members.empty())
            body += "," + members;
        io_.on(method, api(path_and_query), status, body + "}");
    }
    void answer_raw(const std::string &method, const std::string &path_and_query, int32_t status,
                    const std::string &body) {
        io_.on(method, api(path_and_query), status, body);
    }

    call_result list(const char *folder, size_t cap = 1 << 16) {
        std::vector<char> buf(cap, 'x');
        int32_t code = kdra().kdra_list(settings, folder, buf.data(), static_cast<int32_t>(cap));
        return {code, buf.data()};
    }
    call_result stream(const char *entry, size_t cap = 1 << 16) {
        std::vector<char> buf(cap, 'x');
        int32_t code =
            kdra().kdra_stream_url(settings, entry, buf.data(), static_cast<int32_t>(cap));
        return {code, buf.data()};
    }
    static std::string error_json(const std::string &msg) {
        return R"({"error":")" + msg + R"("})";
    }

    recording_io io_;
    kdra_io table_{};
};

// Paths and queries the library sends, after the API root.
inline const std::string transfers_q = "transfer/list?apikey=KEY123";
inline const std::string files_q = "item/listall?apikey=KEY123";
inline std::string folder_q(const std::string &id) {
    return "folder/list?apikey=KEY123&includebreadcrumbs=true" + (id.empty() ? "" : "&id=" + id);
}
inline std::string details_q(const std::string &id) {
    return "item/details?apikey=KEY123&id=" + id;
}
