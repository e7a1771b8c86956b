/*
 * Generates synthetic "APC" and "NAC" spells for a load test and writes them as JSON requests or
 * CSV rows. The constructor turns the tables into weighted value pools and into the rows and codes
 * their identification rules test. For each episode, Generate draws the patient profile, often
 * steers the episode towards one identification row that fits that profile, and then fills in what
 * is still unset. A share of finished spells then gets one deliberate fault. CheckTables must pass
 * before a generator is built, because the constructor and the draws rely on the lists it checks.
 * The tables must outlive the generator, which keeps references into them.
 */
#include "workload/workload_spells.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "client/json_text.h"
#include "records/field_definitions.h"

namespace zeb::workload {

namespace {

// The order here is the order of the output: Generate sorts each episode's fields by it, and the
// CSV header and rows both walk it.
const std::vector<std::string> kApcFields = {"PROCODET", "Age",      "SEX",     "CLASSPAT",
                                             "ADMIMETH", "MAINSPEF", "TRETSPEF"};
const std::vector<std::string> kNacFields = {"PROCODET", "Age",      "SEX",     "ATTENDED",
                                             "REFSOURC", "MAINSPEF", "TRETSPEF"};
// The fields with a validation list of their own name, per mode.
const std::vector<std::string> kApcCodedFields = {"ADMIMETH", "Age",      "SEX",
                                                  "MAINSPEF", "CLASSPAT", "TRETSPEF"};
// InjectFault picks the field to corrupt or blank from these two lists. PROCODET has a fault kind
// of its own.
const std::vector<std::string> kNacCodedFields = {"Age",      "ATTENDED", "SEX",
                                                  "MAINSPEF", "REFSOURC", "TRETSPEF"};
// Fields that describe the admission, so every episode of an "APC" spell
// carries the same value.
const std::set<std::string> kSpellLevelFields = {"PROCODET", "Age", "SEX", "CLASSPAT", "ADMIMETH"};
// Fields that describe the patient and the encounter. They are drawn as they
// occur first, and an episode is only aimed at identification rows whose
// rules accept them, so the rules do not skew who the patients are.
const std::set<std::string> kProfileFields = {"PROCODET", "Age",      "SEX",     "CLASSPAT",
                                              "ADMIMETH", "ATTENDED", "REFSOURC"};

// These are used as they stand, without the check against a validation list that the drawn ages
// get.
const std::vector<std::string> kProviders = {"RAA", "RAB", "RBC", "RCD", "RDE", "REF", "RFG",
                                             "RGH", "RHJ", "RJK", "RKL", "RLM", "RMN", "RNP",
                                             "RPQ", "RQR", "RRS", "RST", "RTU", "RUV"};

// Share of episodes built to meet one identification row of their mode.
constexpr double kApcDirected = 0.72;
// Direct can fail to find a row that fits the patient, so the share that is really steered can be
// lower than these figures.
constexpr double kNacDirected = 0.78;
constexpr double kNacShare = 0.2;  // of the spells in mixed mode

// Relative frequencies of the coded values seen in admitted and outpatient
// data; a value the tables permit but that is not named here gets kRare.
constexpr double kRare = 0.3;
// In the weight tables below, only the ratios within one pool matter, so a table need not add up
// to 100. The elective weights add up to 46, which gives "11" 36 of 46, or about 78 percent, when
// the tables permit all three codes.
const std::vector<std::pair<std::string, double>> kSexWeights = {
    {"1", 48}, {"2", 50}, {"9", 1}, {"0", 1}};
const std::vector<std::pair<std::string, double>> kElectiveWeights = {
    {"11", 36}, {"12", 6}, {"13", 4}};
const std::vector<std::pair<std::string, double>> kEmergencyWeights = {
    {"21", 32}, {"22", 5},   {"23", 2}, {"24", 2}, {"25", 1}, {"2A", 1},
    {"2B", 1},  {"2C", 0.5}, {"2D", 1}, {"28", 3}, {"81", 2}};
const std::vector<std::pair<std::string, double>> kClasspatElective = {
    {"1", 48}, {"2", 42}, {"3", 4}, {"4", 3}, {"8", 1}};
const std::vector<std::pair<std::string, double>> kClasspatEmergency = {{"1", 96}, {"2", 4}};
const std::vector<std::pair<std::string, double>> kAttendedWeights = {
    {"5", 70}, {"6", 14}, {"7", 3}, {"2", 4}, {"3", 6}, {"4", 1}, {"0", 1}};
const std::vector<std::pair<std::string, double>> kRefsourcWeights = {
    {"03", 46}, {"05", 18}, {"01", 5}, {"10", 6}, {"11", 4}, {"13", 4}, {"12", 2}, {"04", 2}};

// Satisfy uses this to tell fields whose codes have positions in a list from fields that hold a
// single value.
bool IsListField(const std::string& name) { return FindFieldType(name) == FieldType::TextList; }

// Whole years from an "Age" text of decimal digits.
std::optional<int32_t> ConvertAge(const std::string& text) {
  // The limit of three characters keeps the result at 999 or less, so the sum cannot overflow.
  // "042" gives 42, while "" and "4a" give no value.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int32_t years = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    years = years * 10 + (c - '0');
  }
  return years;
}

}  // namespace

// The returned reference is to a constant that lives as long as the program, so callers may keep
// it.
const std::vector<std::string>& EpisodeFieldNames(bool nac) {
  return nac ? kNacFields : kApcFields;
}

// The pointer leads into the fields vector, so it is good only until the next Set of a new name or
// Remove, either of which can move the strings. Null means the field is absent, which differs from
// a field that is present but blank.
const std::string* GeneratedEpisode::Find(const std::string& name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return &value;
  }
  return nullptr;
}

// An existing field keeps its position and a new one goes to the end, so a name occurs once as
// long as fields are added through here.
void GeneratedEpisode::Set(const std::string& name, std::string value) {
  for (auto& [key, current] : fields) {
    if (key == name) {
      current = std::move(value);
      return;
    }
  }
  fields.emplace_back(name, std::move(value));
}

