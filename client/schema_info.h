// What the host needs to know of the plug-in's schema document: the modes,
// and per mode its output fields with whether each holds a list.
#ifndef ZEB_CLIENT_SCHEMA_INFO_H_
#define ZEB_CLIENT_SCHEMA_INFO_H_

#include <set>
#include <string>
#include <vector>

#include "base/status.h"

namespace zeb {

struct SchemaField {
  std::string name;
  bool list = false;       // "Type": "stringarray"
  bool uppercase = false;  // "uppercase": "true": the host sends CSV values upper-cased
};

struct SchemaMode {
  std::string name;
  std::vector<SchemaField> inputEpisodeFields;   // without the fixed "Id"
  std::vector<SchemaField> outputSpellFields;    // without the fixed "Id" and "Errors"
  std::vector<SchemaField> outputEpisodeFields;  // likewise
};

struct SchemaInfo {
  std::vector<SchemaMode> modes;

  // The mode of that name, matched exactly or else in any case.
  const SchemaMode* Find(const std::string& name) const;
  // Every field any mode types as "stringarray", in or out.
  std::set<std::string> ListFieldNames() const;
  // "APC, NAC".
  std::string ModeNames() const;
};

// An error when the text is not a schema document.
Status ParseSchema(const std::string& document, SchemaInfo* schema);

}  // namespace zeb

#endif  // ZEB_CLIENT_SCHEMA_INFO_H_
