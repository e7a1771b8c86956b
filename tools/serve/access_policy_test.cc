// The workbench's access rules: which listening addresses are accepted and
// which are loopback, which Host and Origin headers reach the server, the
// access token's check, and when a token is made up.
#include "tools/serve/access_policy.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

// Parses an address for tests that need a valid one. The check is an EXPECT because gtest's ASSERT
// macros work only in functions that return void; a bad text is reported and the test goes on with
// whatever address holds.
ListenAddress Address(const std::string& text) {
  ListenAddress address;
  const Status parsed = ParseListenAddress(text, &address);
  EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.message();
  return address;
}

TEST(ListenAddressTest, NumericAddressesOnly) {
  struct Case {
    const char* text;
    bool ok;
    bool ipv6, loopback, wildcard;
    const char* stored;
  };
  const Case cases[] = {
      {"127.0.0.1", true, false, true, false, "127.0.0.1"},
      {"127.3.4.5", true, false, true, false, "127.3.4.5"},
      {"::1", true, true, true, false, "::1"},
      {"[::1]", true, true, true, false, "::1"},
      {"::ffff:127.0.0.1", true, true, true, false, "::ffff:127.0.0.1"},
      {"0.0.0.0", true, false, false, true, "0.0.0.0"},
      {"::", true, true, false, true, "::"},
      {"192.0.2.7", true, false, false, false, "192.0.2.7"},
      {"localhost", false, false, false, false, ""},
      {"example.com", false, false, false, false, ""},
      {"127.0.0.1:8425", false, false, false, false, ""},
      {"", false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    ListenAddress address;
    const Status parsed = ParseListenAddress(c.text, &address);
    // An ASSERT, so that the field checks below never look at an address whose parse ended
    // otherwise than expected.
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (!c.ok) {
      // A refusal has to tell the user that a numeric address is wanted. The loop then moves on,
      // so the stored text and flags of refused rows are not compared.
      EXPECT_NE(parsed.message().find("numeric"), std::string::npos) << c.text;
      continue;
    }
    EXPECT_EQ(address.text, c.stored);
    EXPECT_EQ(address.ipv6, c.ipv6) << c.text;
    EXPECT_EQ(address.loopback, c.loopback) << c.text;
    EXPECT_EQ(address.wildcard, c.wildcard) << c.text;
  }
}

// The port must match exactly, and localhost is accepted only where the server listens on
// loopback. A wildcard address has no single name, so numeric hosts pass there, IPv6 ones in
// brackets, while a DNS name is still refused.
TEST(AccessPolicyTest, HostMustNameTheServedAddress) {
  struct Case {
    const char* listen;
    const char* host;
    bool allowed;
  };
  // The row ending in 8425x guards against reading the port's digits and ignoring what follows
  // them.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1:8425", true},
      {"127.0.0.1", "localhost:8425", true},
      {"127.0.0.1", "LocalHost:8425", true},
      {"127.0.0.1", "127.0.0.1", false},  // port 80
      {"127.0.0.1", "127.0.0.1:8426", false},
      {"127.0.0.1", "127.0.0.1:8425x", false},
      {"127.0.0.1", "rebound.example:8425", false},
      {"127.0.0.1", "[::1]:8425", false},
      {"127.0.0.1", "", false},
      {"::1", "[::1]:8425", true},
      {"::1", "localhost:8425", true},
      {"::1", "::1:8425", false},
      {"192.0.2.7", "192.0.2.7:8425", true},
      {"192.0.2.7", "localhost:8425", false},
      {"0.0.0.0", "192.0.2.7:8425", true},
      {"0.0.0.0", "[2001:db8::1]:8425", true},
      {"0.0.0.0", "rebound.example:8425", false},
  };
  for (const Case& c : cases) {
    // The policy is built without a token even for non-loopback addresses: CheckHost is asked on
    // its own here, and the constructor leaves that rule to its caller.
    const AccessPolicy policy(Address(c.listen), 8425, "");
    EXPECT_EQ(policy.CheckHost(c.host) == AccessVerdict::kAllowed, c.allowed)
        << c.listen << " Host: " << c.host;
  }
}

// Scheme, host and port must all match. The row that continues 8425 with .rebound.example begins
// with an allowed origin, so a comparison of prefixes would let it through. Browsers send "null"
// for pages with an opaque origin, such as sandboxed frames.
TEST(AccessPolicyTest, PagesOfOtherOriginsAreRefused) {
  const AccessPolicy policy(Address("127.0.0.1"), 8425, "");
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"", true},  // curl, scripts, and same-origin GETs send none
      {"http://127.0.0.1:8425", true},
      {"http://localhost:8425", true},
      {"https://127.0.0.1:8425", false},
      {"http://127.0.0.1:8425.rebound.example", false},
      {"http://rebound.example", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy.CheckOrigin(c.origin) == AccessVerdict::kAllowed, c.allowed) << c.origin;
  }
}