// Removing a name that is not there changes nothing, and the remaining fields keep their order.
void GeneratedEpisode::Remove(const std::string& name) {
  fields.erase(std::remove_if(fields.begin(), fields.end(),
                              [&](const auto& field) { return field.first == name; }),
               fields.end());
}

// A pool of values with their frequencies, restricted to what a validation
// list permits.
struct WeightedPool {
  // The two vectors run in parallel: values[i] has the frequency weights[i], so they must grow
  // together.
  std::vector<std::string> values;
  std::vector<double> weights;

  bool empty() const { return values.empty(); }
};

// What a mode's identification table asks of an episode: the rows to aim
// at, and per field the codes that some rule of the table tests.
struct ModeModel {
  // These point into the identification rows of the tables and are not owned. The constructor
  // admits a row only when both its rule and its gate exist, which lets Direct dereference both
  // without a test.
  std::vector<const PlainIdentificationRow*> rows;
  // Keyed by field name, with "DGVP" filed under "Procedure". The codes are valid, are not
  // modifiers and occur once each per field.
  std::map<std::string, std::vector<std::string>> hotCodes;
};

struct SpellGenerator::Impl {
  Impl(const PlainTables& t, const SpellOptions& o);

  void Generate(uint64_t number, int idWidth, GeneratedSpell* spell);

  // Episode building.
  struct Draft {
    // Not owned. It points to an element of the spell's episodes, which must not be resized while
    // the draft is in use.
    GeneratedEpisode* episode = nullptr;
    bool nac = false;
    std::set<std::string> pinned;  // fields a rule asked for
    std::set<std::string> locked;  // spell-level fields fixed by episode 1
    // The start value means that no rule has asked for a dominant procedure, so ordinary ranks
    // stay below it and RandomProcedure has nothing to hold back.
    int32_t dgvpRank = INT32_MAX;  // rank of the procedure a rule wants dominant
  };
  void Direct(Draft& draft);
  // Whether the rule's tests of the patient's own fields pass as drawn.
  bool AcceptsProfile(const std::vector<PlainClause>& rule, const Draft& draft) const;
  // Codes that cannot occur for the patient (pregnancy codes for a man).
  bool Plausible(const std::string& field, const std::string& code, const Draft& draft) const;
  void Satisfy(const PlainClause& clause, Draft& draft);
  void PlaceInWindow(Draft& draft, const std::string& field, const std::vector<std::string>& group,
                     const PlainClause& clause);
  void FillProfile(Draft& draft);
  void FillEpisodeLevel(Draft& draft);
  void FillDiagnoses(Draft& draft);
  void FillProcedures(Draft& draft);
  void InjectFault(GeneratedSpell& spell);

  // Code helpers.
  bool Valid(const std::string& field, const std::string& code) const;
  const PlainValidationList* ValidationFor(const std::string& field) const;
  std::string RandomCode(const std::string& field, bool hot, const Draft& draft);
  std::string RandomListCode(const std::string& field, bool hot, const Draft& draft);
  std::string RandomProcedure(bool hot, const Draft& draft);
  std::string PickWeighted(const WeightedPool& pool);
  std::string NaturalAge();
  std::string Corrupt(const std::string& value, const PlainValidationList* list);
  int32_t ProcedureRank(const std::string& code) const;
  bool IsModifier(const std::string& code) const;
  WeightedPool Pool(const std::string& listName,
                    const std::vector<std::pair<std::string, double>>& weights,
                    bool othersRare) const;
  int32_t EpisodeCount(bool nac);

  // A reference, not a copy: the caller must keep the tables alive and unchanged for as long as
  // the generator is used.
  const PlainTables& tables;
  SpellOptions options;
  // The draws for all spells come from this one stream. Adding, dropping or reordering a single
  // draw therefore changes what follows it for the same seed.
  WorkloadRandom random;

  std::vector<std::string> procedures;  // OPCS codes that are not modifiers
  std::vector<std::string> approachCodes;
  std::vector<std::string> siteCodes;
  // These three stay null when the table set has no such list. Then no code counts as a modifier
  // of that kind, or no procedure has a rank.
  const PlainList* approach = nullptr;
  const PlainList* site = nullptr;
  const PlainList* procHier = nullptr;
  ModeModel apcModel;
  ModeModel nacModel;
  WeightedPool sex, elective, emergency, maternity, birth, classpatElective, classpatEmergency,
      attended, refsourc;
  std::vector<std::string> adultAges, childAges;
};

