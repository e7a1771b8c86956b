#include "frames/frame_grouping.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "rows/episode_rows.h"
#include "rows/run_stats.h"
#include "rows/run_warnings.h"
#include "rows/spell_grouper.h"

namespace zeb::frames {
namespace {

// About this many pieces per thread, so that threads finishing early find
// more work, of a few hundred rows at least (a piece costs a little to set
// up) and a few thousand at most, so that a piece's input and output rows
// stay in the caches.
constexpr size_t kPiecesPerThread = 8;
constexpr size_t kMinPieceRows = 256;
constexpr size_t kMaxPieceRows = 4096;
// How often the calling thread asks whether to stop.
constexpr std::chrono::milliseconds kStopPoll{50};

// Collects output rows column by column.
class PieceWriter : public RowWriter {
 public:
  PieceWriter(OutputPiece* piece, size_t width, size_t rows) : piece_(piece) {
    piece_->columns.assign(width, std::vector<std::string_view>());
    for (auto& column : piece_->columns) column.reserve(rows);
  }
  void Cell(std::string_view text) override {
    if (column_ < piece_->columns.size())
      piece_->columns[column_].push_back(piece_->arena.Store(text));
    ++column_;
  }
  void EndRow() override {
    // A row is never short, but the columns must stay aligned whatever comes.
    for (; column_ < piece_->columns.size(); ++column_) piece_->columns[column_].emplace_back();
    column_ = 0;
  }

 private:
  OutputPiece* piece_;
  size_t column_ = 0;
};

// The rows where spells begin, as the host's splitter finds them over the
// whole frame in order (which also counts the spells that come back after
// others into *stats), read a block of rows ahead of the chunk that needs
// them. The splitter keys a row by the columns read as its SpellId, or its
// Id (however they are spelled), so the rows it sees hold those cells alone.
class SpellStarts {
 public:
  SpellStarts(FrameReader& reader, const RowMapping& mapping, size_t blockRows, RunStats* stats)
      : reader_(reader), splitter_(mapping), blockRows_(blockRows), stats_(stats) {
    const std::vector<std::string>& fields = mapping.fields();
    for (size_t c = 0; c < reader.header().size() && c < fields.size(); ++c) {
      if (fields[c] == "SpellId" || fields[c] == "Id") keyColumns_.push_back(c);
    }
  }

  // The spell beginnings of the chunk that begins where the last one
  // ended (row 0 at first) into *starts, in order; returns the chunk's end:
  // the first spell beginning at or after minEnd, or the frame's end.
  // REQUIRES: minEnd is past the chunk's first row.
  size_t NextChunk(size_t minEnd, std::vector<size_t>* starts) {
    starts->clear();
    for (;;) {
      for (; !pending_.empty(); pending_.pop_front()) {
        if (pending_.front() >= minEnd && !starts->empty()) return pending_.front();
        starts->push_back(pending_.front());
      }
      if (scanned_ == reader_.rows()) return scanned_;
      ScanBlock();
    }
  }

 private:
  void ScanBlock() {
    const size_t begin = scanned_;
    const size_t end = std::min(reader_.rows(), begin + blockRows_);
    TextArena arena;
    std::vector<std::vector<std::string_view>> keys(keyColumns_.size());
    for (size_t k = 0; k < keyColumns_.size(); ++k) {
      keys[k].resize(end - begin);
      reader_.Read(keyColumns_[k], begin, end, &arena, keys[k].data());
    }
    RowCells row(reader_.header().size());
    for (size_t r = begin; r < end; ++r) {
      for (size_t k = 0; k < keyColumns_.size(); ++k) row[keyColumns_[k]] = keys[k][r - begin];
      if (splitter_.Begins(row, stats_)) pending_.push_back(r);
    }
    scanned_ = end;
  }

