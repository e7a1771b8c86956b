// zeb explain: the trail it shows on a small table set built for it, and its
// final response against the real plug-in's on every sample spell.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/request_handler.h"
#include "testing/test_support.h"
#include "tools/explain/explain_input.h"
#include "tools/explain/explainer.h"
#include "tools/explain/json_report.h"
#include "tools/explain/text_report.h"

namespace zeb::testing {
namespace {

// Removes leading spaces only, so that expected lines can be written without the report's
// indentation. Tabs and trailing spaces stay and still count in a comparison.
std::string Trim(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  // A line of nothing but spaces gives npos, and substr(npos) would throw, so that case returns an
  // empty string instead.
  return first == std::string::npos ? std::string() : line.substr(first);
}

// Blank lines are kept as empty strings. The newline that ends the text adds no further element,
// because getline then finds nothing left to read.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Trim(line));
  return lines;
}

// The lines from the one that starts with `from` up to the next that starts
// with `to` (or the end).
std::vector<std::string> Block(const std::string& text, const std::string& from,
                               const std::string& to) {
  // Both markers are compared as prefixes of trimmed lines. The line matching `from` is included
  // and the one matching `to` is not; an empty `to` means the end of the text. When no line
  // matches `from` the block is empty, and a check that something is absent from it would then
  // pass without proving anything, so pair such a check with ExpectLinesInOrder on the same block.
  std::vector<std::string> block;
  bool in = false;
  for (const std::string& line : Lines(text)) {
    // The start line itself is not tested against `to`, so the two markers may share a prefix.
    // Once inside the block, a second line starting with `from` does not restart it.
    if (!in && line.rfind(from, 0) == 0)
      in = true;
    else if (in && !to.empty() && line.rfind(to, 0) == 0)
      break;
    // The break above leaves the loop before this push, which is what keeps the stop line out.
    if (in) block.push_back(line);
  }
  return block;
}

// Expects each of `expected` as a whole line, in this order.
void ExpectLinesInOrder(const std::vector<std::string>& lines,
                        const std::vector<std::string>& expected) {
  // Index of the first line still open to a match. Other lines may stand between two matches, but
  // a line is used once: expecting the same text twice needs two such lines in the report.
  size_t at = 0;
  for (const std::string& want : expected) {
    // Declared outside the while loop so that the assertion can tell a match from a search that
    // ran off the end.
    size_t i = at;
    while (i < lines.size() && lines[i] != want) ++i;
    // ASSERT_LT returns from this helper alone. The calling test goes on, so a test can report a
    // missing line here and further failures after it.
    ASSERT_LT(i, lines.size()) << "missing, or out of order: " << want;
    at = i + 1;
  }
}

// Matches by prefix where ExpectLinesInOrder matches whole lines, so a test can rule out a kind of
// line without knowing how the rest of it would read.
bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// The response of the same processor without an observer.
std::string PlainResponse(const Processor& processor, const std::string& request) {
  // Runs the request through the same modes as the explanation, which gives Explain a response to
  // compare with.
  std::vector<char> buffer(1 << 16);
  const int32_t n =
      ProcessRequest(processor.modes(), request.c_str(), buffer.data(), buffer.size());
  // The returned count takes in one closing byte after the text, hence n - 1. Zero or a negative
  // result becomes an empty string.
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n) - 1) : std::string();
}

// Returns the document even when parsing failed, since a fatal assertion cannot be used in a
// function that returns a value. The failure message quotes at most the first 200 characters. Some
// tests call this for the check alone and drop the result.
rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.HasParseError()) << text.substr(0, 200);
  return document;
}

// Gives a marker text for a value that is not a string. The comparison in the test then fails with
// a readable message, where GetString on such a value would trip RapidJSON's own assertion. The
// explicit length keeps embedded NUL characters.
std::string Str(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength())
                          : std::string("<not a text>");
}

// An APC episode that passes validation; `extra` replaces or adds members.
std::string ApcEpisode(const std::string& id, const std::string& fields) {
  // `fields` is raw JSON pasted in after a comma, so it must hold at least one member and no
  // trailing comma. The id is inserted without escaping. SpellId is fixed to S1, the Id that
  // ApcSpell gives the spell.
  return R"({"Id":")" + id +
         R"(","SpellId":"S1","PROCODET":"RXX","SEX":"1","CLASSPAT":"1","MAINSPEF":"100","TRETSPEF":"100",)" +
         fields + "}";
}

// The "explain" table set: key A has a gate for adults over a rule of three
// clauses, then an ungated group; key B has two entries under one gate; key
// C yields SL02. SL02 and SL03 share the "HV_dom" rank 7.
class ExplainOnFixture : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one prepared processor. The test key comes
  // first, ahead of building the table set and of Prepare, which loads it.
  static void SetUpTestSuite() {
    key_ = new ScopedTestKey();
    tables_ = new TempDir();
    BuildTableSet("explain", tables_->path());
    processor_ = new Processor();
    ASSERT_TRUE(processor_->Prepare(tables_->path().c_str()));
  }
  // Goes in the reverse order of the setup: the processor is gone before its table directory, and
  // the key is released last.
  static void TearDownTestSuite() {
    delete processor_;
    delete tables_;
    delete key_;
  }

  // Explains the request and checks that its response is the plain one.
  std::unique_ptr<SpellTrail> Explain(const std::string& request,
                                      const ExplainOptions& options = {}) {
    // Each test that goes through this helper also checks that attaching the observer leaves the
    // response unchanged. The check is not fatal, so the trail is returned and the test's own
    // expectations still run.
    auto trail = std::make_unique<SpellTrail>();
    ExplainRequest(*processor_, request, options, trail.get());
    EXPECT_EQ(trail->response, PlainResponse(*processor_, request));
    return trail;
  }

  // Static because GoogleTest creates a new fixture object for each test, while these are made
  // once by the static SetUpTestSuite.
  static ScopedTestKey* key_;
  static TempDir* tables_;
  static Processor* processor_;
};
ScopedTestKey* ExplainOnFixture::key_ = nullptr;
TempDir* ExplainOnFixture::tables_ = nullptr;
Processor* ExplainOnFixture::processor_ = nullptr;

