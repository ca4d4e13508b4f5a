// TLS peer verification: the double serves https with a certificate from a
// test CA made here; kdra_curl accepts it only with that CA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "hostile_server.h"

namespace {

namespace fs = std::filesystem;

// A throwaway CA and a server certificate for 127.0.0.1 (EC keys: fast).
class TestCa : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so every test shares one CA and server certificate. mkdtemp
    // replaces the XXXXXX in tmpl in place, so tmpl then holds the created directory.
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/kdra-tls-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const std::string d = dir_.string();
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string cmd =
            "cd " + d + " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext" +
            " && openssl req -x509" + key +
            " -subj /CN=kdra-test-ca -days 1 -keyout ca.key -out ca.pem" + " && openssl req" + key +
            " -subj /CN=127.0.0.1 -keyout srv.key -out srv.csr" +
            " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
            " -days 1 -extfile san.ext -out srv.pem";
        // openssl output is silenced. On a non-zero exit the full command is printed so the
        // failing step can be rerun by hand.
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    }
    // The error_code overload keeps a failed cleanup from throwing out of the teardown.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static std::string file(const char *name) { return (dir_ / name).string(); }

    void SetUp() override {
        ASSERT_TRUE(svc.start_tls(file("srv.pem"), file("srv.key")));
        ASSERT_EQ(svc.root().rfind("https://127.0.0.1:", 0), 0u);
    }

    // A null ca_file leaves verification to the default trust store. o.rewrite_to is a raw pointer
    // into the rewrite member, not a local. The string must therefore stay alive, and keep its
    // value, as long as the returned context is used. Calling context again would overwrite it.
    e2e::curl_ptr context(const char *ca_file) {
        kdra_curl_options o;
        kdra_curl_options_init(&o);
        o.ca_file = ca_file;
        rewrite = svc.api_root();
        o.rewrite_to = rewrite.c_str();
        return e2e::curl_ptr(kdra_curl_create(&o));
    }

    // The URL sits under the library's base URL with the key in the query. The context's
    // rewrite_to redirects it to the double's API root over https.
    std::string service_url() {
        return std::string(kdra().kdra_base_url()) + "account/info?apikey=" + svc.api_key();
    }

    static fs::path dir_;
    // Built from the default fixture file before SetUp starts it with TLS.
    kdra_double::service svc{kdra_double::read_file(kdra_double::default_fixture_path())};
    std::string rewrite;
};

fs::path TestCa::dir_;

TEST_F(TestCa, TrustedCaIsAccepted) {
    e2e::curl_ptr c = context(file("ca.pem").c_str());
    ASSERT_TRUE(c);
    e2e::answer a = e2e::get(kdra_curl_io(c.get()), service_url());
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.text.find("\"success\""), std::string::npos);

    // And through the library.
    ASSERT_EQ(kdra().kdra_set_io(kdra_curl_io(c.get())), 0);
    // The same trusted context, now installed as the library's I/O table, must carry a key
    // validation end to end.
    e2e::result r = e2e::validate(R"({"APIKey":")" + svc.api_key() + "\"}");
    EXPECT_EQ(r.rc, 0) << r.error;
    // Uninstalls the table before the fixture destroys c, so later tests never reach a freed
    // context.
    kdra().kdra_set_io(nullptr);
}

TEST_F(TestCa, UnknownIssuerIsRefusedByDefault) {
    // The system store does not know the test CA.
    e2e::curl_ptr c = context(nullptr);
    ASSERT_TRUE(c);
    e2e::answer a = e2e::get(kdra_curl_io(c.get()), service_url());
    EXPECT_NE(a.rc, 0);
    EXPECT_FALSE(a.has_text);
    EXPECT_NE(a.error.find("certificate"), std::string::npos) << a.error;
    // The failure text must not leak the key from the query.
    EXPECT_EQ(a.error.find(svc.api_key()), std::string::npos);

    ASSERT_EQ(kdra().kdra_set_io(kdra_curl_io(c.get())), 0);
    e2e::result r = e2e::validate(R"({"APIKey":")" + svc.api_key() + "\"}");
    // Through the library the transport failure surfaces as -4, again without the key.
    EXPECT_EQ(r.rc, -4);
    EXPECT_EQ(r.error.find(svc.api_key()), std::string::npos) << r.error;
    kdra().kdra_set_io(nullptr);
    // The handshake fails before any HTTP request reaches the double.
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(TestCa, NameMismatchIsRefused) {
    // Trusted issuer, but the certificate names 127.0.0.1, not localhost.
    e2e::curl_ptr c = context(file("ca.pem").c_str());
    ASSERT_TRUE(c);
    const std::string url = "https://localhost:" + std::to_string(svc.port()) + "/links/hello";
    e2e::answer a = e2e::get(kdra_curl_io(c.get()), url);
    EXPECT_NE(a.rc, 0);
    EXPECT_FALSE(a.has_text);
    EXPECT_NE(a.error.find("certificate"), std::string::npos) << a.error;
}

TEST_F(TestCa, RedirectFromHttpsToHttpNeedsConsent) {
    e2e::hostile_server plain;
    plain.routes().Get("/hello", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("plain", "text/plain");
    });
    plain.start();
    // A second TLS server reuses the same certificate, so the CA-trusting context accepts it. Its
    // only route redirects to the plain-http server.
    httplib::SSLServer tls(file("srv.pem").c_str(), file("srv.key").c_str());
    tls.Get("/down", [&](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(plain.root() + "hello");
    });
    e2e::hostile_server secure(&tls);
    secure.start();

    // A fresh context per pass, since allow_https_downgrade is fixed at creation. ca is declared
    // in the loop body so o.ca_file stays valid while c is used.
    for (int allow : {0, 1}) {
        SCOPED_TRACE(allow);
        kdra_curl_options o;
        kdra_curl_options_init(&o);
        const std::string ca = file("ca.pem");
        o.ca_file = ca.c_str();
        o.allow_https_downgrade = allow;
        e2e::curl_ptr c(kdra_curl_create(&o));
        ASSERT_TRUE(c);
        e2e::answer a = e2e::get(kdra_curl_io(c.get()), secure.root("https") + "down");
        if (allow) {
            ASSERT_EQ(a.rc, 0) << a.error;
            EXPECT_EQ(a.text, "plain");
        } else {
            EXPECT_NE(a.rc, 0);
            EXPECT_FALSE(a.has_text);
            // Without consent the redirect is refused with this exact message and no body.
            EXPECT_EQ(a.error, "redirect from https to http refused");
        }
    }
}

} // namespace