// Dereferences the "OPCS" and "Age" lists without a test, so CheckTables must have accepted the
// tables first. The modifier lists have to be looked up before the loops below, because both the
// sorting of the codes and IsModifier depend on them.
SpellGenerator::Impl::Impl(const PlainTables& t, const SpellOptions& o)
    : tables(t), options(o), random(o.seed) {
  approach = tables.FindList("Approach");
  site = tables.FindList("Site");
  procHier = tables.FindList("ProcHier");
  // Splits the permitted codes three ways. A code in both modifier lists counts as an approach
  // code, since that list is tested first.
  for (const std::string& code : tables.FindValidationList("OPCS")->values) {
    if (approach && approach->Contains(code)) {
      approachCodes.push_back(code);
    } else if (site && site->Contains(code)) {
      siteCodes.push_back(code);
    } else {
      procedures.push_back(code);
    }
  }

  // Keeps the "Default" rows of the two known grouping sets and skips a row whose rule or gate
  // cannot be found.
  for (const PlainIdentificationRow& row : tables.identification) {
    if (row.variant != "Default") continue;
    ModeModel* model = row.groupingSet == "APC"   ? &apcModel
                       : row.groupingSet == "NAC" ? &nacModel
                                                  : nullptr;
    if (!model) continue;
    const auto* rule = tables.FindRule(row.rule);
    const auto* gate = tables.FindRule(row.gate);
    if (!rule || !gate) continue;
    model->rows.push_back(&row);
    for (const auto* clauses : {gate, rule}) {
      for (const PlainClause& clause : *clauses) {
        const PlainList* list = clause.list.empty() ? nullptr : tables.FindList(clause.list);
        if (!list) continue;
        // "DGVP" has no codes of its own: it is tested against procedures, so its codes join those
        // of "Procedure".
        const std::string field = clause.dataItem == "DGVP" ? "Procedure" : clause.dataItem;
        if (!ValidationFor(field)) continue;
        std::vector<std::string>& hot = model->hotCodes[field];
        for (const PlainListEntry& entry : list->entries) {
          if (Valid(field, entry.code) && !IsModifier(entry.code)) hot.push_back(entry.code);
        }
      }
    }
  }
  // Several rules often test the same code. Keeping the first occurrence alone stops a code named
  // by ten rules from being ten times as likely, and leaves the order stable so that a seed gives
  // the same picks.
  for (ModeModel* model : {&apcModel, &nacModel}) {
    for (auto& [field, codes] : model->hotCodes) {
      std::set<std::string> seen;
      codes.erase(std::remove_if(codes.begin(), codes.end(),
                                 [&](const std::string& c) { return !seen.insert(c).second; }),
                  codes.end());
    }
  }

  sex = Pool("SEX", kSexWeights, true);
  elective = Pool("ADMIMETH", kElectiveWeights, false);
  emergency = Pool("ADMIMETH", kEmergencyWeights, false);
  // The maternity and birth pools get no fallback below. If the tables permit none of their codes
  // they stay empty, and FillProfile tests for that before it draws from them.
  maternity = Pool("ADMIMETH", {{"31", 80}, {"32", 20}}, false);
  birth = Pool("ADMIMETH", {{"82", 85}, {"83", 15}}, false);
  classpatElective = Pool("CLASSPAT", kClasspatElective, false);
  classpatEmergency = Pool("CLASSPAT", kClasspatEmergency, false);
  // These lists may be absent when only "APC" spells are wanted, in which case the pools stay
  // empty and are not drawn from.
  if (tables.FindValidationList("ATTENDED")) attended = Pool("ATTENDED", kAttendedWeights, true);
  if (tables.FindValidationList("REFSOURC")) refsourc = Pool("REFSOURC", kRefsourcWeights, true);
  // Unnamed values fall back to the whole list, so that a table set with
  // other codes still gets values.
  const std::vector<std::pair<WeightedPool*, const char*>> fallbacks = {
      {&sex, "SEX"},
      {&elective, "ADMIMETH"},
      {&emergency, "ADMIMETH"},
      {&classpatElective, "CLASSPAT"},
      {&classpatEmergency, "CLASSPAT"}};
  for (auto [pool, name] : fallbacks) {
    if (pool->empty()) *pool = Pool(name, {}, true);
  }
  // Ages that are not plain numbers of up to three digits go into neither pool. FillProfile falls
  // back to these pools when a natural age is not permitted.
  for (const std::string& age : tables.FindValidationList("Age")->values) {
    auto years = ConvertAge(age);
    if (!years) continue;
    (*years >= 18 ? adultAges : childAges).push_back(age);
  }
}

// Named values that the list does not permit are dropped. With othersRare, the permitted values
// that are not named follow at kRare each; calling it with no weights therefore gives the whole
// list at equal frequency. A missing list gives an empty pool.
WeightedPool SpellGenerator::Impl::Pool(const std::string& listName,
                                        const std::vector<std::pair<std::string, double>>& weights,
                                        bool othersRare) const {
  WeightedPool pool;
  const PlainValidationList* list = tables.FindValidationList(listName);
  if (!list) return pool;
  for (const auto& [value, weight] : weights) {
    if (list->Contains(value)) {
      pool.values.push_back(value);
      pool.weights.push_back(weight);
    }
  }
  if (othersRare) {
    for (const std::string& value : list->values) {
      if (std::find(pool.values.begin(), pool.values.end(), value) != pool.values.end()) continue;
      pool.values.push_back(value);
      pool.weights.push_back(kRare);
    }
  }
  return pool;
}

std::string SpellGenerator::Impl::NaturalAge() {
  // About one patient in nine is a child; adults peak in later life.
  if (random.Chance(0.11)) {
    return random.Chance(0.2) ? std::string("0") : std::to_string(random.Between(1, 17));
  }
  // Averaging two draws makes the middle ages more frequent than the extremes. Draws of 41 and 41
  // give 18 + 41 = 59, the peak, and the largest result is 18 + 82 = 100.
  return std::to_string(18 + (random.Between(0, 82) + random.Between(0, 82)) / 2);
}

// The pool must not be empty, since the drawn index is used without a check.
std::string SpellGenerator::Impl::PickWeighted(const WeightedPool& pool) {
  return pool.values[random.Weighted(pool.weights)];
}

// The two list fields are validated under the names of their code systems; other fields have a
// list of their own name. Null means there is no such list.
const PlainValidationList* SpellGenerator::Impl::ValidationFor(const std::string& field) const {
  if (field == "Diagnosis") return tables.FindValidationList("ICD");
  if (field == "Procedure") return tables.FindValidationList("OPCS");
  return tables.FindValidationList(field);
}

// With no validation list to consult, PROCODET accepts any text and other fields accept none.
bool SpellGenerator::Impl::Valid(const std::string& field, const std::string& code) const {
  const PlainValidationList* list = ValidationFor(field);
  return list == nullptr ? field == "PROCODET" : list->Contains(code);
}

bool SpellGenerator::Impl::IsModifier(const std::string& code) const {
  return (approach && approach->Contains(code)) || (site && site->Contains(code));
}

// A procedure without a rank gives -1, which puts it below the ranked ones as long as their values
// are not negative.
int32_t SpellGenerator::Impl::ProcedureRank(const std::string& code) const {
  if (!procHier) return -1;
  auto it = procHier->index.find(code);
  return it == procHier->index.end() ? -1 : procHier->entries[it->second].value;
}

