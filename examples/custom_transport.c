/* A host with its own HTTP stack: a small HTTP/1.1 client over a POSIX socket
 * (http only, one connection per request) as kdra's transport table, with
 * libkdra_host doing the parts a transport owes kdra:
 *   - a bare torrent upload is framed as a form (kdra_host_frame_upload);
 *   - a redirect to a "magnet:?" link ends the fetch with that link;
 *   - a binary torrent comes back as its magnet link (kdra_host_answer_text).
 *
 *   custom_transport API_ROOT KEY LINK_ROOT
 *
 * Service requests (under kdra_base_url()) are sent to API_ROOT, for example
 * the loopback service double's "http://127.0.0.1:PORT/api/". The program
 * validates the account, then adds a torrent file by upload and a magnet
 * link, and prints each answer. */
#include <netdb.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kdra/kdra.h"
#include "kdra/kdra_host.h"

#define MAX_ANSWER (16u * 1024u * 1024u)
#define MAX_REDIRECTS 5

static const char *g_api_root; /* where service requests really go */

/* A response as read off the socket. */
typedef struct {
    int status;
    char *data; /* whole response, headers included */
    size_t len;
    const char *body;
    size_t body_len;
    char location[2048];
} response;

static char *dup_line(const char *text) {
    char *p = malloc(strlen(text) + 1);
    if (p)
        strcpy(p, text);
    return p;
}

/* Splits "http://host[:port]/path" into its parts; 0 on success. */
static int split_url(const char *url, char *host, size_t host_cap, char *port, size_t port_cap,
                     const char **path) {
    if (strncasecmp(url, "http://", 7) != 0)
        return -1;
    const char *h = url + 7;
    size_t n = strcspn(h, ":/?#");
    if (n == 0 || n >= host_cap)
        return -1;
    memcpy(host, h, n);
    host[n] = '\0';
    h += n;
    snprintf(port, port_cap, "80");
    if (*h == ':') {
        size_t p = strcspn(++h, "/?#");
        if (p == 0 || p >= port_cap)
            return -1;
        memcpy(port, h, p);
        port[p] = '\0';
        h += p;
    }
    *path = *h == '/' ? h : "/";
    return 0;
}

static int send_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0)
            return -1;
        data += n;
        len -= (size_t)n;
    }
    return 0;
}

/* One request, one connection ("Connection: close"); the answer is read to
 * the end of the stream. Returns NULL on success, else a failure line. */
static const char *exchange(const char *url, const char *method, const char *ctype,
                            const char *body, size_t body_len, response *r) {
    char host[256], port[16], head[4096];
    const char *path;
    memset(r, 0, sizeof *r);
    if (split_url(url, host, sizeof host, port, sizeof port, &path) != 0)
        return "only plain http URLs are supported here";
    struct addrinfo hints = {0}, *ai = NULL;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &ai) != 0)
        return "cannot resolve the host";
    int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (fd < 0 || connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        freeaddrinfo(ai);
        if (fd >= 0)
            close(fd);
        return "cannot connect";
    }
    freeaddrinfo(ai);
    int n = snprintf(head, sizeof head,
                     "%s %s HTTP/1.1\r\nHost: %s:%s\r\nConnection: close\r\n"
                     "User-Agent: custom_transport\r\n",
                     method, path, host, port);
    if (ctype && n > 0 && (size_t)n < sizeof head)
        n += snprintf(head + n, sizeof head - (size_t)n,
                      "Content-Type: %s\r\nContent-Length: %zu\r\n", ctype, body_len);
    if (n > 0 && (size_t)n < sizeof head)
        n += snprintf(head + n, sizeof head - (size_t)n, "\r\n");
    if (n <= 0 || (size_t)n >= sizeof head || send_all(fd, head, (size_t)n) != 0 ||
        (body_len && send_all(fd, body, body_len) != 0)) {
        close(fd);
        return "cannot send the request";
    }
    size_t cap = 65536;
    r->data = malloc(cap + 1);
    for (;;) {
        if (!r->data) {
            close(fd);
            return "out of memory";
        }
        if (r->len == cap) {
            char *more = cap < MAX_ANSWER ? realloc(r->data, cap * 2 + 1) : NULL;
            if (!more) {
                close(fd);
                return "answer too large";
            }
            r->data = more;
            cap *= 2;
        }
        ssize_t got = recv(fd, r->data + r->len, cap - r->len, 0);
        if (got < 0) {
            close(fd);
            return "connection failed while reading";
        }
        if (got == 0)
            break;
        r->len += (size_t)got;
    }
    close(fd);
    r->data[r->len] = '\0';

    /* Status line and the headers this host needs. */
    char *end = strstr(r->data, "\r\n\r\n");
    if (!end || sscanf(r->data, "HTTP/1.%*c %d", &r->status) != 1)
        return "malformed HTTP answer";
    *end = '\0';
    r->body = end + 4;
    r->body_len = r->len - (size_t)(r->body - r->data);
    for (char *line = strstr(r->data, "\r\n"); line; line = strstr(line + 2, "\r\n")) {
        char *value = line + 2;
        if (strncasecmp(value, "Transfer-Encoding:", 18) == 0 && strstr(value, "chunked"))
            return "chunked answers are not supported here";
        if (strncasecmp(value, "Location:", 9) == 0) {
            value += 9 + strspn(value + 9, " \t");
            size_t len = strcspn(value, "\r\n");
            if (len >= sizeof r->location)
                return "Location too long";
            memcpy(r->location, value, len);
            r->location[len] = '\0';
        }
    }
    return NULL;
}

