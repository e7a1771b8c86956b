#include "batch/group_run.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "batch/ordered_pipeline.h"
#include "client/interruption.h"
#include "client/json_text.h"
#include "rows/csv.h"
#include "rows/spell_grouper.h"

namespace zeb {
namespace {

// A batch is closed after this many records or this many bytes of input,
// whichever comes first (a spell is never split, so a CSV batch may hold
// more). Small enough to spread work evenly, large enough that handing
// batches between threads costs next to nothing.
constexpr size_t kBatchRecords = 256;
constexpr size_t kBatchBytes = 1 << 20;

size_t Window(int threads) { return std::max<size_t>(8, 4 * static_cast<size_t>(threads)); }

struct Worker {
  std::vector<char> response = std::vector<char>(64 * 1024);
  std::string scratch;
  ResponseParser parser;
  RunStats stats;
};

std::vector<std::unique_ptr<Worker>> MakeWorkers(int threads) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < threads; ++i) workers.push_back(std::make_unique<Worker>());
  return workers;
}

void MergeStats(const std::vector<std::unique_ptr<Worker>>& workers, RunStats* stats) {
  for (const auto& worker : workers) stats->Merge(worker->stats);
}

// Once every batch is written: the workers' counts, and whether the input
// was read to its end (input: the one read last, or nullptr).
RunOutcome EndRun(const std::vector<std::unique_ptr<Worker>>& workers, const ByteSource* input,
                  int64_t lastLine, uint32_t lastInput, RunStats* stats) {
  MergeStats(workers, stats);
  RunOutcome outcome;
  outcome.lastLine = lastLine;
  outcome.lastInput = lastInput;
  outcome.interrupted = StopSignal() != 0;
  if (input != nullptr && input->failed()) outcome.error = Status::Io(input->failure());
  return outcome;
}

// The name of input i in messages: empty for a run of one.
std::string_view InputName(const GroupRun& run, uint32_t i) {
  return i < run.inputNames.size() ? std::string_view(run.inputNames[i]) : std::string_view();
}

void WriteCsvHeader(const std::vector<std::string>& names, CsvStyle style, OutputSink& sink) {
  std::string text;
  CsvRowWriter writer(&text, style);
  for (const std::string& name : names) writer.Cell(name);
  writer.EndRow();
  sink.Write(text);
}

// The feeder's end: its last batch handed on, or, after a stop signal,
// every batch not yet taken dropped (see OrderedPipeline::Cancel); then the
// input line of the last record written.
template <typename Batch>
int64_t FinishFeeding(OrderedPipeline<Batch>& pipeline, Batch* batch, uint64_t records,
                      uint64_t inputEnd) {
  if (StopSignal() != 0) {
    pipeline.Cancel();
    pipeline.Release(batch);
    pipeline.Finish();
  } else {
    pipeline.SubmitLastAndFinish(batch, records, inputEnd);
  }
  return pipeline.lastLineWritten();
}

std::vector<std::pair<std::string, NpocLevel>> NpocLevels(const SchemaInfo& schema) {
  std::vector<std::pair<std::string, NpocLevel>> levels;
  for (const SchemaMode& mode : schema.modes) levels.emplace_back(mode.name, NpocLevelOf(mode));
  return levels;
}

// ---- JSON Lines

struct JsonLinesBatch : BatchOutput {
  struct Line {
    int64_t number;
    size_t offset;  // in text; the line is followed there by a zero byte
    size_t length;
  };
  std::string text;
  std::vector<Line> lines;

  void Clear() {
    text.clear();
    lines.clear();
    BatchOutput::Clear();
  }
};

// Checks that a request is JSON (with the plug-in's own parser settings) and
// finds its root "Group" (the first one, as the plug-in takes it).
struct GroupFinder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, GroupFinder> {
  int depth = 0;
  bool seenGroup = false;
  bool groupNext = false;
  std::string* group = nullptr;