// Takes a code the mode's rules test when hot is set and there is one, otherwise any procedure
// that is not a modifier. The redraws are limited to six, after which the last code stands even if
// its rank is not below the limit. For a limit of 50, a code of rank 50 is redrawn and one of rank
// 49 is kept.
std::string SpellGenerator::Impl::RandomProcedure(bool hot, const Draft& draft) {
  const ModeModel& model = draft.nac ? nacModel : apcModel;
  auto it = model.hotCodes.find("Procedure");
  const bool useHot = hot && it != model.hotCodes.end() && !it->second.empty();
  const std::vector<std::string>& pool = useHot ? it->second : procedures;
  // A rule that wants a given procedure dominant keeps the others below it.
  std::string code = random.Pick(pool);
  for (int tries = 0; tries < 6 && ProcedureRank(code) >= draft.dgvpRank; ++tries) {
    code = random.Pick(pool);
  }
  return code;
}

// Redraws diagnoses and procedures that do not suit the patient, so Age and SEX must be set before
// this is called. After ten redraws the last code is used as it is, which keeps the loop finite
// when a list holds little that suits.
std::string SpellGenerator::Impl::RandomCode(const std::string& field, bool hot,
                                             const Draft& draft) {
  if (field == "Diagnosis" || field == "Procedure") {
    std::string code = RandomListCode(field, hot, draft);
    for (int tries = 0; tries < 10 && !Plausible(field, code, draft); ++tries) {
      code = RandomListCode(field, hot, draft);
    }
    return code;
  }
  return RandomListCode(field, hot, draft);
}

// Falls back from the tested codes to the full validation list, and to an empty string when that
// list is missing or empty.
std::string SpellGenerator::Impl::RandomListCode(const std::string& field, bool hot,
                                                 const Draft& draft) {
  if (field == "Procedure") return RandomProcedure(hot, draft);
  const ModeModel& model = draft.nac ? nacModel : apcModel;
  auto it = model.hotCodes.find(field);
  if (hot && it != model.hotCodes.end() && !it->second.empty()) return random.Pick(it->second);
  const PlainValidationList* list = ValidationFor(field);
  return list && !list->values.empty() ? random.Pick(list->values) : std::string();
}

int32_t SpellGenerator::Impl::EpisodeCount(bool nac) {
  // A range given in the options overrides the natural counts for both modes, so a "NAC" spell can
  // then have more than one episode.
  if (options.episodes) {
    return static_cast<int32_t>(random.Between(options.episodes->first, options.episodes->second));
  }
  if (nac) return 1;
  // Most admissions stay with one consultant; long spells are rare.
  static const std::vector<double> kWeights = {50, 20, 10, 6, 4, 3, 2, 2, 1.5, 1.5};
  // The weights add up to 100 and the drawn index starts at 0, so half the spells have one episode
  // and the longest have ten.
  return static_cast<int32_t>(random.Weighted(kWeights)) + 1;
}

// The number goes only into the id; the content comes from the random stream and so depends on the
// order of calls. Within an episode the order of steps is fixed: the profile first, because Direct
// selects rows by it, then the rule's codes, then whatever is still missing.
void SpellGenerator::Impl::Generate(uint64_t number, int idWidth, GeneratedSpell* spell) {
  const bool nac = options.mode == SpellMode::kNac ||
                   (options.mode == SpellMode::kMixed && random.Chance(kNacShare));
  std::string digits = std::to_string(number);
  // Number 42 with a width of 6 gives "S000042". A number longer than the width is kept whole.
  if (static_cast<int>(digits.size()) < idWidth) {
    digits.insert(0, static_cast<size_t>(idWidth) - digits.size(), '0');
  }
  spell->id = "S" + digits;
  spell->nac = nac;
  const int32_t count = EpisodeCount(nac);
  // Clearing before the resize gives fresh episodes, so a spell object can be reused without
  // values left over from the last one.
  spell->episodes.clear();
  spell->episodes.resize(static_cast<size_t>(count));

  std::vector<std::pair<std::string, std::string>> spellLevel;
  for (int32_t i = 0; i < count; ++i) {
    GeneratedEpisode& episode = spell->episodes[static_cast<size_t>(i)];
    episode.id = "E" + std::to_string(i + 1);
    Draft draft;
    draft.episode = &episode;
    draft.nac = nac;
    // Empty for the first episode. Later ones take over its values before FillProfile runs, which
    // then leaves them alone.
    for (const auto& [name, value] : spellLevel) {
      episode.Set(name, value);
      draft.locked.insert(name);
    }
    FillProfile(draft);
    if (random.Chance(nac ? kNacDirected : kApcDirected)) Direct(draft);
    FillEpisodeLevel(draft);
    if (i == 0) {
      for (const std::string& name : EpisodeFieldNames(nac)) {
        // For "NAC" this leaves PROCODET, Age and SEX, as the other two spell-level fields are not
        // among that mode's fields.
        if (!kSpellLevelFields.count(name)) continue;
        if (const std::string* value = episode.Find(name)) spellLevel.emplace_back(name, *value);
      }
    }
    // Keep the fields in the mode's order, whatever order they were set in.
    std::vector<std::pair<std::string, std::string>> ordered;
    for (const std::string& name : EpisodeFieldNames(nac)) {
      if (const std::string* value = episode.Find(name)) ordered.emplace_back(name, *value);
    }
    // The rebuild also drops a field that a rule clause set but that is not among the mode's
    // fields.
    episode.fields = std::move(ordered);
  }
  // Done after the last episode is complete, so a fault stays in one episode and is not copied to
  // later ones as a spell-level value.
  if (random.Chance(options.faultRate)) InjectFault(*spell);
}

// Looks only at plain list tests of profile fields and skips the clauses that Satisfy can meet
// later. One failing test rejects the row, and a field the episode does not have counts as
// failing.
bool SpellGenerator::Impl::AcceptsProfile(const std::vector<PlainClause>& rule,
                                          const Draft& draft) const {
  for (const PlainClause& clause : rule) {
    if (clause.kind != RuleKind::DataItemInList && clause.kind != RuleKind::AllDataItemInList) {
      continue;
    }
    if (!kProfileFields.count(clause.dataItem) || clause.list.empty()) continue;
    const PlainList* list = tables.FindList(clause.list);
    const std::string* value = draft.episode->Find(clause.dataItem);
    if (list && (!value || !list->Contains(*value))) return false;
  }
  return true;
}

