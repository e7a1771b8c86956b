#include "workload/workload_synthetic.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "workload/workload_random.h"

namespace zeb::workload {

namespace {

// Sizes of one unit.
constexpr int kIcdPerUnit = 300;
constexpr int kProceduresPerUnit = 250;
constexpr int kServiceLinesPerUnit = 30;
constexpr int kNacServiceLinesPerUnit = 12;
constexpr int kDiagnosisLists = 12;
constexpr int kProcedureLists = 10;
constexpr int kNestLists = 3;
constexpr int kDiagnosisWeightLists = 3;
constexpr int kProcedureWeightLists = 2;
constexpr int kSpecialtyLists = 4;
constexpr int kUnitGates = 4;
constexpr int kEntryRules = 96;
constexpr int kApcKeys = 10;
constexpr int kNacKeys = 5;
constexpr int kNacEntriesPerGroup = 20;
constexpr int kApproachCodes = 40;
constexpr int kSiteCodes = 30;

const std::vector<std::string> kAdmimeth = {"11", "12", "13", "21", "22", "23", "24", "25", "2A",
                                            "2B", "2C", "2D", "28", "31", "32", "81", "82", "83"};
const std::vector<std::string> kEmergencyAdmimeth = {"21", "22", "23", "24", "25",
                                                     "2A", "2B", "2C", "2D", "28"};
const std::vector<std::string> kSex = {"0", "1", "2", "9"};
const std::vector<std::string> kClasspat = {"1", "2", "3", "4", "5", "8"};
const std::vector<std::string> kAttended = {"0", "2", "3", "4", "5", "6", "7"};
const std::vector<std::string> kMainspef = {
    "100", "101", "110", "120", "130", "140", "150", "160", "170", "180", "190", "300", "301",
    "302", "303", "320", "330", "340", "350", "360", "361", "370", "400", "410", "420", "430",
    "500", "501", "502", "560", "650", "700", "710", "711", "712", "800", "810", "822", "960"};
const std::vector<std::string> kTretspefExtra = {
    "102", "103", "104", "105", "106", "107", "108", "111", "115", "141", "143", "144", "145",
    "161", "171", "172", "173", "174", "191", "192", "304", "305", "306", "307", "308", "309",
    "310", "311", "313", "314", "315", "316", "317", "318", "319", "321", "322", "323", "324",
    "325", "326", "327", "328", "329", "331", "333", "335", "341", "342", "343", "344", "345",
    "346", "347", "348", "352", "371", "401", "421", "422", "424", "431", "450", "451", "460",
    "461", "503", "504", "505", "651", "652", "653", "654", "655", "656", "657", "658", "659",
    "660", "661", "662", "713", "715", "720", "721", "722", "723", "724", "725", "726", "727",
    "811", "812", "834", "840", "900", "901", "902", "950", "961"};

std::string Pad(uint64_t n, size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// A letter, three digits and, past the first round of letters, a round
// number: unique for every index.
std::string CodeFor(uint64_t index, const std::string& letters) {
  const uint64_t perRound = letters.size() * 1000;
  std::string code(1, letters[(index / 1000) % letters.size()]);
  code += Pad(index % 1000, 3);
  const uint64_t round = index / perRound;
  if (round > 0) code += std::to_string(round - 1);
  return code;
}

std::string IcdCode(uint64_t index) { return CodeFor(index, "ABCDEFGHIJKLMNOPQRSTUVWX"); }
std::string ProcedureCode(uint64_t index) { return CodeFor(index, "ABCDEFGHJKLMNOPQRSTUVWX"); }

class TableText {
 public:
  void Row(std::initializer_list<std::string> cells) {
    bool first = true;
    for (const std::string& cell : cells) {
      if (!first) text_.push_back(',');
      text_ += cell;
      first = false;
    }
    text_.push_back('\n');
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Some operator names are written in other cases, as table editors do.
std::string OperatorName(WorkloadRandom& random, std::string name) {
  const uint64_t style = random.Below(8);
  if (style == 0) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else if (style == 1) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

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

}  // namespace

std::map<std::string, std::string> BuildSyntheticTables(const SyntheticOptions& options) {
  WorkloadRandom random(options.seed ^ 0x5a17ab1e5ULL);
  const int32_t units = std::max<int32_t>(1, options.scale);
  TableText validation, lists, rules, identification, npoc, outputCodes;

  std::vector<std::string> tretspef = kMainspef;
  tretspef.insert(tretspef.end(), kTretspefExtra.begin(), kTretspefExtra.end());
  std::vector<std::string> approach, site;
  for (int i = 1; i <= kApproachCodes; ++i) approach.push_back("Y" + Pad(static_cast<uint64_t>(i), 3));
  for (int i = 1; i <= kSiteCodes; ++i) site.push_back("Z" + Pad(static_cast<uint64_t>(i), 3));

  // Data-dictionary lists, shared by all units.
  auto validationList = [&](const std::string& name, const std::vector<std::string>& values) {
    for (const std::string& v : values) validation.Row({name, v});
  };
  std::vector<std::string> ages;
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
  validationList("OPCS", approach);
  validationList("OPCS", site);

  for (const std::string& code : approach) lists.Row({"Approach", code, "1"});
  for (const std::string& code : site) lists.Row({"Site", code, "1"});
  auto flagList = [&](const std::string& name, const std::vector<std::string>& codes) {
    for (const std::string& code : codes) lists.Row({name, code, "1"});
  };
  std::vector<std::string> adultAges(ages.begin() + 18, ages.end());
  std::vector<std::string> childAges(ages.begin(), ages.begin() + 18);
  flagList("GL_ADULT", adultAges);
  flagList("GL_CHILD", childAges);
  flagList("GL_ELECTIVE", {"11", "12", "13"});
  flagList("GL_EMERGENCY", kEmergencyAdmimeth);
  flagList("GL_REGULAR", {"3", "4"});
  flagList("GL_SEEN", {"5", "6"});

  auto clause = [&](const std::string& rule, const std::string& op, const std::string& item,
                    const std::string& from, const std::string& to, const std::string& threshold,
                    const std::string& list) {
    rules.Row({rule, OperatorName(random, op), item, from, to, threshold, list});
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
  const std::vector<std::string> apcGates = {"G_ADULT", "G_CHILD", "G_ADULT_ELECTIVE",
                                             "G_ADULT_EMERGENCY", "G_ALL", "G_REGULAR"};

  identification.Row({"GroupingSet", "Variant", "OrderKey", "Rule", "ServiceLine", "Description",
                      "GateRule", "Comment"});

  for (int32_t u = 0; u < units; ++u) {
    const std::string prefix = "U" + std::to_string(u) + "_";
    const uint64_t unit = static_cast<uint64_t>(u);

    std::vector<std::string> icd, procedures;
    for (int i = 0; i < kIcdPerUnit; ++i) icd.push_back(IcdCode(unit * kIcdPerUnit + i));
    for (int i = 0; i < kProceduresPerUnit; ++i) {
      procedures.push_back(ProcedureCode(unit * kProceduresPerUnit + i));
    }
    validationList("ICD", icd);
    validationList("OPCS", procedures);

    // Service lines, their programmes of care and output codes; the last
    // has no output code, and the first ones also serve outpatients.
    std::vector<std::string> serviceLines, nacServiceLines;
    for (int j = 0; j < kServiceLinesPerUnit; ++j) {
      const uint64_t n = unit * kServiceLinesPerUnit + static_cast<uint64_t>(j);
      const std::string line = "SL" + Pad(n + 1, 5);
      serviceLines.push_back(line);
      npoc.Row({line, std::string(1, "ABCDEF"[n % 6]) + Pad(1 + (n / 6) % 12, 2)});
      if (j != kServiceLinesPerUnit - 1) outputCodes.Row({line, "OC" + Pad(n + 1, 6)});
      if (j < kNacServiceLinesPerUnit) {
        nacServiceLines.push_back(line);
        outputCodes.Row({"NCB" + line, "OP" + Pad(n + 1, 6)});
      }
      const std::string spellRank =
          j == kServiceLinesPerUnit - 2 ? std::string() : std::to_string(random.Between(1, 999));
      lists.Row({"HV_dom", line, std::to_string(random.Between(1, 999))});
      lists.Row({"HV_dom_sp", line, spellRank});
    }
    for (const std::string& code : procedures) {
      lists.Row({"ProcHier", code, random.Chance(0.05) ? "" : std::to_string(random.Between(1, 999))});
    }

    // Coded lists.
    auto name = [&](const char* kind, int k) { return prefix + kind + std::to_string(k); };
    for (int k = 0; k < kDiagnosisLists; ++k) flagList(name("D", k), Sample(random, icd, 10));
    for (int k = 0; k < kProcedureLists; ++k) flagList(name("P", k), Sample(random, procedures, 8));
    for (int k = 0; k < kNestLists; ++k) {
      flagList(name("N", k), Sample(random, procedures, 4));
      for (const std::string& code : Sample(random, approach, 4)) lists.Row({name("N", k), code, "2"});
      for (const std::string& code : Sample(random, site, 3)) lists.Row({name("N", k), code, "3"});
    }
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
      clause(gate, "DataItemInList", "Age", "", "", "", k % 2 ? "GL_CHILD" : "GL_ADULT");
      clause(gate, "DataItemInList", "TRETSPEF", "", "", "", name("T", k));
    }
    std::vector<std::string> entryRules;
    for (int r = 0; r < kEntryRules; ++r) {
      const std::string rule = name("R", r);
      entryRules.push_back(rule);
      const std::string D = pick("D", kDiagnosisLists), P = pick("P", kProcedureLists),
                        N = pick("N", kNestLists), W = pick("W", kDiagnosisWeightLists),
                        C = pick("C", kProcedureWeightLists), T = pick("T", kSpecialtyLists);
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
    auto row = [&](const char* set, const std::string& key, const std::string& rule,
                   const std::string& line, const std::string& gate) {
      identification.Row({set, "Default", key, rule, line, "Synthetic " + line, gate, ""});
    };
    for (int k = 0; k < kApcKeys; ++k) {
      const std::string key = std::to_string(unit * kApcKeys + static_cast<uint64_t>(k) + 1);
      const std::string firstGate = random.Pick(apcGates);
      const std::vector<std::string> gates = {firstGate, random.Pick(apcGates),
                                              unitGates[static_cast<size_t>(k % kUnitGates)],
                                              firstGate};
      for (size_t g = 0; g < gates.size(); ++g) {
        const int entries = g % 2 ? 18 : 17;
        for (int e = 0; e < entries; ++e) {
          row("APC", key, random.Pick(entryRules), random.Pick(serviceLines), gates[g]);
        }
      }
    }
    for (int k = 0; k < kNacKeys; ++k) {
      const std::string key = std::to_string(unit * kNacKeys + static_cast<uint64_t>(k) + 1);
      for (const char* gate : {"NG_SEEN_ADULT", "NG_SEEN_CHILD", "NG_SEEN"}) {
        for (int e = 0; e < kNacEntriesPerGroup; ++e) {
          row("NAC", key, random.Pick(entryRules), random.Pick(nacServiceLines), gate);
        }
      }
    }
    // A withdrawn row: without a service line it is never read.
    identification.Row({"APC", "Default", std::to_string(unit * kApcKeys + 1), prefix + "WITHDRAWN",
                        "", "Withdrawn", prefix + "WITHDRAWN_GATE", "retired"});
  }

  std::map<std::string, std::string> files;
  files["ValidationLists.csv"] = validation.Take();
  files["Lists.csv"] = lists.Take();
  files["RuleDefs.csv"] = rules.Take();
  files["TriggerAndRulesToHrg.csv"] = identification.Take();
  files["ServiceLineToNPoC.csv"] = npoc.Take();
  files["ServiceLineToOutputCode.csv"] = outputCodes.Take();
  return files;
}

}  // namespace zeb::workload
