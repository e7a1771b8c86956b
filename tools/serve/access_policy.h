// Who may talk to the workbench server: the address it listens on, the Host
// names a request may carry (a page of another site that resolves its own
// name to this address must not reach the API), the foreign origins it
// refuses, and the access token a non-loopback address requires. Built once
// before the server starts; read from every server thread afterwards.
#ifndef ZEB_TOOLS_SERVE_ACCESS_POLICY_H_
#define ZEB_TOOLS_SERVE_ACCESS_POLICY_H_

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/status.h"

namespace zeb {

// A numeric listening address, as --listen gives it.
struct ListenAddress {
  std::string text;  // as given, without brackets: "127.0.0.1", "::1", "0.0.0.0"
  bool ipv6 = false;
  bool loopback = false;  // 127.0.0.0/8 or ::1
  bool wildcard = false;  // 0.0.0.0 or ::
};

// A usage error when text is not a numeric IPv4 or IPv6 address (names are
// refused: what a name resolves to can change under the server).
Status ParseListenAddress(std::string_view text, ListenAddress* address);

// 32 random bytes from the system's random source, as 64 hex digits; empty
// when no random source can be read.
std::string GenerateToken();

// The token a server on address asks for: the one given (from a file or a
// setting), else one made up when the address is not a loopback address,
// else none (empty). A usage error when the given token is too short to
// guard anything or holds characters a header cannot carry.
Status ChooseAccessToken(const ListenAddress& address, const std::optional<std::string>& given,
                         std::string* token, bool* generated);

enum class AccessVerdict {
  kAllowed,
  kBadHost,        // 421/403: the Host header names another server
  kForeignOrigin,  // 403: a page of another origin sent the request
  kNoToken,        // 401
  kBadToken,       // 401
};

class AccessPolicy {
 public:
  // token empty: no token is asked for (only allowed on a loopback address;
  // the command makes sure of that).
  AccessPolicy(const ListenAddress& address, int port, std::string token);

  // REQUIRES: the server has its port (after binding).
  // host and origin as the request gives them (empty when absent);
  // authorization is the Authorization header's value.
  AccessVerdict CheckHost(std::string_view host) const;
  AccessVerdict CheckOrigin(std::string_view origin) const;
  AccessVerdict CheckToken(std::string_view authorization) const;

  bool tokenRequired() const { return !token_.empty(); }
  const std::string& token() const { return token_; }
  // The address a person opens: http://ADDR:PORT/ (the token is not in it).
  std::string BaseUrl() const;

 private:
  bool HostNameAllowed(std::string_view name) const;

  ListenAddress address_;
  int port_;
  std::string token_;
  std::set<std::string> hostNames_;  // lower case, IPv6 in brackets
};

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_ACCESS_POLICY_H_
