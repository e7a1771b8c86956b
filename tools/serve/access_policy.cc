/*
 * Decides which HTTP requests a server listening on a numeric address will accept, by Host header,
 * Origin header and bearer token. ParseListenAddress classifies the address as loopback or
 * wildcard, ChooseAccessToken uses the loopback flag to decide whether a token must be made, and
 * AccessPolicy is then built from address, port and token. CheckOrigin reuses CheckHost, while
 * CheckToken stands apart, so a caller has to ask for each verdict it relies on. The checks are
 * const and read only what the constructor stored.
 */
#include "tools/serve/access_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/platform.h"

namespace zeb {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 0x7f could produce.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool IsIpLiteral(std::string_view name) {
  const std::string text(name);
  unsigned char bytes[16];
  // Brackets mark IPv6, so "[::1]" is parsed as "::1" with the IPv6 flag set; anything unbracketed
  // is tried only as IPv4.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    return platform::ParseIpAddress(text.substr(1, text.size() - 2), true, bytes);
  }
  return platform::ParseIpAddress(text, false, bytes);
}

// Splits "name:port", "[v6]:port" or "name" (port 80); false when the port
// is not a number.
bool SplitHostPort(std::string_view host, std::string* name, int* port) {
  size_t colon = std::string_view::npos;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8080", close is 4 and the port colon must be at 5. The colons inside the brackets
    // are never taken for a port separator.
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      colon = close + 1;
    }
  } else {
    colon = host.rfind(':');
  }
  *port = 80;
  if (colon != std::string_view::npos) {
    const std::string_view digits = host.substr(colon + 1);
    // Five digits cap the value at 99999, so the int cannot overflow. Numbers above 65535 still
    // pass here and are left to the caller's comparison with its own port.
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    *port = value;
    host = host.substr(0, colon);
  }
  *name = Lower(host);
  return !name->empty();
}

// Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a guess was right.
bool SameSecret(std::string_view a, std::string_view b) {
  // Unequal lengths start the result at 1, and OR can only add bits, so a matching prefix such as
  // "abc" against "abcd" is still refused.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

Status ParseListenAddress(std::string_view text, ListenAddress* address) {
  std::string bare(text);
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  // Filled in locally and copied out only on success, so the caller's address is unchanged when an
  // error is returned.
  ListenAddress parsed;
  parsed.text = bare;
  unsigned char v4[4];
  unsigned char v6[16];
  if (platform::ParseIpAddress(bare, false, v4)) {
    parsed.loopback = v4[0] == 127;
    parsed.wildcard = v4[0] == 0 && v4[1] == 0 && v4[2] == 0 && v4[3] == 0;
  } else if (platform::ParseIpAddress(bare, true, v6)) {
    parsed.ipv6 = true;
    // ::1, ::ffff:127.x.x.x, ::
    const auto zeros = [&v6](int from, int to) {
      return std::all_of(v6 + from, v6 + to, [](unsigned char b) { return b == 0; });
    };
    const bool mapped = zeros(0, 10) && v6[10] == 0xff && v6[11] == 0xff;
    parsed.loopback = (zeros(0, 15) && v6[15] == 1) || (mapped && v6[12] == 127);
    parsed.wildcard = zeros(0, 16);
  } else {
    return Status::Usage("--listen needs a numeric IPv4 or IPv6 address, not '" +
                         std::string(text) + "'");
  }
  *address = parsed;
  return Status();
}

std::string GenerateToken() {
  // 32 random bytes become 64 hex digits, high nibble first: 0xa7 gives "a7". An empty result
  // signals that no random bytes were available.
  unsigned char bytes[32];
  if (!platform::RandomBytes(bytes, sizeof bytes)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

// A given token is used even on loopback; without one, loopback leaves the token empty, which
// CheckToken treats as no token needed.
Status ChooseAccessToken(const ListenAddress& address, const std::optional<std::string>& given,
                         std::string* token, bool* generated) {
  *generated = false;
  token->clear();
  if (given) {
    *token = *given;
  } else if (!address.loopback) {
    *token = GenerateToken();
    *generated = true;
    if (token->empty()) {
      return Status::Usage(
          "cannot make up an access token (no random source): give --token-file FILE");
    }
  }
  // This also rejects a given but empty token, which would otherwise switch the token check off.
  if (given && token->size() < 16) {
    return Status::Usage("the access token is too short: use at least 16 characters");
  }
  for (unsigned char c : *token) {
    // Spaces, control characters and non-ASCII bytes are refused, so the token can travel
    // unchanged in an Authorization header.
    if (c <= 0x20 || c >= 0x7f) {
      return Status::Usage("the access token may hold only visible ASCII characters");
    }
  }
  return Status();
}

AccessPolicy::AccessPolicy(const ListenAddress& address, int port, std::string token)
    : address_(address), port_(port), token_(std::move(token)) {
  // Names are stored in the form SplitHostPort yields, lowercase and with brackets around IPv6,
  // because HostNameAllowed looks them up by exact match.
  hostNames_.insert(address_.ipv6 ? "[" + Lower(address_.text) + "]" : Lower(address_.text));
  if (address_.loopback) hostNames_.insert("localhost");
  if (address_.wildcard) {
    if (const std::string name = platform::HostName(); !name.empty())
      hostNames_.insert(Lower(name));
  }
}

bool AccessPolicy::HostNameAllowed(std::string_view name) const {
  if (hostNames_.count(std::string(name)) != 0) return true;
  // On every address at once the server cannot know which one a client
  // used; any address literal is fine, and the token guards the rest.
  return address_.wildcard && IsIpLiteral(name);
}

AccessVerdict AccessPolicy::CheckHost(std::string_view host) const {
  std::string name;
  int port = 0;
  // A Host without a port counts as port 80, so "localhost" alone fails when the server runs on
  // 8080.
  if (!SplitHostPort(host, &name, &port) || port != port_) return AccessVerdict::kBadHost;
  return HostNameAllowed(name) ? AccessVerdict::kAllowed : AccessVerdict::kBadHost;
}

AccessVerdict AccessPolicy::CheckOrigin(std::string_view origin) const {
  if (origin.empty()) return AccessVerdict::kAllowed;  // not sent by a page of another site
  constexpr std::string_view kScheme = "http://";
  if (origin.substr(0, kScheme.size()) != kScheme) return AccessVerdict::kForeignOrigin;
  return CheckHost(origin.substr(kScheme.size())) == AccessVerdict::kAllowed
             ? AccessVerdict::kAllowed
             : AccessVerdict::kForeignOrigin;
}

AccessVerdict AccessPolicy::CheckToken(std::string_view authorization) const {
  if (token_.empty()) return AccessVerdict::kAllowed;
  // The scheme's name is case-insensitive (as every HTTP auth scheme's).
  constexpr std::string_view kBearer = "bearer ";
  // The length test must come first, since std::equal reads as many characters from the header as
  // kBearer holds.
  if (authorization.size() < kBearer.size() ||
      !std::equal(kBearer.begin(), kBearer.end(), authorization.begin(), [](char want, char got) {
        return want == std::tolower(static_cast<unsigned char>(got));
      })) {
    return AccessVerdict::kNoToken;
  }
  return SameSecret(authorization.substr(kBearer.size()), token_) ? AccessVerdict::kAllowed
                                                                  : AccessVerdict::kBadToken;
}

std::string AccessPolicy::BaseUrl() const {
  std::string host = address_.ipv6 ? "[" + address_.text + "]" : address_.text;
  // A wildcard address is no destination to browse to, so the machine's name replaces it when
  // known; the constructor allows that same name as a Host.
  if (address_.wildcard) {
    if (const std::string name = platform::HostName(); !name.empty()) host = name;
  }
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

}  // namespace zeb
