// Windows only: the tree's UTF-8 texts and the system's UTF-16, for the
// platform layer's Windows files.
#ifndef ZEB_PLATFORM_WINDOWS_TEXT_H_
#define ZEB_PLATFORM_WINDOWS_TEXT_H_

#include <string>

namespace zeb::platform {

// A UTF-8 text in UTF-16; a text that is not UTF-8 is taken in the
// system's code page (as a host built for the code page passes paths).
std::wstring Widen(const std::string& text);
// UTF-16 in UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Narrow(const wchar_t* text, size_t length);

}  // namespace zeb::platform

#endif  // ZEB_PLATFORM_WINDOWS_TEXT_H_