// X: the adult gate holds, its rule stops at its second clause (ADMIMETH 21
// is not elective); key A then takes SL03 from its second group, key B SL03
// from its first entry, key C SL02. SL03 and SL02 rank equal: SL03 wins.
const std::string kEpisodeX = ApcEpisode(
    "X", R"("Age":"54","ADMIMETH":"21","Diagnosis":["I210","J189"],"Procedure":["K401"])");
// Y: both gates of key A hold, no entry does.
const std::string kEpisodeY =
    ApcEpisode("Y", R"("Age":"54","ADMIMETH":"11","Diagnosis":["E119"],"Procedure":["K402"])");
// Z: the adult gate fails (Age 25); key B yields SL01 from its second entry.
const std::string kEpisodeZ = ApcEpisode("Z", R"("Age":"25","ADMIMETH":"11","Diagnosis":["I210"])");
// W: fails validation (SEX 3 is not in its list).
const std::string kEpisodeW =
    R"({"Id":"W","SpellId":"S1","PROCODET":"RXX","SEX":"3","Age":"54","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["J189"]})";

// Wraps the episodes in a spell with the Id S1. An empty vector gives an empty Episodes array.
std::string ApcSpell(const std::vector<std::string>& episodes) {
  std::string request = R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)";
  // The comma goes before each episode but the first (i is 0), so none trails at the end of the
  // array.
  for (size_t i = 0; i < episodes.size(); ++i) request += (i ? "," : "") + episodes[i];
  return request + "]}}";
}

TEST_F(ExplainOnFixture, TextShowsTheWalkAsGroupingDidIt) {
  const auto trail = Explain(ApcSpell({kEpisodeX, kEpisodeY, kEpisodeW}));
  const std::string text = TextReport(*trail);

  // For X the codes are found in the order SL03 (key A), SL03 (key B), SL02 (key C), and key D
  // adds nothing. Dominance is weighed in that order. The output codes then turn SL02 into 9, and
  // sorting moves it from last to first because digits sort before letters.
  const auto x = Block(text, "Episode 1 of 3", "Episode 2 of 3");
  ExpectLinesInOrder(x, {
                            "Validation: passed",
                            "K401  rank 10, best so far",
                            "DGVP = K401",
                            "Identification: 4 order keys",
                            "key \"A\"",
                            "group 1, gate AdultGate: held (1 clause)",
                            "Age: 54 (in list: 1)",
                            // Stopped by its second clause; the third is not shown as evaluated.
                            "entry 1, ElectiveCardiac -> SL01: failed at clause 2 of 3",
                            "1. DataItemInList Diagnosis 1..1 list Cardiac threshold 0: held",
                            "Diagnosis: #1 I210 (in list: 1)",
                            "2. DataItemInList ADMIMETH 1..end list Elective threshold 0: failed",
                            "ADMIMETH: 21 (not in list)",
                            "(clause 3 not evaluated)",
                            "group 2, gate Always: held (1 clause)",
                            "1. True: held",
                            "entry 1, AnyResp -> SL03: held (1 clause)",
                            "Diagnosis: #1 I210 (not in list), #2 J189 (in list: 1)",
                            "key \"A\" adds SL03 (group 2, entry 1)",
                            "key \"B\"",
                            "key \"B\" adds SL03 (group 1, entry 1)",
                            "key \"C\" adds SL02 (group 1, entry 1)",
                            "ServiceLine after identification: SL03, SL03, SL02",
                            // Equal ranks: the first identified wins.
                            "SL03  rank 7, best so far",
                            "SL03  rank 7",
                            "SL02  rank 7",
                            "winner: SL03",
                            "Programme of care: SL03 -> B01",
                            "Output code: SL03 (no output code, kept)",
                            "ServiceLine output codes: SL03 (kept), SL03 (kept), SL02 -> 9",
                            "ServiceLine, sorted: 9, SL03, SL03",
                            "Success: true",
                        });
  // ExpectLinesInOrder tolerates extra lines, so it cannot show that something is missing. That
  // the third clause was left out therefore needs a check of its own.
  EXPECT_FALSE(HasLineStartingWith(x, "3. DGVPInList"));
  // Key B's second entry is never reached once its first won.
  EXPECT_FALSE(HasLineStartingWith(x, "entry 2, AnyCardiac"));

  // A gate that holds with no entry that does.
  ExpectLinesInOrder(Block(text, "Episode 2 of 3", "Episode 3 of 3"),
                     {
                         "key \"A\"",
                         "group 1, gate AdultGate: held (1 clause)",
                         "entry 1, ElectiveCardiac -> SL01: failed at clause 1 of 3",
                         "(clauses 2..3 not evaluated)",
                         "group 2, gate Always: held (1 clause)",
                         "entry 1, AnyResp -> SL03: failed at clause 1 of 1",
                         "key \"A\" adds nothing",
                         "ServiceLine after identification: empty",
                         "Dominant service line: nothing to weigh",
                         "Programme of care: \"\" (not in the table, DominantNpoc not set)",
                     });

  // "Spell" is the heading after the last episode, so it closes the block where no further
  // "Episode" line follows.
  const auto w = Block(text, "Episode 3 of 3", "Spell");
  ExpectLinesInOrder(w, {
                            "Validation: failed, 1 error",
                            R"({"Field":"SEX","Message":"is invalid","Value":"3","Index":""})",
                            "Success: false (1 error)",
                        });
  // An episode that failed validation is not identified at all, so not even the section's heading
  // may appear.
  EXPECT_FALSE(HasLineStartingWith(w, "Identification"));

  // The spell weighs the codes with ranks of its own: SL03 and SL02 are both 7 within the episode
  // and both 3 here, and again the first one met wins. Y added no code and W failed validation, so
  // both candidates come from episode 1.
  ExpectLinesInOrder(Lines(text), {
                                      "Spell",
                                      "episode 1  SL03  rank 3, best so far",
                                      "episode 1  SL02  rank 3",
                                      "winner: SL03",
                                      "Response (as CS_Process gives it):",
                                      trail->response,
                                  });
}