// kNoToken means that no Bearer scheme followed by a space was found; kBadToken means that the
// scheme was there but what followed is not the token. "Bearer " with nothing after it is
// therefore a bad token, not a missing one.
TEST(AccessPolicyTest, TokenIsCheckedExactly) {
  // Twenty characters; the rows below also try the first nineteen of them and all twenty with one
  // more, so neither a prefix nor an extension may pass.
  const std::string token = "0123456789abcdef0123";
  const AccessPolicy policy(Address("127.0.0.1"), 8425, token);
  struct Case {
    std::string authorization;
    AccessVerdict verdict;
  };
  const Case cases[] = {
      {"Bearer " + token, AccessVerdict::kAllowed},
      {"", AccessVerdict::kNoToken},
      {"Basic " + token, AccessVerdict::kNoToken},
      {"bearer " + token, AccessVerdict::kAllowed},  // the scheme in any case
      {"BEARER " + token, AccessVerdict::kAllowed},
      {"Bearer" + token, AccessVerdict::kNoToken},
      {"bearer", AccessVerdict::kNoToken},
      {"Bearer wrong", AccessVerdict::kBadToken},
      {"Bearer " + token.substr(0, token.size() - 1), AccessVerdict::kBadToken},
      {"Bearer " + token + "4", AccessVerdict::kBadToken},
      {"Bearer ", AccessVerdict::kBadToken},
  };
  for (const Case& c : cases)
    EXPECT_EQ(policy.CheckToken(c.authorization), c.verdict) << c.authorization;

  // With an empty token the check must let a request without the header through, or a loopback
  // server would refuse its own users.
  const AccessPolicy open(Address("127.0.0.1"), 8425, "");
  EXPECT_FALSE(open.tokenRequired());
  EXPECT_EQ(open.CheckToken(""), AccessVerdict::kAllowed);
}

// Without brackets the colons of an IPv6 address could not be told from the one before the port.
TEST(AccessPolicyTest, BaseUrlBracketsIpv6) {
  EXPECT_EQ(AccessPolicy(Address("127.0.0.1"), 8425, "").BaseUrl(), "http://127.0.0.1:8425/");
  EXPECT_EQ(AccessPolicy(Address("::1"), 9000, "").BaseUrl(), "http://[::1]:9000/");
}

TEST(AccessTokenTest, MadeUpOnlyOffLoopback) {
  std::string token;
  // Starts as true so that the false expected below must have been written by the call.
  bool generated = true;
  ASSERT_TRUE(ChooseAccessToken(Address("127.0.0.1"), std::nullopt, &token, &generated).ok());
  EXPECT_TRUE(token.empty());
  EXPECT_FALSE(generated);

  ASSERT_TRUE(ChooseAccessToken(Address("0.0.0.0"), std::nullopt, &token, &generated).ok());
  EXPECT_TRUE(generated);
  // Two hex digits for each of 32 random bytes.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second call must make a new token; two equal ones by chance are as good as impossible with
  // 256 random bits.
  std::string second;
  ASSERT_TRUE(ChooseAccessToken(Address("192.0.2.7"), std::nullopt, &second, &generated).ok());
  EXPECT_NE(second, token);

  // A given token is used on any address, loopback included.
  ASSERT_TRUE(ChooseAccessToken(Address("127.0.0.1"), std::string("a-long-enough-token"), &token,
                                &generated)
                  .ok());
  EXPECT_EQ(token, "a-long-enough-token");
  // The call before this one left true here, so a given token must also reset the flag.
  EXPECT_FALSE(generated);

  // The message is checked instead of ok(), which also fails the test if the token is accepted, as
  // long as a success carries no such text.
  const Status shortToken =
      ChooseAccessToken(Address("0.0.0.0"), std::string("short"), &token, &generated);
  EXPECT_NE(shortToken.message().find("too short"), std::string::npos) << shortToken.ToString();
  // This text has nineteen characters, as many as the token accepted above, so its blanks are the
  // reason for the refusal and not its length.
  const Status blanks =
      ChooseAccessToken(Address("0.0.0.0"), std::string("a token with blanks"), &token, &generated);
  EXPECT_NE(blanks.message().find("visible ASCII"), std::string::npos) << blanks.ToString();
}

}  // namespace
}  // namespace zeb
