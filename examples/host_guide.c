/* The host guide's examples as one program (docs/host-guide.md and
 * docs/answers.md quote its marked parts and its output; a test checks both).
 * It loads libkdra with dlopen, scripts the fake transport with answers shaped
 * like the real service's, and runs every operation.
 *
 *   host_guide [PATH_TO_LIBKDRA]
 *
 * Prints each example's output after a line "@@ name"; exits 1 when a call
 * does not answer as the guide says. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kdra/kdra.h"

/* [guide:load] */
/* The exports a host uses, looked up by name once. */
struct kdra_api {
    /* Each field has the exact pointer type of the declared export, taken with __typeof__, so
       calls through it are checked against kdra.h while the address comes from dlsym at run time. */
    __typeof__(&kdra_version) version;
    __typeof__(&kdra_use_fake) use_fake;
    __typeof__(&kdra_set_io) set_io;
    __typeof__(&kdra_allow_writes) allow_writes;
    __typeof__(&kdra_validate) validate;
    __typeof__(&kdra_list) list;
    __typeof__(&kdra_stream_url) stream_url;
    __typeof__(&kdra_download) download;
    __typeof__(&kdra_result_json) result_json;
    __typeof__(&kdra_last_error) last_error;
    __typeof__(&kdra_fake_set) fake_set;
    __typeof__(&kdra_fake_calls) fake_calls;
    __typeof__(&kdra_fake_last_url) fake_last_url;
};

/* Opens the library at path and fills all thirteen fields by symbol name; returns 0 only when
   every lookup succeeds, otherwise prints why, closes the handle and returns -1. */
static int load_kdra(const char *path, struct kdra_api *kdra) {
    /* RTLD_NOW resolves the library's own undefined symbols here, so a missing dependency fails at
       load and not at a first call; RTLD_LOCAL keeps its symbols out of the global scope, which is
       why each export is fetched through this handle. */
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL); /* e.g. "libkdra.so.1" */
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return -1;
    }
/* The field name is stringized onto the "kdra_" prefix, so LOOKUP(version) asks for
   "kdra_version". Storing through a void ** avoids converting the object pointer dlsym returns
   straight into a function pointer, which ISO C does not allow. */
#define LOOKUP(field) (*(void **)&kdra->field = dlsym(lib, "kdra_" #field))
    /* The || chain stops at the first failed lookup, leaving the later fields unset; the message
       below does not say which name was absent. */
    if (!LOOKUP(version) || !LOOKUP(use_fake) || !LOOKUP(set_io) || !LOOKUP(allow_writes) ||
        !LOOKUP(validate) || !LOOKUP(list) || !LOOKUP(stream_url) || !LOOKUP(download) ||
        !LOOKUP(result_json) || !LOOKUP(last_error) || !LOOKUP(fake_set) || !LOOKUP(fake_calls) ||
        !LOOKUP(fake_last_url)) {
        fprintf(stderr, "%s is not libkdra 1.x\n", path);
        dlclose(lib);
        return -1;
    }
#undef LOOKUP
    return 0; /* the library stays loaded for the life of the host */
}
/* [/guide:load] */

static struct kdra_api kdra;
/* Number of calls that answered another code than expected; main turns any non-zero count into
   exit status 1. */
static int failures;

/* The marker line lets the output be split back into named examples. */
static void section(const char *name) {
    printf("@@ %s\n", name);
}

/* Records a mismatch and carries on, so every section still prints; the report and the library's
   last error go to stderr, keeping stdout to the sections alone. */
static void expect(int32_t rc, int32_t want, const char *what) {
    if (rc != want) {
        fprintf(stderr, "%s answered %d, expected %d: %s\n", what, (int)rc, (int)want,
                kdra.last_error());
        ++failures;
    }
}

/* Answers shaped like the real service's (see the service's API reference):
 * string sizes in transfer/directdl, null members, deprecated members. */
static const char account_info[] =
    "{\"status\":\"success\",\"customer_id\":\"1234567\",\"premium_until\":1767225600,"
    "\"limit_used\":0.12,\"booster_points\":0}";
/* One finished transfer with a folder_id and a src magnet, one running with null ids; its
   folder_id is the id the folder/list rule asks for. */
static const char transfer_list[] =
    "{\"status\":\"success\",\"transfers\":["
    "{\"id\":\"xyz321-VREg\",\"name\":\"Movie (1968) [1080p]\",\"message\":null,"
    "\"status\":\"finished\",\"progress\":0,\"folder_id\":\"-uvw654\",\"file_id\":null,"
    "\"src\":\"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056\"},"
    "{\"id\":\"abc987-QxYz\",\"name\":\"Show.S01.1080p\",\"message\":\"Downloading\","
    "\"status\":\"running\",\"progress\":0.42,\"folder_id\":null,\"file_id\":null}]}";
