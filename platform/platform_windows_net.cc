// The platform layer's network and random-source functions on Windows: a
// file of its own, so that only the programs that use them (zeb.exe) link
// Windows' sockets and random source, never the plug-in.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>

#include "platform/platform.h"

namespace zeb::platform {

namespace {

// Windows' sockets are started once before their first use.
bool SocketsStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

bool ParseIpAddress(const std::string& text, bool ipv6, unsigned char* bytes) {
  return SocketsStarted() && inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), bytes) == 1;
}

std::string HostName() {
  char name[256] = {};
  return SocketsStarted() && gethostname(name, sizeof name - 1) == 0 ? std::string(name)
                                                                     : std::string();
}

bool RandomBytes(unsigned char* data, size_t length) {
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, data, static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace zeb::platform
