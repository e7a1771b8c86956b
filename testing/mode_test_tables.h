// In-memory reference data and error formatting shared by the validation and
// mode tests. Identification rules are either clause-less (they always hold)
// or absent (an entry or gate without a rule never holds), so these tables do
// not depend on how the operators read an episode.
#ifndef ZEB_TESTING_MODE_TEST_TABLES_H_
#define ZEB_TESTING_MODE_TEST_TABLES_H_

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "modes/grouping_observer.h"
#include "records/field_record.h"
#include "refdata/reference_data.h"

namespace zeb::testing {

inline void AddValidationList(ReferenceData& store, const std::string& name,
                              std::initializer_list<const char*> values) {
  ValidationList& list = store.EditValidationList(name);
  for (const char* value : values) list.Add(value);
}

inline void AddValueList(ReferenceData& store, const std::string& name,
                         std::initializer_list<std::pair<const char*, int32_t>> ranks) {
  ValueList& list = store.EditList(name);
  for (const auto& [code, rank] : ranks) list.Set(code, rank);
}

// A rule of the store that holds for every episode.
inline const RuleDefinition* AlwaysRule(ReferenceData& store) { return &store.EditRule("Always"); }

// One group per key, gated by the always-holding rule, each entry holding.
inline IdentificationTable AlwaysTable(
    ReferenceData& store, std::initializer_list<std::pair<const char*, const char*>> keyLines) {
  IdentificationTable table;
  for (const auto& [key, serviceLine] : keyLines) {
    RuleGroup group;
    group.gate = AlwaysRule(store);
    group.entries.push_back(GroupEntry{serviceLine, AlwaysRule(store)});
    table[key].push_back(std::move(group));
  }
  return table;
}

// Values that pass every check of both modes.
inline void AddPermittedValues(ReferenceData& store) {
  AddValidationList(store, "ADMIMETH", {"11", "21"});
  AddValidationList(store, "Age", {"25", "70"});
  AddValidationList(store, "SEX", {"1", "2"});
  AddValidationList(store, "MAINSPEF", {"300"});
  AddValidationList(store, "CLASSPAT", {"1"});
  AddValidationList(store, "TRETSPEF", {"300", "100"});
  AddValidationList(store, "ATTENDED", {"5"});
  AddValidationList(store, "REFSOURC", {"05"});
  AddValidationList(store, "OPCS", {"P1", "P2"});
  AddValidationList(store, "ICD", {"D1", "D2"});
}

// An episode that passes the checks of the given mode ("APC" or "NAC").
inline void FillValidEpisode(EpisodeRecord& episode, const std::string& mode) {
  episode.SetField("PROCODET", "RXX");
  episode.SetField("Age", "70");
  episode.SetField("SEX", "2");
  episode.SetField("MAINSPEF", "300");
  episode.SetField("TRETSPEF", "100");
  if (mode == "APC") {
    episode.SetField("ADMIMETH", "21");
    episode.SetField("CLASSPAT", "1");
  } else {
    episode.SetField("ATTENDED", "5");
    episode.SetField("REFSOURC", "05");
  }
  episode.AppendToListField("Diagnosis", "D1");
}

// Tables on which both modes prepare. Every valid episode is identified to
// "SL_X" then "SL_Y" in "APC", and to "SL_Y" then "SL_X" in "NAC".
//   HV_dom    SL_P 9, SL_X 3, SL_Y 4      HV_dom_sp  SL_P 1, SL_X 8, SL_Y 2
//   ProcHier  P1 1, P2 5
//   NPoC      SL_P NP_P, SL_X NP_X, SL_Y NP_Y
//   outputs   SL_P "9", SL_X "10", NCBSL_Y "N1" (SL_Y has none)
inline void BuildModeTables(ReferenceData& store) {
  AddPermittedValues(store);
  AddValueList(store, "Approach", {{"Y1", 1}});
  AddValueList(store, "Site", {{"Z1", 1}});
  AddValueList(store, "ProcHier", {{"P1", 1}, {"P2", 5}});
  AddValueList(store, "HV_dom", {{"SL_P", 9}, {"SL_X", 3}, {"SL_Y", 4}});
  AddValueList(store, "HV_dom_sp", {{"SL_P", 1}, {"SL_X", 8}, {"SL_Y", 2}});
  store.EditIdentificationTable("APC", "Default") =
      AlwaysTable(store, {{"10", "SL_X"}, {"20", "SL_Y"}});
  store.EditIdentificationTable("NAC", "Default") =
      AlwaysTable(store, {{"1", "SL_Y"}, {"2", "SL_X"}});
  store.EditServiceLineToNPoC() = {{"SL_P", "NP_P"}, {"SL_X", "NP_X"}, {"SL_Y", "NP_Y"}};
  store.EditServiceLineToOutputCode() = {{"SL_P", "9"}, {"SL_X", "10"}, {"NCBSL_Y", "N1"}};
}

// Writes one line per grouping decision it is told of.
class RecordingObserver : public GroupingObserver {
 public:
  std::vector<std::string> events;