TEST_F(ExplainOnFixture, JsonHoldsTheSameTrail) {
  const auto trail = Explain(ApcSpell({kEpisodeX, kEpisodeY, kEpisodeW}));
  const rapidjson::Document doc = Parse(JsonReport(*trail));
  ASSERT_TRUE(doc.IsObject());
  EXPECT_EQ(Str(doc["Request"]["Group"]), "APC");
  EXPECT_EQ(doc["Request"]["EpisodeCount"].GetInt(), 3);

  // These references point into doc, which must outlive them. JSON arrays are indexed from 0,
  // while the group, entry and clause numbers inside the report count from 1.
  const rapidjson::Value& x = doc["Episodes"][0];
  EXPECT_EQ(Str(x["Dgvp"]["Winner"]), "K401");
  const rapidjson::Value& keyA = x["Identification"]["Keys"][0];
  EXPECT_EQ(Str(keyA["Key"]), "A");
  const rapidjson::Value& gated = keyA["Groups"][0];
  EXPECT_EQ(Str(gated["Gate"]["Name"]), "AdultGate");
  // Held on a group speaks of its gate alone. Here it is true although the rule of the group's
  // entry fails below.
  EXPECT_TRUE(gated["Held"].GetBool());
  const rapidjson::Value& rule = gated["Entries"][0]["Rule"];
  EXPECT_EQ(Str(rule["Name"]), "ElectiveCardiac");
  EXPECT_FALSE(rule["Held"].GetBool());
  EXPECT_EQ(rule["ClauseCount"].GetInt(), 3);
  EXPECT_EQ(rule["StoppedAt"].GetInt(), 2);
  // ClauseCount is the size of the rule, and Clauses holds those that were evaluated: three
  // against two, as evaluation stopped at clause 2, which is Clauses[1]. The size is a fatal check
  // because that element is read next.
  ASSERT_EQ(rule["Clauses"].Size(), 2u);
  const rapidjson::Value& failed = rule["Clauses"][1];
  EXPECT_EQ(Str(failed["Operator"]), "DataItemInList");
  EXPECT_EQ(Str(failed["DataItem"]), "ADMIMETH");
  EXPECT_EQ(Str(failed["Window"]), "1..end");
  // An open window end is null in the JSON and "end" in the Window text. The first clause, with
  // window 1..1, has the number 1 here instead.
  EXPECT_TRUE(failed["To"].IsNull());
  EXPECT_EQ(Str(failed["List"]), "Elective");
  EXPECT_EQ(Str(failed["Seen"][0]["Values"][0]["Code"]), "21");
  EXPECT_FALSE(failed["Seen"][0]["Values"][0]["InList"].GetBool());
  EXPECT_EQ(rule["Clauses"][0]["To"].GetInt(), 1);
  // Group 2 is Groups[1] in the array. The adult group before it held its gate but had no entry
  // that did, so the walk went on to the next group.
  EXPECT_EQ(keyA["Winner"]["Group"].GetInt(), 2);
  EXPECT_EQ(Str(keyA["Winner"]["ServiceLine"]), "SL03");
  // The table has two entries in this group, but the first one won the key, so the trail holds
  // one.
  EXPECT_EQ(x["Identification"]["Keys"][1]["Groups"][0]["Entries"].Size(), 1u);

  const rapidjson::Value& dominance = x["Dominance"];
  EXPECT_EQ(Str(dominance["Ranking"]), "HV_dom");
  EXPECT_EQ(Str(dominance["Winner"]), "SL03");
  // Candidate 2 is SL02. Its rank equals the best so far, and a tie does not replace the leader,
  // so BecameBest is false.
  EXPECT_EQ(dominance["Candidates"][2]["Rank"].GetInt(), 7);
  EXPECT_FALSE(dominance["Candidates"][2]["BecameBest"].GetBool());

  const rapidjson::Value& y = doc["Episodes"][1];
  // A held gate and a won key are separate facts: group 2's gate holds here, yet the key has no
  // winner.
  EXPECT_TRUE(y["Identification"]["Keys"][0]["Winner"].IsNull());
  EXPECT_TRUE(y["Identification"]["Keys"][0]["Groups"][1]["Held"].GetBool());

  const rapidjson::Value& w = doc["Episodes"][2];
  EXPECT_FALSE(w["Validation"]["Passed"].GetBool());
  EXPECT_EQ(Str(w["Validation"]["Errors"][0]["Field"]), "SEX");
  EXPECT_EQ(Str(w["Validation"]["Errors"][0]["Value"]), "3");
  // An episode's error listed under its own episode carries no Section. An error in the spell's
  // section does, as the "Section":"spell" case in RequestsThatGroupNothingAreExplainedToo shows.
  EXPECT_FALSE(w["Validation"]["Errors"][0].HasMember("Section"));
  // The member is present and null, so a reader of the JSON can index it without first testing
  // that it exists.
  EXPECT_TRUE(w["Identification"].IsNull());

  EXPECT_EQ(Str(doc["Spell"]["Dominance"]["Winner"]), "SL03");
  EXPECT_EQ(Str(doc["Response"]), trail->response);
  ASSERT_TRUE(doc["ResponseJson"].IsObject());
  // Response holds the exact text and ResponseJson the same content as a JSON object. RapidJSON
  // compares objects without regard to member order, so the byte-exact check is the one on
  // Response above.
  EXPECT_EQ(doc["ResponseJson"], Parse(trail->response));
}

