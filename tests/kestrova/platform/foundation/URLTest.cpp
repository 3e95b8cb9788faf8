#include <gtest/gtest.h>

#include "kestrova/platform/foundation/URL.h"

using kestrova::platform::URL;

TEST(URLTest, ValidityTable) {
    const char* valid[] = {
        "https://sandbox.example.com/gwprocess/v4/sdk.php",
        ("https://127.0.0.1:8443/validator/api/"
         "merchantTransIDvalidationAPI.php?sessionkey=AB12&lang=en"),
        "https://127.0.0.1:8443/x?a=%20%2B%40&b=/?c",
        "http://localhost",
        "http://localhost:80/",
        "https://[::1]:443/a",
        "https://[2001:db8::7]/",
        "https://user:pa%20ss@host.example/",
        "https://example.com/a/b;c=d/e,f*'()!$+",
        "https://example.com/#frag/with?chars",
        "https://example.com?q",
        "https://example.com:/",  // an empty port is allowed
        "https:",
        "mailto:support@example.com",
        "tel:+8809612345678",
        "relative/path.html",
        "/absolute/path",
        "?only=query",
        "#only-fragment",
        "//host.example/path",
        "a+b-c.d:opaque",
    };
    for (const char* text : valid) {
        auto url = URL::make(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->absoluteString(), text);
    }

    const char* invalid[] = {
        "",
        " ",
        "https://exa mple.com/",
        "https://example.com/a b",
        "https://example.com/ ",
        " https://example.com/",
        "https://example.com/\n",
        "https://example.com/ক",  // not ASCII
        "https://example.com/%",
        "https://example.com/%2",
        "https://example.com/%zz",
        "https://example.com/?q=%G0",
        "https://example.com/#a#b",
        "https://example.com/<x>",
        "https://example.com/\"x\"",
        "https://example.com/{x}",
        "https://example.com/a|b",
        "https://example.com/a\\b",
        "https://example.com/a^b",
        "https://example.com/a`b",
        "https://example.com/[x]",
        "https://[::1/",
        "https://[zz::1]/",
        "https://[::1]x/",
        "https://example.com:abc/",
        "https://example.com:65536/",
        "https://example.com:123456/",
        "https://ex[ample.com/",
        "1https://example.com/",
        "ht_tp://example.com/",
        ":no-scheme",
        "this:that:/x y",
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(URL::make(text).has_value()) << text;
    }
}

TEST(URLTest, PartsAsWritten) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<int> port;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8443/gw/apps/result.php?a=1&b=%20#top", "https", "127.0.0.1", 8443,
         "/gw/apps/result.php", "a=1&b=%20"},
        {"HTTP://Example.COM", "HTTP", "Example.COM", std::nullopt, "", ""},
        {"https://u:p@[::1]:9/x/", "https", "::1", 9, "/x/", ""},
        {"https://example.com:/p?", "https", "example.com", std::nullopt, "/p", ""},
        {"mailto:support@example.com", "mailto", "", std::nullopt, "support@example.com", ""},
        {"relative/a?b", "", "", std::nullopt, "relative/a", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::make(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
    }
    EXPECT_EQ(*URL::make("https://a.example/x"), *URL::make("https://a.example/x"));
    EXPECT_FALSE(*URL::make("https://a.example/x") == *URL::make("https://a.example/x/"));
}

// Links as a gateway page writes them, resolved against the page's address.
TEST(URLTest, ResolveTable) {
    const auto page = *URL::make("https://127.0.0.1:8443/gw/pay/page.php?s=1#top");
    const struct {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"result.php?x=2", "https://127.0.0.1:8443/gw/pay/result.php?x=2"},
        {"../apps/result.php", "https://127.0.0.1:8443/gw/apps/result.php"},
        {"../../../../x", "https://127.0.0.1:8443/x"},
        {"./a/./b/../c", "https://127.0.0.1:8443/gw/pay/a/c"},
        {"/gw/apps/result.php", "https://127.0.0.1:8443/gw/apps/result.php"},
        {"?q=2", "https://127.0.0.1:8443/gw/pay/page.php?q=2"},
        {"#pay", "https://127.0.0.1:8443/gw/pay/page.php?s=1#pay"},
        {"", "https://127.0.0.1:8443/gw/pay/page.php?s=1"},
        {"//other.example/p", "https://other.example/p"},
        {"http://other.example/p?a=%20", "http://other.example/p?a=%20"},
        {"mailto:support@example.com", "mailto:support@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const auto resolved = page.resolve(c.reference);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->absoluteString(), c.expected);
    }
    // Nothing is resolved against an address that is not absolute.
    EXPECT_FALSE(URL::make("relative/page.php")->resolve("x"));
    EXPECT_FALSE(URL::make("mailto:a@b.example")->resolve("x"));
}