  void OnSpellValidated(const SpellRecord&) override { events.push_back("spell validated"); }
  void OnEpisodeStart(size_t index, const EpisodeRecord&) override {
    events.push_back("start " + std::to_string(index));
  }
  void OnEpisodeValidated(const EpisodeRecord& episode, size_t errorsBefore, bool passed) override {
    events.push_back("validated " + std::to_string(errorsBefore) + "/" +
                     std::to_string(episode.errors.size()) + (passed ? " passed" : " failed"));
  }
  void OnDgvpCandidate(const std::string& code, const int32_t* rank, bool becameBest) override {
    events.push_back("dgvp candidate " + code + " " + (rank ? std::to_string(*rank) : "-") +
                     (becameBest ? " best" : ""));
  }
  void OnDgvpChosen(const EpisodeRecord& episode) override {
    events.push_back("dgvp " + *episode.FindField("DGVP"));
  }
  void OnIdentifyStart(const EpisodeRecord&) override { events.push_back("identify"); }
  void OnDominanceCandidate(DominanceScope scope, const std::string& serviceLine,
                            const int32_t* rank, bool becameBest) override {
    events.push_back(std::string(scope == DominanceScope::Spell ? "spell" : "episode") +
                     " candidate " + serviceLine + " " + (rank ? std::to_string(*rank) : "-") +
                     (becameBest ? " best" : ""));
  }
  void OnNpoc(const FieldRecord&, const std::string& serviceLine,
              const std::string* npoc) override {
    events.push_back("npoc " + serviceLine + " " + (npoc ? *npoc : "-"));
  }
  void OnOutputCode(const FieldRecord&, const std::string& serviceLine,
                    const std::string* outputCode) override {
    events.push_back("output " + serviceLine + " " + (outputCode ? *outputCode : "-"));
  }
  void OnPrefix(const EpisodeRecord&, const std::string& prefixed) override {
    events.push_back("prefix " + prefixed);
  }
  void OnEpisodeEnd(size_t index, const EpisodeRecord& episode) override {
    events.push_back("end " + std::to_string(index) + (episode.success ? " success" : ""));
  }
  void OnSpellEnd(const SpellRecord&) override { events.push_back("spell end"); }
};

// "field|value|index|code|section", one text per entry, for exact comparison.
inline std::vector<std::string> Describe(const std::vector<ErrorEntry>& errors) {
  std::vector<std::string> out;
  for (const ErrorEntry& e : errors) {
    out.push_back(e.field + "|" + e.value + "|" + e.index + "|" +
                  std::to_string(static_cast<int>(e.code)) + "|" + std::string(e.SectionName()));
  }
  return out;
}

// The texts Describe gives for the two validation codes.
inline std::string Blank(const std::string& field, const std::string& index = "",
                         const std::string& section = "episode") {
  return field + "||" + index + "|" + std::to_string(static_cast<int>(ErrorCode::IsBlank)) + "|" +
         section;
}
inline std::string Invalid(const std::string& field, const std::string& value,
                           const std::string& index = "") {
  return field + "|" + value + "|" + index + "|" +
         std::to_string(static_cast<int>(ErrorCode::IsInvalid)) + "|episode";
}

}  // namespace zeb::testing

#endif  // ZEB_TESTING_MODE_TEST_TABLES_H_