// A place is a table entry that yields the code asked for, whether or not the walk got to it. The
// code counts as identified when one of its places won its key: in the second case GateFailed
// followed by Identified gives true.
TEST_F(ExplainOnFixture, WhyNotAServiceLineShowsEveryPlaceItCouldComeFrom) {
  struct Case {
    std::string name;
    std::string episode;
    std::string code;
    std::vector<std::string> outcomes;  // per place, in table order
    bool identified;
    std::vector<std::string> lines;
  };
  // In the third case "9" is an output code. It is traced back to SL02, and the places are the
  // entries yielding SL02: the one in key C, which wins, and the one in key D, whose rule fails
  // because X has no anchor.
  const std::vector<Case> cases = {
      {"a failing clause, and an entry not reached",
       kEpisodeX,
       "SL01",
       {"RuleFailed", "NotReached"},
       false,
       {"Identification, narrowed to SL01: 2 places",
        "key \"A\", group 1, entry 1: ElectiveCardiac -> SL01", "gate AdultGate: held",
        "rule: failed at clause 2 of 3",
        "2. DataItemInList ADMIMETH 1..end list Elective threshold 0: failed",
        "ADMIMETH: 21 (not in list)", "(clause 3 not evaluated)",
        "key \"B\", group 1, entry 2: AnyCardiac -> SL01",
        "not reached: group 1, entry 1 (SL03) won the key first", "SL01: not identified"}},
      {"a failing gate, then the place that yields it",
       kEpisodeZ,
       "SL01",
       {"GateFailed", "Identified"},
       true,
       {"gate AdultGate: failed at clause 1 of 1",
        "1. DataItemInList Age 1..end list Adult threshold 0: failed", "Age: 25 (not in list)",
        "(the group's entries not evaluated)", "rule: held (1 clause), so the key adds SL01",
        "SL01: identified"}},
      {"asked by its output code",
       kEpisodeX,
       "9",
       {"Identified", "RuleFailed"},
       true,
       {"Identification, narrowed to 9 (service line SL02): 2 places",
        "key \"C\", group 1, entry 1: AnyCardiac -> SL02",
        "rule: held (1 clause), so the key adds SL02",
        "key \"D\", group 1, entry 1: NextSite -> SL02", "rule: failed at clause 1 of 1",
        "9: identified"}},
      {"a code no entry yields",
       kEpisodeX,
       "SL99",
       {},
       false,
       {"no entry of the APC table yields SL99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExplainOptions options;
    options.serviceLine = c.code;
    const auto trail = Explain(ApcSpell({c.episode}), options);
    const auto lines = Block(TextReport(*trail), "Episode 1 of 1", "Spell");
    ExpectLinesInOrder(lines, c.lines);
    // The colon and space matter. The narrowed view has a heading that begins "Identification,
    // narrowed", which this prefix does not match.
    EXPECT_FALSE(HasLineStartingWith(lines, "Identification: "));  // no full walk

    const rapidjson::Document doc = Parse(JsonReport(*trail));
    const rapidjson::Value& query = doc["Episodes"][0]["Identification"]["Query"];
    EXPECT_EQ(Str(query["Code"]), c.code);
    EXPECT_EQ(query["Identified"].GetBool(), c.identified);
    // Fatal, because the loop below indexes Places by the number of expected outcomes.
    ASSERT_EQ(query["Places"].Size(), c.outcomes.size());
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
      // RapidJSON indexes arrays with its own SizeType, hence the cast from size_t.
      const rapidjson::Value& place = query["Places"][static_cast<rapidjson::SizeType>(i)];
      EXPECT_EQ(Str(place["Outcome"]), c.outcomes[i]);
      // A failed clause is attached for a failing rule or gate. NotReached and Identified have
      // none to show.
      const bool failed = c.outcomes[i] == "RuleFailed" || c.outcomes[i] == "GateFailed";
      EXPECT_EQ(place["FailedClause"].IsObject(), failed);
    }
  }
}

// The option narrows what is shown, not what is run. The codes after identification are still
// SL03, SL03, SL02, which include those of the hidden keys A and C.
TEST_F(ExplainOnFixture, OnlyKeyNarrowsTheWalk) {
  ExplainOptions options;
  options.onlyKey = "B";
  auto trail = Explain(ApcSpell({kEpisodeX}), options);
  auto lines = Lines(TextReport(*trail));
  ExpectLinesInOrder(lines, {"Identification: order key \"B\" only (3 other keys not shown)",
                             "key \"B\"", "key \"B\" adds SL03 (group 1, entry 1)",
                             "ServiceLine after identification: SL03, SL03, SL02"});
  EXPECT_FALSE(HasLineStartingWith(lines, "key \"A\""));
  rapidjson::Document doc = Parse(JsonReport(*trail));
  const rapidjson::Value& identification = doc["Episodes"][0]["Identification"];
  ASSERT_EQ(identification["Keys"].Size(), 1u);
  EXPECT_EQ(Str(identification["Keys"][0]["Key"]), "B");
  // Of the four keys A to D only B is shown, which leaves three.
  EXPECT_EQ(identification["KeysNotShown"].Size(), 3u);

  // A key the table lacks is no error: the request is still grouped and its response still
  // compared, and the report says that the key was not found.
  options.onlyKey = "Q";
  trail = Explain(ApcSpell({kEpisodeX}), options);
  ExpectLinesInOrder(Lines(TextReport(*trail)),
                     {"Identification: no order key \"Q\" in the APC table"});
  doc = Parse(JsonReport(*trail));
  // This flag stands at the root of the document, not under an episode.
  EXPECT_FALSE(doc["OnlyKeyFound"].GetBool());
}

TEST_F(ExplainOnFixture, AnchoredClausesShowTheAnchorAsTheRequestLeftIt) {
  // Key D: the code right after the anchored one must be a "Site" code.
  ExplainOptions options;
  // Limits the report to the one key whose rule uses the anchor, so clause 1 of that rule is the
  // only clause line numbered 1 to match.
  options.onlyKey = "D";
  // The anchor position counts from 0 and the report from 1. GateTriggerPos "0" is K401, shown as
  // #1, so the code after it is Z942, shown as #2, which is in the Site list and makes the clause
  // hold.
  const std::string anchored = ApcEpisode(
      "V", R"("Age":"54","ADMIMETH":"11","Diagnosis":["E119"],"Procedure":["K401","Z942"],)"
           R"("GateTriggerField":"Procedure","GateTriggerPos":"0")");
  ExpectLinesInOrder(Lines(TextReport(*Explain(ApcSpell({anchored}), options))),
                     {
                         "1. NextDataItemInList Procedure 1..end list Site threshold 0: held",
                         "GateTriggerField: \"Procedure\"",
                         "GateTriggerPos: \"0\"",
                         "Procedure: #1 K401 (not in list), #2 Z942 (in list: 2)",
                         "key \"D\" adds SL02 (group 1, entry 1)",
                     });
  // Without an anchor the clause creates "GateTriggerField" empty; it was
  // absent when the clause began.
  ExpectLinesInOrder(Lines(TextReport(*Explain(ApcSpell({kEpisodeX}), options))),
                     {
                         "1. NextDataItemInList Procedure 1..end list Site threshold 0: failed",
                         "GateTriggerField: absent",
                         "GateTriggerPos: absent",
                         "key \"D\" adds nothing",
                     });
}

TEST_F(ExplainOnFixture, NacTakesTheFirstIdentifiedServiceLineWithItsPrefix) {
  // Key 1 yields SL03, key 2 SL01: SL03 is dominant although SL01 sorts first.
  // Key 3's rule reads ADMIMETH, which a NAC episode lacks: the error shows
  // at the clause that reported it.
  const std::string request =
      R"({"Group":"NAC","Spell":{"Id":"C1","Episodes":[)"
      R"({"Id":"E1","PROCODET":"RXX","Age":"25","SEX":"2","ATTENDED":"5","REFSOURC":"05","MAINSPEF":"300","TRETSPEF":"300","Diagnosis":["I210","J189"]},{"Id":"E2"}]}})";
  // The second episode holds just an Id. It would lack the fields the first one has, but NAC does
  // not look at it.
  const auto trail = Explain(request);
  const std::string text = TextReport(*trail);
  // The programme of care is looked up with the bare code SL03, the output code with the prefixed
  // one: SL03 becomes NCBSL03, which maps to NCB30. The missing ADMIMETH makes Success false
  // without holding back these results.
  ExpectLinesInOrder(
      Lines(text),
      {
          "Request: NAC, spell \"C1\", 2 episodes",
          "key \"1\" adds SL03 (group 1, entry 1)",
          "key \"2\" adds SL01 (group 1, entry 1)",
          "2. DataItemInList ADMIMETH 1..end list Elective threshold 0: failed",
          "ADMIMETH: absent",
          R"(reported {"Field":"ADMIMETH","Message":"Episode does not contain field: ADMIMETH","Value":"","Index":""})",
          "key \"3\" adds nothing",
          "ServiceLine after identification: SL03, SL01",
          "Dominant service line: the first identified, SL03 (ranks play no part in NAC)",
          "Programme of care: SL03 -> B01",
          "Prefix: NCBSL03",
          "Output code: NCBSL03 -> NCB30",
          "Success: false (1 error)",
          "Episode 2 of 2, Id \"E2\": not looked at (NAC groups the first episode only)",
          "Success and output come from the first episode (NAC)",
          "Success: false",
      });
  // That heading belongs to the ranked choice, which NAC does not make.
  EXPECT_FALSE(HasLineStartingWith(Lines(text), "Dominant service line, by HV_dom"));

  const rapidjson::Document doc = Parse(JsonReport(*trail));
  const rapidjson::Value& e1 = doc["Episodes"][0];
  EXPECT_EQ(Str(e1["Dominance"]["Ranking"]), "FirstIdentified");
  EXPECT_EQ(Str(e1["Dominance"]["Winner"]), "SL03");
  EXPECT_EQ(Str(e1["Npoc"]["To"]), "B01");
  EXPECT_EQ(Str(e1["Prefixed"]), "NCBSL03");
  EXPECT_EQ(Str(e1["OutputCode"]["From"]), "NCBSL03");
  EXPECT_EQ(Str(e1["OutputCode"]["To"]), "NCB30");
  // Keys[2] is key "3" and Clauses[1] its second clause, the one that reads ADMIMETH. The error is
  // found here, at the clause that reported it, and again in the episode's own Errors list below.
  const rapidjson::Value& reported =
      e1["Identification"]["Keys"][2]["Groups"][0]["Entries"][0]["Rule"]["Clauses"][1]["Errors"];
  ASSERT_EQ(reported.Size(), 1u);
  EXPECT_EQ(Str(reported[0]["Message"]), "Episode does not contain field: ADMIMETH");
  EXPECT_EQ(Str(e1["Errors"][0]["Field"]), "ADMIMETH");
  EXPECT_FALSE(doc["Episodes"][1]["LookedAt"].GetBool());
  // NAC makes no dominance choice across episodes, so the spell's part is null.
  EXPECT_TRUE(doc["Spell"]["Dominance"].IsNull());
}

TEST_F(ExplainOnFixture, RequestsThatGroupNothingAreExplainedToo) {
  struct Case {
    std::string request;
    std::string line;
  };
  // These stop at different points: text that is not JSON, no Group, a Group that names no mode
  // (the name is matched exactly, so "apc" is not APC), a spell without Episodes, and a blank
  // SpellId. For all of them the report must give the reason first and the response after it.
  const Case cases[] = {
      {"not json", "Request: not well-formed JSON, or its root is not an object;"},
      {R"({"Spell":{}})", "Request: no \"Group\"; nothing is grouped"},
      {R"({"Group":"apc","Spell":{"Episodes":[{"Id":"E1"}]}})",
       "Request: \"Group\" \"apc\" names no mode; nothing is grouped"},
      {R"({"Group":"NAC","Spell":{"Id":"S9"}})", "Spell: the mode did not process it"},
      {ApcSpell({R"({"Id":"E1","SpellId":""})"}),
       R"({"Field":"Id","Message":"is blank","Value":"","Index":"","Section":"spell"})"},
  };
  for (const Case& c : cases) {
    const auto trail = Explain(c.request);
    const auto lines = Lines(TextReport(*trail));
    ExpectLinesInOrder(lines, {c.line, trail->response});
    // Called for its parse check alone: the JSON report has to be well formed for these requests
    // too.
    Parse(JsonReport(*trail));
  }
}

// Input nested far past what the plug-in takes is read without recursion
// and passed on as it stands.
TEST(ExplainInputTest, DeeplyNestedRequestIsPassedOn) {
  // 300000 nested arrays would exhaust the stack of a parser that recursed once per level.
  const std::string text = R"({"Group":"APC","Spell":{"x":)" + std::string(300000, '[') +
                           std::string(300000, ']') + "}}";
  std::string request;
  const Status found = RequestFromInput(text, ExplainInput(), &request);
  ASSERT_TRUE(found.ok()) << found.message();
  // Equality of the whole text shows that the request was handed on as it was and not written out
  // anew from a parsed form.
  EXPECT_EQ(request, text);
}

// The sample set: sample tables from the build, the sample key, the sample
// spells. The explanation's response must be the plug-in's, byte for byte.
class ExplainOnSamples : public ::testing::Test {
 protected:
  // ZEB_TABLE_KEY is given no value, so that a key from the caller's environment cannot take the
  // place of the sample key file. Both settings must be in place before either Prepare call.
  static void SetUpTestSuite() {
    key_ = new ScopedEnv("ZEB_TABLE_KEY", std::nullopt);
    keyFile_ = new ScopedEnv("ZEB_TABLE_KEY_FILE", SourceDir() + "/data/sample/sample.key");
    processor_ = new Processor();
    ASSERT_TRUE(processor_->Prepare(TablesDir().c_str()));
    // The plug-in and the processor linked into this test load the same directory under the same
    // key, so a difference between their responses comes from the code and not from the tables.
    ASSERT_TRUE(BuiltPlugin().CS_Prepare(TablesDir().c_str()));
  }
  static void TearDownTestSuite() {
    delete processor_;
    delete keyFile_;
    delete key_;
  }
  static std::string TablesDir() { return BuildDir() + "/sample-tables/"; }

  static ScopedEnv* key_;
  static ScopedEnv* keyFile_;
  static Processor* processor_;
};
ScopedEnv* ExplainOnSamples::key_ = nullptr;
ScopedEnv* ExplainOnSamples::keyFile_ = nullptr;
Processor* ExplainOnSamples::processor_ = nullptr;

TEST_F(ExplainOnSamples, ResponseIsThePluginsForEverySampleSpell) {
  std::istringstream spells(ReadFile(SourceDir() + "/data/sample/spells.jsonl"));
  size_t count = 0;
  for (std::string line; std::getline(spells, line);) {
    // Blank lines are not requests and are not counted.
    if (line.empty()) continue;
    ++count;
    SpellTrail trail;
    ExplainRequest(*processor_, line, ExplainOptions(), &trail);
    int32_t result = 0;
    const std::string expected = BuiltPlugin().Process(line, &result);
    ASSERT_EQ(trail.response, expected) << line;
    // The numeric result is compared as well as the text, since both are handed to the plug-in's
    // caller.
    ASSERT_EQ(trail.result, result);
    // Both reports carry it unchanged.
    const std::string text = TextReport(trail);
    // The text report must end with the response and one newline. For a response of 10 characters
    // this takes the last 11 of the report.
    ASSERT_EQ(text.substr(text.size() - expected.size() - 1), expected + "\n");
    // True for the 1st, 101st, 201st spell and so on, so the JSON report is built and parsed for
    // one spell in a hundred.
    if (count % 100 == 1) {
      const rapidjson::Document doc = Parse(JsonReport(trail));
      ASSERT_EQ(Str(doc["Response"]), expected);
    }
  }
  // Without this an empty or unread sample file would pass, as the loop would compare nothing.
  EXPECT_GE(count, 100u);
}

// The columns of the sample CSV files, as the schema publishes them.
SchemaInfo CsvSchema() {
  // SpellId and Id are not listed, yet they are read from the CSV and reach the request. Diagnosis
  // and Procedure are entered as lists: their numbered columns, such as Diagnosis_1 and
  // Diagnosis_2, are gathered into one array.
  SchemaMode apc;
  apc.name = "APC";
  for (const char* name :
       {"PROCODET", "Age", "SEX", "CLASSPAT", "ADMIMETH", "MAINSPEF", "TRETSPEF"}) {
    apc.inputEpisodeFields.push_back({name, false, false});
  }
  apc.inputEpisodeFields.push_back({"Diagnosis", true, true});
  apc.inputEpisodeFields.push_back({"Procedure", true, true});
  SchemaInfo schema;
  schema.modes = {apc};
  return schema;
}

TEST_F(ExplainOnSamples, PicksOneSpellFromJsonLinesAndCsv) {
  const std::string jsonl = ReadFile(SourceDir() + "/data/sample/spells.jsonl");
  const std::string csv = ReadFile(SourceDir() + "/data/sample/spells.csv");
  const SchemaInfo schema = CsvSchema();
  struct Case {
    std::string name;
    const std::string* text;
    std::optional<std::string> mode;
    std::optional<std::string> spell;
    std::string error;  // empty: a request is expected
  };
  // The mode decides how the text is read: none means JSON Lines, "APC" means CSV. Both forms
  // refuse to choose among several spells when none is named.
  const Case cases[] = {
      {"JSON Lines, one picked", &jsonl, std::nullopt, "S000002", ""},
      {"JSON Lines, none picked", &jsonl, std::nullopt, std::nullopt, "pick one with --spell ID"},
      {"JSON Lines, no such spell", &jsonl, std::nullopt, "S9", "no request in the input"},
      {"CSV, one picked", &csv, "APC", "S000002", ""},
      {"CSV, none picked", &csv, "APC", std::nullopt, "pick one with --spell ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExplainInput input;
    input.mode = c.mode;
    input.spell = c.spell;
    input.schema = schema;
    std::string request;
    const Status found = RequestFromInput(*c.text, input, &request);
    const std::string& error = found.message();
    // A case with an empty error text must succeed, and the others must fail. Those then stop at
    // the continue below, as there is no request to group.
    ASSERT_EQ(found.ok(), c.error.empty()) << error;
    if (!found.ok()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    const rapidjson::Document parsed = Parse(request);
    // The cases that get this far all name a spell, so the optional holds a value.
    EXPECT_EQ(Str(parsed["Spell"]["Id"]), *c.spell);
    SpellTrail trail;
    ExplainRequest(*processor_, request, ExplainOptions(), &trail);
    EXPECT_EQ(trail.response, BuiltPlugin().Process(request));
  }
}

TEST(ExplainInput, CsvRowsAreTiedAndSkippedAsZebGroupDoes) {
  // A short row is left out; a row without a SpellId is a spell of its own.
  const std::string csv =
      "SpellId,Id,Age,Diagnosis_1,Diagnosis_2\n"
      "S1,E1,54,I210,\n"
      "S1,E2\n"
      "S1,E3,70,J189,I210\n"
      ",E4,25,,\n";
  ExplainInput input;
  input.mode = "APC";
  input.schema = CsvSchema();
  std::string request;
  std::vector<std::string> skipped;
  // The two spells are S1 and the row without a SpellId. With no spell picked the input is
  // refused.
  const Status refused = RequestFromInput(csv, input, &request, &skipped);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("holds 2 spells"), std::string::npos) << refused.message();

  input.spell = "S1";
  // The refused call was given the same vector, so it is emptied to leave just what the next call
  // adds.
  skipped.clear();
  const Status found = RequestFromInput(csv, input, &request, &skipped);
  ASSERT_TRUE(found.ok()) << found.message();
  // Members follow the order of the header. E1's empty Diagnosis_2 cell adds no element, so its
  // array holds I210 alone, and E2, the short row, is missing.
  EXPECT_EQ(request, R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
                     R"({"SpellId":"S1","Id":"E1","Age":"54","Diagnosis":["I210"]},)"
                     R"({"SpellId":"S1","Id":"E3","Age":"70","Diagnosis":["J189","I210"]}]}})");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0], "line 3: 2 cells where the header has 5");

  // Read from a source, only the spell's rows are held, and the rows
  // after them are not reported: the short row after it is not left out.
  skipped.clear();
  input.spell = "S0";
  const std::string first = "SpellId,Id,Age,Diagnosis_1,Diagnosis_2\nS0,E1,54,I210,\n";
  // The header of csv is cut off at its first newline, so the joined input has one header followed
  // by S0's row and then the rows of S1.
  StringSource streamed(first + csv.substr(csv.find('\n') + 1));
  ASSERT_TRUE(RequestFromCsv(streamed, ',', input, &request, &skipped).ok());
  EXPECT_EQ(request, R"({"Group":"APC","Spell":{"Id":"S0","Episodes":[)"
                     R"({"SpellId":"S0","Id":"E1","Age":"54","Diagnosis":["I210"]}]}})");
  // GoogleTest evaluates the streamed message only on failure, so skipped[0] is not touched when
  // the vector is empty.
  EXPECT_TRUE(skipped.empty()) << skipped[0];
}

