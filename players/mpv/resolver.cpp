#include "resolver.h"

#include <yyjson.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "kdra/kdra.h"
#include "text.h"

namespace kdra_mpv {

namespace {

using doc_ptr = std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)>;

// yyjson_read gives null for text that is not JSON. The root is then null as well, and the
// callers' yyjson_is_* checks reject it.
doc_ptr parse(const std::string &text) {
    return doc_ptr(yyjson_read(text.data(), text.size(), 0), &yyjson_doc_free);
}

// A missing or non-string value gives "", which callers treat as absent. The length comes from
// yyjson_get_len, so the whole stored string is copied.
std::string str_of(yyjson_val *obj, const char *key) {
    yyjson_val *v = yyjson_obj_get(obj, key);
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
}

// "tv/s1/a.mkv" gives "a.mkv"; a path without a slash is returned whole.
std::string basename_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

resolution failure(int32_t code, std::string message) {
    resolution r;
    r.code = code;
    r.message = std::move(message);
    return r;
}

resolution failure(const answer &a) {
    return failure(a.code, a.text);
}

// A listing's entries, or a failure when the answer is not a JSON array.
struct listing {
    // entries points into doc, so it is valid only while this listing lives.
    doc_ptr doc{nullptr, &yyjson_doc_free};
    yyjson_val *entries = nullptr;
};

// Lists a folder; on failure `fail` holds what to answer.
bool list_folder(account &acc, const std::string &folder, listing &out, resolution &fail) {
    answer a = acc.list(folder);
    if (a.code != KDRA_OK) {
        fail = failure(a);
        return false;
    }
    out.doc = parse(a.text);
    out.entries = yyjson_doc_get_root(out.doc.get());
    if (!yyjson_is_arr(out.entries)) {
        fail = failure(KDRA_E_FAILED, "the library answered a listing that is not a JSON array");
        return false;
    }
    return true;
}

// The kdra:// URL that plays a listed file again; empty when there is none.
std::string entry_url(yyjson_val *entry) {
    std::string id = str_of(entry, "id");
    // An id longer than one character goes through locator_url. Otherwise the entry's own locator
    // is used, but only when it contains "://".
    if (id.size() > 1)
        return locator_url(id);
    std::string locator = str_of(entry, "locator");
    return locator.find("://") != std::string::npos ? locator : std::string();
}

// entry is JSON text that is handed to stream as it is.
resolution play_entry(account &acc, const std::string &entry, const std::string &fallback_title) {
    answer a = acc.stream(entry);
    if (a.code != KDRA_OK)
        return failure(a);
    doc_ptr doc = parse(a.text);
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    resolution r;
    // A root that is not an object leaves url empty, so it fails even though the call itself
    // succeeded.
    r.url = yyjson_is_obj(root) ? str_of(root, "url") : std::string();
    r.title = yyjson_is_obj(root) ? str_of(root, "name") : std::string();
    if (r.url.empty())
        return failure(KDRA_E_FAILED, "the library answered no stream URL");
    // A stream answer without a name for "tv/a.mkv" is titled "a.mkv", taken from the caller's
    // fallback.
    if (r.title.empty())
        r.title = fallback_title;
    return r;
}

void sort_items(std::vector<playlist_item> &items) {
    // stable_sort keeps the listing order among entries with equal paths.
    std::stable_sort(
        items.begin(), items.end(),
        [](const playlist_item &a, const playlist_item &b) { return a.path < b.path; });
}

// Every file under a folder locator, subfolders included.
struct folder_walk {
    account &acc;
    std::string missing; // the answer when the top folder is not found
    std::vector<playlist_item> items;
    // Locators already listed; a locator reached a second time is skipped, so a cycle in the
    // answers ends.
    std::set<std::string> seen;
    int lists = 0;

