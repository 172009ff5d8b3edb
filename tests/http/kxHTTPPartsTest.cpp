// The HTTP component's parts that need no server: URL splitting and encoding, the login record,
// the output file stream and the sub-objects.

#include <gtest/gtest.h>

#include <random>

#include "framework/headless/HeadlessApplication.h"
#include "http/kxHTTP.h"
#include "platform/native/NativeOs.h"
#include "tests/support/TempDir.h"

namespace pw::http {
namespace {

TEST(CrackUrl, SplitsEveryPartAndDecodesEscapes) {
    TkxUrlParts p;
    ASSERT_TRUE(CrackUrl("https://ann:s%40cret@example.org:8443/a%20b/c.htm?q=1#top", p));
    EXPECT_EQ(p.Scheme, "https");
    EXPECT_EQ(p.HostName, "example.org");
    EXPECT_EQ(p.Port, 8443);
    EXPECT_EQ(p.UserName, "ann");
    EXPECT_EQ(p.Password, "s@cret");
    EXPECT_EQ(p.UrlPath, "/a b/c.htm");
    EXPECT_EQ(p.ExtraInfo, "?q=1#top");
}

TEST(CrackUrl, DefaultsSchemeAndPorts) {
    TkxUrlParts p;
    ASSERT_TRUE(CrackUrl("example.org/index.html", p));
    EXPECT_EQ(p.Scheme, "http");
    EXPECT_EQ(p.Port, 80);
    ASSERT_TRUE(CrackUrl("https://example.org", p));
    EXPECT_EQ(p.Port, 443);
    EXPECT_EQ(p.UrlPath, "");
    ASSERT_TRUE(CrackUrl("file:///tmp/page.htm", p));
    EXPECT_EQ(p.Scheme, "file");
    EXPECT_EQ(p.HostName, "");
    EXPECT_EQ(p.UrlPath, "/tmp/page.htm");
}

TEST(CrackUrl, FailsWithoutTouchingThePartsWhenAPartIsTooLong) {
    TkxUrlParts p;
    p.HostName = "kept";
    EXPECT_TRUE(CrackUrl("http://" + std::string(256, 'h') + "/", p));
    p.HostName = "kept";
    EXPECT_FALSE(CrackUrl("http://" + std::string(257, 'h') + "/", p));
    EXPECT_EQ(p.HostName, "kept");
    EXPECT_FALSE(CrackUrl("http://h/" + std::string(2048, 'p'), p));
    EXPECT_FALSE(CrackUrl("http://h/?" + std::string(2048, 'q'), p));
    EXPECT_FALSE(CrackUrl("http://" + std::string(129, 'u') + "@h/", p));
    EXPECT_FALSE(CrackUrl(std::string(33, 's') + "://h/", p));
}

TEST(CrackUrl, RejectsMalformedUrls) {
    TkxUrlParts p;
    for (const char* bad :
         {"http://", "http://host:99999/", "http://host:12x/", "://host/", "http://[::1/", "   "})
        EXPECT_FALSE(CrackUrl(bad, p)) << bad;
}

TEST(CrackUrl, SurvivesRandomBytes) {
    std::mt19937 rng(7);
    constexpr std::string_view kAlphabet = "hps:/@?#%[]:.0a\x80 ";
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 40, '\0');
        for (char& c : s)
            c = kAlphabet[rng() % kAlphabet.size()];
        TkxUrlParts p;
        if (CrackUrl(s, p)) {
            EXPECT_LT(p.HostName.size(), 257u);
        }
    }
}

TEST(UrlQueries, HostAndFileNameOfTheUrlProperty) {
    framework::HeadlessApplication app;
    test::TempDir dir;
    platform::NativeOs os{{dir.path() / "config", [](const std::string&) {}}};
    platform::NativeInternet internet;
    TkxHTTP http{app, os.os(), internet};
    http.URL = "https://downloads.example.org/files/v2/setup.exe?mirror=1";
    EXPECT_EQ(http.UrlHostName(), "downloads.example.org");
    EXPECT_EQ(http.UrlFileName(), "setup.exe");
    http.URL = "http://example.org/";
    EXPECT_EQ(http.UrlFileName(), "");
}

TEST(EncodeUrlExtra, EscapesExactlyTheUnsafeBytes) {
    EXPECT_EQ(EncodeUrlExtra("?q=a b+c#top"), "?q=a%20b%2Bc%23top");
    EXPECT_EQ(EncodeUrlExtra("?x=\xE9"), "?x=%E9");
    EXPECT_EQ(EncodeUrlExtra("%*<>\x01\x7F~"), "%25%2A%3C%3E%01\x7F~");
    EXPECT_EQ(EncodeUrlExtra(""), "");
}