// Rows with the spell's SpellId that come back after other spells are not
// explained (zeb group groups them as a spell of their own), but read to
// the end of the input and noted with their lines, in the text and the
// JSON; a spell whose rows are consecutive gets no note.
TEST(ExplainInput, RowsOfTheSpellThatComeBackAreNotedWithTheirLines) {
  std::string csv =
      "SpellId,Id,Age\n"
      "S1,E1,54\n"
      "S1,E2,54\n"
      "S2,E1,60\n"
      "S1,E3,70\n"
      "S3,E1,25\n"
      "S1,E4,70\n"
      "S1,E5,70\n";
  ExplainInput input;
  input.mode = "APC";
  input.schema = CsvSchema();
  input.spell = "S1";
  std::string request;
  SpellRows rows;
  StringSource source(csv);
  ASSERT_TRUE(RequestFromCsv(source, ',', input, &request, nullptr, nullptr, &rows).ok());
  // The request holds the first run alone. E3, E4 and E5 have the same SpellId but come after
  // other spells.
  EXPECT_EQ(request, R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
                     R"({"SpellId":"S1","Id":"E1","Age":"54"},)"
                     R"({"SpellId":"S1","Id":"E2","Age":"54"}]}})");
  EXPECT_FALSE(rows.consecutive());
  EXPECT_EQ(rows.explained.firstLine, 2);
  EXPECT_EQ(rows.explained.lastLine, 3);
  ASSERT_EQ(rows.later.size(), 2u);
  EXPECT_EQ(rows.later[0].firstLine, 5);
  EXPECT_EQ(rows.later[0].lastLine, 5);
  EXPECT_EQ(rows.later[1].firstLine, 7);
  EXPECT_EQ(rows.later[1].lastLine, 8);
  EXPECT_EQ(rows.laterRows, 3u);

  // The trail has nothing but rows set, so both reports must cope with one whose request was never
  // grouped.
  SpellTrail trail;
  trail.rows = rows;
  const std::string text = TextReport(trail);
  EXPECT_NE(text.find("Note: the spell's rows are not consecutive.\n"
                      "  Explained: its rows on lines 2..3\n"
                      "  Its SpellId comes back after other spells on line 5, lines 7..8\n"
                      "  (3 rows, which zeb group groups as spells of their own;\n"),
            std::string::npos)
      << text;
  const rapidjson::Document doc = Parse(JsonReport(trail));
  ASSERT_TRUE(doc.HasMember("InputRows"));
  EXPECT_FALSE(doc["InputRows"]["Consecutive"].GetBool());
  EXPECT_EQ(doc["InputRows"]["Explained"]["LastLine"].GetInt64(), 3);
  EXPECT_EQ(doc["InputRows"]["ComeBack"][1]["FirstLine"].GetInt64(), 7);
  EXPECT_EQ(doc["InputRows"]["ComeBackRuns"].GetInt64(), 2);
  EXPECT_EQ(doc["InputRows"]["ComeBackRows"].GetInt64(), 3);

  // Many returns: the first few are listed, all are counted.
  for (int i = 0; i < 30; ++i) csv += "X" + std::to_string(i) + ",E1,1\nS1,E9,1\n";
  StringSource many(csv);
  ASSERT_TRUE(RequestFromCsv(many, ',', input, &request, nullptr, nullptr, &rows).ok());
  EXPECT_EQ(rows.later.size(), SpellRows::kShown);
  // `rows` still held the two runs of the earlier call, so 32 also shows that a call fills it
  // afresh rather than adding to it.
  EXPECT_EQ(rows.laterRuns, 32u);
  trail.rows = rows;
  // The runs beyond the listed ones are given as a number: 32 less the kShown listed leaves 12.
  EXPECT_NE(TextReport(trail).find(", and 12 more\n"), std::string::npos) << TextReport(trail);

  // S2's rows are together: no note.
  input.spell = "S2";
  StringSource again(csv);
  ASSERT_TRUE(RequestFromCsv(again, ',', input, &request, nullptr, nullptr, &rows).ok());
  EXPECT_TRUE(rows.consecutive());
  trail.rows = rows;
  EXPECT_EQ(TextReport(trail).find("Note:"), std::string::npos);
  EXPECT_FALSE(Parse(JsonReport(trail)).HasMember("InputRows"));
}

