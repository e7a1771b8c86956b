// rules/: evaluating rules and walking the identification tables: which
// service lines an episode has, and the code-to-group lookups. Uses base/,
// records/, refdata/ (never validation/). Used by modes/ and the tools.
//
// Walks a mode's identification table for one episode and appends the
// service lines it identifies. Bound at the mode's prepare; read-only while
// grouping.
#ifndef ZEB_RULES_SERVICE_LINE_IDENTIFIER_H_
#define ZEB_RULES_SERVICE_LINE_IDENTIFIER_H_

#include <memory>
#include <string_view>

#include "records/field_record.h"
#include "refdata/identification_table.h"
#include "rules/rule_observer.h"

namespace zeb {

class CodeToGroupLookup;
class ReferenceData;

class ServiceLineIdentifier {
 public:
  // The variant of the identification table a mode walks.
  static constexpr std::string_view kVariant = "Default";

  // How the planned walk keeps the entries and groups it is to visit: as
  // bit sets when the table is small enough for a set to take a few words,
  // otherwise as sorted lists of numbers (NumberLists: always, for tests of
  // that form on small tables). Both visit the same work in the same order.
  enum class Reach { BySize, NumberLists };

  // Sets the lookup and the table (modeName, kVariant); false, with no
  // table, when the store has none. Also plans the walk of the table (see
  // Identify), reading the rules and lists the table names.
  bool Bind(std::string_view modeName, const CodeToGroupLookup& lookup,
            const ReferenceData& referenceData, Reach reach = Reach::BySize);
  void Unbind() {
    lookup_ = nullptr;
    table_ = nullptr;
    plan_.reset();
  }

  // Appends one service line per order key whose first holding group has a
  // holding entry; true when "ServiceLine" (created if absent) is not empty
  // afterwards. Unbound: false, episode untouched.
  //
  // Without an observer the walk follows the plan made by Bind: it visits
  // only the entries that the episode's codes, its missing fields or an
  // anchored clause can reach, and the gates whose evaluation can have an
  // effect or guards such an entry; an entry whose rule cannot hold for want
  // of the codes one of its leading clauses looks for is passed over; a
  // gate's result that nothing in the walk can change stands for its later
  // occurrences. None of it changes the outcome: what is passed over would
  // have failed, or held, without any effect on the episode. The cost
  // follows the episode's codes, not the size of the table. REQUIRES: the table and the lists and
  // rules it names stay as Bind saw them (a store's tables never change after their load).
  bool Identify(EpisodeRecord& episode, RuleObserver* observer = nullptr) const;

  // What Bind set; nullptr when unbound.
  const CodeToGroupLookup* lookup() const { return lookup_; }
  const IdentificationTable* table() const { return table_; }

  // What Bind plans; defined and used by the implementation only.
  struct WalkPlan;

 private:
  const CodeToGroupLookup* lookup_ = nullptr;   // the owning mode's
  const IdentificationTable* table_ = nullptr;  // into the store, until its next Load
  std::shared_ptr<const WalkPlan> plan_;        // for table_ as Bind saw it; null without one
};

}  // namespace zeb

#endif  // ZEB_RULES_SERVICE_LINE_IDENTIFIER_H_
