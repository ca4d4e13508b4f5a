/*
 * Builds the service double's JSON answers for each API endpoint straight from the account in
 * api_state, writing the text by hand with js and js_or_null for every string value. Listing
 * endpoints open an array and rely on next_item to place the commas, so each element must be
 * appended right after that call. Missing or unknown ids go through refuse, which answers HTTP 200
 * with the error envelope, while faulty multipart uploads answer HTTP 400. transfer_create is the
 * only endpoint that adds to the account and advances next_transfer. transfer_delete is the only
 * one that removes from it.
 */
#include "api.h"

#include <httplib.h>

#include "faults.h"
#include "text.h"

#include <algorithm>

namespace kdra_double {
namespace {

std::string js(const std::string &s) {
    return kdra_common::json_quote(s);
}

// A JSON string, or null for "".
std::string js_or_null(const std::string &s) {
    // Used for members the service writes as null when unset, such as a transfer's message,
    // folder_id or file_id.
    return s.empty() ? "null" : js(s);
}

// Members the service still writes in file rows, documented as deprecated.
std::string deprecated_members(const std::string &link, const std::string &mime_type) {
    // A mime type counts as video only when it starts with "video/". Then stream_link carries the
    // link (null if that is empty) and transcode_status is "good_as_is". Otherwise stream_link is
    // null and the status is "not_applicable".
    const bool video = mime_type.rfind("video/", 0) == 0;
    return ",\"stream_link\":" + js_or_null(video ? link : "") +
           ",\"transcode_status\":" + (video ? "\"good_as_is\"" : "\"not_applicable\"");
}

// Starts the next element of the JSON array being written at the end of
// `out`: a comma unless it is the first.
void next_item(std::string &out) {
    // This works because every element written ends in '}', so a trailing '[' can only be the
    // opening of the array. `out` must not be empty.
    if (out.back() != '[')
        out += ',';
}

void answer(httplib::Response &res, const std::string &json) {
    res.set_content(json, "application/json");
}

// The "dn" of a magnet link, or the last path segment of a web link.
std::string name_of_src(const std::string &src) {
    // For a magnet, only a "dn=" that begins a parameter counts (preceded by '?' or '&'), so
    // "xdn=" inside another parameter is skipped. The value runs to the next '&' and is
    // percent-decoded: "magnet:?xt=a&dn=My%20File&tr=b" gives "My File".
    if (src.rfind("magnet:?", 0) == 0) {
        size_t dn = src.find("dn=");
        while (dn != std::string::npos && dn > 0 && src[dn - 1] != '?' && src[dn - 1] != '&')
            dn = src.find("dn=", dn + 1);
        if (dn == std::string::npos)
            return "magnet";
        size_t end = src.find('&', dn);
        // When no '&' follows, the length passed is npos, which takes the rest of the string.
        return kdra_common::pct_decode(
            src.substr(dn + 3, end == std::string::npos ? end : end - dn - 3));
    }
    size_t slash = src.find_last_of('/');
    return slash == std::string::npos ? src : src.substr(slash + 1);
}

} // namespace

void account_info(api_state &st, const httplib::Request &, httplib::Response &res) {
    // Only customer_id comes from the account; the quota and date figures are fixed.
    answer(res, "{\"status\":\"success\",\"customer_id\":" + js(st.acc.customer_id) +
                    ",\"premium_until\":1893456000,\"limit_used\":0.25,"
                    "\"space_used\":1073741824,\"booster_points\":0}");
}

void transfer_list(api_state &st, const httplib::Request &, httplib::Response &res) {
    std::string out = "{\"status\":\"success\",\"transfers\":[";
    for (const transfer &t : st.acc.transfers) {
        next_item(out);
        // progress is 1 for a "finished" transfer and 0 for any other status.
        out += "{\"id\":" + js(t.id) + ",\"name\":" + js(t.name) +
               ",\"message\":" + js_or_null(t.message) + ",\"status\":" + js(t.status) +
               ",\"progress\":" + (t.status == "finished" ? "1" : "0") +
               ",\"folder_id\":" + js_or_null(t.folder_id) +
               ",\"file_id\":" + js_or_null(t.file_id) + ",\"src\":" + js(t.src) + "}";
    }
    res.set_content(out + "]}", "application/json");
}

void item_listall(api_state &st, const httplib::Request &, httplib::Response &res) {
    std::string out = "{\"status\":\"success\",\"files\":[";
    for (const file_row &f : st.acc.files) {
        next_item(out);
        // path is account::folder_path of the file's folder with the file name appended.
        // created_at is a fixed value.
        out += "{\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
               ",\"created_at\":1700000000,\"size\":" + std::to_string(f.size) +
               ",\"mime_type\":" + js(f.mime_type) +
               ",\"path\":" + js(st.acc.folder_path(f.folder) + f.name) + "}";
    }
    res.set_content(out + "]}", "application/json");
}

void folder_list(api_state &st, const httplib::Request &req, httplib::Response &res) {
    // An absent or empty id lists the root: folders whose parent is "" and files whose folder is
    // "". A non-empty id that names no folder is refused as not_found.
    const std::string id = req.has_param("id") ? req.get_param_value("id") : "";
    const folder_row *self = id.empty() ? nullptr : st.acc.find_folder(id);
    if (!id.empty() && !self) {
        refuse(res, "not_found", "Folder not found");
        return;
    }
    std::string out = "{\"status\":\"success\",\"content\":[";
    // Subfolders are written before files, each group in account order.
    for (const folder_row &f : st.acc.folders) {
        if (f.parent != id)
            continue;
        next_item(out);
        out += "{\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
               ",\"type\":\"folder\",\"created_at\":1700000000}";
    }
    for (const file_row &f : st.acc.files) {
        if (f.folder != id)
            continue;
        next_item(out);
        out += "{\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
               ",\"type\":\"file\",\"size\":" + std::to_string(f.size) +
               ",\"created_at\":1700000000,\"mime_type\":" + js(f.mime_type);
        // A file without a link has no link member at all, while the deprecated stream_link still
        // appears, as null.
        if (!f.link.empty())
            out += ",\"link\":" + js(f.link);
        out += deprecated_members(f.link, f.mime_type) + "}";
    }
    // For the root, name is "root" and both parent_id and folder_id are "".
    out += "],\"name\":" + js(self ? self->name : "root") +
           ",\"parent_id\":" + js(self ? self->parent : "") + ",\"folder_id\":" + js(id);
    if (req.get_param_value("includebreadcrumbs") == "true") {
        out += ",\"breadcrumbs\":[";
        std::vector<const folder_row *> chain;
        // Walks from the folder up through its parents and inserts each at the front, so the chain
        // runs from the top down. The walk stops at a parent id that names no folder, or after 64
        // entries even if parents lead round in a loop. For the root, self is null and breadcrumbs
        // is [].
        for (const folder_row *f = self; f && chain.size() < 64;
             f = f->parent.empty() ? nullptr : st.acc.find_folder(f->parent))
            chain.insert(chain.begin(), f);
        for (const folder_row *f : chain) {
            next_item(out);
            out += "{\"id\":" + js(f->id) + ",\"name\":" + js(f->name) +
                   ",\"parent_id\":" + js(f->parent) + "}";
        }
        out += "]";
    }
    res.set_content(out + "}", "application/json");
}

void item_details(api_state &st, const httplib::Request &req, httplib::Response &res) {
    // Only files are searched, and the first file with the id answers.
    const std::string id = req.get_param_value("id");
    for (const file_row &f : st.acc.files) {
        if (f.id != id)
            continue;
        std::string out = "{\"status\":\"success\",\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
                          ",\"type\":\"file\",\"size\":" + std::to_string(f.size) +
                          ",\"created_at\":1700000000,\"folder_id\":" + js(f.folder) +
                          ",\"mime_type\":" + js(f.mime_type);
        if (!f.link.empty())
            out += ",\"link\":" + js(f.link);
        answer(res, out + deprecated_members(f.link, f.mime_type) + "}");
        return;
    }
    // Folder ids are not accepted either.
    if (id.empty())
        refuse(res, "invalid_request", "id is missing");
    else
        refuse(res, "not_found", "File not found");
}

void transfer_create(api_state &st, const httplib::Request &req, httplib::Response &res) {
    std::string src;
    std::string name;
    if (req.is_multipart_form_data()) {
        // The only multipart form the service takes: one file part, named
        // "src", with a file name and content.
        if (req.files.size() != 1 || !req.has_file("src")) {
            // Upload errors answer HTTP 400 with an envelope that has no code, unlike refuse's
            // HTTP 200.
            res.status = 400;
            res.set_content(error_envelope("upload needs exactly one part named src"),
                            "application/json");
            return;
        }
        const httplib::MultipartFormData part = req.get_file_value("src");
        if (part.filename.empty() || part.content.empty()) {
            res.status = 400;
            res.set_content(error_envelope("file part without file name or content"),
                            "application/json");
            return;
        }
        // The "upload:" prefix is what later marks the transfer as a torrent.
        src = "upload:" + part.filename;
        name = part.filename;
    } else {
        src = req.get_param_value("src");
        if (src.empty()) {
            refuse(res, "invalid_request", "src is missing");
            return;
        }
        name = name_of_src(src);
    }
    // Magnets and torrents become torrent transfers; web links are saved to
    // the cloud.
    const bool torrent = src.rfind("magnet:", 0) == 0 || src.rfind("upload:", 0) == 0;
    // Ids count up from next_transfer, so the first transfer is "N1". The answer is built from t
    // before t is moved into the account.
    transfer t{"N" + std::to_string(st.next_transfer++), name, "queued", "", src, "", ""};
    answer(res, "{\"status\":\"success\",\"id\":" + js(t.id) + ",\"name\":" + js(t.name) +
                    ",\"type\":" + (torrent ? "\"torrent\"" : "\"savetocloud\"") + "}");
    st.acc.transfers.push_back(std::move(t));
}

void transfer_directdl(api_state &st, const httplib::Request &req, httplib::Response &res) {
    const std::string src = req.get_param_value("src");
    if (src.empty()) {
        refuse(res, "invalid_request", "src is missing");
        return;
    }
    // The first cache row that lists src among its srcs answers with all of its content.
    for (const cache_row &row : st.acc.cache) {
        if (std::find(row.srcs.begin(), row.srcs.end(), src) == row.srcs.end())
            continue;
        std::string out = "{\"status\":\"success\",\"content\":[";
        for (const cache_file &c : row.content) {
            // The service writes sizes as strings of digits.
            const std::string size = std::to_string(c.size);
            next_item(out);
            // With integer_sizes, a size of 1024 is written as 1024, otherwise as "1024". The mime
            // type for the deprecated members is derived from the file's path.
            out += "{\"path\":" + js(c.path) + ",\"size\":" + (st.integer_sizes ? size : js(size)) +
                   ",\"link\":" + js(c.link) + deprecated_members(c.link, mime_type_of(c.path)) +
                   "}";
        }
        answer(res, out + "]}");
        return;
    }
    refuse(res, "not_found", "content not in cache");
}

void transfer_delete(api_state &st, const httplib::Request &req, httplib::Response &res) {
    const std::string id = req.get_param_value("id");
    // Only the first transfer with the id is removed, and the answer carries no data.
    auto it = std::find_if(st.acc.transfers.begin(), st.acc.transfers.end(),
                           [&](const transfer &t) { return t.id == id; });
    if (it == st.acc.transfers.end()) {
        refuse(res, "not_found", "Transfer not found");
        return;
    }
    st.acc.transfers.erase(it);
    answer(res, "{\"status\":\"success\"}");
}

} // namespace kdra_double