// Both the gate and the rule must accept the profile before either is acted on, so a rejected row
// leaves no trace in the draft. The gate's clauses come first, and where both restrict the same
// single-value field, the gate's choice stands.
void SpellGenerator::Impl::Direct(Draft& draft) {
  const ModeModel& model = draft.nac ? nacModel : apcModel;
  if (model.rows.empty()) return;
  // A few tries for a row that fits the patient; a patient whom no row fits
  // (a consultation not attended, say) stays undirected.
  for (int tries = 0; tries < 24; ++tries) {
    const PlainIdentificationRow& row = *random.Pick(model.rows);
    const auto& gate = *tables.FindRule(row.gate);
    const auto& rule = *tables.FindRule(row.rule);
    if (!AcceptsProfile(gate, draft) || !AcceptsProfile(rule, draft)) continue;
    for (const auto* clauses : {&gate, &rule}) {
      for (const PlainClause& clause : *clauses) Satisfy(clause, draft);
    }
    return;
  }
}

// An unknown age becomes -1, which fails both age ranges, so pregnancy and newborn codes are
// refused when the age cannot be read. For a woman of 30 an "O" code passes and a "P" code does
// not.
bool SpellGenerator::Impl::Plausible(const std::string& field, const std::string& code,
                                     const Draft& draft) const {
  if (code.empty()) return true;
  const std::string* ageText = draft.episode->Find("Age");
  const std::string* sexText = draft.episode->Find("SEX");
  const int32_t age = ageText ? ConvertAge(*ageText).value_or(-1) : -1;
  const bool childbearing = sexText && *sexText == "2" && age >= 12 && age <= 55;
  // ICD chapter O and OPCS chapter R are pregnancy; ICD chapter P and Z38
  // are the newborn.
  if (field == "Diagnosis") {
    if (code[0] == 'O') return childbearing;
    if (code[0] == 'P' || code.rfind("Z38", 0) == 0) return age >= 0 && age <= 1;
  } else if (field == "Procedure" && code[0] == 'R') {
    return childbearing;
  }
  return true;
}

void SpellGenerator::Impl::Satisfy(const PlainClause& clause, Draft& draft) {
  const PlainList* list = clause.list.empty() ? nullptr : tables.FindList(clause.list);
  if (!list) return;  // "True", or a clause that names no list
  const bool dgvp =
      clause.kind == RuleKind::DGVPInList || clause.kind == RuleKind::NestedDGVPInList;
  const std::string field = dgvp ? "Procedure" : clause.dataItem;
  const int32_t threshold = clause.threshold;

  // Collects the valid codes of the clause's list that meet the given condition. Those that suit
  // the patient are preferred; if none does, all of them are returned, so an empty result means
  // that nothing valid met the condition.
  auto codesWithValue = [&](auto accept) {
    std::vector<std::string> codes, plausible;
    for (const PlainListEntry& entry : list->entries) {
      if (!accept(entry) || !Valid(field, entry.code)) continue;
      codes.push_back(entry.code);
      if (Plausible(field, entry.code, draft)) plausible.push_back(entry.code);
    }
    return plausible.empty() ? codes : plausible;
  };

  switch (clause.kind) {
    case RuleKind::DataItemInList:
    case RuleKind::AllDataItemInList: {
      if (!IsListField(field)) {
        if (kProfileFields.count(field)) return;  // drawn first; the row was chosen to fit
        const std::string* current = draft.episode->Find(field);
        // A value that already meets the clause is left alone, which matters when an earlier
        // clause has set the field.
        if (current && list->Contains(*current)) return;
        if (draft.pinned.count(field)) return;  // an earlier clause chose it
        auto codes = codesWithValue([](const PlainListEntry&) { return true; });
        if (codes.empty()) return;
        draft.episode->Set(field, random.Pick(codes));
        draft.pinned.insert(field);
        return;
      }
      // Modifiers are left out because they qualify the procedure before them and are not placed
      // on their own.
      auto codes = codesWithValue([&](const PlainListEntry& e) { return !IsModifier(e.code); });
      if (!codes.empty()) PlaceInWindow(draft, field, {random.Pick(codes)}, clause);
      return;
    }
    case RuleKind::DGVPInList: {
      auto codes = codesWithValue([&](const PlainListEntry& e) { return !IsModifier(e.code); });
      if (codes.empty()) return;
      const std::string code = random.Pick(codes);
      // Overrides the clause's own window with position 1, so that the wanted procedure goes in
      // front of those already placed.
      PlainClause front = clause;
      front.from = 1;
      front.to = 1;
      PlaceInWindow(draft, "Procedure", {code}, front);
      // The rank limits the procedures that RandomProcedure draws from here on, including the
      // padding and the filling at the end. If several clauses set it, the lowest limit holds.
      draft.dgvpRank = std::min(draft.dgvpRank, ProcedureRank(code));
      return;
    }
    case RuleKind::NestedDataItemInList:
    case RuleKind::NestedDGVPInList: {
      if (!IsListField(field)) return;
      // In a nested list the entry value gives the level: value 1 marks the head of the group and
      // higher values mark the modifiers that follow it.
      auto heads = codesWithValue(
          [&](const PlainListEntry& e) { return e.value == 1 && !IsModifier(e.code); });
      if (heads.empty()) return;
      std::vector<std::string> group = {random.Pick(heads)};
      if (clause.kind == RuleKind::NestedDGVPInList) {
        // The nest must hold the dominant code once only.
        const auto& existing = draft.episode->procedure;
        if (std::find(existing.begin(), existing.end(), group[0]) != existing.end()) return;
      }
      // Adds one modifier per level, in order. A threshold of 3 gives the head, a modifier of
      // value 2 and one of value 3. A level without a usable modifier ends the group there, and
      // the shorter group is still placed.
      for (int32_t value = 2; value <= threshold; ++value) {
        auto modifiers = codesWithValue(
            [&](const PlainListEntry& e) { return e.value == value && IsModifier(e.code); });
        if (modifiers.empty()) break;
        group.push_back(random.Pick(modifiers));
      }
      PlaceInWindow(draft, field, group, clause);
      if (clause.kind == RuleKind::NestedDGVPInList) {
        draft.dgvpRank = std::min(draft.dgvpRank, ProcedureRank(group[0]));
      }
      return;
    }
    case RuleKind::SumListValues:
    case RuleKind::SumDistinctValues: {
      if (!IsListField(field)) return;
      auto weighted = codesWithValue(
          [&](const PlainListEntry& e) { return e.value > 0 && !IsModifier(e.code); });
      int32_t sum = 0;
      // Picks codes until their values reach the threshold, with at most eight picks. For a
      // threshold of 5, picks worth 3 and 2 stop the loop after two codes. Each picked code is
      // erased from the candidates, so one call does not count the same code twice.
      for (int picks = 0; picks < 8 && sum < threshold && !weighted.empty(); ++picks) {
        const size_t at = random.Below(weighted.size());
        sum += list->entries[list->index.at(weighted[at])].value;
        PlaceInWindow(draft, field, {weighted[at]}, clause);
        weighted.erase(weighted.begin() + static_cast<std::ptrdiff_t>(at));
      }
      return;
    }
    case RuleKind::True:
    case RuleKind::RelDataItemInList:
    case RuleKind::NextDataItemInList:
      // The anchored operators need an anchor that only a request can
      // carry; these spells carry none.
      return;
  }
}

