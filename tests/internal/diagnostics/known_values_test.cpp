// The environment files' values found in any other text of the bundle, in
// each spelling a URL, a header or a JSON encoder gives them.
#include "internal/diagnostics/known_values.hpp"

#include <gtest/gtest.h>

#include "internal/common/text_encodings.hpp"

namespace {

using internal::common::base64Encoded;
using namespace internal::diagnostics;

TEST(KnownValues, EnvironmentFileValues) {
    EXPECT_EQ(environmentValues("# DB_PASS=commented-out\n"
                                "DB_PASS=p@ss w0rd/42\n"
                                "export SECRET_TOKEN=\"tok-9f8e7d6c\"\n"
                                "QUOTED='it is \"mine\"' # trailing comment\n"
                                "PLAIN=plain-value # trailing comment\n"
                                "SHORT=12345\n"
                                "EMPTY=\n"
                                "no assignment at all\n"
                                "UNCLOSED=\"runs to the end\r\n"),
              (std::vector<std::string>{"p@ss w0rd/42", "tok-9f8e7d6c", "it is \"mine\"", "plain-value",
                                        "runs to the end"}));
}

TEST(KnownValues, EveryFormIsMaskedAndCounted) {
    const std::string pass = "p@ss w0rd/42";
    const KnownValues values({pass, "tok-9f8e7d6c<&>", "short"});
    struct Case {
        const char* what;
        std::string text;
        std::string masked;
        std::size_t count;
    };
    const Case cases[] = {
        {"raw in a log line", "db-1 | connecting with " + pass + " as app\n",
         "db-1 | connecting with ******** as app\n", 1},
        {"twice", pass + pass, "****************", 2},
        {"percent-encoded", "url=postgres://db/?pw=p%40ss%20w0rd%2F42&x=1",
         "url=postgres://db/?pw=********&x=1", 1},
        {"percent-encoded, lower-case digits", "pw=p%40ss%20w0rd%2f42", "pw=********", 1},
        {"form-encoded", "pw=p%40ss+w0rd%2F42", "pw=********", 1},
        {"base64 alone", "token " + base64Encoded(pass), "token ********", 1},
        {"JSON as Go writes it", R"({"Labels":"x=tok-9f8e7d6c\u003c\u0026\u003e"})",
         R"({"Labels":"x=********"})", 1},
        {"JSON without HTML escapes", R"(["tok-9f8e7d6c<&>"])", R"(["********"])", 1},
        {"short values stay", "short and sweet", "short and sweet", 0},
        {"nothing known", "listening on :443\n", "listening on :443\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t count = 0;
        EXPECT_EQ(values.mask(c.text, count), c.masked);
        EXPECT_EQ(count, c.count);
    }
}

// Inside a longer base64 text ("Basic " + base64 of "user:password") the
// value's characters depend on where it starts in a group of three bytes:
// at each of the three places, nothing of it that its bytes alone decide is left.
TEST(KnownValues, Base64InsideALongerTextAtEachAlignment) {
    const std::string pass = "p@ss w0rd/42";
    const KnownValues values({pass});
    for (const std::string user : {"app:", "ap:", "a:", "admin:"}) {
        SCOPED_TRACE(user);
        for (const bool urlSafe : {false, true}) {
            std::string header = base64Encoded(user + pass + "@end");
            if (urlSafe)
                for (char& c : header) c = c == '+' ? '-' : c == '/' ? '_' : c;
            std::size_t count = 0;
            const std::string masked = values.mask("Authorization: Basic " + header, count);
            EXPECT_EQ(count, 1u) << masked;
            EXPECT_NE(masked.find("********"), std::string::npos);
            // At most one character on either side holds bits of the value.
            EXPECT_LE(masked.size() - std::string("Authorization: Basic ********").size(),
                      header.size() - (pass.size() * 4 / 3 - 2))
                << masked;
        }
    }
}

TEST(KnownValues, TheLongerOfTwoOverlappingValuesGoesWhole) {
    const KnownValues values({"secret", "secret-and-more"});
    std::size_t count = 0;
    EXPECT_EQ(values.mask("a secret-and-more b secret", count), "a ******** b ********");
    EXPECT_EQ(count, 2u);
}

}  // namespace
