// The admin probe against an HTTPS server of the test's own, with a
// self-signed certificate made here, under a name no resolver knows.
#include "internal/http/admin_probe.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "internal/common/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using internal::http::probeAdmin;

constexpr const char* kHost = "admin.velun-probe.invalid";

// Writes a key and a certificate for CN=<kHost>, valid for a year, as PEM files.
void writeSelfSigned(const std::string& certificatePath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 365L * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kHost), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);
    FILE* out = std::fopen(certificatePath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    PEM_write_X509(out, certificate);
    std::fclose(out);
    out = std::fopen(keyPath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

class AdminProbe : public ::testing::Test {
protected:
    void SetUp() override {
        writeSelfSigned(dir_ / "cert.pem", dir_ / "key.pem");
        server_ =
            std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(), (dir_ / "key.pem").c_str());
        ASSERT_TRUE(server_->is_valid());
        server_->Get("/", [this](const httplib::Request& request, httplib::Response& response) {
            seenHost_ = request.get_header_value("Host");
            response.status = status_;
            response.set_content(std::string(1 << 20, 'x'), "text/plain");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    test_support::TempDir dir_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    int status_ = 200;
    std::string seenHost_;
};

TEST_F(AdminProbe, AnyStatusIsAnAnswerAndTheCertificateIsReported) {
    for (const int status : {200, 302, 404, 503}) {
        status_ = status;
        auto result = probeAdmin(kHost, "127.0.0.1", static_cast<unsigned>(port_), 5s);
        ASSERT_TRUE(result.has_value()) << status << ": " << result.error().message();
        EXPECT_EQ(result->status, status);
        EXPECT_NE(result->certificateSubject.find(std::string("CN") + " = " + kHost), std::string::npos)
            << result->certificateSubject;
        // A year from now, whatever the exact text of the TLS library.
        const std::string nextYear =
            std::to_string(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(
                                                           std::chrono::system_clock::now() + 365 * 24h))
                               .year()
                               .
                               operator int());
        EXPECT_NE(result->certificateExpiry.find(nextYear), std::string::npos) << result->certificateExpiry;
        EXPECT_EQ(seenHost_, std::string(kHost) + ":" + std::to_string(port_));
        EXPECT_LT(result->elapsed, 5s);
    }
}

TEST_F(AdminProbe, NothingListeningIsAnError) {
    server_->stop();
    thread_.join();
    auto result = probeAdmin(kHost, "127.0.0.1", static_cast<unsigned>(port_), 2s);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message().starts_with("admin address https://" + std::string(kHost) + ":" +
                                                     std::to_string(port_) +
                                                     "/ did not answer at 127.0.0.1: "))
        << result.error().message();
}

TEST(AdminProbeLimits, AServerThatNeverAnswersEndsAtTheTimeLimit) {
    // Listening but never accepting: the connection is made, the TLS handshake never ends.
    internal::common::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);

    const auto started = std::chrono::steady_clock::now();
    auto result = probeAdmin(kHost, "127.0.0.1", ntohs(address.sin_port), 700ms);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.has_value());
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 5s);
}

TEST(AdminProbeLimits, UnusableInputIsRefusedBeforeAnyRequest) {
    struct Case {
        std::string host, ip;
        unsigned port;
    };
    for (const Case& bad :
         {Case{"", "127.0.0.1", 443}, Case{kHost, "", 443},
          Case{std::string("admin\0.evil", 11), "127.0.0.1", 443}, Case{"admin.x:1@evil", "127.0.0.1", 443},
          Case{kHost, "127.0.0.1", 0}, Case{kHost, "127.0.0.1", 70000}}) {
        auto result = probeAdmin(bad.host, bad.ip, bad.port, 1s);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().message().find("not a usable host name, address or port"),
                  std::string::npos);
    }
}

}  // namespace
