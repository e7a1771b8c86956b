/*
 * Turns bytes from a source into CSV records and quotes single cells for writing. Next repeats
 * ReadRecord until it has something to return; ReadRecord draws bytes through Get and hands them
 * to Step, a state machine, while TakeCellBulk copies plain runs straight out of buffer_. From the
 * first line feed inside a quoted cell, the bytes read are also kept in span_. A malformed record
 * can thus be cut to its first line and the rest moved to pending_, which Get empties before it
 * touches buffer_ again.
 */
#include "rows/csv.h"

#include <cctype>
#include <cstring>

namespace zeb {

std::string& CsvRecord::NewCell() {
  // cells_ never shrinks, so strings keep their memory between records and count_ alone says which
  // are live. Growing the vector can move the strings, so a reference from an earlier call must
  // not be used afterwards.
  if (count_ == cells_.size()) cells_.emplace_back();
  std::string& cell = cells_[count_++];
  cell.clear();
  return cell;
}

CsvReader::CsvReader(ByteSource& source, char delimiter)
    : source_(source), delimiter_(delimiter), buffer_(kChunk) {}

namespace {

// "sep=C", the line Excel writes first to name the separator C.
bool IsSepLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() != 5) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != "sep="[i]) return false;
  }
  return true;
}

}  // namespace

char DetectCsvDelimiter(std::string_view start) {
  // The header line, outside quotes, after the empty lines the reader skips.
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
  for (;;) {
    // A CR counts as part of an empty line only with its LF; a lone CR ends the skipping.
    const size_t skip = start.substr(0, 2) == "\r\n" ? 2 : start.substr(0, 1) == "\n" ? 1 : 0;
    if (skip == 0) break;
    start.remove_prefix(skip);
  }
  const char candidates[4] = {',', ';', '\t', '|'};
  // A first line "sep=;", as Excel writes it, names the separator.
  if (IsSepLine(start.substr(0, start.find('\n')))) {
    for (const char c : candidates) {
      if (start[4] == c) return c;
    }
  }
  size_t counts[4] = {0, 0, 0, 0};
  bool quoted = false;
  for (const char c : start) {
    // A doubled quote flips the flag twice and so changes nothing. Line feeds inside quotes do not
    // end the header.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    for (int i = 0; i < 4; ++i) counts[i] += c == candidates[i];
  }
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    // Strictly greater, so a tie goes to the earlier candidate: "a,b;c" counts one each and gives
    // ','.
    if (counts[i] > counts[best]) best = i;
  }
  return candidates[best];
}

// Overwrites buffer_ from its start, so it may run only once Get has used up both pending_ and the
// buffer.
int CsvReader::Refill() {
  if (eof_) return -1;
  pos_ = 0;
  end_ = 0;
  // A source may hand over fewer than three bytes at a time, so the first fill goes on until the
  // byte order mark can be compared or the input ends.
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
  // The span may itself have come out of pending_, so it goes in front of the part not yet read.
  // These bytes were counted in consumed_ when they left buffer_ and are not counted again.
  pending_ = span_ + pending_.substr(pendingPos_);
  pendingPos_ = 0;
  line_ = spanLine_;
  // Makes a second call for the same record do nothing.
  spanning_ = false;
  span_.clear();
}

namespace {

// The first problem of a record is the one it reports.
void Fail(CsvRecord* record, const std::string& what) {
  if (record->error.empty()) record->error = what;
}

std::string AfterClosingQuote(const CsvRecord& record) {
  return "a character after the closing quote of cell " + std::to_string(record.size());
}

}  // namespace

bool CsvReader::Next(CsvRecord* record) {
  for (;;) {
    switch (ReadRecord(record)) {
      case Read::kEnd:
        return false;
      case Read::kEmptyLine:
        continue;
      case Read::kRecord:
        if (first_) {
          first_ = false;
          // Excel's "sep=;" before the header names the separator, and is
          // no record (split at it, or whole under another separator).
          const bool sepLine = record->error.empty() && record->lines == 1 &&
                               ((record->size() == 1 && IsSepLine((*record)[0])) ||
                                (record->size() == 2 && (*record)[1].empty() &&
                                 (*record)[0].size() == 4 && IsSepLine((*record)[0] + delimiter_)));
          // first_ is already cleared, so a second such line would come back as a record.
          if (sepLine) continue;
        }
        return true;
    }
  }
}

// The bulk of a cell in one go, while nothing needs byte-wise care.
void CsvReader::TakeCellBulk(RecordParse& parse) {
  // While spanning, each byte has to pass through ReadRecord to reach span_, and pending bytes
  // come before those in buffer_.
  if (spanning_ || pendingPos_ < pending_.size()) return;
  const char* begin = buffer_.data() + pos_;
  const char* end = buffer_.data() + end_;
  const char* p = begin;
  // The run stops before a byte that Step must act on. A line feed is left even inside quotes,
  // because ReadRecord counts lines.
  if (parse.state == State::Unquoted) {
    while (p < end && *p != delimiter_ && *p != '\n') ++p;
  } else {
    while (p < end && *p != '"' && *p != '\n') ++p;
  }
  parse.cell->append(begin, static_cast<size_t>(p - begin));
  pos_ += static_cast<size_t>(p - begin);
  consumed_ += static_cast<uint64_t>(p - begin);
}

