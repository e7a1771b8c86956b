// records/: what a spell and an episode are: the field names and the field
// vocabulary (types, schema attributes), records and their error entries.
// Uses base/. Used by every room of the engine above it, workload/ and
// testing/.
//
// The fields, list fields, errors and success flag shared by a spell and an
// episode. A record is private to one grouping call and its thread.
//
// Every read is either a find (an absent name stays absent) or a
// get-or-create (an absent name is inserted empty and stays in the record,
// so it can show in the response); callers pick the one they mean.
#ifndef ZEB_RECORDS_FIELD_RECORD_H_
#define ZEB_RECORDS_FIELD_RECORD_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "base/text_map.h"
#include "records/error_entry.h"
#include "records/field_names.h"

namespace zeb {

// A list's array comes from its record's arena (the heap for a list made
// outside a record, or copied from one).
using TextList = std::vector<std::string, ArenaAllocator<std::string>>;
// Bytewise key order; references to entries survive later insertions. An
// episode holds a dozen texts or so by the end of its grouping, and a few lists.
// The names the grouping code uses are also found by number (FieldName).
using FieldMap = TextMap<std::string, 24, FieldNames>;
using ListFieldMap = TextMap<TextList, 8, FieldNames>;

struct FieldRecord {
  FieldRecord() = default;
  // The maps' storage comes from the arena, which must outlive the record.
  explicit FieldRecord(Arena* arena) : fields(arena), listFields(arena) {}

  bool success = false;
  std::vector<ErrorEntry> errors;  // appended only, in report order
  FieldMap fields;
  ListFieldMap listFields;

  const std::string* FindField(std::string_view name) const {
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
  }
  std::string& GetOrCreateField(std::string_view name) { return fields[name]; }
  void SetField(std::string_view name, std::string_view value) { fields.Assign(name, value); }

  const TextList* FindListField(std::string_view name) const {
    auto it = listFields.find(name);
    return it == listFields.end() ? nullptr : &it->second;
  }
  TextList* FindListField(std::string_view name) {
    auto it = listFields.find(name);
    return it == listFields.end() ? nullptr : &it->second;
  }
  TextList& GetOrCreateListField(std::string_view name) { return listFields[name]; }
  void AppendToListField(std::string_view name, std::string value) {
    GetOrCreateListField(name).push_back(std::move(value));
  }

  // The same by number, for the names the grouping code uses.
  const std::string* FindField(FieldName name) const {
    const auto* entry = fields.FindKnown(static_cast<size_t>(name));
    return entry ? &entry->second : nullptr;
  }
  std::string& GetOrCreateField(FieldName name) {
    return fields.GetOrCreateKnown(static_cast<size_t>(name));
  }
  void SetField(FieldName name, std::string_view value) {
    fields.AssignKnown(static_cast<size_t>(name), value);
  }
  const TextList* FindListField(FieldName name) const {
    const auto* entry = listFields.FindKnown(static_cast<size_t>(name));
    return entry ? &entry->second : nullptr;
  }
  TextList* FindListField(FieldName name) {
    auto* entry = listFields.FindKnown(static_cast<size_t>(name));
    return entry ? &entry->second : nullptr;
  }
  TextList& GetOrCreateListField(FieldName name) {
    return listFields.GetOrCreateKnown(static_cast<size_t>(name));
  }

  void AddError(ErrorEntry entry) { errors.push_back(std::move(entry)); }
};

struct EpisodeRecord : FieldRecord {
  EpisodeRecord() = default;
  explicit EpisodeRecord(Arena* arena) : FieldRecord(arena) {}
};

// One spell and its episodes. `result` points at the record whose success
// flag and output fields stand for the spell: the spell itself unless a mode
// re-points it at an episode, which it may do only once no episode is added.
// The record refers to itself, so it is never copied or moved.
struct SpellRecord : FieldRecord {
  SpellRecord() : result(this) {}
  // The spell, its episodes and their storage come from the arena, which
  // must outlive the spell.
  explicit SpellRecord(Arena* arena)
      : FieldRecord(arena),
        result(this),
        episodes(ArenaAllocator<EpisodeRecord>(arena)),
        arena_(arena) {}
  SpellRecord(const SpellRecord&) = delete;
  SpellRecord& operator=(const SpellRecord&) = delete;

  static constexpr size_t kFirstEpisodes = 8;

  FieldRecord* result;
  std::vector<EpisodeRecord, ArenaAllocator<EpisodeRecord>> episodes;

  // The returned reference is valid until the next AddEpisode.
  EpisodeRecord& AddEpisode() {
    // Most spells have a few episodes: room for them saves the first regrowths.
    if (episodes.capacity() == 0) episodes.reserve(kFirstEpisodes);
    return episodes.emplace_back(arena_);
  }
  // Back to a spell as constructed: no field, error or episode.
  void Clear() {
    success = false;
    errors.clear();
    fields.clear();
    listFields.clear();
    result = this;
    episodes.clear();
  }
  void ReserveEpisodes(size_t count) { episodes.reserve(count); }

 private:
  Arena* arena_ = nullptr;
};

}  // namespace zeb

#endif  // ZEB_RECORDS_FIELD_RECORD_H_