TEST(RequestFlags, DefaultsGiveTheKnownWords) {
    EXPECT_EQ(RequestFlags(false, kDefaultCacheOptions, kDefaultInternetOptions), 0x00400C10u);
    // https never asks for a cache file, even with coCreateTempFilesIfCantCache.
    EXPECT_EQ(RequestFlags(true, kDefaultCacheOptions, kDefaultInternetOptions), 0x00C00C00u);
    EXPECT_EQ(RequestFlags(false, {coAlwaysReload}, {ioNoAutoRedirect, ioNoCookies}),
              0x80000000u | 0x00200000u | 0x00080000u);
}

TEST(StatusTexts, KnownAndUnknown) {
    EXPECT_EQ(StatusText(10), "Resolving name");
    EXPECT_EQ(StatusText(30), "Sending Request");
    EXPECT_EQ(StatusText(110), "Redirect");
    EXPECT_EQ(StatusText(111), "Unknown status");
}

TEST(LoginRecord, RoundTripsAndRejectsDamage) {
    TkxLoginComponent a;
    EXPECT_TRUE(a.WriteLInfo().empty());  // nothing to store
    a.Username = "ann";
    a.Password = "p\xE4ss";
    const auto record = a.WriteLInfo();
    ASSERT_EQ(record.size(), 1u + 1u + 3u + 4u);
    EXPECT_EQ(record[0], 8);
    // The texts are not readable in the record.
    EXPECT_EQ(std::string(record.begin(), record.end()).find("ann"), std::string::npos);

    TkxLoginComponent b;
    ASSERT_TRUE(b.ReadLInfo(record));
    EXPECT_EQ(b.Username, "ann");
    EXPECT_EQ(b.Password, "p\xE4ss");

    auto shortened = record;
    shortened.pop_back();
    EXPECT_FALSE(b.ReadLInfo(shortened));
    auto badLength = record;
    badLength[1] = static_cast<std::uint8_t>(200 ^ (8 ^ record[0]));
    EXPECT_FALSE(b.ReadLInfo(badLength));
    EXPECT_EQ(b.Username, "ann");  // a failed read changes nothing

    TkxLoginComponent full;
    full.Username = std::string(200, 'u');
    full.Password = std::string(54, 'p');
    TkxLoginComponent back;
    ASSERT_TRUE(back.ReadLInfo(full.WriteLInfo()));
    EXPECT_EQ(back.Password, full.Password);
    full.Password += "x";  // 255 bytes: the length byte would wrap
    EXPECT_TRUE(full.WriteLInfo().empty());
}

TEST(SubObjects, AssignCopiesAndNullResets) {
    TkxHTTPProxy p;
    p.AccessType = atUseProxy;
    p.ProxyServer = "proxy";
    p.ProxyPort = 3128;
    TkxHTTPProxy q;
    q.Assign(&p);
    EXPECT_EQ(q.ProxyServer, "proxy");
    EXPECT_EQ(q.ProxyPort, 3128);
    q.Assign(nullptr);
    EXPECT_EQ(q.AccessType, atPreconfig);
    EXPECT_EQ(q.ProxyPort, 8080);
    EXPECT_EQ(q.ProxyBypass, "127.0.0.1;");

    TkxOutputFileAttributes a;
    a.Complete = {atrReadOnly};
    TkxOutputFileAttributes b;
    b.Assign(&a);
    EXPECT_TRUE(b.Complete == TkxFileAttributes{atrReadOnly});
    b.Assign(nullptr);
    EXPECT_TRUE((b.Incomplete == TkxFileAttributes{atrArchive, atrTemporary}));
}

class FileStreamTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    platform::NativeOs os{{dir.path() / "config", [](const std::string&) {}}};
};

TEST_F(FileStreamTest, OverwritesAReadOnlyHiddenFileAndPutsItsAttributesBack) {
    const std::string name = dir.Write("out.bin", "old contents");
    platform::IFiles& files = os.os().files;
    ASSERT_TRUE(files.SetAttributes(name, platform::kAttrReadOnly | platform::kAttrHidden));
    {
        TkxFileStream s(files, name, true, false);
        s.WriteBuffer("new", 3);
    }
    EXPECT_EQ(test::ReadFile(name), "new");
    EXPECT_EQ(files.GetAttributes(name) & (platform::kAttrReadOnly | platform::kAttrHidden),
              platform::kAttrReadOnly | platform::kAttrHidden);
}

TEST_F(FileStreamTest, KeepExistingAppendsWhereToldAndCreateFailsWithTheName) {
    const std::string name = dir.Write("keep.bin", "abc");
    {
        TkxFileStream s(os.os().files, name, false, true);
        s.Seek(0, framework::SeekOrigin::End);
        s.WriteBuffer("d", 1);
    }
    EXPECT_EQ(test::ReadFile(name), "abcd");
    const std::string bad = dir / "missing/sub/file.bin";
    try {
        TkxFileStream s(os.os().files, bad, true, false);
        FAIL() << "created a file in a missing folder";
    } catch (const framework::EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + bad);
    }
}

}  // namespace
}  // namespace pw::http