bool CsvReader::Step(RecordParse& parse, int c) {
  CsvRecord* record = parse.record;
  std::string*& cell = parse.cell;
  switch (parse.state) {
    case State::FieldStart:
      if (c == '"') {
        parse.state = State::Quoted;
        // Stays set for the whole record, so that a line holding just "" is not taken for an empty
        // one.
        parse.quoted = true;
      } else if (c == delimiter_) {
        cell = &record->NewCell();
      } else if (c == '\n') {
        return true;
      } else {
        // A CR lands here too; if LF follows, the Unquoted case removes it, which leaves a
        // CRLF-only line with one empty cell.
        cell->push_back(static_cast<char>(c));
        parse.state = State::Unquoted;
      }
      break;
    case State::Unquoted:
      if (c == delimiter_) {
        cell = &record->NewCell();
        parse.state = State::FieldStart;
      } else if (c == '\n') {
        if (!cell->empty() && cell->back() == '\r') cell->pop_back();
        return true;
      } else {
        cell->push_back(static_cast<char>(c));
      }
      break;
    case State::Quoted:
      if (c == '"') {
        parse.state = State::QuoteInQuoted;
      } else {
        cell->push_back(static_cast<char>(c));
        // Only the first line feed starts the span, and it is not part of it. line_ has already
        // moved on, so spanLine_ is the line after the feed.
        if (c == '\n' && !spanning_) {
          spanning_ = true;
          spanLine_ = line_;
        }
      }
      break;
    case State::QuoteInQuoted:
      if (c == '"') {
        cell->push_back('"');
        parse.state = State::Quoted;
      } else if (c == delimiter_) {
        cell = &record->NewCell();
        parse.state = State::FieldStart;
      } else if (c == '\n') {
        return true;
      } else if (c == '\r') {
        // Held back until the next byte shows whether it belongs to a CRLF or is a stray
        // character.
        parse.state = State::CrAfterQuote;
      } else {
        // The error is noted but reading goes on to the line end: "ab"c,d gives the cells abc and
        // d.
        Fail(record, AfterClosingQuote(*record));
        cell->push_back(static_cast<char>(c));
        parse.state = State::Unquoted;
      }
      break;
    case State::CrAfterQuote:
      if (c == '\n') return true;
      Fail(record, AfterClosingQuote(*record));
      cell->push_back('\r');
      if (c == delimiter_) {
        cell = &record->NewCell();
        parse.state = State::FieldStart;
      } else {
        cell->push_back(static_cast<char>(c));
        parse.state = State::Unquoted;
      }
      break;
  }
  return false;
}

CsvReader::Read CsvReader::ReadRecord(CsvRecord* record) {
  record->Clear();
  record->error.clear();
  record->line = line_;
  // Forgets the previous record's span, so a caller who wants RereadAfterFirstLine must call it
  // before the next Next.
  spanning_ = false;
  span_.clear();
  RecordParse parse{record, &record->NewCell()};
  for (;;) {
    if (parse.state == State::Unquoted || parse.state == State::Quoted) TakeCellBulk(parse);
    const int c = Get();
    if (c < 0) {
      if (!parse.any) return Read::kEnd;
      if (parse.state == State::Quoted) {
        CutAtFirstLine(record, parse.cell, "a quoted cell is never closed");
        return Read::kRecord;
      }
      if (parse.state == State::Unquoted && !parse.cell->empty() && parse.cell->back() == '\r')
        parse.cell->pop_back();
      break;
    }
    parse.any = true;
    // Tested before Step, which sets the flag; the byte is stored before the size check, so a cut
    // loses nothing.
    if (spanning_) {
      span_.push_back(static_cast<char>(c));
      if (span_.size() > kMaxSpan) {
        CutAtFirstLine(record, parse.cell,
                       "a quoted cell runs on over more than 1 MiB (a quote never closed?)");
        return Read::kRecord;
      }
    }
    // Must come before Step, which copies line_ into spanLine_.
    if (c == '\n') ++line_;
    if (Step(parse, c)) break;
  }
  return EndRecord(record, parse.quoted);
}

// A quote that runs on: the record is the cell's first line, and the lines
// after it are read again.
void CsvReader::CutAtFirstLine(CsvRecord* record, std::string* cell, const std::string& what) {
  Fail(record, what);
  const size_t lf = cell->find('\n');
  if (lf != std::string::npos) cell->resize(lf);
  record->lines = 1;
  RereadAfterFirstLine();
}

CsvReader::Read CsvReader::EndRecord(CsvRecord* record, bool quoted) {
  record->lines = line_ - record->line;
  if (record->lines == 0) record->lines = 1;  // the last line, without LF
  if (!record->error.empty() && spanning_) {
    // A malformed record that ran over several lines: take its first line
    // only and read the rest again.
    for (size_t i = 0; i < record->size(); ++i) {
      // Only quoted text can hold a line feed, so the first one found in cell order is where the
      // record's first line ended; later cells are dropped through count_.
      const size_t lf = record->cells_[i].find('\n');
      if (lf != std::string::npos) {
        record->cells_[i].resize(lf);
        record->count_ = i + 1;
        break;
      }
    }
    record->lines = 1;
    RereadAfterFirstLine();
    return Read::kRecord;
  }
  // An empty line is no record.
  if (record->size() == 1 && record->cells_[0].empty() && !quoted) return Read::kEmptyLine;
  return Read::kRecord;
}

void AppendCsvCell(std::string* row, std::string_view cell, char delimiter) {
  // Not null-terminated, hence the explicit length in the search below.
  const char special[] = {delimiter, '"', '\r', '\n'};
  if (cell.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
    row->append(cell);
    return;
  }
  row->push_back('"');
  // The cell must not point into *row, since growing the row can move the text being read.
  for (const char c : cell) {
    if (c == '"') row->push_back('"');
    row->push_back(c);
  }
  row->push_back('"');
}

}  // namespace zeb
