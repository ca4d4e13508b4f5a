/*
 * Turns the library's JSON answers into aligned, readable text. Each formatter parses the answer
 * with the json.h helpers and returns null when the members it needs are missing, so the caller
 * can fall back to printing the raw JSON. Every string taken from the answer goes through
 * visible() before it reaches the output. Column widths come from columns(), which counts code
 * points rather than bytes, so names holding multi-byte UTF-8 still line up. human_size supplies
 * the size column of the listing and the size lines of the stream and download renderings.
 */
#include "format.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "json.h"
#include "visible.h"

namespace kdra_cli {

namespace {

// Columns a UTF-8 text takes, counting one per code point.
size_t columns(std::string_view text) {
    size_t n = 0;
    // A byte counts only when it is not a UTF-8 continuation byte (10xxxxxx), so "é" (0xC3 0xA9)
    // takes one column; wide or combining characters get no special width.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Pads with spaces on the right up to `width` columns; text already that wide or wider comes back
// unchanged and is never cut.
std::string pad_right(std::string text, size_t width) {
    size_t w = columns(text);
    if (w < width)
        text.append(width - w, ' ');
    return text;
}

// Right-aligns by putting the spaces in front; the size column uses it so that the units line up.
std::string pad_left(std::string text, size_t width) {
    size_t w = columns(text);
    if (w < width)
        text.insert(0, width - w, ' ');
    return text;
}

} // namespace

// Any negative size, including the -1 that the formatters pass for a missing size, prints as "-".
std::string human_size(int64_t bytes) {
    if (bytes < 0)
        return "-";
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // Divides once before the loop, so 1536 bytes gives 1.5 KiB. The loop stops at EiB, the last
    // unit; an int64_t tops out just under 8 EiB.
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// Null when the text does not parse or its root is not an array; an empty array gives "(empty)"
// instead of a header with no rows.
std::optional<std::string> format_listing(std::string_view json) {
    json_doc doc = json_parse(json);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_arr(root))
        return std::nullopt;
    if (yyjson_arr_size(root) == 0)
        return std::string("(empty)\n");

    struct row {
        std::string kind, name, size, locator;
    };
    std::vector<row> rows;
    row header{"KIND", "NAME", "SIZE", "LOCATOR"};
    // Widths start at the header labels, so no column is narrower than its heading; LOCATOR is
    // last and unpadded, so it needs no width.
    size_t widths[3] = {columns(header.kind), columns(header.name), columns(header.size)};
    size_t i, n;
    yyjson_val *entry;
    yyjson_arr_foreach(root, i, n, entry) {
        row r;
        // An entry without a true "folder" member counts as a file; a missing size becomes -1 and
        // so prints as "-".
        r.kind = json_true(entry, "folder") ? "dir" : "file";
        r.name = visible(json_str(entry, "name").value_or(""));
        r.size = human_size(json_int(entry, "size").value_or(-1));
        // Root entries have no locator: their path is the folder argument.
        auto locator = json_str(entry, "locator");
        // This way a root entry shows its path in the LOCATOR column; an entry with neither member
        // shows an empty locator.
        r.locator = visible(locator ? *locator : json_str(entry, "path").value_or(""));
        widths[0] = std::max(widths[0], columns(r.kind));
        widths[1] = std::max(widths[1], columns(r.name));
        widths[2] = std::max(widths[2], columns(r.size));
        rows.push_back(std::move(r));
    }
    std::string out;
    // Columns are separated by two spaces; kind and name are left-aligned, size is right-aligned.
    auto line = [&](const row &r) {
        out += pad_right(r.kind, widths[0]) + "  " + pad_right(r.name, widths[1]) + "  " +
               pad_left(r.size, widths[2]) + "  " + r.locator + "\n";
    };
    line(header);
    for (const row &r : rows)
        line(r);
    return out;
}

// Both "RuntimeType" and "ID" must be strings or the result is null; `generated` only adds the
// note that the ID changes from run to run.
std::optional<std::string> format_validation(std::string_view json, bool generated) {
    json_doc doc = json_parse(json);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    auto type = json_str(root, "RuntimeType");
    auto id = json_str(root, "ID");
    if (!type || !id)
        return std::nullopt;
    return "ok: " + visible(*type) + " account, ID " + visible(*id) +
           (generated ? " (new on every run: the settings carry no \"ID\")\n" : "\n");
}

// Only "url" is required. The name line is skipped when the name is empty, and the size line when
// the size is absent or negative; 1536 gives "size: 1.5 KiB (1536 bytes)".
std::optional<std::string> format_stream(std::string_view json) {
    json_doc doc = json_parse(json);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    auto url = json_str(root, "url");
    if (!url)
        return std::nullopt;
    std::string out = "url:  " + visible(*url) + "\n";
    if (auto name = json_str(root, "name"); name && !name->empty())
        out += "name: " + visible(*name) + "\n";
    if (int64_t size = json_int(root, "size").value_or(-1); size >= 0)
        out += "size: " + human_size(size) + " (" + std::to_string(size) + " bytes)\n";
    return out;
}

std::optional<std::string> format_download(std::string_view json, bool removed) {
    json_doc doc = json_parse(json);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_obj(root))
        return std::nullopt;
    auto instant_url = json_str(root, "InstantURL");
    // When there is an "InstantURL", the transfer sits under "Payload"; without one, the root
    // itself is read as the transfer. A missing "id" prints as "?".
    yyjson_val *payload = instant_url ? yyjson_obj_get(root, "Payload") : root;

    std::string out = "transfer: ";
    out += visible(json_str(payload, "id").value_or("?"));
    if (auto name = json_str(payload, "name"); name && !name->empty())
        out += "  " + visible(*name);
    if (auto type = json_str(payload, "type"); type && !type->empty())
        out += " (" + visible(*type) + ")";
    out += "\n";
    if (instant_url) {
        // The instant file's name and size are read from the root, not from the payload.
        int64_t size = json_int(root, "InstantSize").value_or(-1);
        out += "instant:  " + visible(json_str(root, "InstantName").value_or("")) + "  " +
               human_size(size) + "\n";
        out += "url:      " + visible(*instant_url) + "\n";
    } else {
        out += "instant:  none: not in the service's cache";
        out += removed ? "; the transfer was removed again\n" : "\n";
    }
    return out;
}

} // namespace kdra_cli
