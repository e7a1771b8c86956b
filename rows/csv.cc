#include "rows/csv.h"

#include <cstring>

namespace zeb {

std::string& CsvRecord::NewCell() {
  if (count_ == cells_.size()) cells_.emplace_back();
  std::string& cell = cells_[count_++];
  cell.clear();
  return cell;
}

CsvReader::CsvReader(ByteSource& source, char delimiter)
    : source_(source), delimiter_(delimiter), buffer_(kChunk) {}

char DetectCsvDelimiter(std::string_view start) {
  // The header line, outside quotes, after the empty lines the reader skips.
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
  for (;;) {
    const size_t skip = start.substr(0, 2) == "\r\n" ? 2 : start.substr(0, 1) == "\n" ? 1 : 0;
    if (skip == 0) break;
    start.remove_prefix(skip);
  }
  size_t counts[4] = {0, 0, 0, 0};
  const char candidates[4] = {',', ';', '\t', '|'};
  bool quoted = false;
  for (const char c : start) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    for (int i = 0; i < 4; ++i) counts[i] += c == candidates[i];
  }
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return candidates[best];
}

int CsvReader::Refill() {
  if (eof_) return -1;
  pos_ = 0;
  end_ = 0;
  do {
    const size_t n = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (n == 0) {
      eof_ = true;
      break;
    }
    end_ += n;
  } while (atStart_ && end_ < 3);
  if (atStart_) {
    atStart_ = false;
    if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) {
      pos_ = 3;
      consumed_ += 3;
    }
  }
  if (pos_ == end_) return -1;
  ++consumed_;
  return static_cast<unsigned char>(buffer_[pos_++]);
}

void CsvReader::RereadAfterFirstLine() {
  if (!spanning_) return;
  pending_ = span_ + pending_.substr(pendingPos_);
  pendingPos_ = 0;
  line_ = spanLine_;
  spanning_ = false;
  span_.clear();
}

bool CsvReader::Next(CsvRecord* record) {
  enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, CrAfterQuote };
  for (;;) {
    record->Clear();
    record->error.clear();
    record->line = line_;
    spanning_ = false;
    span_.clear();
    std::string* cell = &record->NewCell();
    State state = State::FieldStart;
    bool any = false;
    bool quoted = false;
    auto fail = [&](const std::string& what) {
      if (record->error.empty()) record->error = what;
    };
    // A quote that runs on: the record is the cell's first line, and the
    // lines after it are read again.
    auto cutAtFirstLine = [&](const std::string& what) {
      fail(what);
      const size_t lf = cell->find('\n');
      if (lf != std::string::npos) cell->resize(lf);
      record->lines = 1;
      RereadAfterFirstLine();
    };
    for (;;) {
      // The bulk of a cell in one go, while nothing needs byte-wise care.
      if (!spanning_ && pendingPos_ >= pending_.size() &&
          (state == State::Unquoted || state == State::Quoted)) {
        const char* begin = buffer_.data() + pos_;
        const char* end = buffer_.data() + end_;
        const char* p = begin;
        if (state == State::Unquoted) {
          while (p < end && *p != delimiter_ && *p != '\n') ++p;
        } else {
          while (p < end && *p != '"' && *p != '\n') ++p;
        }
        cell->append(begin, static_cast<size_t>(p - begin));
        pos_ += static_cast<size_t>(p - begin);
        consumed_ += static_cast<uint64_t>(p - begin);
      }
      const int c = Get();
      if (c < 0) {
        if (!any) return false;
        if (state == State::Quoted) {
          cutAtFirstLine("a quoted cell is never closed");
          return true;
        }
        if (state == State::Unquoted && !cell->empty() && cell->back() == '\r') cell->pop_back();
        break;
      }
      any = true;
      if (spanning_) {
        span_.push_back(static_cast<char>(c));
        if (span_.size() > kMaxSpan) {
          cutAtFirstLine("a quoted cell runs on over more than 1 MiB (a quote never closed?)");
          return true;
        }
      }
      if (c == '\n') ++line_;
      switch (state) {
        case State::FieldStart:
          if (c == '"') {
            state = State::Quoted;
            quoted = true;
          } else if (c == delimiter_) {
            cell = &record->NewCell();
          } else if (c == '\n') {
            goto record_end;
          } else {
            cell->push_back(static_cast<char>(c));
            state = State::Unquoted;
          }
          break;
        case State::Unquoted:
          if (c == delimiter_) {
            cell = &record->NewCell();
            state = State::FieldStart;
          } else if (c == '\n') {
            if (!cell->empty() && cell->back() == '\r') cell->pop_back();
            goto record_end;
          } else {
            cell->push_back(static_cast<char>(c));
          }
          break;
        case State::Quoted:
          if (c == '"') {
            state = State::QuoteInQuoted;
          } else {
            cell->push_back(static_cast<char>(c));
            if (c == '\n' && !spanning_) {
              spanning_ = true;
              spanLine_ = line_;
            }
          }
          break;
        case State::QuoteInQuoted:
          if (c == '"') {
            cell->push_back('"');
            state = State::Quoted;
          } else if (c == delimiter_) {
            cell = &record->NewCell();
            state = State::FieldStart;
          } else if (c == '\n') {
            goto record_end;
          } else if (c == '\r') {
            state = State::CrAfterQuote;
          } else {
            fail("a character after the closing quote of cell " + std::to_string(record->size()));
            cell->push_back(static_cast<char>(c));
            state = State::Unquoted;
          }
          break;
        case State::CrAfterQuote:
          if (c == '\n') goto record_end;
          fail("a character after the closing quote of cell " + std::to_string(record->size()));
          cell->push_back('\r');
          if (c == delimiter_) {
            cell = &record->NewCell();
            state = State::FieldStart;
          } else {
            cell->push_back(static_cast<char>(c));
            state = State::Unquoted;
          }
          break;
      }
    }
  record_end:
    record->lines = line_ - record->line;
    if (record->lines == 0) record->lines = 1;  // the last line, without LF
    if (!record->error.empty() && spanning_) {
      // A malformed record that ran over several lines: take its first line
      // only and read the rest again.
      for (size_t i = 0; i < record->size(); ++i) {
        const size_t lf = record->cells_[i].find('\n');
        if (lf != std::string::npos) {
          record->cells_[i].resize(lf);
          record->count_ = i + 1;
          break;
        }
      }
      record->lines = 1;
      RereadAfterFirstLine();
      return true;
    }
    // An empty line is no record.
    if (record->size() == 1 && record->cells_[0].empty() && !quoted) continue;
    return true;
  }
}

void AppendCsvCell(std::string* row, std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    row->append(cell);
    return;
  }
  row->push_back('"');
  for (const char c : cell) {
    if (c == '"') row->push_back('"');
    row->push_back(c);
  }
  row->push_back('"');
}

}  // namespace zeb
