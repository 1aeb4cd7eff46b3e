// Which proxy, if any, carries a call: the system's settings read as the viewer's other HTTP client reads them.
#include "service/ProxyChoice.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using trv::HttpUrl;
using trv::ProxyChoice;

trv::EnvironmentLookup environmentOf(std::map<std::string, std::string> values)
{
    return [values](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

HttpUrl url(const char* text)
{
    std::optional<HttpUrl> parsed = trv::parseHttpUrl(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(HttpUrl{});
}

TEST(HttpUrl, PartsOfHttpAndHttpsUrls)
{
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"http://Svc.Example.TEST/ctrl_utils.asmx", "http", "svc.example.test", 80},
        {"HTTPS://svc.test:8443/a?b#c", "https", "svc.test", 8443},
        {"http://user:pw@127.0.0.1:81", "http", "127.0.0.1", 81},
        {"https://[::1]/x", "https", "::1", 443},
        {"http://[fe80::1]:8080", "http", "fe80::1", 8080},
    };
    for (const Case& c : cases) {
        std::optional<HttpUrl> u = trv::parseHttpUrl(c.text);
        ASSERT_TRUE(u) << c.text;
        EXPECT_EQ(u->scheme, c.scheme);
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->port, c.port);
    }
    for (const char* bad : {"", "svc.test/x", "ftp://svc.test/", "http://", "http://:80/", "http://h:0/",
             "http://h:65536/", "http://h:8x/", "http://[::1/", "http://[::1]x/"})
        EXPECT_FALSE(trv::parseHttpUrl(bad)) << bad;
}

TEST(ProxyChoice, VariablesAreReadByTheTargetsScheme)
{
    struct Case {
        std::map<std::string, std::string> environment;
        const char* target;
        std::optional<std::string> proxyHost; // nullopt: direct
        uint16_t proxyPort = 0;
    };
    const Case cases[] = {
        {{}, "http://svc.test/", std::nullopt},
        {{{"http_proxy", "http://proxy.test:3128"}}, "http://svc.test/", "proxy.test", 3128},
        {{{"http_proxy", "proxy.test"}}, "http://svc.test/", "proxy.test", 1080}, // no scheme, no port
        {{{"HTTP_PROXY", "http://proxy.test:3128"}}, "http://svc.test/", std::nullopt}, // never upper case
        {{{"http_proxy", ""}, {"all_proxy", "http://all.test:1"}}, "http://svc.test/", "all.test", 1},
        {{{"http_proxy", "http://proxy.test:3128"}}, "https://svc.test/", std::nullopt},
        {{{"HTTPS_PROXY", "http://secure.test:3129"}}, "https://svc.test/", "secure.test", 3129},
        {{{"https_proxy", "http://lower.test:1"}, {"HTTPS_PROXY", "http://upper.test:2"}}, "https://svc.test/",
            "lower.test", 1},
        {{{"ALL_PROXY", "http://all.test:9"}}, "https://svc.test/", "all.test", 9},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"no_proxy", "*"}}, "http://svc.test/", std::nullopt},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"NO_PROXY", "other.test, svc.test"}}, "http://svc.test/",
            std::nullopt},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"no_proxy", ".example.test"}}, "http://a.b.example.test/",
            std::nullopt},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"no_proxy", "example.test"}}, "http://notexample.test/",
            "proxy.test", 3128},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"no_proxy", "127.0.0.0/8"}}, "http://127.9.9.9:80/",
            std::nullopt},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"no_proxy", "127.0.0.0/8"}}, "http://128.0.0.1/", "proxy.test",
            3128},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"no_proxy", "::1"}}, "http://[::1]:80/", std::nullopt},
        {{{"http_proxy", "http://proxy.test:3128/"}, {"no_proxy", "[::1]"}}, "http://[::1]:80/", std::nullopt},
    };
    for (const Case& c : cases) {
        ProxyChoice choice = trv::proxyFor(url(c.target), environmentOf(c.environment));
        SCOPED_TRACE(c.target);
        EXPECT_EQ(choice.error, "");
        EXPECT_EQ(choice.proxy ? std::optional<std::string>(choice.proxy->host) : std::nullopt, c.proxyHost);
        if (choice.proxy && c.proxyHost)
            EXPECT_EQ(choice.proxy->port, c.proxyPort);
    }
}

TEST(ProxyChoice, CredentialsAreDecodedAndUnusableProxiesRefused)
{
    ProxyChoice withUser = trv::proxyFor(
        url("http://svc.test/"), environmentOf({{"http_proxy", "http://us%40er:p%3Ass@proxy.test:8080"}}));
    ASSERT_TRUE(withUser.proxy);
    EXPECT_EQ(withUser.proxy->user, "us@er");
    EXPECT_EQ(withUser.proxy->password, "p:ss");

    for (const char* setting :
        {"socks5://proxy.test:1080", "https://proxy.test:443", "http://:8080", "http://h:99999"}) {
        ProxyChoice refused = trv::proxyFor(url("http://svc.test/"), environmentOf({{"http_proxy", setting}}));
        EXPECT_FALSE(refused.proxy) << setting;
        EXPECT_NE(refused.error, "") << setting;
    }
}

} // namespace
