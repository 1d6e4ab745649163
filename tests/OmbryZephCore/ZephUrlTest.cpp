#include "OmbryZephCore/ZephUrl.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Ombry::Tests {
namespace {

using OmbryZephCore::ParseUrl;
using OmbryZephCore::ZephUrlParts;

struct UrlCase {
    std::string url;
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    std::string query;

    friend std::ostream& operator<<(std::ostream& out, const UrlCase& c) { return out << c.url; }
};

class ZephUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ZephUrlTest, SplitsInto) {
    const UrlCase& expected = GetParam();
    const ZephUrlParts parts = ParseUrl(expected.url);
    EXPECT_EQ(parts.scheme, expected.scheme);
    EXPECT_EQ(parts.host, expected.host);
    EXPECT_EQ(parts.port, expected.port);
    EXPECT_EQ(parts.path, expected.path);
    EXPECT_EQ(parts.query, expected.query);
}

// url | scheme, host, port, path, query
INSTANTIATE_TEST_SUITE_P(
    Common, ZephUrlTest,
    ::testing::Values(UrlCase{"", "", "", "", "", ""},
                      UrlCase{"https://[fe80::1]/a?b=c", "https", "fe80::1", "443", "/a", "?b=c"},
                      UrlCase{"example:8181", "", "example", "8181", "", ""},
                      UrlCase{"https://host", "https", "host", "443", "", ""},
                      UrlCase{"http://host", "http", "host", "80", "", ""},
                      UrlCase{"https://host:8443", "https", "host", "8443", "", ""},
                      UrlCase{"https://host:8443/", "https", "host", "8443", "/", ""},
                      UrlCase{"https://host/a/b/c", "https", "host", "443", "/a/b/c", ""},
                      UrlCase{"https://host/a?b?c/d:e", "https", "host", "443", "/a", "?b?c/d:e"},
                      UrlCase{"https://host/a?", "https", "host", "443", "/a", "?"},
                      UrlCase{"https://host?b=c", "https", "host", "443", "", "?b=c"},
                      UrlCase{"https://host:1?b=c", "https", "host", "1", "", "?b=c"},
                      UrlCase{"https://host:/a", "https", "host", "443", "/a", ""},
                      UrlCase{"https://host/a:1", "https", "host", "443", "/a:1", ""},
                      UrlCase{"host", "", "host", "", "", ""}, UrlCase{"host/a", "", "host", "", "/a", ""},
                      UrlCase{"/a?b", "", "", "", "/a", "?b"}, UrlCase{"?b", "", "", "", "", "?b"},
                      UrlCase{"ftp://host/a", "ftp", "host", "", "/a", ""},
                      UrlCase{"ftp://host:21/a", "ftp", "host", "21", "/a", ""}));

INSTANTIATE_TEST_SUITE_P(Brackets, ZephUrlTest,
                         ::testing::Values(UrlCase{"http://[::1]", "http", "::1", "80", "", ""},
                                           UrlCase{"http://[::1]:8080/a", "http", "::1", "8080", "/a", ""},
                                           UrlCase{"[::1]:8080", "", "::1", "8080", "", ""},
                                           UrlCase{"[::1]", "", "::1", "", "", ""},
                                           UrlCase{"http://[fe80::1%25eth0]:1/", "http", "fe80::1%25eth0",
                                                   "1", "/", ""},
                                           UrlCase{"http://[]:1/", "http", "", "1", "/", ""},
                                           UrlCase{"http://[a]b:1/", "http", "a", "80", "/", ""},
                                           UrlCase{"http://[a]]:1/", "http", "a", "80", "/", ""},
                                           UrlCase{"http://a[b]:1/", "http", "a[b]", "1", "/", ""},
                                           UrlCase{"http://[", "http", "[", "80", "", ""}));

INSTANTIATE_TEST_SUITE_P(ABracketThatIsNotClosedBeforeTheLimitKeepsTheWholeTextAsHost, ZephUrlTest,
                         ::testing::Values(UrlCase{"http://[::1/a]:2", "http", "[::1", "80", "/a]:2", ""},
                                           UrlCase{"http://[::1:80", "http", "[::1:80", "80", "", ""},
                                           UrlCase{"http://[::1?]", "http", "[::1", "80", "", "?]"}));

INSTANTIATE_TEST_SUITE_P(SchemesAreCaseSensitiveAndNeedTheWholeSeparatorWithSomethingBehindIt, ZephUrlTest,
                         ::testing::Values(UrlCase{"HTTPS://host", "HTTPS", "host", "", "", ""},
                                           UrlCase{"https:/host", "", "https", "", "/host", ""},
                                           UrlCase{"https:host", "", "https", "host", "", ""},
                                           UrlCase{"https://", "", "https", "", "//", ""},
                                           UrlCase{"https://h", "https", "h", "443", "", ""},
                                           UrlCase{"https:///", "https", "", "443", "/", ""},
                                           UrlCase{"https:///a", "https", "", "443", "/a", ""},
                                           UrlCase{"://host", "", "host", "", "", ""},
                                           UrlCase{"https", "", "https", "", "", ""},
                                           UrlCase{":", "", "", "", "", ""},
                                           UrlCase{"a:1://b", "", "a", "1:", "//b", ""}));

INSTANTIATE_TEST_SUITE_P(NothingIsValidatedAndThereIsNoUserInformation, ZephUrlTest,
                         ::testing::Values(UrlCase{"http://user:pass@host/a", "http", "user", "pass@host",
                                                   "/a", ""},
                                           UrlCase{"http://user@host/a", "http", "user@host", "80", "/a", ""},
                                           UrlCase{"http://a:1:2/", "http", "a", "1:2", "/", ""},
                                           UrlCase{"http://host:port/", "http", "host", "port", "/", ""},
                                           UrlCase{"http://host/a#b", "http", "host", "80", "/a#b", ""},
                                           UrlCase{" http://host ", " http", "host ", "", "", ""}));

INSTANTIATE_TEST_SUITE_P(AQuestionMarkBeforeTheFirstSlashLeavesNoPath, ZephUrlTest,
                         ::testing::Values(UrlCase{"http://h?x=/y", "http", "h?x=", "80", "", "?x=/y"},
                                           UrlCase{"http://h:8?x=/y", "http", "h", "8?x=", "", "?x=/y"},
                                           UrlCase{"h?/", "", "h?", "", "", "?/"}));

INSTANTIATE_TEST_SUITE_P(
    TheFirstColonDecidesEvenInsideTheQuery, ZephUrlTest,
    ::testing::Values(UrlCase{"host/a?u=http://b/c", "host/a?u=http", "b", "", "", "?u=http://b/c"},
                      UrlCase{"host?u=http://b", "host?u=http", "", "", "", "?u=http://b"},
                      UrlCase{"host?u=x://[b", "host?u=x", "", "", "", "?u=x://[b"},
                      UrlCase{"http://h/?u=http://b", "http", "h", "80", "/", "?u=http://b"}));

TEST(ParseUrlTest, TextBehindANulIsPartOfTheUrl) {
    const std::string url("http://h\0i/a", 12);
    EXPECT_EQ(ParseUrl(url).host, std::string("h\0i", 3));
    EXPECT_EQ(ParseUrl(url).path, "/a");
}

TEST(ParseUrlTest, AMegabyteIsNoTrouble) {
    const std::string longHost(1 << 20, ':');
    EXPECT_EQ(ParseUrl("http://" + longHost).port.size(), (1u << 20) - 1);
    EXPECT_EQ(ParseUrl(std::string(1 << 20, '[')).host.size(), 1u << 20);
}

}  // namespace
}  // namespace Ombry::Tests