// The built zeb, as a user runs it: bundled tables and their sample key.
TEST_F(ExplainOnSamples, ZebExplainPrintsThePluginsResponse) {
  const std::string spells = SourceDir() + "/data/sample/spells.jsonl";
  // The suite's setup points this variable at the sample key file, and the child process inherits
  // the environment. Clearing it, with ZEB_TABLE_KEY already cleared, makes zeb fall back on the
  // sample key of its bundled tables.
  ScopedEnv noKeyFile("ZEB_TABLE_KEY_FILE", std::nullopt);
  // Standard error is merged in, so a failure's message appears in the assertion below. It also
  // means that a message printed on success would make the output fail to parse as JSON.
  const std::string command =
      BuildDir() + "/zeb explain --json --spell S000001 " + spells + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  // Reads to the end of the output before pclose, so that the child is not cut off while it is
  // still writing.
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  // pclose returns a wait status, not the exit code, so it has to be taken apart with WIFEXITED
  // and WEXITSTATUS.
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

  std::string request;
  ExplainInput input;
  input.spell = "S000001";
  // Picks the same spell from the same file in this process, to give the plug-in the request that
  // the command explained.
  ASSERT_TRUE(RequestFromInput(ReadFile(spells), input, &request).ok());
  const rapidjson::Document doc = Parse(output);
  EXPECT_EQ(Str(doc["Response"]), BuiltPlugin().Process(request));
}

}  // namespace
}  // namespace zeb::testing