  bool Default() {
    groupNext = false;
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (groupNext) group->assign(text, length);
    groupNext = false;
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    groupNext = depth == 1 && !seenGroup && length == 5 && std::memcmp(text, "Group", 5) == 0;
    if (groupNext) seenGroup = true;
    return true;
  }
  bool StartObject() {
    ++depth;
    return Default();
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool StartArray() {
    ++depth;
    return Default();
  }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }
};

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// An output record for an input record that was not grouped: the error
// response line, or a CSV row with the error.
void AppendNotGrouped(const GroupRun& run, const OutputColumns& columns, std::string_view field,
                      const std::string& message, Worker& worker, std::string* out) {
  worker.scratch.clear();
  AppendErrorResponse(&worker.scratch, field, message);
  if (!run.csvOutput) {
    out->append(worker.scratch);
    out->push_back('\n');
    return;
  }
  const rapidjson::Value* document = worker.parser.ParseInsitu(worker.scratch.data());
  CsvRowWriter writer(out, run.csvStyle);
  WriteResponseRows(columns, document, writer);
}

void InputErrorLine(const GroupRun& run, const OutputColumns& columns, std::string_view input,
                    int64_t lineNumber, const std::string& message, Worker& worker,
                    std::string* out) {
  AppendNotGrouped(run, columns, "INPUT", LineOf(input, lineNumber) + ": " + message, worker, out);
  // A line not read names no mode: one spell without a programme of care.
  worker.stats.CountUnansweredSpell(NpocLevel::Spell, 0);
  ++worker.stats.inputErrors;
  worker.stats.CountError("INPUT", message);
}

void GroupJsonLine(const GroupRun& run, const OutputColumns& columns,
                   const std::vector<std::pair<std::string, NpocLevel>>& levels,
                   std::string_view input, const JsonLinesBatch::Line& line, const char* request,
                   Worker& worker, std::string* out) {
  worker.stats.SetRecord(line.number, std::string_view());
  // Built only for a message: most lines need none.
  const auto where = [&] { return LineOf(input, line.number); };
  if (std::memchr(request, '\0', line.length) != nullptr) {
    InputErrorLine(run, columns, input, line.number, "contains a zero byte", worker, out);
    return;
  }
  GroupFinder finder;
  std::string group;
  finder.group = &group;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(request);
  const rapidjson::ParseResult parsed =
      reader.Parse<rapidjson::kParseIterativeFlag>(stream, finder);
  if (!parsed) {
    std::string why = rapidjson::GetParseError_En(parsed.Code());
    if (!why.empty() && why.back() == '.') why.pop_back();
    InputErrorLine(
        run, columns, input, line.number,
        "not valid JSON (" + why + ", at byte " + std::to_string(parsed.Offset() + 1) + ")", worker,
        out);
    return;
  }
  // A request whose "Group" names no mode counts as one spell without a
  // programme of care.
  NpocLevel level = NpocLevel::Spell;
  for (const auto& [name, modeLevel] : levels) {
    if (name == group) level = modeLevel;
  }

  std::string_view response;
  if (!run.plugin->Process(request, &worker.response, &response)) {
    AppendNotGrouped(run, columns, "HOST", where() + ": the plug-in gave no response", worker, out);
    worker.stats.CountUnansweredSpell(level, 0);
    worker.stats.CountError("HOST", "the plug-in gave no response");
    return;
  }
  if (!run.csvOutput) {
    out->append(response);
    out->push_back('\n');
  }
  if (response == "{}") {
    // The plug-in's answer to a request it could not take at all.
    const char* why =
        finder.seenGroup ? "empty response {} (no \"Spell\"?)" : "empty response {} (no \"Group\")";
    if (run.csvOutput) {
      AppendNotGrouped(run, columns, "PLUGIN", where() + ": " + why, worker, out);
    }
    worker.stats.CountUnansweredSpell(level, 0);
    worker.stats.CountError("PLUGIN", why);
    return;
  }
  const rapidjson::Value* document = worker.parser.ParseInsitu(worker.response.data());
  if (document == nullptr) {
    if (run.csvOutput) {
      AppendNotGrouped(run, columns, "HOST", where() + ": the plug-in's response is not JSON",
                       worker, out);
    }
    worker.stats.CountUnansweredSpell(level, 0);
    worker.stats.CountError("HOST", "the plug-in's response is not JSON");
    return;
  }
  if (run.csvOutput) {
    CsvRowWriter writer(out, run.csvStyle);
    WriteResponseRows(columns, document, writer);
  }
  worker.stats.CountResponse(*document, level);
}

