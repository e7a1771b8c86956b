// The steps that turn identified service lines into the derived fields:
// dominant procedure, dominant service line of an episode and of a spell,
// programme of care and output codes. Each step does nothing and returns
// false when its table reference is none. Candidates win only with a rank
// strictly greater than the best so far, which starts at -1. The service
// lines are looked up in the mode's ServiceLineIndex, which answers for all
// four service-line tables; a table the index was built without counts as
// none.
#ifndef ZEB_MODES_DOMINANCE_H_
#define ZEB_MODES_DOMINANCE_H_

#include "records/field_record.h"
#include "modes/service_line_index.h"
#include "refdata/reference_data.h"

namespace zeb {

class GroupingObserver;

// "DGVP" := the highest-ranked code of "Procedure" (both get-or-create).
bool SelectDgvp(EpisodeRecord& episode, const ValueList* procHier,
                GroupingObserver* observer = nullptr);

// "DominantServiceLine" := the highest "HV_dom" of "ServiceLine"; true when
// one was chosen (the field is not created otherwise).
bool SelectEpisodeServiceLine(EpisodeRecord& episode, const ServiceLineIndex* serviceLines,
                              GroupingObserver* observer = nullptr);

// The spell's "DominantServiceLine" over every episode's "ServiceLine" by
// "HV_dom_sp"; true when one was chosen.
bool SelectSpellServiceLine(SpellRecord& spell, const ServiceLineIndex* serviceLines,
                            GroupingObserver* observer = nullptr);

// "DominantNpoc" from "DominantServiceLine" (which it creates when absent).
bool AssignNpoc(FieldRecord& record, const ServiceLineIndex* serviceLines,
                GroupingObserver* observer = nullptr);

// Replaces "DominantServiceLine" (created when absent) by its output code.
bool MapDominantToOutputCode(FieldRecord& record, const ServiceLineIndex* serviceLines,
                             GroupingObserver* observer = nullptr);

// AssignNpoc, then MapDominantToOutputCode, with one lookup of the dominant
// service line when the index has both tables: the same as the two steps
// one after the other. False when either step was.
bool AssignNpocAndOutputCode(FieldRecord& record, const ServiceLineIndex* serviceLines,
                             GroupingObserver* observer = nullptr);

// Replaces each "ServiceLine" entry by its output code, then sorts the list
// bytewise (the list is created when absent).
bool MapServiceLinesToOutputCodes(EpisodeRecord& episode, const ServiceLineIndex* serviceLines,
                                  GroupingObserver* observer = nullptr);

}  // namespace zeb

#endif  // ZEB_MODES_DOMINANCE_H_
