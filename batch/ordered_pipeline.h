// Runs batches of input records through a fixed pool of worker threads and
// writes their output in input order. The thread that feeds it acquires an
// empty batch, fills it and submits it; at most `window` batches exist at
// once, so memory stays bounded however long the input is. One writer
// thread writes each batch's output as soon as it and every earlier batch
// are done, and reports progress.
//
// A Batch derives from BatchOutput (below) and adds its records; its Clear()
// empties them and calls BatchOutput::Clear().
#ifndef ZEB_BATCH_ORDERED_PIPELINE_H_
#define ZEB_BATCH_ORDERED_PIPELINE_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/output_sink.h"
#include "batch/progress_line.h"

namespace zeb {

// What the pipeline reads of every batch.
struct BatchOutput {
  std::string output;     // written in input order
  uint64_t records = 0;   // for the progress line
  uint64_t inputEnd = 0;  // input bytes consumed when the batch was closed
  int64_t lastLine = 0;   // the input line of its last record
  uint32_t input = 0;     // which of the run's inputs its records are of

  void Clear() {
    output.clear();
    records = 0;
    inputEnd = 0;
    lastLine = 0;
    input = 0;
  }
};

template <typename Batch>
class OrderedPipeline {
 public:
  // work(batch, worker) fills batch.output; worker is 0 .. workers - 1 and
  // each worker index is used by one thread only.
  using Work = std::function<void(Batch&, int)>;

  OrderedPipeline(int workers, size_t window, Work work, OutputSink* sink, ProgressLine* progress)
      : window_(window), work_(std::move(work)), sink_(sink), progress_(progress) {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { WorkLoop(i); });
    writer_ = std::thread([this] { WriteLoop(); });
  }

  ~OrderedPipeline() { Finish(); }

  // An empty batch; blocks while `window` batches are in flight.
  Batch* Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    freeCv_.wait(lock, [this] { return !free_.empty() || all_.size() < window_; });
    if (!free_.empty()) {
      Batch* batch = free_.back();
      free_.pop_back();
      return batch;
    }
    all_.push_back(std::make_unique<Slot>());
    return &all_.back()->batch;
  }

  // Hands a filled batch on; its output follows every batch submitted before.
  void Submit(Batch* batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = SlotOf(batch);
    slot->done = false;
    slot->dropped = false;
    inOrder_.push_back(slot);
    pending_.push_back(slot);
    workCv_.notify_one();
  }

  // Gives back a batch acquired but not submitted.
  void Release(Batch* batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    batch->Clear();
    free_.push_back(batch);
    freeCv_.notify_one();
  }

  // Hands on the feeder's last batch (given back when it holds no record),
  // then waits as Finish does.
  void SubmitLastAndFinish(Batch* batch, uint64_t records, uint64_t inputEnd) {
    if (records == 0) {
      Release(batch);
    } else {
      batch->records = records;
      batch->inputEnd = inputEnd;
      Submit(batch);
    }
    Finish();
  }

  // Drops every batch no worker has taken yet (a stop was asked for): the
  // batches being grouped are finished and written, those after them are
  // not. The feeder then gives back its batch and finishes.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot* slot : pending_) {
      slot->dropped = true;
      slot->done = true;
    }
    pending_.clear();
    doneCv_.notify_all();
  }

  // The input line of the last record written (0 before any), and its input.
  int64_t lastLineWritten() const { return lastLineWritten_.load(std::memory_order_relaxed); }
  uint32_t lastInputWritten() const { return lastInputWritten_.load(std::memory_order_relaxed); }

  // True once writing has failed: the feeder may stop early.
  bool writeFailed() const { return writeFailed_.load(std::memory_order_relaxed); }

  // Waits until every submitted batch is written and stops the threads.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (finishing_) return;
      finishing_ = true;
      workCv_.notify_all();
      doneCv_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
    writer_.join();
  }

 private:
  struct Slot {
    Batch batch;
    bool done = false;
    bool dropped = false;
  };

  Slot* SlotOf(Batch* batch) {
    for (auto& slot : all_) {
      if (&slot->batch == batch) return slot.get();
    }
    return nullptr;
  }

  void WorkLoop(int worker) {
    for (;;) {
      Slot* slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workCv_.wait(lock, [this] { return !pending_.empty() || finishing_; });
        if (pending_.empty()) return;
        slot = pending_.front();
        pending_.pop_front();
      }
      work_(slot->batch, worker);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->done = true;
        if (slot == inOrder_.front()) doneCv_.notify_one();
      }
    }
  }

  void WriteLoop() {
    uint64_t records = 0;
    for (;;) {
      Slot* slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        doneCv_.wait(lock, [this] {
          return (!inOrder_.empty() && inOrder_.front()->done) || (finishing_ && inOrder_.empty());
        });
        if (inOrder_.empty()) return;
        slot = inOrder_.front();
        inOrder_.pop_front();
      }
      // Written outside the lock: workers go on meanwhile. After a failed
      // write the rest is dropped, so that the feeder is never kept waiting.
      if (!slot->dropped) {
        if (!sink_->Write(slot->batch.output)) {
          writeFailed_.store(true, std::memory_order_relaxed);
        } else {
          lastLineWritten_.store(slot->batch.lastLine, std::memory_order_relaxed);
          lastInputWritten_.store(slot->batch.input, std::memory_order_relaxed);
        }
        records += slot->batch.records;
        progress_->Update(records, slot->batch.inputEnd, slot->batch.input);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->batch.Clear();
        free_.push_back(&slot->batch);
        freeCv_.notify_one();
      }
    }
  }

  const size_t window_;
  Work work_;
  OutputSink* sink_;
  ProgressLine* progress_;

  mutable std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::condition_variable freeCv_;
  std::vector<std::unique_ptr<Slot>> all_;  // every batch ever made, at most window_
  std::vector<Batch*> free_;
  std::deque<Slot*> pending_;  // submitted, not yet taken by a worker
  std::deque<Slot*> inOrder_;  // submitted, not yet written, in input order
  bool finishing_ = false;
  std::atomic<bool> writeFailed_{false};
  std::atomic<int64_t> lastLineWritten_{0};
  std::atomic<uint32_t> lastInputWritten_{0};
  std::vector<std::thread> workers_;
  std::thread writer_;
};

}  // namespace zeb

#endif  // ZEB_BATCH_ORDERED_PIPELINE_H_