  FrameReader& reader_;
  SpellSplitter splitter_;
  const size_t blockRows_;
  RunStats* stats_;
  std::vector<size_t> keyColumns_;
  std::deque<size_t> pending_;  // beginnings found and not yet handed out, in order
  size_t scanned_ = 0;          // rows the splitter has seen
};

// One chunk of the frame: rows [first, first + cells.rows), its cells read.
struct FrameChunk {
  size_t first = 0;
  FrameCells cells;
};

// Groups a chunk's rows in pieces that begin where spells begin (of
// pieceRows at least, save the last), on up to `threads` worker threads,
// the calling thread watching for a stop meanwhile. Returns false when the
// plug-in gave no answer for a spell.
bool GroupChunk(const PluginSession& session, const RowMapping& mapping, const FrameChunk& chunk,
                const std::vector<size_t>& spellStarts, size_t threads, size_t pieceRows,
                size_t width, const std::function<bool()>& stopRequested, OutputPieces* pieces) {
  std::vector<size_t> starts;
  for (size_t start : spellStarts) {
    const size_t row = start - chunk.first;
    if (starts.empty() || row - starts.back() >= pieceRows) starts.push_back(row);
  }
  pieces->clear();
  pieces->resize(starts.size());
  const FrameCells& input = chunk.cells;
  std::atomic<size_t> next{0};
  std::atomic<bool> unanswered{false};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      std::vector<RowCells> rows;
      RunStats stats;
      SpellGrouper grouper(session.plugin(), mapping);
      for (size_t p = next++; p < starts.size(); p = next++) {
        const size_t begin = starts[p];
        const size_t end = p + 1 < starts.size() ? starts[p + 1] : input.rows;
        rows.resize(end - begin);
        for (size_t r = begin; r < end; ++r) {
          RowCells& row = rows[r - begin];
          row.resize(input.columns.size());
          for (size_t c = 0; c < input.columns.size(); ++c) row[c] = input.columns[c][r];
        }
        (*pieces)[p] = std::make_unique<OutputPiece>();
        PieceWriter writer((*pieces)[p].get(), width, rows.size());
        if (!GroupRowTable(grouper, rows, writer, &stats)) unanswered = true;
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = starts.size();
    }
  };
  bool stopped = false;
  if (starts.size() <= 1) {
    work();  // one piece: no thread to start, nothing to stop
  } else {
    // The calling thread watches for a stop while the workers group.
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    size_t done = 0;
    std::vector<std::thread> pool;
    for (size_t t = 0; t < std::min(threads, starts.size()); ++t) {
      pool.emplace_back([&] {
        work();
        std::lock_guard<std::mutex> lock(doneMutex);
        ++done;
        doneSignal.notify_one();
      });
    }
    std::unique_lock<std::mutex> lock(doneMutex);
    while (!doneSignal.wait_for(lock, kStopPoll, [&] { return done == pool.size(); })) {
      if (stopped || !stopRequested) continue;
      lock.unlock();
      if (stopRequested()) {
        stopped = true;
        next = starts.size();  // the pieces begun are finished, no other is begun
      }
      lock.lock();
    }
    lock.unlock();
    for (std::thread& thread : pool) thread.join();
  }
  if (failure) std::rethrow_exception(failure);
  if (stopped) throw FrameStopped();
  return !unanswered;
}

// The fields whose values are numbers by nature: quantities, which a
// number holds whole. The schema types every field as text, so the rule
// is kept here: a field is a quantity when its value counts or measures
// (an age in years; a count or a duration would be one too, though no mode
// reads one now), and every other field the modes read is an id (SpellId,
// Id) or a code compared as exact text with its validation list (PROCODET,
// SEX, CLASSPAT, ADMIMETH, ATTENDED, REFSOURC, MAINSPEF, TRETSPEF, the
// codes of Diagnosis and Procedure), whose leading zeros a number drops
// (REFSOURC "05" becoming 5).
bool IsQuantity(const std::string& field) { return field == "Age"; }

// The columns the mode reads as ids or codes that the frame holds as
// numbers: parsed as numbers they have lost their leading zeros, and the
// plug-in reads every field as text. Columns read as quantities are not
// named (see IsQuantity).
std::string NumericColumnsWarning(const RowMapping& mapping, const std::vector<bool>& numeric,
                                  const std::string& readAsText) {
  std::vector<bool> unread(mapping.width(), false);
  for (const ColumnNote& note : mapping.unread()) unread[note.column] = true;
  std::string names;
  for (size_t column = 0; column < mapping.width() && column < numeric.size(); ++column) {
    if (!numeric[column] || unread[column] || mapping.header()[column].empty()) continue;
    if (IsQuantity(mapping.fields()[column])) continue;
    names += (names.empty() ? "" : ", ") + mapping.header()[column];
  }
  if (names.empty()) return "";
  return "columns held as numbers, which " + mapping.mode() + " reads as text: " + names +
         " (ids and codes parsed as numbers lose their leading zeros, 04000001 becoming 4000001: " +
         readAsText + ")";
}

std::vector<std::string> Warnings(const RowMapping& mapping, const RunStats& order,
                                  const FrameOptions& options) {
  const WarningAudience to = WarningAudience::Frame();
  std::vector<std::string> warnings;
  if (std::string text = NumericColumnsWarning(mapping, options.numeric, options.readAsText);
      !text.empty())
    warnings.push_back(std::move(text));
  for (std::string text : {ColumnReadingsWarning(mapping, to), UnreadColumnsWarning(mapping, to),
                           BetterModeWarning(mapping, to), SpellOrderWarning(order, to)}) {
    if (!text.empty()) warnings.push_back(std::move(text));
  }
  return warnings;
}

}  // namespace