// Inserts the group as one unbroken run that starts inside the clause's window, whose positions
// count from 1. Nothing is placed when the window is empty or the group would run past the field's
// maximum. An insertion moves the entries behind it one or more places back.
void SpellGenerator::Impl::PlaceInWindow(Draft& draft, const std::string& field,
                                         const std::vector<std::string>& group,
                                         const PlainClause& clause) {
  const bool diagnosis = field == "Diagnosis";
  std::vector<std::string>& list = diagnosis ? draft.episode->diagnosis : draft.episode->procedure;
  const size_t cap = diagnosis ? kMaxDiagnoses : kMaxProcedures;
  // A diagnosis is not entered a second time, wherever in the list it already stands. Procedures
  // may repeat.
  if (diagnosis && std::find(list.begin(), list.end(), group[0]) != list.end()) return;
  const int64_t from = std::max<int64_t>(clause.from, 1);
  const int64_t to = clause.to;
  if (to < from || from + static_cast<int64_t>(group.size()) - 1 > static_cast<int64_t>(cap))
    return;
  // The list can have no gaps, so a window that starts at position 4 first needs three codes in
  // front of it.
  while (static_cast<int64_t>(list.size()) < from - 1) {
    list.push_back(RandomCode(field, false, draft));
  }
  // Replaces the first entry instead of inserting, so the old primary diagnosis does not slide
  // into second place.
  if (diagnosis && from == 1 && to == 1 && !list.empty()) {
    list[0] = group[0];  // the primary diagnosis
    return;
  }
  const int64_t lo = from - 1;
  // The insertion point can be no later than the end of the list or the end of the window. With
  // two entries and a window from 2 to 5, lo is 1 and hi is 2, so the group starts at position 2
  // or 3.
  const int64_t hi = std::max(lo, std::min<int64_t>(static_cast<int64_t>(list.size()), to - 1));
  const int64_t at = random.Between(lo, hi);
  list.insert(list.begin() + at, group.begin(), group.end());
  // Entries pushed past the maximum fall off the end. The new group itself fits, as hi is bounded
  // by the list's length only up to the cap's check above for its earliest place.
  if (list.size() > cap) list.resize(cap);
}

// Later fields depend on earlier ones: the admission method uses age and sex, and the patient
// class uses the admission method. Values locked by the first episode are kept and still steer the
// fields that follow.
void SpellGenerator::Impl::FillProfile(Draft& draft) {
  GeneratedEpisode& e = *draft.episode;
  auto unset = [&](const std::string& name) { return !draft.locked.count(name) && !e.Find(name); };
  if (unset("PROCODET")) e.Set("PROCODET", random.Pick(kProviders));
  if (unset("Age")) {
    std::string age = NaturalAge();
    if (!Valid("Age", age)) {
      // The natural age is not permitted by the tables. Adult ages are preferred, then child ages,
      // and the whole list is used when none of its values is a plain number.
      age = random.Pick(!childAges.empty() && adultAges.empty() ? childAges
                        : adultAges.empty() ? tables.FindValidationList("Age")->values
                                            : adultAges);
    }
    e.Set("Age", age);
  }
  // An age text that is not a plain number is treated as 40 here, which rules out a birth but
  // leaves maternity possible.
  const int32_t years = ConvertAge(*e.Find("Age")).value_or(40);
  if (unset("SEX")) e.Set("SEX", PickWeighted(sex));
  if (!draft.nac) {
    if (unset("ADMIMETH")) {
      const bool female = *e.Find("SEX") == "2";
      std::string value;
      // The tests of age and pool come before the draw, so patients who cannot qualify use up no
      // random number.
      if (years == 0 && !birth.empty() && random.Chance(0.45)) {
        value = PickWeighted(birth);
      } else if (female && years >= 16 && years <= 45 && !maternity.empty() &&
                 random.Chance(0.12)) {
        value = PickWeighted(maternity);
      } else {
        value = PickWeighted(random.Chance(0.52) ? elective : emergency);
      }
      e.Set("ADMIMETH", value);
    }
    if (unset("CLASSPAT")) {
      const std::string& method = *e.Find("ADMIMETH");
      // Maternity, birth and unlisted methods count as unplanned and take their class from the
      // emergency pool.
      const bool planned = method == "11" || method == "12" || method == "13";
      e.Set("CLASSPAT", PickWeighted(planned ? classpatElective : classpatEmergency));
    }
  } else {
    if (unset("ATTENDED")) e.Set("ATTENDED", PickWeighted(attended));
    if (unset("REFSOURC")) e.Set("REFSOURC", PickWeighted(refsourc));
  }
}

