#include "OmbryZephCore/ZephUrl.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Ombry::Tests {
namespace {

using OmbryZephCore::ParseUrl;
using OmbryZephCore::ZephUrlParts;

struct SplitCase {
    std::string url;
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    std::string query;

    friend std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.url; }
};

class ZephUrlTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ZephUrlTest, SplitsInto) {
    const SplitCase& expected = GetParam();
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
    ::testing::Values(SplitCase{"", "", "", "", "", ""},
                      SplitCase{"https://[fe80::1]/a?b=c", "https", "fe80::1", "443", "/a", "?b=c"},
                      SplitCase{"example:8181", "", "example", "8181", "", ""},
                      SplitCase{"https://host", "https", "host", "443", "", ""},
                      SplitCase{"http://host", "http", "host", "80", "", ""},
                      SplitCase{"https://host:8443", "https", "host", "8443", "", ""},
                      SplitCase{"https://host:8443/", "https", "host", "8443", "/", ""},
                      SplitCase{"https://host/a/b/c", "https", "host", "443", "/a/b/c", ""},
                      SplitCase{"https://host/a?b?c/d:e", "https", "host", "443", "/a", "?b?c/d:e"},
                      SplitCase{"https://host/a?", "https", "host", "443", "/a", "?"},
                      SplitCase{"https://host?b=c", "https", "host", "443", "", "?b=c"},
                      SplitCase{"https://host:1?b=c", "https", "host", "1", "", "?b=c"},
                      SplitCase{"https://host:/a", "https", "host", "443", "/a", ""},
                      SplitCase{"https://host/a:1", "https", "host", "443", "/a:1", ""},
                      SplitCase{"host", "", "host", "", "", ""},
                      SplitCase{"host/a", "", "host", "", "/a", ""},
                      SplitCase{"/a?b", "", "", "", "/a", "?b"}, SplitCase{"?b", "", "", "", "", "?b"},
                      SplitCase{"ftp://host/a", "ftp", "host", "", "/a", ""},
                      SplitCase{"ftp://host:21/a", "ftp", "host", "21", "/a", ""}));

INSTANTIATE_TEST_SUITE_P(Brackets, ZephUrlTest,
                         ::testing::Values(SplitCase{"http://[::1]", "http", "::1", "80", "", ""},
                                           SplitCase{"http://[::1]:8080/a", "http", "::1", "8080", "/a", ""},
                                           SplitCase{"[::1]:8080", "", "::1", "8080", "", ""},
                                           SplitCase{"[::1]", "", "::1", "", "", ""},
                                           SplitCase{"http://[fe80::1%25eth0]:1/", "http", "fe80::1%25eth0",
                                                     "1", "/", ""},
                                           SplitCase{"http://[]:1/", "http", "", "1", "/", ""},
                                           SplitCase{"http://[a]b:1/", "http", "a", "80", "/", ""},
                                           SplitCase{"http://[a]]:1/", "http", "a", "80", "/", ""},
                                           SplitCase{"http://a[b]:1/", "http", "a[b]", "1", "/", ""},
                                           SplitCase{"http://[", "http", "[", "80", "", ""}));

INSTANTIATE_TEST_SUITE_P(ABracketThatIsNotClosedBeforeTheLimitKeepsTheWholeTextAsHost, ZephUrlTest,
                         ::testing::Values(SplitCase{"http://[::1/a]:2", "http", "[::1", "80", "/a]:2", ""},
                                           SplitCase{"http://[::1:80", "http", "[::1:80", "80", "", ""},
                                           SplitCase{"http://[::1?]", "http", "[::1", "80", "", "?]"}));

INSTANTIATE_TEST_SUITE_P(SchemesAreCaseSensitiveAndNeedTheWholeSeparatorWithSomethingBehindIt, ZephUrlTest,
                         ::testing::Values(SplitCase{"HTTPS://host", "HTTPS", "host", "", "", ""},
                                           SplitCase{"https:/host", "", "https", "", "/host", ""},
                                           SplitCase{"https:host", "", "https", "host", "", ""},
                                           SplitCase{"https://", "", "https", "", "//", ""},
                                           SplitCase{"https://h", "https", "h", "443", "", ""},
                                           SplitCase{"https:///", "https", "", "443", "/", ""},
                                           SplitCase{"https:///a", "https", "", "443", "/a", ""},
                                           SplitCase{"://host", "", "host", "", "", ""},
                                           SplitCase{"https", "", "https", "", "", ""},
                                           SplitCase{":", "", "", "", "", ""},
                                           SplitCase{"a:1://b", "", "a", "1:", "//b", ""}));

INSTANTIATE_TEST_SUITE_P(
    NothingIsValidatedAndThereIsNoUserInformation, ZephUrlTest,
    ::testing::Values(SplitCase{"http://user:pass@host/a", "http", "user", "pass@host", "/a", ""},
                      SplitCase{"http://user@host/a", "http", "user@host", "80", "/a", ""},
                      SplitCase{"http://a:1:2/", "http", "a", "1:2", "/", ""},
                      SplitCase{"http://host:port/", "http", "host", "port", "/", ""},
                      SplitCase{"http://host/a#b", "http", "host", "80", "/a#b", ""},
                      SplitCase{" http://host ", " http", "host ", "", "", ""}));

INSTANTIATE_TEST_SUITE_P(AQuestionMarkBeforeTheFirstSlashLeavesNoPath, ZephUrlTest,
                         ::testing::Values(SplitCase{"http://h?x=/y", "http", "h?x=", "80", "", "?x=/y"},
                                           SplitCase{"http://h:8?x=/y", "http", "h", "8?x=", "", "?x=/y"},
                                           SplitCase{"h?/", "", "h?", "", "", "?/"}));

INSTANTIATE_TEST_SUITE_P(
    TheFirstColonDecidesEvenInsideTheQuery, ZephUrlTest,
    ::testing::Values(SplitCase{"host/a?u=http://b/c", "host/a?u=http", "b", "", "", "?u=http://b/c"},
                      SplitCase{"host?u=http://b", "host?u=http", "", "", "", "?u=http://b"},
                      SplitCase{"host?u=x://[b", "host?u=x", "", "", "", "?u=x://[b"},
                      SplitCase{"http://h/?u=http://b", "http", "h", "80", "/", "?u=http://b"}));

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