void GroupFrame(const PluginSession& session, FrameReader& reader, const FrameOptions& options,
                FrameWriter& writer, std::vector<std::string>* warnings) {
  const std::vector<std::string>& header = reader.header();
  if (header.empty()) throw std::invalid_argument("the frame has no columns");
  RowOptions rowOptions = options.rows;
  rowOptions.frame = true;  // errors in the frame's words
  RowMapping mapping;
  if (const Status built = RowMapping::Build(session.schema(), header, rowOptions, &mapping);
      !built.ok()) {
    throw std::invalid_argument(built.message());
  }
  const std::vector<std::string> outputHeader = mapping.OutputHeader();
  writer.Begin(outputHeader);

  const size_t threads = options.threads > 0 ? static_cast<size_t>(options.threads)
                                             : std::max(1u, std::thread::hardware_concurrency());
  const size_t chunkRows = options.chunkRows > 0 ? options.chunkRows : kFrameChunkRows;
  RunStats order;
  SpellStarts spells(reader, mapping, chunkRows, &order);
  bool answered = true;
  FrameChunk chunk;
  std::vector<size_t> starts;
  OutputPieces pieces;
  while (chunk.first < reader.rows()) {
    if (chunk.first > 0 && options.stopRequested && options.stopRequested()) throw FrameStopped();
    const size_t end = spells.NextChunk(chunk.first + chunkRows, &starts);
    chunk.cells = FrameCells();
    chunk.cells.rows = end - chunk.first;
    chunk.cells.columns.resize(header.size());
    for (size_t c = 0; c < header.size(); ++c) {
      chunk.cells.columns[c].resize(chunk.cells.rows);
      reader.Read(c, chunk.first, end, &chunk.cells.arena, chunk.cells.columns[c].data());
    }
    const size_t pieceRows =
        std::clamp(chunk.cells.rows / (threads * kPiecesPerThread), kMinPieceRows, kMaxPieceRows);
    if (!GroupChunk(session, mapping, chunk, starts, threads, pieceRows, outputHeader.size(),
                    options.stopRequested, &pieces)) {
      answered = false;
    }
    writer.Write(std::move(pieces));
    pieces = OutputPieces();
    chunk.first = end;
  }
  *warnings = Warnings(mapping, order, options);
  // The rows of such a spell carry "HOST: the plug-in gave no response" in
  // their Errors, as zeb group's do; the frame is still whole.
  if (!answered) warnings->push_back(UnansweredWarning());
}

namespace {

// A frame held as cells: its views handed on as they are.
class CellsReader : public FrameReader {
 public:
  explicit CellsReader(const FrameCells& input) : input_(input) {}
  const std::vector<std::string>& header() const override { return input_.header; }
  size_t rows() const override { return input_.rows; }
  void Read(size_t column, size_t begin, size_t end, TextArena*, std::string_view* cells) override {
    std::copy(input_.columns[column].begin() + static_cast<ptrdiff_t>(begin),
              input_.columns[column].begin() + static_cast<ptrdiff_t>(end), cells);
  }

 private:
  const FrameCells& input_;
};

// Keeps every piece.
class PiecesWriter : public FrameWriter {
 public:
  explicit PiecesWriter(FrameOutput* output) : output_(output) {}
  void Begin(const std::vector<std::string>& header) override { output_->header = header; }
  void Write(OutputPieces pieces) override {
    for (auto& piece : pieces) output_->pieces.push_back(std::move(piece));
  }

 private:
  FrameOutput* output_;
};

}  // namespace

void GroupFrame(const PluginSession& session, const FrameCells& input, const FrameOptions& options,
                FrameOutput* output) {
  CellsReader reader(input);
  PiecesWriter writer(output);
  GroupFrame(session, reader, options, writer, &output->warnings);
}

}  // namespace zeb::frames