// ---- CSV

struct CsvBatch : BatchOutput {
  struct CellRef {
    size_t offset;
    size_t length;
  };
  struct Row {
    int64_t line;
    size_t firstCell;
    size_t cellCount;
    CellRef error;  // empty for a row that was read well
  };
  struct Unit {
    size_t firstRow;
    size_t rowCount;
    CellRef spellId;
  };
  std::string arena;  // cell texts, error texts, spell ids
  std::vector<CellRef> cells;
  std::vector<Row> rows;
  std::vector<Unit> units;
  const RowMapping* mapping = nullptr;  // the input's

  void Clear() {
    arena.clear();
    cells.clear();
    rows.clear();
    units.clear();
    BatchOutput::Clear();
  }
  CellRef Store(std::string_view text) {
    CellRef ref{arena.size(), text.size()};
    arena.append(text);
    return ref;
  }
  std::string_view View(CellRef ref) const {
    return std::string_view(arena.data() + ref.offset, ref.length);
  }
};

struct CsvWorker {
  std::unique_ptr<SpellGrouper> grouper;  // made again for each input's mapping
  std::vector<RowCells> rowCells;
  std::vector<UnitRow> unitRows;
};

void GroupCsvBatch(const GroupRun& run, CsvBatch& batch, Worker& worker, CsvWorker& csv) {
  csv.rowCells.resize(std::max(csv.rowCells.size(), batch.rows.size()));
  for (size_t r = 0; r < batch.rows.size(); ++r) {
    const CsvBatch::Row& row = batch.rows[r];
    RowCells& cells = csv.rowCells[r];
    cells.clear();
    for (size_t c = 0; c < row.cellCount; ++c)
      cells.push_back(batch.View(batch.cells[row.firstCell + c]));
  }
  // A batch holds the rows of one input; the grouper follows its mapping.
  if (csv.grouper == nullptr || &csv.grouper->mapping() != batch.mapping)
    csv.grouper = std::make_unique<SpellGrouper>(*run.plugin, *batch.mapping);
  const std::string_view input = InputName(run, batch.input);
  const InputCounts before = worker.stats.Totals();
  worker.stats.SetInput(batch.input);
  CsvRowWriter writer(&batch.output, run.csvStyle);
  for (const CsvBatch::Unit& unit : batch.units) {
    csv.unitRows.clear();
    for (size_t r = unit.firstRow; r < unit.firstRow + unit.rowCount; ++r) {
      const CsvBatch::Row& row = batch.rows[r];
      csv.unitRows.push_back(UnitRow{&csv.rowCells[r], row.line, batch.View(row.error), input});
    }
    csv.grouper->Group(batch.View(unit.spellId), csv.unitRows, run.csvOutput ? &writer : nullptr,
                       &batch.output, &worker.stats);
  }
  if (!run.inputNames.empty()) worker.stats.CountInput(batch.input, batch.rows.size(), before);
}

}  // namespace

