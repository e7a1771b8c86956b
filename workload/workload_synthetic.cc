/*
 * Builds, from a seed and a scale, the text of six comma-separated tables describing an invented
 * grouping scheme, and returns it as a map from file name to contents. The caller's options choose
 * between a uniform shape and a realistic one. Both builders start a TableSet, let it write the
 * shared lists, then loop over units, appending codes, lists, rules, service lines and
 * identification rows. The names and codes made in a unit are kept in vectors so that later rows
 * refer to ones already written. Draws come from the TableSet's single random stream, so adding,
 * removing or reordering a draw changes what follows it.
 */
#include "workload/workload_synthetic.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "workload/workload_random.h"

namespace zeb::workload {

namespace {

// Sizes of one unit.
constexpr int kIcdPerUnit = 300;
// Codes are numbered without gaps across units, so changing this or the diagnosis count renumbers
// the codes of the units after the first.
constexpr int kProceduresPerUnit = 250;
constexpr int kServiceLinesPerUnit = 30;
// Must not exceed kServiceLinesPerUnit: the outpatient lines are the first twelve of the unit's
// thirty, not extra ones.
constexpr int kNacServiceLinesPerUnit = 12;
constexpr int kDiagnosisLists = 12;
constexpr int kProcedureLists = 10;
constexpr int kNestLists = 3;
constexpr int kDiagnosisWeightLists = 3;
constexpr int kProcedureWeightLists = 2;
// Must be at least kUnitGates, because unit gate k tests specialty list k; with fewer lists a gate
// would name a list that has no rows.
constexpr int kSpecialtyLists = 4;
constexpr int kUnitGates = 4;
// A multiple of the twelve templates, so each template yields eight rules per unit.
constexpr int kEntryRules = 96;
constexpr int kApcKeys = 10;
constexpr int kNacKeys = 5;
constexpr int kNacEntriesPerGroup = 20;
constexpr int kApproachCodes = 40;
constexpr int kSiteCodes = 30;

// Values 31 and 32 belong to none of the admission lists that gates use, so an episode with one of
// them can meet an age gate but not an elective, emergency or transfer one.
const std::vector<std::string> kAdmimeth = {"11", "12", "13", "21", "22", "23", "24", "25", "2A",
                                            "2B", "2C", "2D", "28", "31", "32", "81", "82", "83"};
// Has to stay a subset of kAdmimeth; a value missing there would sit in a gate list without being
// in the ADMIMETH validation list.
const std::vector<std::string> kEmergencyAdmimeth = {"21", "22", "23", "24", "25",
                                                     "2A", "2B", "2C", "2D", "28"};
const std::vector<std::string> kSex = {"0", "1", "2", "9"};
const std::vector<std::string> kClasspat = {"1", "2", "3", "4", "5", "8"};
const std::vector<std::string> kAttended = {"0", "2", "3", "4", "5", "6", "7"};
const std::vector<std::string> kMainspef = {
    "100", "101", "110", "120", "130", "140", "150", "160", "170", "180", "190", "300", "301",
    "302", "303", "320", "330", "340", "350", "360", "361", "370", "400", "410", "420", "430",
    "500", "501", "502", "560", "650", "700", "710", "711", "712", "800", "810", "822", "960"};
// Holds no code that is also in kMainspef. The two are joined into one pool for TRETSPEF, and a
// code in both would be validated twice and could be sampled twice into one specialty list.
const std::vector<std::string> kTretspefExtra = {
    "102", "103", "104", "105", "106", "107", "108", "111", "115", "141", "143", "144", "145",
    "161", "171", "172", "173", "174", "191", "192", "304", "305", "306", "307", "308", "309",
    "310", "311", "313", "314", "315", "316", "317", "318", "319", "321", "322", "323", "324",
    "325", "326", "327", "328", "329", "331", "333", "335", "341", "342", "343", "344", "345",
    "346", "347", "348", "352", "371", "401", "421", "422", "424", "431", "450", "451", "460",
    "461", "503", "504", "505", "651", "652", "653", "654", "655", "656", "657", "658", "659",
    "660", "661", "662", "713", "715", "720", "721", "722", "723", "724", "725", "726", "727",
    "811", "812", "834", "840", "900", "901", "902", "950", "961"};

// Pads on the left with zeros and never cuts: Pad(7, 3) is "007", while Pad(1234, 3) stays "1234".
// Numbers that outgrow their width therefore stay distinct, but become longer.
std::string Pad(uint64_t n, size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// A letter, three digits and, past the first round of letters, a round
// number: unique for every index.
std::string CodeFor(uint64_t index, const std::string& letters) {
  // With 24 letters a round is 24,000 codes. Index 305 gives A305; index 24,305 wraps to the
  // letter A again, is in round 1 and gives A3050.
  const uint64_t perRound = letters.size() * 1000;
  std::string code(1, letters[(index / 1000) % letters.size()]);
  code += Pad(index % 1000, 3);
  const uint64_t round = index / perRound;
  // The first round has no suffix and the second has suffix 0. Since the part before the suffix is
  // always four characters, codes from different rounds cannot collide.
  if (round > 0) code += std::to_string(round - 1);
  return code;
}

// The alphabet stops at X, 24 letters, so the suffix first appears at index 24,000. The realistic
// shape uses 20,000 codes per unit and reaches it in its second unit.
std::string IcdCode(uint64_t index) { return CodeFor(index, "ABCDEFGHIJKLMNOPQRSTUVWX"); }
std::string ProcedureCode(uint64_t index) { return CodeFor(index, "ABCDEFGHJKLMNOPQRSTUVWX"); }

// Accumulates one table as text, in the order of the Row calls.
class TableText {
 public:
  // Cells are joined as they are, without quoting, so a cell must not hold a comma, a quote or a
  // line break. An empty cell still keeps its place between commas.
  void Row(std::initializer_list<std::string> cells) {
    bool first = true;
    for (const std::string& cell : cells) {
      if (!first) text_.push_back(',');
      text_ += cell;
      first = false;
    }
    text_.push_back('\n');
  }
  // Moves the text out, so it is to be called once, after the last Row.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Some operator names are written in other cases, as table editors do.
std::string OperatorName(WorkloadRandom& random, std::string name) {
  // Two of the eight styles change the name, one to lower and one to upper case; the other six
  // leave it as given. A reader of the rules table must therefore match operator names without
  // regard to case.
  const uint64_t style = random.Below(8);
  if (style == 0) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else if (style == 1) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// Draws count different positions of the pool by a partial shuffle: step i swaps a random element
// from the unshuffled rest into place i, and the first count elements are kept. A pool without
// duplicates gives a sample without duplicates. Asking for more than the pool holds returns the
// whole pool in random order, and an empty pool gives an empty result.
template <class T>
std::vector<T> Sample(WorkloadRandom& random, const std::vector<T>& pool, size_t count) {
  std::vector<T> copy = pool;
  count = std::min(count, copy.size());
  for (size_t i = 0; i < count; ++i) {
    std::swap(copy[i], copy[i + random.Below(copy.size() - i)]);
  }
  copy.resize(count);
  return copy;
}

// The six tables being written, and what both shapes share: the
// data-dictionary lists, the modifier codes, the flag lists that gates use
// and the rule writer.
struct TableSet {
  explicit TableSet(uint64_t seed) : random(seed) {}

  // The one stream behind the tables of a build. The builders hold a reference to it, not a copy,
  // so their own draws and those made inside Clause, ServiceLine and ProcedureRanks advance the
  // same state.
  WorkloadRandom random;
  TableText validation, lists, rules, identification, npoc, outputCodes;
  // Filled by Shared and empty before it. The builders sample the first three, and slice ages by
  // position.
  std::vector<std::string> tretspef, approach, site, ages;

  void Shared();
  // Writes one row per code with the value 1, which marks membership; weighted and nested lists
  // write their rows directly because their values differ.
  void FlagList(const std::string& name, const std::vector<std::string>& codes) {
    for (const std::string& code : codes) lists.Row({name, code, "1"});
  }
  // Appends one row to the rules table. A rule with several conditions is several calls with the
  // same rule name, made one after another. Each call also takes one draw for the spelling of the
  // operator, so an added clause shifts the later random choices.
  void Clause(const std::string& rule, const std::string& op, const std::string& item,
              const std::string& from, const std::string& to, const std::string& threshold,
              const std::string& list) {
    rules.Row({rule, OperatorName(random, op), item, from, to, threshold, list});
  }
  // Must run before the first identification row, since rows are only appended. The other five
  // tables are written without a header row.
  void IdentificationHeader() {
    identification.Row({"GroupingSet", "Variant", "OrderKey", "Rule", "ServiceLine", "Description",
                        "GateRule", "Comment"});
  }
  // The arguments are in a different order from the columns: the gate comes last here but sits
  // after the description in the row. Variant is always Default and the comment cell is empty.
  void Row(const char* set, const std::string& key, const std::string& rule,
           const std::string& line, const std::string& gate) {
    identification.Row({set, "Default", key, rule, line, "Synthetic " + line, gate, ""});
  }
  // A service line with its programme of care, dominance ranks and output
  // codes: the line numbered n, without an output code when asked, and
  // with an outpatient output code when it also serves outpatients.
  void ServiceLine(const std::string& line, uint64_t n, bool outputCode, bool outpatient,
                   bool spellRank) {
    // The programme code cycles through six letters and then twelve numbers, so it repeats after
    // 72 lines: n = 0 gives A01, n = 5 gives F01, n = 6 gives A02, and n = 72 is A01 again.
    npoc.Row({line, std::string(1, "ABCDEF"[n % 6]) + Pad(1 + (n / 6) % 12, 2)});
    if (outputCode) outputCodes.Row({line, "OC" + Pad(n + 1, 6)});
    // The outpatient code is filed under the line's name with NCB in front, so one line can have
    // two output codes without two rows sharing a key.
    if (outpatient) outputCodes.Row({"NCB" + line, "OP" + Pad(n + 1, 6)});
    // Without a spell rank the HV_dom_sp row is still written, with an empty value, and no number
    // is drawn for it.
    const std::string rank = spellRank ? std::to_string(random.Between(1, 999)) : std::string();
    lists.Row({"HV_dom", line, std::to_string(random.Between(1, 999))});
    lists.Row({"HV_dom_sp", line, rank});
  }
  // Every code that the coded lists take from these pools gets its validation row here, so the
  // lists must be sampled from the same vectors.
  void Codes(const std::vector<std::string>& icd, const std::vector<std::string>& procedures) {
    for (const std::string& code : icd) validation.Row({"ICD", code});
    for (const std::string& code : procedures) validation.Row({"OPCS", code});
  }
  // The procedures' ranks; a few have none.
  void ProcedureRanks(const std::vector<std::string>& procedures) {
    // The row of an unranked procedure is kept with an empty value, which gives the tables a
    // listed code that has no rank.
    for (const std::string& code : procedures) {
      lists.Row(
          {"ProcHier", code, random.Chance(0.05) ? "" : std::to_string(random.Between(1, 999))});
    }
  }
  // Empties the six texts into the map, so it belongs at the end of a build and works once per
  // TableSet.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    files["ValidationLists.csv"] = validation.Take();
    files["Lists.csv"] = lists.Take();
    files["RuleDefs.csv"] = rules.Take();
    files["TriggerAndRulesToHrg.csv"] = identification.Take();
    files["ServiceLineToNPoC.csv"] = npoc.Take();
    files["ServiceLineToOutputCode.csv"] = outputCodes.Take();
    return files;
  }
};

// Must be called once, before anything samples from or slices the pools it fills. It takes no
// random draws, so its rows are the same for any seed.
void TableSet::Shared() {
  tretspef = kMainspef;
  tretspef.insert(tretspef.end(), kTretspefExtra.begin(), kTretspefExtra.end());
  for (int i = 1; i <= kApproachCodes; ++i)
    approach.push_back("Y" + Pad(static_cast<uint64_t>(i), 3));
  for (int i = 1; i <= kSiteCodes; ++i) site.push_back("Z" + Pad(static_cast<uint64_t>(i), 3));

  // Data-dictionary lists, shared by all units.
  auto validationList = [this](const std::string& name, const std::vector<std::string>& values) {
    for (const std::string& v : values) validation.Row({name, v});
  };
  // Ages run from 0 without gaps, so the position of an entry equals the age it holds. The slices
  // at 18 here and at 65 in the realistic shape depend on that.
  for (int age = 0; age <= 120; ++age) ages.push_back(std::to_string(age));
  std::vector<std::string> refsourc;
  for (int i = 1; i <= 17; ++i) refsourc.push_back(Pad(static_cast<uint64_t>(i), 2));
  refsourc.insert(refsourc.end(), {"92", "93", "94", "97"});
  validationList("ADMIMETH", kAdmimeth);
  validationList("SEX", kSex);
  validationList("CLASSPAT", kClasspat);
  validationList("MAINSPEF", kMainspef);
  validationList("TRETSPEF", tretspef);
  validationList("ATTENDED", kAttended);
  validationList("REFSOURC", refsourc);
  validationList("Age", ages);
  // Approach and site codes are validated as procedures because they stand in the same procedure
  // fields; the Approach and Site lists below tell them apart.
  validationList("OPCS", approach);
  validationList("OPCS", site);

  for (const std::string& code : approach) lists.Row({"Approach", code, "1"});
  for (const std::string& code : site) lists.Row({"Site", code, "1"});
  // The two slices meet at 18, so each age from 0 to 120 is in exactly one of the adult and child
  // lists.
  FlagList("GL_ADULT", std::vector<std::string>(ages.begin() + 18, ages.end()));
  FlagList("GL_CHILD", std::vector<std::string>(ages.begin(), ages.begin() + 18));
  FlagList("GL_ELECTIVE", {"11", "12", "13"});
  FlagList("GL_EMERGENCY", kEmergencyAdmimeth);
  FlagList("GL_REGULAR", {"3", "4"});
  FlagList("GL_SEEN", {"5", "6"});
}

// The uniform shape: K units, each with its own codes, lists, rules and
// service lines, over the shared gates.
std::map<std::string, std::string> BuildUniformTables(const SyntheticOptions& options) {
  // The seed is mixed with a constant that differs from the realistic builder's, so one seed does
  // not start both shapes from the same state.
  TableSet set(options.seed ^ 0x5a17ab1e5ULL);
  set.Shared();
  WorkloadRandom& random = set.random;
  TableText& lists = set.lists;
  TableText& identification = set.identification;
  const std::vector<std::string>& tretspef = set.tretspef;
  const std::vector<std::string>& approach = set.approach;
  const std::vector<std::string>& site = set.site;
  // A scale of zero or less still gives one unit, so the tables are never left without codes and
  // keys.
  const int32_t units = std::max<int32_t>(1, options.scale);
  auto flagList = [&set](const std::string& name, const std::vector<std::string>& codes) {
    set.FlagList(name, codes);
  };
  auto clause = [&set](const std::string& rule, const std::string& op, const std::string& item,
                       const std::string& from, const std::string& to, const std::string& threshold,
                       const std::string& list) {
    set.Clause(rule, op, item, from, to, threshold, list);
  };
  clause("G_ALL", "True", "", "", "", "", "Default");
  clause("G_ANY", "True", "", "", "", "", "");
  clause("G_ADULT", "DataItemInList", "Age", "", "", "", "GL_ADULT");
  clause("G_CHILD", "DataItemInList", "Age", "", "", "", "GL_CHILD");
  clause("G_ADULT_ELECTIVE", "DataItemInList", "Age", "", "", "", "GL_ADULT");
  clause("G_ADULT_ELECTIVE", "DataItemInList", "ADMIMETH", "", "", "", "GL_ELECTIVE");
  clause("G_ADULT_EMERGENCY", "DataItemInList", "Age", "", "", "", "GL_ADULT");
  clause("G_ADULT_EMERGENCY", "DataItemInList", "ADMIMETH", "", "", "", "GL_EMERGENCY");
  clause("G_REGULAR", "DataItemInList", "CLASSPAT", "", "", "", "GL_REGULAR");
  clause("NG_SEEN", "DataItemInList", "ATTENDED", "", "", "", "GL_SEEN");
  clause("NG_SEEN_ADULT", "DataItemInList", "ATTENDED", "", "", "", "GL_SEEN");
  clause("NG_SEEN_ADULT", "DataItemInList", "Age", "", "", "", "GL_ADULT");
  clause("NG_SEEN_CHILD", "DataItemInList", "ATTENDED", "", "", "", "GL_SEEN");
  clause("NG_SEEN_CHILD", "DataItemInList", "Age", "", "", "", "GL_CHILD");
  const std::vector<std::string> apcGates = {"G_ADULT",           "G_CHILD", "G_ADULT_ELECTIVE",
                                             "G_ADULT_EMERGENCY", "G_ALL",   "G_REGULAR"};

  set.IdentificationHeader();

  for (int32_t u = 0; u < units; ++u) {
    // Lists, rules and unit gates carry the unit in their names, such as U2_D5, so units never
    // write into each other's lists or rules.
    const std::string prefix = "U" + std::to_string(u) + "_";
    const uint64_t unit = static_cast<uint64_t>(u);

    std::vector<std::string> icd, procedures;
    // Unit 3 covers indexes 900 to 1199, which are A900 to A999 followed by B000 to B199.
    for (int i = 0; i < kIcdPerUnit; ++i) icd.push_back(IcdCode(unit * kIcdPerUnit + i));
    for (int i = 0; i < kProceduresPerUnit; ++i) {
      procedures.push_back(ProcedureCode(unit * kProceduresPerUnit + i));
    }
    set.Codes(icd, procedures);

    // Service lines, their programmes of care and output codes; the last
    // has no output code, and the first ones also serve outpatients.
    std::vector<std::string> serviceLines, nacServiceLines;
    for (int j = 0; j < kServiceLinesPerUnit; ++j) {
      const uint64_t n = unit * kServiceLinesPerUnit + static_cast<uint64_t>(j);
      const std::string line = "SL" + Pad(n + 1, 5);
      serviceLines.push_back(line);
      if (j < kNacServiceLinesPerUnit) nacServiceLines.push_back(line);
      // Besides the last line, which lacks an output code, the one before it (j = 28) gets an
      // empty spell rank, so each unit contains both gaps.
      set.ServiceLine(line, n, j != kServiceLinesPerUnit - 1, j < kNacServiceLinesPerUnit,
                      j != kServiceLinesPerUnit - 2);
    }
    set.ProcedureRanks(procedures);

    // Coded lists.
    auto name = [&](const char* kind, int k) { return prefix + kind + std::to_string(k); };
    for (int k = 0; k < kDiagnosisLists; ++k) flagList(name("D", k), Sample(random, icd, 10));
    for (int k = 0; k < kProcedureLists; ++k) flagList(name("P", k), Sample(random, procedures, 8));
    // A nested list holds three levels under one name, told apart by the value: four procedures
    // with 1, four approaches with 2 and three sites with 3. The nested templates below use these
    // lists with thresholds 2 and 3.
    for (int k = 0; k < kNestLists; ++k) {
      flagList(name("N", k), Sample(random, procedures, 4));
      for (const std::string& code : Sample(random, approach, 4))
        lists.Row({name("N", k), code, "2"});
      for (const std::string& code : Sample(random, site, 3)) lists.Row({name("N", k), code, "3"});
    }
    // The values here are weights rather than flags. They run from 1 to 4 against thresholds of 3
    // or 4 in the summing templates, so one heavy code can be enough while light ones have to add
    // up.
    for (int k = 0; k < kDiagnosisWeightLists; ++k) {
      for (const std::string& code : Sample(random, icd, 10)) {
        lists.Row({name("W", k), code, std::to_string(random.Between(1, 4))});
      }
    }
    for (int k = 0; k < kProcedureWeightLists; ++k) {
      for (const std::string& code : Sample(random, procedures, 8)) {
        lists.Row({name("C", k), code, std::to_string(random.Between(1, 3))});
      }
    }
    for (int k = 0; k < kSpecialtyLists; ++k) flagList(name("T", k), Sample(random, tretspef, 6));
    flagList(prefix + "A", Sample(random, approach, 8));
    flagList(prefix + "S", Sample(random, site, 8));

    // Rules: four unit gates, then entry rules from twelve templates that
    // between them use all ten operators.
    auto pick = [&](const char* kind, int count) {
      return name(kind, static_cast<int>(random.Below(static_cast<uint64_t>(count))));
    };
    std::vector<std::string> unitGates;
    for (int k = 0; k < kUnitGates; ++k) {
      const std::string gate = name("G", k);
      unitGates.push_back(gate);
      // Gates 0 and 2 are for adults, 1 and 3 for children, each combined with its own specialty
      // list.
      clause(gate, "DataItemInList", "Age", "", "", "", k % 2 ? "GL_CHILD" : "GL_ADULT");
      clause(gate, "DataItemInList", "TRETSPEF", "", "", "", name("T", k));
    }
    std::vector<std::string> entryRules;
    for (int r = 0; r < kEntryRules; ++r) {
      const std::string rule = name("R", r);
      entryRules.push_back(rule);
      // All six lists are picked for every rule, including those its template ignores, so the
      // number of picks does not depend on the template.
      const std::string D = pick("D", kDiagnosisLists), P = pick("P", kProcedureLists),
                        N = pick("N", kNestLists), W = pick("W", kDiagnosisWeightLists),
                        C = pick("C", kProcedureWeightLists), T = pick("T", kSpecialtyLists);
      // The template follows from the rule's number, not from a draw, which guarantees that every
      // operator occurs in each unit. Rules 0, 12, 24 and so on share a template and differ by the
      // lists picked for them.
      switch (r % 12) {
        case 0:
          clause(rule, "DataItemInList", "Diagnosis", "1", "1", "", D);
          break;
        case 1:
          clause(rule, "DataItemInList", "Diagnosis", "1", "20", "", D);
          clause(rule, "DataItemInList", "Procedure", "1", "24", "", P);
          break;
        case 2:
          clause(rule, "DGVPInList", "DGVP", "", "", "", P);
          break;
        case 3:
          clause(rule, "NestedDataItemInList", "Procedure", "1", "24", "2", N);
          clause(rule, "DataItemInList", "TRETSPEF", "", "", "", T);
          break;
        case 4:
          clause(rule, "NestedDGVPInList", "Procedure", "1", "24", "3", N);
          clause(rule, "AllDataItemInList", "Diagnosis", "1", "20", "", D);
          break;
        case 5:
          clause(rule, "SumListValues", "Diagnosis", "1", "20", "4", W);
          clause(rule, "DataItemInList", "Age", "", "", "", "GL_ADULT");
          break;
        case 6:
          clause(rule, "DataItemInList", "Diagnosis", "1", "1", "", D);
          clause(rule, "SumDistinctValues", "Diagnosis", "2", "20", "3", W);
          break;
        case 7:
          // The position cells are left empty here, whereas template 4 gives the same operator the
          // explicit range 1 to 20, so both ways of writing it occur.
          clause(rule, "AllDataItemInList", "Diagnosis", "", "", "", D);
          clause(rule, "DGVPInList", "DGVP", "", "", "", P);
          clause(rule, "True", "", "", "", "", "Default");
          break;
        case 8:
          clause(rule, "RelDataItemInList", "Procedure", "", "", "", prefix + "A");
          break;
        case 9:
          clause(rule, "NextDataItemInList", "Procedure", "", "", "", prefix + "S");
          clause(rule, "DataItemInList", "TRETSPEF", "", "", "", T);
          break;
        case 10:
          clause(rule, "DataItemInList", "TRETSPEF", "", "", "", T);
          clause(rule, "DataItemInList", "Procedure", "1", "12", "", P);
          clause(rule, "SumListValues", "Procedure", "1", "24", "2", C);
          break;
        default:
          clause(rule, "DataItemInList", "Diagnosis", "1", "3", "", D);
          clause(rule, "SumDistinctValues", "Procedure", "1", "24", "2", C);
          break;
      }
    }

    // Identification: "APC" keys with four groups each, the first gate
    // coming back as the last group; "NAC" keys with three. Keys are the
    // running numbers as text, so their bytewise order is not numeric.
    auto row = [&set](const char* mode, const std::string& key, const std::string& rule,
                      const std::string& line,
                      const std::string& gate) { set.Row(mode, key, rule, line, gate); };
    for (int k = 0; k < kApcKeys; ++k) {
      // Numbering continues across units: unit 0 has keys 1 to 10 and unit 1 has 11 to 20. As
      // text, 10 sorts before 2.
      const std::string key = std::to_string(unit * kApcKeys + static_cast<uint64_t>(k) + 1);
      const std::string firstGate = random.Pick(apcGates);
      // Repeating the first gate at the end separates two runs of the same gate within one key.
      // The second gate is drawn independently and may equal the first, in which case the first
      // two runs stand next to each other.
      const std::vector<std::string> gates = {firstGate, random.Pick(apcGates),
                                              unitGates[static_cast<size_t>(k % kUnitGates)],
                                              firstGate};
      for (size_t g = 0; g < gates.size(); ++g) {
        // The four groups have 17, 18, 17 and 18 entries, 70 per key and 700 per unit.
        const int entries = g % 2 ? 18 : 17;
        for (int e = 0; e < entries; ++e) {
          row("APC", key, random.Pick(entryRules), random.Pick(serviceLines), gates[g]);
        }
      }
    }
    for (int k = 0; k < kNacKeys; ++k) {
      // These numbers overlap the "APC" keys; the grouping set in the first column keeps them
      // apart.
      const std::string key = std::to_string(unit * kNacKeys + static_cast<uint64_t>(k) + 1);
      for (const char* gate : {"NG_SEEN_ADULT", "NG_SEEN_CHILD", "NG_SEEN"}) {
        for (int e = 0; e < kNacEntriesPerGroup; ++e) {
          // Lines are drawn from the outpatient ones, so each line used here has an output code
          // under its NCB name. Five keys with three gates of 20 entries make 300 rows per unit.
          row("NAC", key, random.Pick(entryRules), random.Pick(nacServiceLines), gate);
        }
      }
    }
    // A withdrawn row: without a service line it is never read.
    identification.Row({"APC", "Default", std::to_string(unit * kApcKeys + 1), prefix + "WITHDRAWN",
                        "", "Withdrawn", prefix + "WITHDRAWN_GATE", "retired"});
  }

  return set.Files();
}

// The realistic shape, per unit: 1,200 "APC" order keys and 300 "NAC" ones,
// each with two to four groups behind gates on age and admission method (or
// attendance) drawn from one shared pool, and entries whose rules test
// diagnosis and procedure lists of 20 to 50 codes. The codes fall into
// chapters; a chapter's lists overlap and each key draws its rules from one
// chapter, so the codes of an episode meet the rules of several keys.
constexpr int kChapters = 200;
// With 200 chapters this is 20,000 diagnosis codes per unit. It must be at least 50, the longest
// diagnosis list, or Sample would shorten the lists without notice.
constexpr int kIcdPerChapter = 100;
constexpr int kProceduresPerChapter = 80;
constexpr int kDiagnosisListsPerChapter = 8;
constexpr int kProcedureListsPerChapter = 5;
constexpr int kRulesPerChapter = 20;
// Must be at least 3, since a third of a chapter's lines serve outpatients and the "NAC" keys need
// at least one to pick from.
constexpr int kLinesPerChapter = 12;
constexpr int kRealisticApcKeys = 1200;
constexpr int kRealisticNacKeys = 300;

std::map<std::string, std::string> BuildRealisticTables(const SyntheticOptions& options) {
  TableSet set(options.seed ^ 0x4ea1157cULL);
  set.Shared();
  WorkloadRandom& random = set.random;
  const int32_t units = std::max<int32_t>(1, options.scale);

  // These ages are also in GL_ADULT, so an elderly patient meets both the adult and the elderly
  // gates.
  std::vector<std::string> elderlyAges(set.ages.begin() + 65, set.ages.end());
  set.FlagList("GL_ELDERLY", elderlyAges);
  set.FlagList("GL_TRANSFER", {"81", "82", "83"});
  set.FlagList("GL_SEEN_ANY", {"5", "6", "7"});
  // A null age or admission list leaves that clause out; with both null the gate becomes a single
  // True clause, so it never ends up as a name without a rule.
  auto gate = [&set](const std::string& name, const char* age, const char* admission) {
    if (age) set.Clause(name, "DataItemInList", "Age", "", "", "", age);
    if (admission) set.Clause(name, "DataItemInList", "ADMIMETH", "", "", "", admission);
    if (!age && !admission) set.Clause(name, "True", "", "", "", "", "Default");
  };
  gate("G_ALL", nullptr, nullptr);
  gate("G_ADULT", "GL_ADULT", nullptr);
  gate("G_CHILD", "GL_CHILD", nullptr);
  gate("G_ELDERLY", "GL_ELDERLY", nullptr);
  gate("G_ELECTIVE", nullptr, "GL_ELECTIVE");
  gate("G_EMERGENCY", nullptr, "GL_EMERGENCY");
  gate("G_TRANSFER", nullptr, "GL_TRANSFER");
  gate("G_ADULT_ELECTIVE", "GL_ADULT", "GL_ELECTIVE");
  gate("G_ADULT_EMERGENCY", "GL_ADULT", "GL_EMERGENCY");
  gate("G_CHILD_ELECTIVE", "GL_CHILD", "GL_ELECTIVE");
  gate("G_CHILD_EMERGENCY", "GL_CHILD", "GL_EMERGENCY");
  gate("G_ELDERLY_EMERGENCY", "GL_ELDERLY", "GL_EMERGENCY");
  // The narrow gates come first in a key, the broad ones last.
  const std::vector<std::string> narrowGates = {"G_ADULT_ELECTIVE",    "G_ADULT_EMERGENCY",
                                                "G_CHILD_ELECTIVE",    "G_CHILD_EMERGENCY",
                                                "G_ELDERLY_EMERGENCY", "G_TRANSFER"};
  const std::vector<std::string> broadGates = {"G_ADULT",    "G_CHILD",     "G_ELDERLY",
                                               "G_ELECTIVE", "G_EMERGENCY", "G_ALL"};
  set.Clause("NG_SEEN", "DataItemInList", "ATTENDED", "", "", "", "GL_SEEN");
  set.Clause("NG_SEEN_ANY", "DataItemInList", "ATTENDED", "", "", "", "GL_SEEN_ANY");
  set.Clause("NG_SEEN_ADULT", "DataItemInList", "ATTENDED", "", "", "", "GL_SEEN");
  set.Clause("NG_SEEN_ADULT", "DataItemInList", "Age", "", "", "", "GL_ADULT");
  set.Clause("NG_SEEN_CHILD", "DataItemInList", "ATTENDED", "", "", "", "GL_SEEN");
  set.Clause("NG_SEEN_CHILD", "DataItemInList", "Age", "", "", "", "GL_CHILD");
  const std::vector<std::string> nacGates = {"NG_SEEN_ADULT", "NG_SEEN_CHILD", "NG_SEEN",
                                             "NG_SEEN_ANY"};
  set.IdentificationHeader();

  for (int32_t u = 0; u < units; ++u) {
    const uint64_t unit = static_cast<uint64_t>(u);
    const std::string prefix = "U" + std::to_string(u) + "_";
    // Per chapter: its codes, lists, rules and service lines.
    std::vector<std::vector<std::string>> chapterRules(kChapters), chapterLines(kChapters),
        chapterNacLines(kChapters);
    for (int c = 0; c < kChapters; ++c) {
      // Chapters are numbered across units, which keeps codes and service lines distinct. Chapter
      // 5 of unit 1 is number 205, and its diagnoses are indexes 20,500 to 20,599, that is U500 to
      // U599.
      const uint64_t chapter = unit * kChapters + static_cast<uint64_t>(c);
      std::vector<std::string> icd, procedures;
      for (int i = 0; i < kIcdPerChapter; ++i) icd.push_back(IcdCode(chapter * kIcdPerChapter + i));
      for (int i = 0; i < kProceduresPerChapter; ++i) {
        procedures.push_back(ProcedureCode(chapter * kProceduresPerChapter + i));
      }
      set.Codes(icd, procedures);
      set.ProcedureRanks(procedures);
      const std::string name = prefix + "C" + std::to_string(c) + "_";
      std::vector<std::string> dx, px;
      for (int k = 0; k < kDiagnosisListsPerChapter; ++k) {
        dx.push_back(name + "DX" + std::to_string(k));
        // Taking 20 to 50 of the chapter's 100 codes for each of eight lists is what makes the
        // lists overlap, so one code can satisfy several rules.
        set.FlagList(dx.back(), Sample(random, icd, static_cast<size_t>(random.Between(20, 50))));
      }
      for (int k = 0; k < kProcedureListsPerChapter; ++k) {
        px.push_back(name + "PX" + std::to_string(k));
        set.FlagList(px.back(),
                     Sample(random, procedures, static_cast<size_t>(random.Between(20, 40))));
      }
      for (int r = 0; r < kRulesPerChapter; ++r) {
        const std::string rule = name + "R" + std::to_string(r);
        chapterRules[c].push_back(rule);
        const std::string& d = random.Pick(dx);
        const std::string& p = random.Pick(px);
        // Of 20 equal shares, 9 test the first diagnosis alone, 5 a diagnosis and a procedure, 3
        // any procedure position, 2 the DGVP item and 1 all diagnoses.
        const uint64_t shape = random.Below(20);
        if (shape < 9) {
          set.Clause(rule, "DataItemInList", "Diagnosis", "1", "1", "", d);
        } else if (shape < 14) {
          set.Clause(rule, "DataItemInList", "Diagnosis", "1", "20", "", d);
          set.Clause(rule, "DataItemInList", "Procedure", "1", "24", "", p);
        } else if (shape < 17) {
          set.Clause(rule, "DataItemInList", "Procedure", "1", "24", "", p);
        } else if (shape < 19) {
          set.Clause(rule, "DGVPInList", "DGVP", "", "", "", p);
        } else {
          set.Clause(rule, "AllDataItemInList", "Diagnosis", "", "", "", d);
        }
      }
      for (int j = 0; j < kLinesPerChapter; ++j) {
        const uint64_t n = chapter * kLinesPerChapter + static_cast<uint64_t>(j);
        const std::string line = "SL" + Pad(n + 1, 5);
        chapterLines[c].push_back(line);
        // The first four of the twelve lines. Unlike the uniform shape, every line here has an
        // output code and a spell rank.
        const bool outpatient = j < kLinesPerChapter / 3;
        if (outpatient) chapterNacLines[c].push_back(line);
        set.ServiceLine(line, n, true, outpatient, true);
      }
    }
    // Keys: each draws its rules and lines from one chapter.
    for (int k = 0; k < kRealisticApcKeys; ++k) {
      const std::string key =
          std::to_string(unit * kRealisticApcKeys + static_cast<uint64_t>(k) + 1);
      // The step 7 shares no factor with 200, so 200 consecutive keys visit every chapter once and
      // the 1,200 keys give each chapter six. Neighbouring keys fall in different chapters: k = 28
      // uses chapter 196 and k = 29 chapter 3. A step sharing a factor with kChapters would leave
      // chapters without keys.
      const int c = (k * 7) % kChapters;
      const int groups = static_cast<int>(random.Between(2, 4));
      for (int g = 0; g < groups; ++g) {
        // Only the last group gets a broad gate. The narrow ones are drawn independently, so a key
        // can use the same gate twice.
        const std::string& gateName =
            g + 1 < groups ? random.Pick(narrowGates) : random.Pick(broadGates);
        const int entries = static_cast<int>(random.Between(3, 8));
        for (int e = 0; e < entries; ++e) {
          set.Row("APC", key, random.Pick(chapterRules[c]), random.Pick(chapterLines[c]), gateName);
        }
      }
    }
    for (int k = 0; k < kRealisticNacKeys; ++k) {
      const std::string key =
          std::to_string(unit * kRealisticNacKeys + static_cast<uint64_t>(k) + 1);
      // Here too the step shares no factor with 200. The 300 keys go round one and a half times,
      // so a chapter has one or two "NAC" keys.
      const int c = (k * 11) % kChapters;
      const int groups = static_cast<int>(random.Between(2, 3));
      for (int g = 0; g < groups; ++g) {
        const std::string& gateName = random.Pick(nacGates);
        const int entries = static_cast<int>(random.Between(3, 6));
        for (int e = 0; e < entries; ++e) {
          set.Row("NAC", key, random.Pick(chapterRules[c]), random.Pick(chapterNacLines[c]),
                  gateName);
        }
      }
    }
  }
  return set.Files();
}

}  // namespace

// The entry point for both shapes; any shape other than kRealistic gets the uniform tables. The
// result is text in memory, and nothing is written to disk here.
std::map<std::string, std::string> BuildSyntheticTables(const SyntheticOptions& options) {
  return options.shape == TableShape::kRealistic ? BuildRealisticTables(options)
                                                 : BuildUniformTables(options);
}

}  // namespace zeb::workload
