#include "python/module/frame_grouping.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "rows/episode_rows.h"
#include "rows/run_stats.h"
#include "rows/run_warnings.h"
#include "rows/spell_grouper.h"

namespace zeb::python {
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

void FillRow(const FrameCells& input, size_t r, RowCells* row) {
  row->resize(input.columns.size());
  for (size_t c = 0; c < input.columns.size(); ++c) (*row)[c] = input.columns[c][r];
}

// The first row of each piece: pieces begin where spells begin, as the
// host's splitter finds them over the whole frame (which also counts the
// spells that come back after others into *stats). The splitter keys a row
// by the columns read as its SpellId, or its Id (however they are
// spelled), so the rows it sees hold those cells alone.
std::vector<size_t> PieceStarts(const FrameCells& input, const RowMapping& mapping,
                                size_t pieceRows, RunStats* stats) {
  std::vector<size_t> keyColumns;
  const std::vector<std::string>& fields = mapping.fields();
  for (size_t c = 0; c < input.header.size() && c < fields.size(); ++c) {
    if (fields[c] == "SpellId" || fields[c] == "Id") keyColumns.push_back(c);
  }
  std::vector<size_t> starts;
  SpellSplitter splitter(mapping);
  RowCells row(input.columns.size());
  size_t last = 0;
  for (size_t r = 0; r < input.rows; ++r) {
    for (size_t c : keyColumns) row[c] = input.columns[c][r];
    if (splitter.Begins(row, stats) && (starts.empty() || r - last >= pieceRows)) {
      starts.push_back(r);
      last = r;
    }
  }
  return starts;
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
std::string NumericColumnsWarning(const RowMapping& mapping, const std::vector<bool>& numeric) {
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
         " (ids and codes parsed as numbers lose their leading zeros, 04000001 becoming 4000001: "
         "read files "
         "with dtype=str)";
}

std::vector<std::string> Warnings(const RowMapping& mapping, const RunStats& order,
                                  const std::vector<bool>& numeric) {
  const WarningAudience to = WarningAudience::Frame();
  std::vector<std::string> warnings;
  if (std::string text = NumericColumnsWarning(mapping, numeric); !text.empty())
    warnings.push_back(std::move(text));
  for (std::string text : {ColumnReadingsWarning(mapping, to), UnreadColumnsWarning(mapping, to),
                           BetterModeWarning(mapping, to), SpellOrderWarning(order, to)}) {
    if (!text.empty()) warnings.push_back(std::move(text));
  }
  return warnings;
}

}  // namespace

void GroupFrame(const PluginSession& session, const FrameCells& input, const FrameOptions& options,
                FrameOutput* output) {
  if (input.header.empty()) throw std::invalid_argument("the frame has no columns");
  RowOptions rows = options.rows;
  rows.frame = true;  // errors in the frame's words
  RowMapping mapping;
  if (const Status built = RowMapping::Build(session.schema(), input.header, rows, &mapping);
      !built.ok()) {
    throw std::invalid_argument(built.message());
  }
  output->header = mapping.OutputHeader();

  const size_t threads = options.threads > 0 ? static_cast<size_t>(options.threads)
                                             : std::max(1u, std::thread::hardware_concurrency());
  RunStats order;
  const size_t pieceRows =
      std::clamp(input.rows / (threads * kPiecesPerThread), kMinPieceRows, kMaxPieceRows);
  const std::vector<size_t> starts = PieceStarts(input, mapping, pieceRows, &order);
  output->warnings = Warnings(mapping, order, options.numeric);
  output->pieces.resize(starts.size());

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
        for (size_t r = begin; r < end; ++r) FillRow(input, r, &rows[r - begin]);
        output->pieces[p] = std::make_unique<OutputPiece>();
        PieceWriter writer(output->pieces[p].get(), output->header.size(), rows.size());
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
      if (stopped || !options.stopRequested) continue;
      lock.unlock();
      if (options.stopRequested()) {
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
  // The rows of such a spell carry "HOST: the plug-in gave no response" in
  // their Errors, as zeb group's do; the frame is still whole.
  if (unanswered) output->warnings.push_back(UnansweredWarning());
}

}  // namespace zeb::python