RunOutcome RunJsonLines(const GroupRun& run, const std::vector<RunInput>& inputs, OutputSink& sink,
                        ProgressLine& progress, RunStats* stats) {
  const auto levels = NpocLevels(*run.schema);
  const OutputColumns columns = OutputColumns::Union(*run.schema);
  if (run.csvOutput) WriteCsvHeader(columns.Names(), run.csvStyle, sink);
  auto workers = MakeWorkers(run.threads);
  int64_t lastLine = 0;
  uint32_t lastInput = 0;
  const ByteSource* readLast = nullptr;
  uint32_t readIndex = 0;
  {
    OrderedPipeline<JsonLinesBatch> pipeline(
        run.threads, Window(run.threads),
        [&](JsonLinesBatch& batch, int index) {
          Worker& worker = *workers[index];
          const InputCounts before = worker.stats.Totals();
          worker.stats.SetInput(batch.input);
          for (const JsonLinesBatch::Line& line : batch.lines) {
            GroupJsonLine(run, columns, levels, InputName(run, batch.input), line,
                          batch.text.data() + line.offset, worker, &batch.output);
          }
          if (!run.inputNames.empty())
            worker.stats.CountInput(batch.input, batch.lines.size(), before);
        },
        &sink, &progress);

    JsonLinesBatch* batch = pipeline.Acquire();
    uint64_t inputEnd = 0;
    for (uint32_t i = 0; i < inputs.size() && StopSignal() == 0 && !pipeline.writeFailed(); ++i) {
      const RunInput& input = inputs[i];
      readLast = input.source;
      readIndex = i;
      // A batch holds the lines of one input.
      if (!batch->lines.empty()) {
        batch->records = batch->lines.size();
        batch->inputEnd = inputEnd;
        pipeline.Submit(batch);
        batch = pipeline.Acquire();
      }
      batch->input = i;
      LineReader reader(*input.source);
      std::string_view line;
      while (StopSignal() == 0 && reader.Next(&line) && !pipeline.writeFailed()) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are no records: they are skipped and give no output.
        if (IsBlankLine(line)) continue;
        batch->lines.push_back(
            JsonLinesBatch::Line{reader.lineNumber(), batch->text.size(), line.size()});
        batch->text.append(line);
        batch->text.push_back('\0');
        batch->lastLine = reader.lineNumber();
        if (batch->lines.size() >= kBatchRecords || batch->text.size() >= kBatchBytes) {
          batch->records = batch->lines.size();
          batch->inputEnd = input.offset + reader.bytesConsumed();
          pipeline.Submit(batch);
          batch = pipeline.Acquire();
          batch->input = i;
        }
      }
      inputEnd = input.offset + reader.bytesConsumed();
      if (input.source->failed()) break;
    }
    lastLine = FinishFeeding(pipeline, batch, batch->lines.size(), inputEnd);
    lastInput = pipeline.lastInputWritten();
  }
  RunOutcome outcome = EndRun(workers, readLast, lastLine, lastInput, stats);
  outcome.readInput = readIndex;
  return outcome;
}

Status ReadCsvHeader(const GroupRun& run, const RowOptions& rows, char delimiter,
                     ByteSource& source, CsvInput* input) {
  input->reader = std::make_unique<CsvReader>(source, delimiter);
  input->source = &source;
  CsvReader& reader = *input->reader;
  CsvRecord record;
  std::vector<std::string>& header = input->header;
  header.clear();
  int64_t headerLine = 1;
  if (reader.Next(&record)) {
    if (!record.error.empty()) {
      return Status::Usage("line " + std::to_string(record.line) +
                           " (the header): " + record.error);
    }
    for (size_t i = 0; i < record.size(); ++i) header.push_back(record[i]);
    headerLine = record.line;
  }
  // One column that plainly holds others: the separator is not this one.
  auto shown = [](char c) { return c == '\t' ? std::string("tab") : std::string("'") + c + "'"; };
  for (const char other : {',', ';', '\t', '|'}) {
    if (header.size() == 1 && other != delimiter &&
        header.front().find(other) != std::string::npos) {
      return Status::Usage("the header has one column, separated by " + shown(delimiter) +
                           ", but holds " + shown(other) + ": give --delimiter " +
                           (other == '\t' ? "tab" : std::string(1, other)));
    }
  }
  if (const Status built = RowMapping::Build(*run.schema, header, rows, &input->mapping);
      !built.ok()) {
    return Status::Usage("line " + std::to_string(headerLine) +
                         " (the header): " + built.message());
  }
  return Status();
}