/* One subfolder and one file with a direct link, plus breadcrumbs from the root down to the listed
   folder. */
static const char folder_list[] =
    "{\"status\":\"success\",\"content\":["
    "{\"id\":\"Dx1\",\"name\":\"Extras\",\"type\":\"folder\",\"created_at\":1700000000},"
    "{\"id\":\"Fm2\",\"name\":\"Movie.1968.1080p.mkv\",\"type\":\"file\","
    "\"created_at\":1700000000,\"size\":1468006400,\"mime_type\":\"video/x-matroska\","
    "\"link\":\"https://cdn.example/dl/Fm2/Movie.1968.1080p.mkv\"}],"
    "\"breadcrumbs\":[{\"id\":\"root\",\"name\":\"\"},{\"id\":\"-uvw654\","
    "\"name\":\"Movie (1968) [1080p]\"}]}";
/* A flat list of files, each with its path through its folders. */
static const char item_listall[] =
    "{\"status\":\"success\",\"files\":["
    "{\"id\":\"Fm2\",\"name\":\"Movie.1968.1080p.mkv\","
    "\"path\":\"Movie (1968) [1080p]/Movie.1968.1080p.mkv\",\"size\":1468006400,"
    "\"created_at\":1700000000,\"mime_type\":\"video/x-matroska\"}]}";
/* Details of item Fm2, the same file the listings show, including its link. */
static const char item_details[] =
    "{\"status\":\"success\",\"id\":\"Fm2\",\"name\":\"Movie.1968.1080p.mkv\","
    "\"size\":1468006400,\"created_at\":1700000000,\"folder_id\":\"-uvw654\","
    "\"mime_type\":\"video/x-matroska\","
    "\"link\":\"https://cdn.example/dl/Fm2/Movie.1968.1080p.mkv\"}";
/* An error envelope sent with HTTP 200: the failure is only in the body, yet main expects the call
   using it to answer KDRA_E_NOT_FOUND. */
static const char item_missing[] =
    "{\"status\":\"error\",\"code\":\"not_found\",\"message\":\"File not found\"}";
static const char transfer_create[] =
    "{\"status\":\"success\",\"id\":\"T9k2\",\"name\":\"Show.S01.1080p\",\"type\":\"savetocloud\"}";
/* Swapped in before the second download so its id and name differ from the first create answer. */
static const char transfer_create_2[] =
    "{\"status\":\"success\",\"id\":\"U4n8\",\"name\":\"Rare.Film.1971\",\"type\":\"savetocloud\"}";
/* The pack's two episode files; the season pack request asks for season 1, episode 2, which is the
   second entry. */
static const char directdl_pack[] =
    "{\"status\":\"success\",\"content\":["
    "{\"path\":\"Show.S01.1080p/Show.S01E01.1080p.mkv\",\"size\":\"1518338048\","
    "\"link\":\"https://cdn.example/dl/7/Show.S01E01.1080p.mkv\",\"stream_link\":null,"
    "\"transcode_status\":\"not_applicable\"},"
    "{\"path\":\"Show.S01.1080p/Show.S01E02.1080p.mkv\",\"size\":\"1490124800\","
    "\"link\":\"https://cdn.example/dl/8/Show.S01E02.1080p.mkv\",\"stream_link\":null,"
    "\"transcode_status\":\"not_applicable\"}]}";
/* An empty content list, used for the keep-instant-only download. */
static const char directdl_none[] = "{\"status\":\"success\",\"content\":[]}";
/* Bare success envelope, the answer to transfer/delete. */
static const char ok_envelope[] = "{\"status\":\"success\"}";

/* Spliced into request JSON by adjacent string literals; the dn names match the names in
   transfer_create and transfer_create_2. */
#define PACK "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Show.S01.1080p"
#define RARE "magnet:?xt=urn:btih:fedcba9876543210fedcba9876543210fedcba98&dn=Rare.Film.1971"

/* One rule per endpoint the examples reach: method, URL, HTTP status, body. Every rule carries
   apikey=k-123, the APIKey in main's settings, so settings with another key would match none of
   them. */
static void script_service(void) {
    /* [guide:fake] */
    /* Rule URLs without a scheme are relative to kdra_base_url(). */
    kdra.fake_set("GET", "account/info?apikey=k-123", 200, account_info);
    kdra.fake_set("POST", "transfer/list?apikey=k-123", 200, transfer_list);
    kdra.fake_set("GET", "folder/list?apikey=k-123&includebreadcrumbs=true&id=-uvw654", 200,
                  folder_list);
    /* Rules are set both before and after this call, and the examples depend on both sets
       answering. */
    kdra.use_fake(); /* process-wide: every thread's operations now use the fake */
    /* [/guide:fake] */
    kdra.fake_set("GET", "item/listall?apikey=k-123", 200, item_listall);
    kdra.fake_set("GET", "item/details?apikey=k-123&id=Fm2", 200, item_details);
    /* Same endpoint as the rule above with another id: rules are told apart by their whole query
       string. */
    kdra.fake_set("GET", "item/details?apikey=k-123&id=gone", 200, item_missing);
    kdra.fake_set("POST", "transfer/create?apikey=k-123", 200, transfer_create);
    kdra.fake_set("POST", "transfer/directdl?apikey=k-123", 200, directdl_pack);
    kdra.fake_set("POST", "transfer/delete?apikey=k-123", 200, ok_envelope);
}