    resolution walk(const std::string &locator, const std::string &prefix, int depth) {
        // A limit or a repeat returns an empty success. That branch is dropped silently and the
        // items found elsewhere are kept.
        if (depth > max_folder_depth || lists >= max_folder_lists || !seen.insert(locator).second)
            return {};
        ++lists;
        listing l;
        resolution fail;
        if (!list_folder(acc, locator, l, fail)) {
            // Only a missing top folder gets the caller's wording. A missing subfolder aborts the
            // whole walk with the library's own answer.
            if (depth == 0 && fail.code == KDRA_E_NOT_FOUND)
                return failure(KDRA_E_NOT_FOUND, missing);
            return fail;
        }
        size_t i, n;
        yyjson_val *entry;
        yyjson_arr_foreach(l.entries, i, n, entry) {
            std::string name = str_of(entry, "name");
            if (name.empty())
                continue;
            // A subfolder named "S1" under prefix "Show/" is walked with the prefix "Show/S1/";
            // the first failure in it ends the whole walk.
            if (yyjson_is_true(yyjson_obj_get(entry, "folder"))) {
                std::string sub = str_of(entry, "locator");
                if (sub.empty())
                    continue;
                resolution r = walk(sub, prefix + name + "/", depth + 1);
                if (r.code != KDRA_OK)
                    return r;
                continue;
            }
            std::string url = entry_url(entry);
            if (!url.empty())
                items.push_back({prefix + name, name, url});
        }
        return {};
    }
};

resolution play_folder(account &acc, const std::string &locator, const std::string &what,
                       const std::string &missing) {
    folder_walk w{acc, missing, {}, {}, 0};
    resolution r = w.walk(locator, "", 0);
    if (r.code != KDRA_OK)
        return r;
    // A walk that met only folders, nameless entries or entries without a URL reports nothing to
    // play.
    if (w.items.empty())
        return failure(KDRA_E_NOT_FOUND, "nothing to play in " + what);
    sort_items(w.items);
    // On this path r is the walk's empty success, so only its items are filled in.
    r.items = std::move(w.items);
    return r;
}

resolution play_files(account &acc, const target &t) {
    listing l;
    resolution fail;
    if (!list_folder(acc, "files", l, fail))
        return fail;
    // A file named exactly, or else the files under a folder of that name.
    std::string under = t.text.empty() ? std::string() : t.text + "/";
    std::vector<playlist_item> items;
    size_t i, n;
    yyjson_val *entry;
    yyjson_arr_foreach(l.entries, i, n, entry) {
        std::string path = str_of(entry, "path");
        // The first exact match of a file target is written back to JSON and played at once.
        // Otherwise the loop goes on collecting paths under the prefix.
        if (t.kind == target_kind::file && path == t.text) {
            std::unique_ptr<char, decltype(&free)> text(yyjson_val_write(entry, 0, nullptr), &free);
            if (!text)
                return failure(KDRA_E_FAILED, "out of memory");
            return play_entry(acc, text.get(), basename_of(path));
        }
        // The size test leaves out a path equal to the prefix itself.
        if (path.size() > under.size() && path.starts_with(under)) {
            std::string url = entry_url(entry);
            if (!url.empty())
                items.push_back({path, basename_of(path), url});
        }
    }
    if (items.empty()) {
        // A file target without an exact match still plays as a folder when paths lie under text +
        // "/".
        if (t.kind == target_kind::file)
            return failure(KDRA_E_NOT_FOUND, "no such file in the account: " + t.text);
        return failure(KDRA_E_NOT_FOUND,
                       t.text.empty() ? "the account holds no files" : "no files under " + under);
    }
    sort_items(items);
    resolution r;
    r.items = std::move(items);
    return r;
}

resolution play_transfer(account &acc, const target &t) {
    listing l;
    resolution fail;
    if (!list_folder(acc, "transfers", l, fail))
        return fail;
    size_t i, n;
    yyjson_val *entry;
    yyjson_arr_foreach(l.entries, i, n, entry) {
        // The first transfer of that name that has a locator is played; a same-named one without a
        // locator is passed over.
        if (str_of(entry, "name") == t.text) {
            std::string locator = str_of(entry, "locator");
            if (!locator.empty())
                return play_folder(acc, locator, "the transfer " + t.text,
                                   "the folder of the transfer " + t.text + " is gone");
        }
    }
    return failure(KDRA_E_NOT_FOUND, "no such transfer with a folder: " + t.text);
}

resolution play_locator(account &acc, const target &t) {
    // Listed files carry "f" locators, as do folders: a file is tried first,
    // as playlists name their files that way.
    if (t.text[0] == 'f') {
        // A minimal entry holding only the locator, quoted as JSON, for stream to look up.
        std::string entry = "{\"locator\":" + kdra_common::json_quote(t.text) + "}";
        resolution r = play_entry(acc, entry, t.text);
        // Only a not-found answer falls through to the folder attempt; any other result is
        // returned.
        if (r.code != KDRA_E_NOT_FOUND)
            return r;
    }
    return play_folder(acc, t.text, t.text,
                       (t.text[0] == 'f' ? "no such file or folder in the account: "
                                         : "no such folder in the account: ") +
                           t.text);
}

} // namespace

resolution resolve(account &acc, const target &t) {
    switch (t.kind) {
    case target_kind::file:
    case target_kind::folder_prefix:
        return play_files(acc, t);
    case target_kind::transfer:
        return play_transfer(acc, t);
    case target_kind::locator:
        return play_locator(acc, t);
    }
    // Reached only for a kind value that none of the cases above names.
    return failure(KDRA_E_ARGUMENT, "unknown target");
}

} // namespace kdra_mpv
