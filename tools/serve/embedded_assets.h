// The workbench's pages, scripts and styles, built into the binary so that
// the server needs no files and no network at run time.
#ifndef ZEB_TOOLS_SERVE_EMBEDDED_ASSETS_H_
#define ZEB_TOOLS_SERVE_EMBEDDED_ASSETS_H_

#include <string_view>

namespace zeb {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::string_view contentType;
  std::string_view bytes;
};

// The asset served at path ("/" is "/index.html"); nullptr when there is none.
// The path is only ever compared with the built-in names, never opened.
const EmbeddedAsset* FindEmbeddedAsset(std::string_view path);

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_EMBEDDED_ASSETS_H_