/* Prints the raw scripted bodies first, so the output shows each service answer ahead of what the
   library made of it. */
static void show_service_answers(void) {
    section("service-account-info");
    printf("%s\n", account_info);
    section("service-transfer-list");
    printf("%s\n", transfer_list);
    section("service-folder-list");
    printf("%s\n", folder_list);
    section("service-item-listall");
    printf("%s\n", item_listall);
    section("service-item-details");
    printf("%s\n", item_details);
    section("service-transfer-create");
    printf("%s\n", transfer_create);
    section("service-directdl");
    printf("%s\n", directdl_pack);
}

/* The order of the examples matters: writes are allowed only around the two downloads, the create
   and directdl rules are replaced between them, and the later download relies on writes being off
   again. */
int main(int argc, char **argv) {
    /* Without an argument the bare soname is passed, so dlopen searches the usual library paths. */
    if (load_kdra(argc > 1 ? argv[1] : "libkdra.so.1", &kdra) != 0)
        return 1;
    script_service();
    show_service_answers();
    char out[4096];
    int32_t rc;

    /* [guide:validate] */
    const char *settings = "{\"APIKey\":\"k-123\",\"ID\":\"account-1\"}";
    /* out, 4096 bytes, is shared by every call below; each call's answer replaces the last one. */
    rc = kdra.validate(settings, out, sizeof out);
    /* rc == KDRA_OK; out holds the answer */
    /* [/guide:validate] */
    expect(rc, KDRA_OK, "validate");
    section("validate");
    printf("%s\n", out);

    /* Settings without an ID; the answer then carries a newly made one, so only its length is
       printed, keeping the output the same from run to run. */
    rc = kdra.validate("{\"APIKey\":\"k-123\"}", out, sizeof out);
    expect(rc, KDRA_OK, "validate without ID");
    section("validate-fresh-id");
    /* strstr finds the ID member, +6 skips the six characters of "ID":", and -2 drops the closing
       quote and brace, which holds only while ID is the answer's last member: for a 36-character
       UUID the rest is 38 long and 36 is printed. */
    printf("ID is a fresh UUID of %zu characters\n", strlen(strstr(out, "\"ID\":\"") + 6) - 2);

    /* [guide:list-root] */
    rc = kdra.list(settings, NULL, out, sizeof out); /* NULL or "": the root */
    /* [/guide:list-root] */
    expect(rc, KDRA_OK, "list root");
    section("list-root");
    printf("%s\n", out);

    /* [guide:list-transfers] */
    rc = kdra.list(settings, "transfers", out, sizeof out);
    /* [/guide:list-transfers] */
    expect(rc, KDRA_OK, "list transfers");
    section("list-transfers");
    printf("%s\n", out);

    /* [guide:list-folder] */
    rc = kdra.list(settings, "t-uvw654", out, sizeof out); /* a listed folder's "locator" */
    /* [/guide:list-folder] */
    expect(rc, KDRA_OK, "list folder");
    section("list-folder");
    printf("%s\n", out);

    rc = kdra.list(settings, "files", out, sizeof out);
    expect(rc, KDRA_OK, "list files");
    section("list-files");
    printf("%s\n", out);

    /* [guide:stream] */
    /* Hand an entry back exactly as it was listed. */
    const char *entry = "{\"name\":\"Movie.1968.1080p.mkv\",\"path\":\"Movie (1968) [1080p]/"
                        "Movie.1968.1080p.mkv\",\"folder\":false,\"size\":1468006400,"
                        "\"id\":\"fFm2\",\"locator\":\"fFm2\"}";
    /* The listed entry's id and locator both read "fFm2", the item id Fm2 with a leading "f". */
    rc = kdra.stream_url(settings, entry, out, sizeof out);
    /* [/guide:stream] */
    expect(rc, KDRA_OK, "stream by locator");
    section("stream-locator");
    printf("%s\n", out);

    /* Here the id is the service's item id itself, without the leading "f". */
    rc = kdra.stream_url(settings, "{\"id\":\"Fm2\"}", out, sizeof out);
    expect(rc, KDRA_OK, "stream by item id");
    section("stream-item");
    printf("%s\n", out);

    /* Only a name and a locator that is already a link, with no id. */
    rc = kdra.stream_url(settings,
                         "{\"name\":\"Movie.1968.1080p.mkv\",\"locator\":"
                         "\"https://cdn.example/dl/Fm2/Movie.1968.1080p.mkv\"}",
                         out, sizeof out);
    expect(rc, KDRA_OK, "stream by link");
    section("stream-link");
    printf("%s\n", out);

    /* [guide:download] */
    kdra.allow_writes(1); /* process-wide; until then downloads answer KDRA_E_WRITES */
    /* Adjacent literals paste PACK into one constant request: the full season of the pack, season
       1, episode 2. */
    const char *request = "{\"Link\":\"" PACK "\",\"FullSeason\":true,\"Season\":1,\"Episode\":2}";
    rc = kdra.download(settings, request, out, sizeof out);
    /* [/guide:download] */
    expect(rc, KDRA_OK, "download season pack");
    section("download-instant");
    printf("%s\n", out);

    /* A rule set again for the same method and URL changes what later calls receive: this download
       gets transfer_create_2 and an empty directdl list. */
    kdra.fake_set("POST", "transfer/create?apikey=k-123", 200, transfer_create_2);
    kdra.fake_set("POST", "transfer/directdl?apikey=k-123", 200, directdl_none);
    rc = kdra.download(settings, "{\"Link\":\"" RARE "\",\"KeepInstantOnly\":true}", out,
                       sizeof out);
    expect(rc, KDRA_OK, "download keep-instant-only");
    section("download-plain");
    printf("%s\n", out);
    section("download-plain-deleted");
    /* Counts the requests made so far that matched the delete rule, showing what the
       keep-instant-only download did with the transfer it created. */
    printf("transfer/delete requests: %d\n",
           (int)kdra.fake_calls("POST", "transfer/delete?apikey=k-123"));
    /* Writes go off again, so the download in the writes-refused section answers KDRA_E_WRITES. */
    kdra.allow_writes(0);

    section("failure");
    /* [guide:failure] */
    rc = kdra.stream_url(settings, "{\"id\":\"gone\"}", out, sizeof out);
    /* rc == KDRA_E_NOT_FOUND; out holds the error JSON */
    printf("%d %s | %s | \"%s\"\n", (int)rc, out, kdra.last_error(), kdra.result_json());
    /* [/guide:failure] */
    expect(rc, KDRA_E_NOT_FOUND, "stream of a missing item");

    /* [guide:small-buffer] */
    char small[16];
    /* Sixteen bytes cannot hold the root listing, so the call answers KDRA_E_BUFFER; the printed
       last_error and result_json show what the caller still gets. */
    rc = kdra.list(settings, NULL, small, sizeof small);
    /* rc == KDRA_E_BUFFER and small holds "": the answer is in kdra.result_json() */
    /* [/guide:small-buffer] */
    expect(rc, KDRA_E_BUFFER, "small buffer");
    section("small-buffer");
    printf("%d \"%s\" | %s | %s\n", (int)rc, small, kdra.last_error(), kdra.result_json());

    /* [guide:no-buffer] */
    rc = kdra.list(settings, NULL, NULL, 0);
    /* rc == KDRA_OK: without a buffer the answer is in kdra.result_json() */
    /* [/guide:no-buffer] */
    expect(rc, KDRA_OK, "no buffer");
    section("no-buffer");
    printf("%d | %s | \"%s\"\n", (int)rc, kdra.result_json(), kdra.last_error());

    /* A failure whose error JSON does not fit still answers its own code, KDRA_E_NOT_FOUND, not
       KDRA_E_BUFFER. */
    rc = kdra.stream_url(settings, "{\"id\":\"gone\"}", small, sizeof small);
    expect(rc, KDRA_E_NOT_FOUND, "failure with a small buffer");
    section("failure-small-buffer");
    printf("%d \"%s\" | %s\n", (int)rc, small, kdra.last_error());

    /* The same pack without FullSeason, refused because allow_writes(0) came first. */
    rc = kdra.download(settings, "{\"Link\":\"" PACK "\"}", out, sizeof out);
    expect(rc, KDRA_E_WRITES, "download without writes");
    section("writes-refused");
    printf("%s\n", out);

    section("unmatched");
    /* [guide:unmatched] */
    rc = kdra.list(settings, "fNoSuchFolder", out, sizeof out);
    /* No rule matched: the fake answered 404, seen as KDRA_E_NOT_FOUND. */
    printf("%d %s\n", (int)rc, kdra.last_error());
    /* The URL the library built for the unmatched listing, which is what a rule for it would have
       to name. */
    printf("asked: %s\n", kdra.fake_last_url());
    /* [/guide:unmatched] */
    expect(rc, KDRA_E_NOT_FOUND, "unmatched request");

    /* Every section has printed by now; the exit status only reports whether any expect saw a
       different code. */
    return failures ? 1 : 0;
}
