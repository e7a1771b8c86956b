/*
 * Turns a finished SpellTrail into indented text. TextReport drives the order: the request line, a
 * note on scattered rows, a block per episode, the spell block and last the response text.
 * Everything is written through one Printer, whose buffer TextReport takes at the end; the nesting
 * depth is handed down as an argument. The printing helpers only read the trail and test its
 * flags, optionals and empty lists, so that a step that did not run is left out or named as such.
 * The functions after the unnamed namespace are mostly shared helpers declared in the header.
 */
#include "tools/explain/text_report.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>

namespace zeb {
namespace {

// Compared with string sizes, so it counts bytes. Only Printer::List obeys it; text handed
// straight to Line can run past it.
constexpr size_t kWidth = 78;  // wrap long value lists here

// Codes are shown bare; an empty text, or one with blanks or quotes, is
// quoted so that it cannot be mistaken for the words around it.
std::string Code(const std::string& code) {
  bool plain = !code.empty();
  for (char c : code) {
    // A comma calls for quotes too, because List joins items with commas: the code A,B prints as
    // "A,B" and still reads as one item. The cast matters where char is signed: without it, bytes
    // from 0x80 up would be negative and count as control characters.
    if (c == ' ' || c == '"' || c == ',' || c == '\t' || static_cast<unsigned char>(c) < 0x20) {
      plain = false;
    }
  }
  if (plain) return code;
  std::string quoted = "\"";
  for (char c : code) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Unlike Code, this quotes plain text as well. It serves keys, ids and single texts, where the
// exact bounds of the value should show.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Zero takes the plural form, as in "0 errors"; only exactly 1 takes the singular.
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Collects the report in one string. It keeps no depth of its own, so each call states its level,
// and one level is two blanks.
class Printer {
 public:
  // The depth must not be negative, since the cast to size_t would turn it into a huge count of
  // blanks.
  void Line(int depth, const std::string& text) {
    out_.append(static_cast<size_t>(depth) * 2, ' ');
    out_ += text;
    out_ += '\n';
  }
  // "head: a, b, c", wrapped under the first item.
  void List(int depth, const std::string& head, const std::vector<std::string>& items) {
    const size_t indent = static_cast<size_t>(depth) * 2;
    // The line is held without its indent, because Line adds that on output; the width test
    // therefore has to add it back.
    std::string line = head;
    // The column of the first item, from the left edge. At depth 2 with the head "name: " the
    // indent is 4 and hang is 10, so a continued line gets 6 blanks here and 4 more from Line.
    const size_t hang = indent + head.size();
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string piece = items[i] + (i + 1 < items.size() ? "," : "");
      // The first item stays beside the head however long it is. The 1 is the joining blank, and
      // the piece already has its comma: with indent 4 and a line of 70, a piece of 3 makes 78 and
      // stays, a piece of 4 makes 79 and wraps.
      if (i > 0 && indent + line.size() + 1 + piece.size() > kWidth) {
        Line(depth, line);
        line = std::string(hang - indent, ' ') + piece;
      } else {
        line += (i > 0 ? " " : "") + piece;
      }
    }
    // The loop writes a line only when the next item does not fit, so the last one is still
    // pending here. Without items this prints the head alone.
    Line(depth, line);
  }
  void Blank() { out_ += '\n'; }
  // Moves the text out, so it belongs at the very end; the printer's content must not be relied on
  // afterwards.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Indexes by the enumerator's number, so the order of OperatorNames must follow that of RuleKind.
std::string OperatorName(RuleKind kind) { return OperatorNames()[static_cast<size_t>(kind)]; }

// Builds texts such as "#3 ABC (modifier, in list: 5)" for the third element of a list field. A
// single text has no "#3", and an item not tested against the list has no note in parentheses.
std::string SeenValueText(const SeenItem& item, const SeenValue& value) {
  std::string text;
  if (item.isList) text = "#" + std::to_string(value.position) + " ";
  text += Code(value.code);
  if (!item.againstList) return text;
  std::string note;
  if (item.showsModifiers && value.modifier) note = "modifier, ";
  if (value.inList) {
    // The recorder sets inList from listValue.has_value(), so the optional holds a number here.
    // Other code that fills a SeenValue must keep the two in step.
    note += "in list: " + std::to_string(*value.listValue);
  } else {
    note += "not in list";
  }
  return text + " (" + note + ")";
}

// The order of the tests matters: unknown and absent items carry no values, so they must be gone
// before the values are touched.
void PrintSeen(Printer& p, int depth, const SeenItem& item) {
  if (item.unknown) {
    p.Line(depth, item.name + ": not a data item (never holds)");
    return;
  }
  if (item.absent) {
    p.Line(depth, item.name + ": absent");
    return;
  }
  // The field exists, but from..to picks none of its elements: the list is empty, or the window
  // is, say, 3..5 of a list of two.
  if (item.isList && item.values.empty()) {
    p.Line(depth, item.name + ": nothing in the window");
    return;
  }
  if (!item.isList && !item.againstList) {
    // The recorder gives a single text that is not absent exactly one value, so front() exists.
    // The text was read as it is, without a list test, and so gets no note.
    p.Line(depth, item.name + ": " + Quoted(item.values.front().code));
    return;
  }
  std::vector<std::string> values;
  for (const SeenValue& value : item.values) values.push_back(SeenValueText(item, value));
  p.List(depth, item.name + ": ", values);
}

std::string ClauseHead(const ClauseTrail& trail) {
  const RuleClause& c = *trail.clause;
  std::string head = std::to_string(trail.position) + ". " + OperatorName(c.kind);
  // "True" reads nothing: its other columns mean nothing.
  if (c.kind == RuleKind::True) return head + (trail.held ? ": held" : ": failed");
  head += " " + Code(c.dataItem) + " " + WindowText(c);
  // The hyphen keeps the column filled when the clause names no list; Code would show an empty
  // name as a pair of quotes.
  head += " list " + (c.listName.empty() ? std::string("-") : Code(c.listName));
  head += " threshold " + std::to_string(c.threshold);
  return head + (trail.held ? ": held" : ": failed");
}

// The items read and the errors go one level below the head. These errors are the ones added while
// this clause ran, which ties a message in the response to its cause.
void PrintClause(Printer& p, int depth, const ClauseTrail& trail) {
  p.Line(depth, ClauseHead(trail));
  for (const SeenItem& item : trail.seen) PrintSeen(p, depth + 1, item);
  for (const ShownError& error : trail.errors) p.Line(depth + 1, "reported " + ErrorJson(error));
}

// "held (2 clauses)" or "failed at clause 1 of 3".
std::string RuleVerdict(const RuleTrail& rule) {
  if (rule.rule == nullptr) return "failed (no rule)";
  if (rule.held) return "held (" + Plural(rule.ClauseCount(), "clause", "clauses") + ")";
  return "failed at clause " + std::to_string(rule.clauses.size()) + " of " +
         std::to_string(rule.ClauseCount());
}

void PrintNotEvaluated(Printer& p, int depth, const RuleTrail& rule) {
  const size_t evaluated = rule.clauses.size();
  const size_t count = rule.ClauseCount();
  // A missing rule has a clause count of 0 and so leaves here as well.
  if (rule.held || evaluated >= count) return;
  // With five clauses and two evaluated the text is "clauses 3..5"; with three and two it is
  // "clause 3", without a range.
  if (evaluated + 1 == count) {
    p.Line(depth, "(clause " + std::to_string(count) + " not evaluated)");
  } else {
    p.Line(depth, "(clauses " + std::to_string(evaluated + 1) + ".." + std::to_string(count) +
                      " not evaluated)");
  }
}

// Every evaluated clause of the rule.
void PrintRuleClauses(Printer& p, int depth, const RuleTrail& rule) {
  for (const ClauseTrail& clause : rule.clauses) PrintClause(p, depth, clause);
  PrintNotEvaluated(p, depth, rule);
}

// Prints the walk through one order key: each evaluated group with its gate, then the entries
// tried under it. Entry lines stand at the depth of the group line, and the clauses of both go one
// level deeper.
void PrintKey(Printer& p, int depth, const KeyTrail& key) {
  p.Line(depth, "key " + Quoted(key.key));
  for (const GroupTrail& group : key.groups) {
    p.Line(depth + 1, "group " + std::to_string(group.position) + ", gate " +
                          Code(group.gate.Name()) + ": " + RuleVerdict(group.gate));
    PrintRuleClauses(p, depth + 2, group.gate);
    for (const EntryTrail& entry : group.entries) {
      p.Line(depth + 1, "entry " + std::to_string(entry.position) + ", " + Code(entry.rule.Name()) +
                            " -> " + Code(entry.entry->serviceLine) + ": " +
                            RuleVerdict(entry.rule));
      PrintRuleClauses(p, depth + 2, entry.rule);
    }
  }
  // The recorder sets the two positions only together with a winner; without one they stay 0 and
  // must not be printed.
  if (key.winner != nullptr) {
    p.Line(depth + 1, "key " + Quoted(key.key) + " adds " + Code(key.winner->serviceLine) +
                          " (group " + std::to_string(key.winnerGroup) + ", entry " +
                          std::to_string(key.winnerEntry) + ")");
  } else {
    p.Line(depth + 1, "key " + Quoted(key.key) + " adds nothing");
  }
}

// The narrowed view of identification: instead of the whole walk it lists each place that could
// yield the code and what happened there. For a failed gate or rule it shows just the clause that
// failed.
void PrintQuery(Printer& p, int depth, const ServiceLineQuery& query, const std::string& group) {
  std::string head = "Identification, narrowed to " + Code(query.code);
  // The service lines are named only if they differ from the code itself. A code X that stands for
  // X alone gets no parenthesis; one that stands for A and B gets "(service lines A, B)".
  if (query.serviceLines.size() != 1 || query.serviceLines.front() != query.code) {
    std::vector<std::string> lines;
    for (const std::string& line : query.serviceLines) lines.push_back(Code(line));
    if (!lines.empty()) {
      head += " (service line";
      head += lines.size() == 1 ? " " : "s ";
      for (size_t i = 0; i < lines.size(); ++i) head += (i ? ", " : "") + lines[i];
      head += ")";
    }
  }
  p.Line(depth, head + ": " + Plural(query.places.size(), "place", "places"));
  if (query.places.empty()) {
    p.Line(depth + 1, "no entry of the " + group + " table yields " + Code(query.code));
  }
  for (const ServiceLinePlace& place : query.places) {
    p.Line(depth + 1,
           "key " + Quoted(place.key) + ", group " + std::to_string(place.group) + ", entry " +
               std::to_string(place.entry) + ": " +
               Code(place.groupEntry->rule ? place.groupEntry->rule->name : "(no rule)") + " -> " +
               Code(place.groupEntry->serviceLine));
    const int d = depth + 2;
    const std::string gateName =
        Code(place.ruleGroup->gate ? place.ruleGroup->gate->name : "(no rule)");
    // Each case dereferences the trail its outcome calls for: keyTrail for NotReached, gate for
    // GateFailed, rule for RuleFailed and Identified. Code that sets an outcome must set that
    // pointer too.
    switch (place.outcome) {
      case PlaceOutcome::NotEvaluated:
        p.Line(d, "not evaluated: the episode was not identified");
        break;
      case PlaceOutcome::NotReached: {
        const KeyTrail& key = *place.keyTrail;
        // Without a winner there is no position to name, so the short line has to do.
        if (key.winner != nullptr) {
          p.Line(d, "not reached: group " + std::to_string(key.winnerGroup) + ", entry " +
                        std::to_string(key.winnerEntry) + " (" + Code(key.winner->serviceLine) +
                        ") won the key first");
        } else {
          p.Line(d, "not reached");
        }
        break;
      }
      case PlaceOutcome::GateFailed:
        p.Line(d, "gate " + gateName + ": " + RuleVerdict(*place.gate));
        // FailedClause gives nullptr when no clause was evaluated, as with a missing gate rule;
        // the verdict "failed (no rule)" then stands alone.
        if (const ClauseTrail* failed = place.gate->FailedClause()) PrintClause(p, d + 1, *failed);
        PrintNotEvaluated(p, d + 1, *place.gate);
        p.Line(d + 1, "(the group's entries not evaluated)");
        break;
      case PlaceOutcome::RuleFailed:
        // The entry's rule is evaluated only behind a gate that held, so this text is fixed and
        // place.gate is not read.
        p.Line(d, "gate " + gateName + ": held");
        p.Line(d, "rule: " + RuleVerdict(*place.rule));
        if (const ClauseTrail* failed = place.rule->FailedClause()) PrintClause(p, d + 1, *failed);
        PrintNotEvaluated(p, d + 1, *place.rule);
        break;
      case PlaceOutcome::Identified:
        p.Line(d, "gate " + gateName + ": held");
        p.Line(d, "rule: " + RuleVerdict(*place.rule) + ", so the key adds " +
                      Code(place.groupEntry->serviceLine));
        break;
    }
  }
  // The closing verdict comes from the query's own flag; it is not worked out from the outcomes
  // printed above.
  p.Line(depth + 1, Code(query.code) + (query.identified ? ": identified" : ": not identified"));
}

void PrintErrors(Printer& p, int depth, const std::vector<ShownError>& errors) {
  for (const ShownError& error : errors) p.Line(depth, ErrorJson(error));
}

std::string RankText(const std::optional<int32_t>& rank) {
  // A rank of 0 is a rank and prints as "rank 0"; only a missing one prints as "not ranked".
  return rank ? "rank " + std::to_string(*rank) : std::string("not ranked");
}

// Needs two passes: the first finds the widest code as printed, the second pads to it. For A1 and
// B 2 the width is 5, because the second is printed with its quotes, and A1 gets three blanks.
void PrintCandidates(Printer& p, int depth, const std::vector<RankedCandidate>& candidates,
                     bool withEpisode) {
  size_t width = 0;
  for (const RankedCandidate& c : candidates) width = std::max(width, Code(c.code).size());
  for (const RankedCandidate& c : candidates) {
    std::string line;
    // Only the spell ranking mixes candidates of several episodes, so only there is the episode
    // named; the index from 0 is shown from 1.
    if (withEpisode) line = "episode " + std::to_string(c.episode + 1) + "  ";
    std::string code = Code(c.code);
    code.resize(width, ' ');
    line += code + "  " + RankText(c.rank);
    if (c.becameBest) line += ", best so far";
    p.Line(depth, line);
  }
}

// The last candidate that became best is the one that stayed best.
void PrintWinner(Printer& p, int depth, const std::vector<RankedCandidate>& candidates) {
  const RankedCandidate* winner = nullptr;
  // The flag marks each candidate that took the lead at its turn, so with the first and third of
  // four flagged the third is the winner. No flag at all means no winner.
  for (const RankedCandidate& c : candidates) {
    if (c.becameBest) winner = &c;
  }
  p.Line(depth,
         winner ? "winner: " + Code(winner->code) : std::string("winner: none (no rank above -1)"));
}

// The caller words the missing case, because its effect differs: a text without an output code is
// kept, while one without a programme of care leaves DominantNpoc unset.
std::string MappingText(const TableMapping& mapping, const char* kept) {
  if (mapping.to) return Code(mapping.from) + " -> " + Code(*mapping.to);
  return Code(mapping.from) + " (" + kept + ")";
}

// Prints the steps of one episode in the order of the run.
void PrintEpisode(Printer& p, const SpellTrail& spell, const EpisodeTrail& e) {
  const bool nac = spell.group == "NAC";
  std::string head =
      "Episode " + std::to_string(e.index + 1) + " of " + std::to_string(spell.episodes.size());
  if (e.id) head += ", Id " + Quoted(*e.id);
  // The head line is all such an episode gets; its other fields are not consulted.
  if (!e.lookedAt) {
    p.Line(0, head + ": not looked at (" + spell.group + " groups the first episode only)");
    return;
  }
  p.Line(0, head);
  if (!e.spellCheckErrors.empty()) {
    p.Line(1, "Spell check: " + Plural(e.spellCheckErrors.size(), "error", "errors"));
    PrintErrors(p, 2, e.spellCheckErrors);
  }
  // Two flags are needed, because passed is false both after a failure and when validation did not
  // run.
  if (!e.validated) {
    p.Line(1, "Validation: not run");
  } else if (e.passed) {
    p.Line(1, "Validation: passed");
  } else {
    p.Line(1, "Validation: failed, " + Plural(e.validationErrors.size(), "error", "errors"));
    PrintErrors(p, 2, e.validationErrors);
    p.Line(2, "so no DGVP, identification or dominant service line");
  }
  if (e.dgvpRan) {
    // The recorder also sets dgvpRan when the choice is reported without a single candidate. An
    // empty DGVP then shows as a pair of quotes.
    if (e.dgvpCandidates.empty()) {
      p.Line(1, "DGVP: no procedure codes; DGVP = " + Code(e.dgvp));
    } else {
      p.Line(1, "DGVP, by ProcHier rank (the first of equal ranks wins)");
      PrintCandidates(p, 2, e.dgvpCandidates, false);
      p.Line(2, "DGVP = " + Code(e.dgvp));
    }
  }
  if (e.identified) {
    if (!e.serviceLinesBefore.empty()) {
      std::vector<std::string> codes;
      for (const std::string& c : e.serviceLinesBefore) codes.push_back(Code(c));
      p.List(1, "ServiceLine from the request: ", codes);
    }
    // A query replaces the walk through the keys; the two views are not printed together.
    if (e.query) {
      PrintQuery(p, 1, *e.query, spell.group);
    } else {
      std::string walk = "Identification: " + Plural(e.keys.size(), "order key", "order keys");
      // The keys were already narrowed when the trail was filled. This only picks the wording, so
      // that a single key is not taken for the whole walk.
      if (spell.onlyKey) {
        if (!spell.onlyKeyFound) {
          p.Line(1, "Identification: no order key " + Quoted(*spell.onlyKey) + " in the " +
                        spell.group + " table");
        } else {
          p.Line(1, "Identification: order key " + Quoted(*spell.onlyKey) + " only (" +
                        Plural(e.keysNotShown.size(), "other key", "other keys") + " not shown)");
        }
      } else {
        p.Line(1, walk);
      }
      for (const KeyTrail& key : e.keys) PrintKey(p, 2, key);
    }
    // Printed after the narrowed views too, so the full result of identification stays visible
    // beside the part that was asked for.
    std::vector<std::string> codes;
    for (const std::string& c : e.serviceLines) codes.push_back(Code(c));
    if (codes.empty()) {
      p.Line(1, "ServiceLine after identification: empty");
    } else {
      p.List(1, "ServiceLine after identification: ", codes);
    }
  }
  if (e.identified) {
    // In NAC the first identified service line is the dominant one and nothing is ranked, so the
    // order of the list decides. The empty test must come before front().
    if (nac) {
      if (e.serviceLines.empty()) {
        p.Line(1, "Dominant service line: none identified, DominantServiceLine is empty");
      } else {
        p.Line(1, "Dominant service line: the first identified, " + Code(e.serviceLines.front()) +
                      " (ranks play no part in NAC)");
      }
    } else if (e.dominanceCandidates.empty()) {
      p.Line(1, "Dominant service line: nothing to weigh");
    } else {
      p.Line(1, "Dominant service line, by HV_dom rank (the first of equal ranks wins)");
      PrintCandidates(p, 2, e.dominanceCandidates, false);
      PrintWinner(p, 2, e.dominanceCandidates);
    }
  }
  if (e.npoc) {
    p.Line(1,
           "Programme of care: " + MappingText(*e.npoc, "not in the table, DominantNpoc not set"));
  }
  if (e.prefixed) p.Line(1, "Prefix: " + Code(*e.prefixed));
  if (e.outputCode) {
    p.Line(1, "Output code: " + MappingText(*e.outputCode, "no output code, kept"));
  }
  if (!e.serviceLineCodes.empty()) {
    std::vector<std::string> mapped;
    for (const TableMapping& m : e.serviceLineCodes) mapped.push_back(MappingText(m, "kept"));
    p.List(1, "ServiceLine output codes: ", mapped);
  }
  // The flag tells a list field that is missing, which prints nothing, from one that is present
  // without elements, which prints "empty".
  if (e.hasFinalServiceLines) {
    std::vector<std::string> codes;
    for (const std::string& c : e.finalServiceLines) codes.push_back(Code(c));
    if (codes.empty()) {
      p.Line(1, "ServiceLine, sorted: empty");
    } else {
      p.List(1, "ServiceLine, sorted: ", codes);
    }
  }
  std::string success = std::string("Success: ") + (e.success ? "true" : "false");
  if (!e.errors.empty()) success += " (" + Plural(e.errors.size(), "error", "errors") + ")";
  p.Line(1, success);
}

// Called only when the mode processed the spell. NAC has no ranking or lookup of its own at this
// level, so one line stands for both.
void PrintSpell(Printer& p, const SpellTrail& spell) {
  p.Line(0, "Spell");
  if (spell.group == "NAC") {
    p.Line(1, "Success and output come from the first episode (NAC)");
  } else {
    if (spell.dominanceCandidates.empty()) {
      p.Line(1, "Dominant service line: nothing to weigh");
    } else {
      p.Line(1, "Dominant service line, by HV_dom_sp rank over all episodes");
      // The candidates come from all episodes here, hence the episode column.
      PrintCandidates(p, 2, spell.dominanceCandidates, true);
      PrintWinner(p, 2, spell.dominanceCandidates);
    }
    if (spell.npoc) {
      p.Line(1, "Programme of care: " +
                    MappingText(*spell.npoc, "not in the table, DominantNpoc not set"));
    }
    if (spell.outputCode) {
      p.Line(1, "Output code: " + MappingText(*spell.outputCode, "no output code, kept"));
    }
  }
  if (!spell.errors.empty()) {
    p.Line(1, "Errors: " + std::to_string(spell.errors.size()));
    PrintErrors(p, 2, spell.errors);
  }
  p.Line(1, std::string("Success: ") + (spell.success ? "true" : "false"));
}

}  // namespace

// The writer does the escaping and puts the object on one line, which lets it stand inside a
// report line. The order of the members is part of the output.
std::string ErrorJson(const ShownError& error) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  const auto member = [&](const char* key, const std::string& value) {
    writer.Key(key);
    // The size is passed along so that a value with a zero byte in it is not cut short.
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  writer.StartObject();
  member("Field", error.field);
  member("Message", error.message);
  member("Value", error.value);
  member("Index", error.index);
  if (!error.section.empty()) member("Section", error.section);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string WindowText(const RuleClause& clause) {
  // The largest int32_t marks a window without an end. The recorder cuts it to the list's size
  // when it collects the values.
  const std::string to = clause.to == std::numeric_limits<int32_t>::max()
                             ? std::string("end")
                             : std::to_string(clause.to);
  return std::to_string(clause.from) + ".." + to;
}

const char* OutcomeName(PlaceOutcome outcome) {
  switch (outcome) {
    case PlaceOutcome::Identified:
      return "Identified";
    case PlaceOutcome::GateFailed:
      return "GateFailed";
    case PlaceOutcome::RuleFailed:
      return "RuleFailed";
    case PlaceOutcome::NotReached:
      return "NotReached";
    case PlaceOutcome::NotEvaluated:
      return "NotEvaluated";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler can warn when a new one is not handled.
  return "";
}

// "line 7" or "lines 7..9".
std::string LinesText(const SpellRows::Run& run) {
  // A run whose lastLine is not past firstLine prints as one line, which also covers a lastLine
  // left at 0.
  return run.lastLine > run.firstLine
             ? "lines " + std::to_string(run.firstLine) + ".." + std::to_string(run.lastLine)
             : "line " + std::to_string(run.firstLine);
}

// A spell whose rows come back after other spells: which rows are
// explained, and where the others are.
void PrintSpellRows(Printer& p, const SpellRows& rows) {
  p.Line(0, "Note: the spell's rows are not consecutive.");
  p.Line(1, "Explained: its rows on " + LinesText(rows.explained));
  std::vector<std::string> later;
  for (const SpellRows::Run& run : rows.later) later.push_back(LinesText(run));
  // The counter covers all later runs, the list only the first kShown: with 23 runs, 20 are listed
  // and "and 3 more" ends the list.
  if (rows.laterRuns > rows.later.size())
    later.push_back("and " + std::to_string(rows.laterRuns - rows.later.size()) + " more");
  p.List(1, "Its SpellId comes back after other spells on ", later);
  p.Line(1, "(" + Plural(rows.laterRows, "row", "rows") +
                ", which zeb group groups as spells of their own;");
  p.Line(1, "sort the rows by SpellId first)");
}

// The first tests go from the outside in: well-formed, then a group, then a mode. The failures
// exclude each other, so only the first that applies is printed.
std::string TextReport(const SpellTrail& spell) {
  Printer p;
  if (!spell.wellFormed) {
    p.Line(0, "Request: not well-formed JSON, or its root is not an object;");
    p.Line(0, "nothing is grouped");
  } else if (!spell.hasGroup) {
    p.Line(0, "Request: no \"Group\"; nothing is grouped");
  } else if (!spell.modeFound) {
    p.Line(0, "Request: \"Group\" " + (spell.groupIsText ? Quoted(spell.group) : "(not a text)") +
                  " names no mode; nothing is grouped");
  } else {
    std::string head = "Request: " + spell.group + ", spell";
    if (spell.id) head += " " + Quoted(*spell.id);
    head += ", " + Plural(spell.episodes.size(), "episode", "episodes");
    p.Line(0, head);
  }
  // Set for CSV input only. The note comes before the episodes and does not depend on a mode being
  // found.
  if (spell.rows && !spell.rows->consecutive()) PrintSpellRows(p, *spell.rows);
  if (spell.modeFound) {
    for (const EpisodeTrail& episode : spell.episodes) {
      p.Blank();
      PrintEpisode(p, spell, episode);
    }
    p.Blank();
    // The episodes above are printed even if the mode gave up on the spell, with as much as was
    // recorded. Only the spell block needs a processed spell; otherwise the errors explain the
    // stop.
    if (spell.processed) {
      PrintSpell(p, spell);
    } else {
      p.Line(0, "Spell: the mode did not process it");
      PrintErrors(p, 1, spell.errors);
    }
  } else if (spell.hasGroup) {
    PrintErrors(p, 1, spell.errors);
  }
  p.Blank();
  p.Line(0, "Response (as CS_Process gives it):");
  p.Line(0, spell.response);
  return p.Take();
}

}  // namespace zeb
