// Walks a mode's identification table for one episode and appends the
// service lines it identifies. Bound at the mode's prepare; read-only while
// grouping.
#ifndef ZEB_RULES_SERVICE_LINE_IDENTIFIER_H_
#define ZEB_RULES_SERVICE_LINE_IDENTIFIER_H_

#include <string_view>

#include "records/field_record.h"
#include "rules/identification_table.h"
#include "rules/rule_observer.h"

namespace zeb {

class CodeToGroupLookup;
class ReferenceData;

class ServiceLineIdentifier {
 public:
  // Sets the lookup and the table (modeName, "Default"); false, with no
  // table, when the store has none.
  bool Bind(std::string_view modeName, const CodeToGroupLookup& lookup,
            const ReferenceData& referenceData);
  void Unbind() {
    lookup = nullptr;
    table = nullptr;
  }

  // Appends one service line per order key whose first holding group has a
  // holding entry; true when "ServiceLine" (created if absent) is not empty
  // afterwards. Unbound: false, episode untouched.
  bool Identify(EpisodeRecord& episode, RuleObserver* observer = nullptr) const;

  const CodeToGroupLookup* lookup = nullptr;  // the owning mode's
  const IdentificationTable* table = nullptr;  // into the store, until its next Load
};

}  // namespace zeb

#endif  // ZEB_RULES_SERVICE_LINE_IDENTIFIER_H_
