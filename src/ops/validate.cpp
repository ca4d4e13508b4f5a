// Account validation: one account/info request proves the key; the answer
// names the runtime type and the account's identifier.
#include "ops/validate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/encode.h"
#include "base/result.h"
#include "service/endpoints.h"

namespace {

// A random-UUID-shaped identifier into gen (40 bytes): four words from rand,
// each mixed with s, a value taken from this call's stack so that threads
// sharing one unseeded generator still differ.
void generate_id(char (&gen)[40]) {
    uint32_t w[4];
    const uint32_t s = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&w));
    for (uint32_t &word : w) {
        uint32_t r1 = static_cast<uint32_t>(std::rand());
        uint32_t r2 = static_cast<uint32_t>(std::rand());
        word = (r1 << 17) ^ r2 ^ s;
    }
    std::snprintf(gen, sizeof gen, "%08x-%04x-4%03x-9%03x-%08x%04x", w[0], w[1] >> 16,
                  w[1] & 0xfffu, w[2] & 0xfffu, w[3], w[2] & 0xffffu);
}

} // namespace

int kdra_do_validate(const kdra_sess *sess, const char *id, kdra_buf *out, char *msg,
                     size_t msg_cap) {
    int rc;
    {
        // A successful envelope is the whole proof; the answer is released
        // unread at the end of this block.
        kdra_doc_owner doc;
        rc = pz_call(sess, kdra_ep_account_info, nullptr, nullptr, &doc, msg, msg_cap);
    }
    if (rc != KDRA_OK)
        return rc;

    char gen[40];
    generate_id(gen);
    const char *chosen = (id && id[0]) ? id : gen;
    if (!kdra_buf_adds(out, "{\"RuntimeType\":\"Premiumize\",\"ID\":") ||
        !kdra_buf_json_str(out, chosen) || !kdra_buf_adds(out, "}"))
        return kdra_no_memory(msg, msg_cap);
    return KDRA_OK;
}