// Direct may have set either specialty already, and such a value is kept. The missing one is
// mostly copied from the other, provided its own validation list permits the code.
void SpellGenerator::Impl::FillEpisodeLevel(Draft& draft) {
  GeneratedEpisode& e = *draft.episode;
  const std::string* tretspef = e.Find("TRETSPEF");
  const std::string* mainspef = e.Find("MAINSPEF");
  if (!tretspef) {
    std::string value;
    if (mainspef && Valid("TRETSPEF", *mainspef) && random.Chance(0.75)) {
      value = *mainspef;
    } else {
      value = RandomCode("TRETSPEF", random.Chance(0.4), draft);
    }
    e.Set("TRETSPEF", value);
    // Set may have moved the strings in fields, so the pointer is fetched again after it.
    tretspef = e.Find("TRETSPEF");
  }
  if (!e.Find("MAINSPEF")) {
    // The consultant's main specialty is mostly the treatment function.
    e.Set("MAINSPEF", Valid("MAINSPEF", *tretspef) && random.Chance(0.75)
                          ? *tretspef
                          : RandomCode("MAINSPEF", false, draft));
  }
  FillDiagnoses(draft);
  FillProcedures(draft);
}

void SpellGenerator::Impl::FillDiagnoses(Draft& draft) {
  auto& list = draft.episode->diagnosis;
  size_t target;
  if (draft.nac) {
    // Outpatient records often carry no diagnosis at all.
    if (list.empty() && random.Chance(0.5)) return;
    target = static_cast<size_t>(random.Between(1, 3));
  } else {
    // Each further diagnosis has a chance of 0.62, so about 38 percent of episodes (0.62 times
    // 0.62) aim for three or more. Codes placed by a rule count towards the target.
    target = 1;
    while (target < kMaxDiagnoses && random.Chance(0.62)) ++target;
  }
  if (list.empty()) list.push_back(RandomCode("Diagnosis", random.Chance(0.5), draft));
  // Duplicates are thrown away, so a short code list might never reach the target; the limit of 40
  // tries ends the search. New codes go to the end and leave the positions chosen by a rule
  // untouched.
  for (int tries = 0; list.size() < target && tries < 40; ++tries) {
    std::string code = RandomCode("Diagnosis", random.Chance(0.25), draft);
    if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(std::move(code));
  }
}

void SpellGenerator::Impl::FillProcedures(Draft& draft) {
  auto& list = draft.episode->procedure;
  int groups;
  if (list.empty()) {
    if (random.Chance(draft.nac ? 0.65 : 0.35)) return;
    groups = 1;
    while (groups < 4 && random.Chance(0.4)) ++groups;
  } else {
    // The episode already has procedures from a rule. Half the time one or two more groups are
    // added behind them, so the rule's positions do not move.
    groups = random.Chance(0.5) ? static_cast<int>(random.Between(1, 2)) : 0;
  }
  for (int g = 0; g < groups; ++g) {
    // A group is a procedure followed by its optional modifiers, approach before site. "NAC"
    // episodes get the bare procedure here.
    std::vector<std::string> group = {RandomCode("Procedure", random.Chance(0.35), draft)};
    if (!draft.nac) {
      if (!approachCodes.empty() && random.Chance(0.25))
        group.push_back(random.Pick(approachCodes));
      if (!siteCodes.empty() && random.Chance(0.3)) group.push_back(random.Pick(siteCodes));
    }
    // A group that does not fit whole is left out, so that a modifier is not cut off from its
    // procedure.
    if (list.size() + group.size() > kMaxProcedures) break;
    list.insert(list.end(), group.begin(), group.end());
  }
}

// Starts at a random candidate and walks round the list until one is not a permitted code. "K40"
// offers "k40", "K4", "K409", "9K40" and "XK40X". The check is needed because a changed code can
// be valid too: age "5" with a stray digit becomes "59".
std::string SpellGenerator::Impl::Corrupt(const std::string& value,
                                          const PlainValidationList* list) {
  std::vector<std::string> candidates;
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Keying errors: a lower-case code, a code cut short, a stray digit.
  candidates.push_back(lower);
  if (value.size() > 1) candidates.push_back(value.substr(0, value.size() - 1));
  candidates.push_back(value + "9");
  candidates.push_back("9" + value);
  candidates.push_back("X" + value + "X");
  const size_t start = random.Below(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string& c = candidates[(start + i) % candidates.size()];
    if (!c.empty() && (!list || !list->Contains(c))) return c;
  }
  return "?" + value;
}

void SpellGenerator::Impl::InjectFault(GeneratedSpell& spell) {
  if (spell.episodes.empty()) return;
  GeneratedEpisode& e = spell.episodes[random.Below(spell.episodes.size())];
  enum Fault { kInvalidCode, kBlankField, kMissingProcodet, kEmptyPrimaryDiagnosis };
  // The enum order matters: a "NAC" spell draws from the first three, which leaves out the empty
  // primary diagnosis, since such episodes often have no diagnosis anyway.
  const Fault fault = static_cast<Fault>(random.Below(spell.nac ? 3 : 4));
  const std::vector<std::string>& coded = spell.nac ? kNacCodedFields : kApcCodedFields;
  switch (fault) {
    case kInvalidCode: {
      const double target = random.Unit();
      // A draw whose list is empty moves on to the next choice. With 0.3 and no diagnoses the
      // procedures are tried, as 0.3 is also below 0.6, and after them a coded field.
      if (target < 0.4 && !e.diagnosis.empty()) {
        std::string& code = e.diagnosis[random.Below(e.diagnosis.size())];
        code = Corrupt(code, ValidationFor("Diagnosis"));
      } else if (target < 0.6 && !e.procedure.empty()) {
        std::string& code = e.procedure[random.Below(e.procedure.size())];
        code = Corrupt(code, ValidationFor("Procedure"));
      } else {
        const std::string& field = random.Pick(coded);
        const std::string* value = e.Find(field);
        e.Set(field, Corrupt(value ? *value : std::string("0"), ValidationFor(field)));
      }
      return;
    }
    case kBlankField: {
      const std::string& field = random.Pick(coded);
      // Removed and blanked are different faults in JSON, where one leaves the name out and the
      // other sends an empty string.
      if (random.Chance(0.5)) {
        e.Remove(field);
      } else {
        e.Set(field, "");
      }
      return;
    }
    case kMissingProcodet:
      if (random.Chance(0.5)) {
        e.Remove("PROCODET");
      } else {
        e.Set("PROCODET", "");
      }
      return;
    case kEmptyPrimaryDiagnosis:
      if (e.diagnosis.empty() || random.Chance(0.2)) {
        e.diagnosis.clear();  // no diagnosis at all
      } else {
        // The empty entry stays in first place, so the secondary diagnoses keep their positions.
        e.diagnosis[0].clear();
      }
      return;
  }
}