/* GET and POST: rewrite service URLs, frame uploads, follow redirects. */
static int fetch(const char *url, const char *method, const char *ctype, const char *body,
                 char **answer, int32_t *status, char **error) {
    char target[8192 + 512];
    const char *root = kdra_base_url();
    if (strncmp(url, root, strlen(root)) == 0)
        snprintf(target, sizeof target, "%s%s", g_api_root, url + strlen(root));
    else
        snprintf(target, sizeof target, "%s", url);

    kdra_host_upload up = {0};
    size_t body_len = body ? strlen(body) : 0;
    if (ctype && kdra_host_is_upload(ctype, body, body_len)) {
        if (kdra_host_frame_upload(body, body_len, &up) != KDRA_HOST_OK) {
            *error = dup_line("cannot frame the upload");
            return -1;
        }
        ctype = up.content_type;
        body = up.body;
        body_len = up.body_len;
    }
    const char *failed = NULL;
    response r;
    for (int hop = 0;; ++hop) {
        failed = exchange(target, method, ctype, body, body_len, &r);
        if (failed || r.status < 300 || r.status > 308 || !r.location[0])
            break;
        if (strncmp(r.location, "magnet:?", 8) == 0) { /* the magnet is the answer */
            r.body = r.location;
            r.body_len = strlen(r.location);
            break;
        }
        if (hop == MAX_REDIRECTS) {
            failed = "too many redirects";
            break;
        }
        if (r.location[0] == '/') { /* same host, new path */
            char *path = strchr(target + 7, '/');
            if (path)
                *path = '\0';
            strncat(target, r.location, sizeof target - strlen(target) - 1);
        } else {
            snprintf(target, sizeof target, "%s", r.location);
        }
        free(r.data);
        method = "GET"; /* kept simple: every redirect continues as a GET */
        ctype = NULL;
        body = NULL;
        body_len = 0;
    }
    int rc = 0;
    if (failed) {
        *error = dup_line(failed);
        rc = -1;
    } else if (kdra_host_answer_text(r.body, r.body_len, answer) != KDRA_HOST_OK) {
        *error = dup_line("out of memory");
        rc = -1;
    } else {
        *status = r.status;
    }
    free(r.data);
    kdra_host_upload_free(&up);
    return rc;
}

static int my_get(void *ctx, const char *url, char **answer, int32_t *status, char **error) {
    (void)ctx;
    return fetch(url, "GET", NULL, NULL, answer, status, error);
}

static int my_post(void *ctx, const char *url, const char *body, const char *ctype, char **answer,
                   int32_t *status, char **error) {
    (void)ctx;
    return fetch(url, "POST", ctype, body, answer, status, error);
}

static void my_free(void *ctx, char *text) {
    (void)ctx;
    kdra_host_free(text);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: custom_transport API_ROOT KEY LINK_ROOT\n");
        return 2;
    }
    g_api_root = argv[1];
    kdra_io table = {NULL, my_get, my_post, my_free};
    kdra_set_io(&table);
    kdra_allow_writes(1);

    char settings[512], request[1024], out[8192];
    snprintf(settings, sizeof settings, "{\"APIKey\":\"%s\",\"ID\":\"custom\"}", argv[2]);
    int failures = 0;
    int32_t rc = kdra_validate(settings, out, sizeof out);
    printf("validate: %d %s\n", (int)rc, out);
    failures += rc != KDRA_OK;

    /* A torrent file (uploaded), then a magnet link. */
    snprintf(request, sizeof request, "{\"Link\":\"%slinks/torrent-text\"}", argv[3]);
    rc = kdra_download(settings, request, out, sizeof out);
    printf("download torrent: %d %s\n", (int)rc, out);
    failures += rc != KDRA_OK;

    snprintf(request, sizeof request,
             "{\"Link\":\"magnet:?xt=urn:btih:"
             "2222222222222222222222222222222222222222&dn=Film.2020\"}");
    rc = kdra_download(settings, request, out, sizeof out);
    printf("download magnet: %d %s\n", (int)rc, out);
    failures += rc != KDRA_OK;

    kdra_set_io(NULL);
    return failures ? 1 : 0;
}