RunOutcome RunCsv(const GroupRun& run, size_t count, const CsvInputOpener& open,
                  const RowMapping& output, OutputSink& sink, ProgressLine& progress,
                  RunStats* stats) {
  if (run.csvOutput) WriteCsvHeader(output.OutputHeader(), run.csvStyle, sink);

  auto workers = MakeWorkers(run.threads);
  std::vector<std::unique_ptr<CsvWorker>> csvWorkers;
  for (int i = 0; i < run.threads; ++i) csvWorkers.push_back(std::make_unique<CsvWorker>());
  int64_t lastLine = 0;
  uint32_t lastInput = 0;
  const ByteSource* readLast = nullptr;
  uint32_t readIndex = 0;
  Status openError;
  {
    OrderedPipeline<CsvBatch> pipeline(
        run.threads, Window(run.threads),
        [&](CsvBatch& batch, int index) {
          GroupCsvBatch(run, batch, *workers[index], *csvWorkers[index]);
        },
        &sink, &progress);

    CsvBatch* batch = pipeline.Acquire();
    CsvRecord record;
    CsvReader* reader = nullptr;
    uint64_t offset = 0;
    // One splitter for the whole run: the SpellIds seen stay known from one
    // input to the next.
    std::unique_ptr<SpellSplitter> splitter;
    RowCells cells;
    std::string rowError;
    uint64_t inputEnd = 0;
    auto submit = [&] {
      batch->records = batch->units.size();
      batch->inputEnd = inputEnd;
      const uint32_t input = batch->input;
      const RowMapping* mapping = batch->mapping;
      pipeline.Submit(batch);
      batch = pipeline.Acquire();
      batch->input = input;
      batch->mapping = mapping;
    };
    auto openUnit = [&](std::string_view spellId) {
      inputEnd = offset + reader->bytesConsumed();
      if (batch->units.size() >= kBatchRecords || batch->arena.size() >= kBatchBytes) submit();
      batch->units.push_back(CsvBatch::Unit{batch->rows.size(), 0, batch->Store(spellId)});
    };
    auto addRow = [&](std::string_view error) {
      CsvBatch::Row row{record.line, batch->cells.size(), record.size(), {0, 0}};
      for (size_t i = 0; i < record.size(); ++i) batch->cells.push_back(batch->Store(record[i]));
      row.error = batch->Store(error);
      batch->rows.push_back(row);
      ++batch->units.back().rowCount;
      batch->lastLine = record.line + record.lines - 1;
    };

    for (uint32_t i = 0; i < count && StopSignal() == 0 && !pipeline.writeFailed(); ++i) {
      CsvInput* input = nullptr;
      readIndex = i;
      if (Status opened = open(i, &input); !opened.ok()) {
        openError = opened;
        break;
      }
      readLast = input->source;
      // A batch holds the rows of one input.
      if (!batch->units.empty()) submit();
      batch->input = i;
      batch->mapping = &input->mapping;
      if (input->header.empty()) continue;  // no header, no rows
      const RowMapping& mapping = input->mapping;
      reader = input->reader.get();
      offset = input->offset;
      if (splitter == nullptr) {
        splitter = std::make_unique<SpellSplitter>(mapping);
      } else {
        splitter->NextInput(mapping);
      }
      while (StopSignal() == 0 && reader->Next(&record) && !pipeline.writeFailed()) {
        cells.clear();
        for (size_t c = 0; c < record.size(); ++c) cells.push_back(record[c]);
        rowError = record.error;
        if (rowError.empty()) {
          rowError = mapping.RowProblem(cells);
          if (!rowError.empty()) reader->RereadAfterFirstLine();
        }
        if (rowError.empty()) rowError = mapping.EncodingProblem(cells);
        if (!rowError.empty()) {
          // Not grouped; it keeps its place in the output, inside the open
          // spell when there is one (which goes on past it).
          if (splitter->BeginsUnreadable()) openUnit("");
          addRow(rowError);
          continue;
        }
        if (splitter->Begins(cells, stats)) openUnit(splitter->spellId());
        addRow("");
      }
      inputEnd = offset + reader->bytesConsumed();
      if (input->source->failed()) break;
    }
    lastLine = FinishFeeding(pipeline, batch, batch->units.size(), inputEnd);
    lastInput = pipeline.lastInputWritten();
  }
  RunOutcome outcome = EndRun(workers, readLast, lastLine, lastInput, stats);
  outcome.readInput = readIndex;
  if (outcome.error.ok() && !openError.ok()) outcome.error = Status::Io(openError.message());
  return outcome;
}

}  // namespace zeb
