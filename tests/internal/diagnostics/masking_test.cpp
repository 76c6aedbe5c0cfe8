// Secrets in every form the bundle's files take, and what must stay readable.
#include "internal/diagnostics/masking.hpp"

#include <gtest/gtest.h>

namespace {

using namespace internal::diagnostics;

TEST(DiagnosticsMasking, EnvironmentFilesLoseEveryValue) {
    EXPECT_EQ(maskEnvironmentFile("# the database\nPOSTGRES_USER=velun\n\nexport DOMAIN=example.org\nEMPTY=\n"
                                  "no assignment here\nMULTI=\"first\nsecond=line\nlast\"\nAFTER=x"),
              "# the database\nPOSTGRES_USER=********\n\nexport DOMAIN=********\nEMPTY=\n********\n"
              "MULTI=********\n********\n********\"\nAFTER=********");
}

TEST(DiagnosticsMasking, SecretLookingValuesElsewhere) {
    struct Case {
        const char* what;
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"env line", "DB_PASSWORD=hunter2\n", "DB_PASSWORD=********\n"},
        {"lower case key", "api_key = abc def\n", "api_key = ********\n"},
        {"compose list item", "      - MINIO_SECRET_KEY=s3cr3t\n", "      - MINIO_SECRET_KEY=********\n"},
        {"compose map", "      JWT_TOKEN: \"abc\"  \n", "      JWT_TOKEN: \"********\"  \n"},
        {"yaml single quotes", "password: 'it''s'\n", "password: '********'\n"},
        {"yaml block scalar", "  private_key: |\n    line one\n    line two\n  next: shown\n",
         "  private_key: |\n    ********\n    ********\n  next: shown\n"},
        {"json pair", R"({"Password":"p\"w","User":"ana","ApiToken":123})",
         R"({"Password":"********","User":"ana","ApiToken":********})"},
        {"json env array", R"(["PATH=/bin","POSTGRES_PASSWORD=pw","X=1"])",
         R"(["PATH=/bin","POSTGRES_PASSWORD=********","X=1"])"},
        {"address password", "proxy: http://ana:pw@proxy.example:3128/x\n",
         "proxy: http://ana:********@proxy.example:3128/x\n"},
        {"key in a log line", "db-1 | connecting with password=hunter2 to db\n",
         "db-1 | connecting with password=********\n"},
        {"nothing secret", "image: velun/app:1.2\nports:\n  - \"443:443\"\nurl: https://example.org/a\n",
         "image: velun/app:1.2\nports:\n  - \"443:443\"\nurl: https://example.org/a\n"},
        {"empty value", "SECRET=\n", "SECRET=\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(maskSecrets(c.text), c.masked) << c.what;
}

TEST(DiagnosticsMasking, SecretKeys) {
    for (const char* key : {"PASSWORD", "db_password", "SecretKey", "x-api-token", "MONKEY"})
        EXPECT_TRUE(isSecretKey(key)) << key;
    for (const char* key : {"USER", "DOMAIN", "image", ""}) EXPECT_FALSE(isSecretKey(key)) << key;
}

// A long hostile line is masked in one forward pass, not in a time that grows with its square.
TEST(DiagnosticsMasking, LongLines) {
    std::string line(2'000'000, 'a');
    line += " TOKEN=x";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(maskSecrets(line).ends_with("TOKEN=********"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
