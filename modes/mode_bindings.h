// What a grouping mode needs of the reference data, declared once per mode
// (ModeDeclaration), and what its preparation bound (ModeBindings). The
// preparation binds exactly the declared needs in their order; the table
// check and the explainer read the same declaration and bindings, so they
// cannot disagree with the mode. Bindings are made on the preparing thread,
// then only read, from any thread.
#ifndef ZEB_MODES_MODE_BINDINGS_H_
#define ZEB_MODES_MODE_BINDINGS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "modes/service_line_index.h"
#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"
#include "rules/service_line_identifier.h"
#include "validation/episode_validator.h"

namespace zeb {

using FieldNameList = std::vector<std::string>;

// One table a mode cannot prepare without.
struct TableNeed {
  enum class Role : uint8_t {
    ModifierList,    // a list of "Approach"/"Site" codes, for the lookup
    DgvpRanks,       // "ProcHier": the ranks that choose "DGVP"
    Identification,  // the identification table (name, ServiceLineIdentifier::kVariant)
    EpisodeRanks,    // the ranks of an episode's service lines
    SpellRanks,      // the ranks of a spell's service lines
  };
  Role role;
  std::string_view name;  // the list, or the identification table's grouping set

  // The file the need is looked for in.
  const char* fileName() const {
    return role == Role::Identification ? kTriggerAndRulesToHrgFile : kListsFile;
  }
};

// Everything a mode is, apart from how it groups.
struct ModeDeclaration {
  std::string_view name;  // the request's "Group", and the identification table's grouping set
  std::string_view description;
  int32_t maxEpisodes;
  bool hideSpellOutput;
  // A missing validation list leaves its field unchecked; the rest fail the
  // preparation at the first one missing.
  const std::array<ValidationCheckSpec, 8>* checks;
  std::vector<TableNeed> needs;  // in the order the preparation binds them
  // The prefix the dominant service line is looked up under for its output
  // code ("NCB" for "NAC"), or empty.
  std::string_view dominantPrefix;
  FieldNameList inputSpellFields;
  FieldNameList inputEpisodeFields;
  FieldNameList outputSpellFields;
  FieldNameList outputEpisodeFields;
};

// The error of a preparation that misses the need: its file, line 0 (the
// file as a whole), e.g. `the list "HV_dom" is missing: the APC mode cannot
// be prepared`, or for several modes `...: the APC and NAC modes cannot be
// prepared`.
Status MissingNeedStatus(const TableNeed& need, const std::vector<std::string_view>& modeNames);
inline Status MissingNeedStatus(const TableNeed& need, std::string_view modeName) {
  return MissingNeedStatus(need, std::vector<std::string_view>{modeName});
}

// A mode's references into the store, valid until the store's next Load.
// Read-only outside the mode's preparation.
class ModeBindings {
 public:
  ModeBindings() = default;
  // The identifier walks with the lookup beside it: never copied or moved.
  ModeBindings(const ModeBindings&) = delete;
  ModeBindings& operator=(const ModeBindings&) = delete;

  // Drops every earlier binding, then binds the validator (with the checks
  // whose lists exist) and each need in order; at the first need missing,
  // stops with its error, what was bound before it kept. Then the two
  // mapping tables. The service-line index is built over the service-line
  // tables bound, whichever way the binding ends.
  Status Bind(const ReferenceData& referenceData, const ModeDeclaration& declaration);
  void Unbind();

  // None until bound.
  const EpisodeValidator* validator() const { return validator_.get(); }
  const CodeToGroupLookup& lookup() const { return lookup_; }
  const ServiceLineIdentifier& identifier() const { return identifier_; }
  const ValueList* procHier() const { return procHier_; }
  const ValueList* episodeDominance() const { return episodeDominance_; }
  const ValueList* spellDominance() const { return spellDominance_; }
  const ServiceLineTable* npocTable() const { return npocTable_; }
  const ServiceLineTable* outputCodeTable() const { return outputCodeTable_; }
  // The four service-line tables above, in one index for the dominance steps.
  const ServiceLineIndex& serviceLines() const { return serviceLines_; }

 private:
  Status BindTables(const ReferenceData& referenceData, const ModeDeclaration& declaration);

  std::unique_ptr<EpisodeValidator> validator_;
  CodeToGroupLookup lookup_;
  ServiceLineIdentifier identifier_;  // walks with lookup_
  const ValueList* procHier_ = nullptr;
  const ValueList* episodeDominance_ = nullptr;
  const ValueList* spellDominance_ = nullptr;
  const ServiceLineTable* npocTable_ = nullptr;
  const ServiceLineTable* outputCodeTable_ = nullptr;
  ServiceLineIndex serviceLines_;  // over the four tables above
};

}  // namespace zeb

#endif  // ZEB_MODES_MODE_BINDINGS_H_
