// The platform layer's network and random-source functions on POSIX
// systems (a file of its own, as on Windows, where they need libraries the
// plug-in does not link).
#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zeb::platform {

bool ParseIpAddress(const std::string& text, bool ipv6, unsigned char* bytes) {
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), bytes) == 1;
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

bool RandomBytes(unsigned char* data, size_t length) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < length) {
    const ssize_t n = read(fd, data + got, length - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == length;
}

}  // namespace zeb::platform