SpellGenerator::SpellGenerator(const PlainTables& tables, const SpellOptions& options)
    : impl_(std::make_unique<Impl>(tables, options)) {}

SpellGenerator::~SpellGenerator() = default;

// Run this before building a generator with the same mode. Mixed mode passes both tests and needs
// the lists of both modes. A list without values counts as missing, and all missing names are
// reported together, as in "Age, SEX".
Status SpellGenerator::CheckTables(const PlainTables& tables, SpellMode mode) {
  std::vector<std::string> needed = {"ICD", "OPCS", "Age", "SEX", "MAINSPEF", "TRETSPEF"};
  if (mode != SpellMode::kNac) needed.insert(needed.end(), {"ADMIMETH", "CLASSPAT"});
  if (mode != SpellMode::kApc) needed.insert(needed.end(), {"ATTENDED", "REFSOURC"});
  std::string missing;
  for (const std::string& name : needed) {
    const PlainValidationList* list = tables.FindValidationList(name);
    if (!list || list->values.empty()) missing += (missing.empty() ? "" : ", ") + name;
  }
  return missing.empty() ? Status()
                         : Status::Error("the tables lack the validation lists " + missing);
}

// Overwrites the spell's id, mode and episodes. Each call advances the generator's random stream,
// so calls on one generator must not overlap.
void SpellGenerator::Next(uint64_t number, int idWidth, GeneratedSpell* spell) {
  impl_->Generate(number, idWidth, spell);
}

namespace {

void AppendJsonArray(const std::vector<std::string>& items, std::string* out) {
  out->push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out->push_back(',');
    AppendJsonString(out, items[i]);
  }
  out->push_back(']');
}

// Quotes a cell only if it holds a comma, a quote or a line break, and doubles the quotes inside
// it. The text a"b becomes "a""b".
void AppendCsvCell(const std::string& text, std::string* out) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out->append(text);
    return;
  }
  out->push_back('"');
  for (char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

}  // namespace

// Appends to out without clearing it and ends the request with a line feed, so successive spells
// can share one buffer. The two code arrays are written even when they are empty.
void AppendJsonRequest(const GeneratedSpell& spell, std::string* out) {
  out->append("{\"Group\":");
  AppendJsonString(out, spell.nac ? "NAC" : "APC");
  out->append(",\"Spell\":{\"Id\":");
  AppendJsonString(out, spell.id);
  out->append(",\"Episodes\":[");
  for (size_t i = 0; i < spell.episodes.size(); ++i) {
    const GeneratedEpisode& e = spell.episodes[i];
    if (i) out->push_back(',');
    out->append("{\"Id\":");
    AppendJsonString(out, e.id);
    out->append(",\"SpellId\":");
    AppendJsonString(out, spell.id);
    for (const auto& [name, value] : e.fields) {
      out->push_back(',');
      AppendJsonString(out, name);
      out->push_back(':');
      AppendJsonString(out, value);
    }
    out->append(",\"Diagnosis\":");
    AppendJsonArray(e.diagnosis, out);
    out->append(",\"Procedure\":");
    AppendJsonArray(e.procedure, out);
    out->push_back('}');
  }
  out->append("]}}\n");
}

// The columns must match those of AppendCsvRows, which uses the same field names and maxima. The
// modes differ in two columns, so the rows under one header should come from spells of that same
// mode.
void AppendCsvHeader(bool nac, std::string* out) {
  out->append("SpellId,Id");
  for (const std::string& name : EpisodeFieldNames(nac)) {
    out->push_back(',');
    out->append(name);
  }
  for (size_t i = 1; i <= kMaxDiagnoses; ++i) out->append(",Diagnosis_" + std::to_string(i));
  for (size_t i = 1; i <= kMaxProcedures; ++i) out->append(",Procedure_" + std::to_string(i));
  out->push_back('\n');
}

// Writes one line per episode. Missing diagnoses and procedures become empty cells, so the number
// of columns is the same for short and long lists, and the procedures start in the same column on
// each row.
void AppendCsvRows(const GeneratedSpell& spell, std::string* out) {
  for (const GeneratedEpisode& e : spell.episodes) {
    AppendCsvCell(spell.id, out);
    out->push_back(',');
    AppendCsvCell(e.id, out);
    for (const std::string& name : EpisodeFieldNames(spell.nac)) {
      out->push_back(',');
      // An absent field and a blank one both leave the cell empty.
      if (const std::string* value = e.Find(name)) AppendCsvCell(*value, out);
    }
    for (size_t i = 0; i < kMaxDiagnoses; ++i) {
      out->push_back(',');
      if (i < e.diagnosis.size()) AppendCsvCell(e.diagnosis[i], out);
    }
    for (size_t i = 0; i < kMaxProcedures; ++i) {
      out->push_back(',');
      if (i < e.procedure.size()) AppendCsvCell(e.procedure[i], out);
    }
    out->push_back('\n');
  }
}

}  // namespace zeb::workload
