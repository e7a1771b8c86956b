#include "plugin/request_handler.h"

#include <boost/container/small_vector.hpp>
#include <rapidjson/reader.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "base/short_text.h"
#include "modes/mode_processor.h"
#include "plugin/bounded_output_buffer.h"
#include "plugin/plain_request_reader.h"
#include "plugin/response_writer.h"
#include "records/field_definitions.h"

namespace zeb {
namespace {

constexpr uint64_t kMinimumCapacity = 256;
// Room for the records of a spell of a few episodes.
constexpr size_t kArenaBuffer = 16384;

// Texts are taken up to their first zero character, which only an escape
// can put there. Eight bytes are tested at a time: a word has a zero byte
// when subtracting one from each byte borrows into a byte's top bit.
std::string_view CutAtZero(const char* text, rapidjson::SizeType length) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  size_t n = 0;
  for (; n + 8 <= length; n += 8) {
    uint64_t word;
    std::memcpy(&word, text + n, 8);
    if ((word - kOnes) & ~word & kTops) break;
  }
  if (n + 8 > length) {
    // Fewer than eight bytes are left; those past the end count as not zero.
    const size_t rest = length - n;
    const uint64_t word = LoadFirstBytes(std::string_view(text + n, rest)) | ~uint64_t{0}
                                                                                 << (8 * rest);
    if (!((word - kOnes) & ~word & kTops)) return std::string_view(text, length);
  }
  while (n < length && text[n] != '\0') ++n;
  return std::string_view(text, n);
}

// Builds the spell straight from the parser's events, in document order,
// without a document tree. The parser runs iteratively and the handler
// refuses to nest past kMaxRequestDepth, so no request can exhaust the stack.
class RequestBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RequestBuilder> {
 public:
  // Nesting past maxDepth stops the parse; past kMaxRequestDepth the request
  // is not well-formed, below it the builder notes that it went too deep.
  // inSitu: the texts the parser hands over stay put until the parse ends
  // (they are in the copy it decodes into), so names need not be copied.
  // mayHoldZeros: some text may decode to a zero character.
  RequestBuilder(ParsedRequest& parsed, SpellRecord& spell, int maxDepth, bool inSitu,
                 bool mayHoldZeros)
      : parsed_(parsed),
        spell_(spell),
        maxDepth_(maxDepth),
        inSitu_(inSitu),
        mayHoldZeros_(mayHoldZeros) {}

  bool rootWasObject() const { return rootWasObject_; }
  bool stoppedTooDeep() const { return stoppedTooDeep_; }

  bool StartObject() {
    if (!Enter()) return false;
    if (depth_ == 1) {
      rootWasObject_ = true;
      expect_ = Expect::Key;
      return true;
    }
    if (skipping()) return true;
    if (expect_ == Expect::SpellValue) {
      context_ = Context::Spell;
      contextDepth_ = depth_;
      expect_ = Expect::Key;
    } else if (expect_ == Expect::EpisodeElement) {
      current_ = &spell_.AddEpisode();
      context_ = Context::Episode;
      contextDepth_ = depth_;
      expect_ = Expect::Key;
    } else {
      // An object where a text, a list or nothing was expected carries no
      // field and is skipped whole.
      StartSkip();
    }
    return true;
  }

  bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    if (skipping()) return true;
    const std::string_view name(text, length);
    expect_ = Expect::Ignored;
    if (depth_ == 1) {
      RootKey(name);
    } else if (context_ == Context::Spell && depth_ == contextDepth_) {
      SetFieldName(text, length);
      expect_ = fieldName_.substr(0, kEpisodesPrefix.size()) == kEpisodesPrefix
                    ? Expect::EpisodesValue
                    : Expect::SpellField;
    } else if (context_ == Context::Episode && depth_ == contextDepth_) {
      SetFieldName(text, length);
      expect_ = Expect::EpisodeField;
    }
    return true;
  }

  bool EndObject(rapidjson::SizeType /*members*/) {
    if (skipping()) return Leave();
    if (context_ == Context::Episode && depth_ == contextDepth_) {
      context_ = Context::Spell;
      contextDepth_ = spellDepth();
      expect_ = Expect::EpisodeElement;
    } else if (context_ == Context::Spell && depth_ == contextDepth_) {
      context_ = Context::Root;
      expect_ = Expect::Key;
    } else {
      expect_ = Expect::Key;
    }
    return Leave();
  }

  bool StartArray() {
    if (!Enter()) return false;
    if (depth_ == 1) return false;  // the root is not an object
    if (skipping()) return true;
    switch (expect_) {
      case Expect::EpisodesValue:
        arrayRole_ = ArrayRole::Episodes;
        expect_ = Expect::EpisodeElement;
        break;
      case Expect::SpellField:
        arrayRole_ = ArrayRole::SpellList;
        expect_ = Expect::ListElement;
        break;
      case Expect::EpisodeField:
        arrayRole_ = ArrayRole::EpisodeList;
        expect_ = Expect::ListElement;
        break;
      case Expect::ExtraSpellValue:
        parsed_.hasExtraSpellItems = true;
        arrayRole_ = ArrayRole::ExtraSpell;
        expect_ = Expect::ListElement;
        break;
      case Expect::ExtraEpisodeValue:
        parsed_.hasExtraEpisodeItems = true;
        arrayRole_ = ArrayRole::ExtraEpisode;
        expect_ = Expect::ListElement;
        break;
      case Expect::EpisodeElement:
        // An element that is not an object still stands for an episode, so
        // that the response keeps one episode per element; it holds nothing.
        spell_.AddEpisode();
        StartSkip();
        break;
      default:
        StartSkip();
        break;
    }
    return true;
  }

  bool EndArray(rapidjson::SizeType /*elements*/) {
    if (skipping()) return Leave();
    // Back to the member level of the enclosing object.
    expect_ = Expect::Key;
    arrayRole_ = ArrayRole::None;
    list_ = nullptr;
    return Leave();
  }

  bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
    if (skipping()) return true;
    const std::string_view value = Text(text, length);
    switch (expect_) {
      case Expect::GroupValue:
        parsed_.groupIsText = true;
        parsed_.group.assign(value);
        break;
      case Expect::SpellField:
        spell_.SetField(fieldName_, value);
        break;
      case Expect::EpisodeField:
        current_->SetField(fieldName_, value);
        break;
      case Expect::ListElement:
        AppendListElement(value);
        return true;  // more elements may follow
      case Expect::EpisodeElement:
        spell_.AddEpisode();  // an element that is not an object
        return true;
      default:
        break;
    }
    AfterValue();
    return true;
  }

  // Numbers, booleans and null carry no field; they only end a member.
  bool Default() {
    if (skipping()) return true;
    if (expect_ == Expect::EpisodeElement) spell_.AddEpisode();  // not an object
    AfterValue();
    return true;
  }

 private:
  enum class Expect {
    Key,
    Ignored,
    GroupValue,
    SpellValue,
    ExtraSpellValue,
    ExtraEpisodeValue,
    SpellField,
    EpisodesValue,
    EpisodeField,
    EpisodeElement,
    ListElement,
  };
  enum class Context { Root, Spell, Episode };
  enum class ArrayRole { None, Episodes, SpellList, EpisodeList, ExtraSpell, ExtraEpisode };

  std::string_view Text(const char* text, rapidjson::SizeType length) const {
    return mayHoldZeros_ ? CutAtZero(text, length) : std::string_view(text, length);
  }

  void SetFieldName(const char* text, rapidjson::SizeType length) {
    fieldName_ = Text(text, length);
    if (!inSitu_) {
      nameCopy_.assign(fieldName_);
      fieldName_ = nameCopy_;
    }
  }

  bool Enter() {
    if (++depth_ <= maxDepth_) return true;
    stoppedTooDeep_ = maxDepth_ < kMaxRequestDepth;
    return false;
  }
  bool Leave() {
    if (skipDepth_ == depth_) {
      skipDepth_ = 0;
      AfterValue();
    }
    --depth_;
    return true;
  }
  bool skipping() const { return skipDepth_ != 0; }
  void StartSkip() { skipDepth_ = depth_; }
  int spellDepth() const { return 2; }

  void RootKey(std::string_view name) {
    // The first occurrence of a repeated root member counts.
    if (name == "Group") {
      if (!parsed_.hasGroup) {
        parsed_.hasGroup = true;
        expect_ = Expect::GroupValue;
      }
    } else if (name == "Spell") {
      if (!seenSpell_) {
        seenSpell_ = true;
        expect_ = Expect::SpellValue;
      }
    } else if (name == "ExtraSpellItems") {
      if (!seenExtraSpell_) {
        seenExtraSpell_ = true;
        expect_ = Expect::ExtraSpellValue;
      }
    } else if (name == "ExtraEpisodeItems") {
      if (!seenExtraEpisode_) {
        seenExtraEpisode_ = true;
        expect_ = Expect::ExtraEpisodeValue;
      }
    }
    // "MaxErrors" is accepted and has no effect: every error is listed.
  }

  void AppendListElement(std::string_view value) {
    switch (arrayRole_) {
      // The list is created by its first text, so an empty array creates none.
      case ArrayRole::SpellList:
        if (list_ == nullptr) list_ = &OpenList(spell_);
        list_->emplace_back(value);
        break;
      case ArrayRole::EpisodeList:
        if (list_ == nullptr) list_ = &OpenList(*current_);
        list_->emplace_back(value);
        break;
      case ArrayRole::ExtraSpell:
        parsed_.extraSpellItems.emplace_back(value);
        break;
      case ArrayRole::ExtraEpisode:
        parsed_.extraEpisodeItems.emplace_back(value);
        break;
      default:
        break;
    }
  }

  TextList& OpenList(FieldRecord& record) {
    return OpenListField(record, fieldName_, FieldNameIndex(fieldName_), kListRoom);
  }
  static constexpr size_t kListRoom = 4;

  // A value has been read: inside an array more elements may follow,
  // otherwise the next event is a key.
  void AfterValue() {
    if (expect_ != Expect::ListElement && expect_ != Expect::EpisodeElement) {
      expect_ = Expect::Key;
    }
  }

  ParsedRequest& parsed_;
  SpellRecord& spell_;
  EpisodeRecord* current_ = nullptr;  // valid until the next AddEpisode
  TextList* list_ = nullptr;          // the list field being filled, once it exists
  std::string_view fieldName_;        // into the parsed text, or nameCopy_
  std::string nameCopy_;
  const int maxDepth_;
  const bool inSitu_;
  const bool mayHoldZeros_;
  int depth_ = 0;
  int skipDepth_ = 0;  // the depth of the container being skipped, or 0
  int contextDepth_ = 0;
  Context context_ = Context::Root;
  Expect expect_ = Expect::Key;
  ArrayRole arrayRole_ = ArrayRole::None;
  bool rootWasObject_ = false;
  bool stoppedTooDeep_ = false;
  bool seenSpell_ = false;
  bool seenExtraSpell_ = false;
  bool seenExtraEpisode_ = false;
};

// The response's own member names need no escape.
void WriteKey(ResponseWriter& writer, std::string_view key) { writer.PlainKey(key); }

void WriteText(ResponseWriter& writer, std::string_view text) { writer.String(text); }

// An output name with its type in the field vocabulary: the mode's names
// were looked up when it was prepared, the request's extra items are looked
// up once per request rather than once per record.
struct OutputItem {
  std::string_view name;
  FieldType type;
  int number;  // the name's FieldName number, or -1
};
// Modes write a handful of items; room for them on the stack.
using OutputItems = boost::container::small_vector<OutputItem, 16>;

void AppendOutputItems(const std::vector<std::string>& names, OutputItems& items) {
  for (const std::string& name : names) {
    const int number = FieldNameIndex(name);
    items.push_back({name, FindFieldType(number), number});
  }
}
void AppendOutputItems(const std::vector<TypedFieldName>& names, OutputItems& items) {
  for (const TypedFieldName& name : names) items.push_back({name.name, name.type, name.number});
}

// One member from the record: a text, a list of texts, or nothing for a name
// the vocabulary does not know or the record does not hold (find only).
void WriteOutputItem(ResponseWriter& writer, const OutputItem& item, const FieldRecord& record) {
  const std::string_view name = item.name;
  switch (item.type) {
    case FieldType::Text:
      if (const std::string* value = item.number >= 0 ? record.FindField(FieldName(item.number))
                                                      : record.FindField(name)) {
        writer.PlainMember(name, *value);
      }
      break;
    case FieldType::TextList:
      if (const TextList* list = item.number >= 0 ? record.FindListField(FieldName(item.number))
                                                  : record.FindListField(name)) {
        WriteKey(writer, name);
        writer.StartArray();
        for (const std::string& value : *list) WriteText(writer, value);
        writer.EndArray();
      }
      break;
    case FieldType::Unknown:
      break;
  }
}

void WriteErrors(ResponseWriter& writer, const std::vector<ErrorEntry>& errors,
                 std::string_view listSection) {
  WriteKey(writer, "Errors");
  writer.StartArray();
  for (const ErrorEntry& error : errors) {
    writer.StartObject();
    writer.PlainMember("Field", error.field);
    writer.PlainMember("Message", error.Message());
    writer.PlainMember("Value", error.ShownValue());
    writer.PlainMember("Index", error.ShownIndex());
    const std::string_view section = error.SectionName();
    if (!section.empty() && section != listSection) {
      writer.PlainMember("Section", section);
    }
    writer.EndObject();
  }
  writer.EndArray();
}

const std::vector<TypedFieldName> kNoFields;

}  // namespace

bool ParseRequest(const char* request, ParsedRequest& parsed, SpellRecord& spell,
                  RequestReader reader) {
  const size_t length = std::strlen(request);
  // Most requests are objects, arrays and plain texts of the usual shape:
  // read in one pass, their texts need no decoding. Anything else is read
  // again from scratch.
  if (reader == RequestReader::Fastest) {
    if (PlainRequestReader(request, length, parsed, spell).Read()) return true;
    parsed = ParsedRequest();
    spell.Clear();
  }
  // Real requests nest four levels. They are parsed recursively, which is
  // fastest, in a copy that the parser decodes its texts into; the recursion
  // stops at kRecursiveDepth levels, a few kilobytes of stack. A request
  // that nests deeper starts again from scratch with the iterative parser,
  // whose own stack is on the heap, and the full bound.
  constexpr int kRecursiveDepth = 32;
  constexpr size_t kStackCopy = 4096;
  // A text can hold a zero character only through the escape \u0000 (the
  // request itself ends at its first zero byte); most requests have none.
  const bool mayHoldZeros =
      std::memchr(request, '\\', length) != nullptr && std::strstr(request, "\\u0000") != nullptr;
  char onStack[kStackCopy];
  std::unique_ptr<char[]> onHeap;
  char* copy = onStack;
  if (length >= kStackCopy) {
    onHeap.reset(new char[length + 1]);
    copy = onHeap.get();
  }
  std::memcpy(copy, request, length + 1);
  {
    RequestBuilder builder(parsed, spell, kRecursiveDepth, true, mayHoldZeros);
    rapidjson::Reader insitu;
    rapidjson::InsituStringStream stream(copy);
    const bool ok = !insitu.Parse<rapidjson::kParseInsituFlag>(stream, builder).IsError();
    if (!builder.stoppedTooDeep()) return ok && builder.rootWasObject();
  }
  parsed = ParsedRequest();
  spell.Clear();
  RequestBuilder builder(parsed, spell, kMaxRequestDepth, false, mayHoldZeros);
  rapidjson::Reader iterative;
  rapidjson::StringStream stream(request);
  const bool ok = !iterative.Parse<rapidjson::kParseIterativeFlag>(stream, builder).IsError();
  return ok && builder.rootWasObject();
}

int32_t ProcessRequest(const ModeRegistry& modes, const char* request, char* buffer,
                       uint64_t capacity, GroupingObserver* observer) {
  if (buffer == nullptr || capacity < kMinimumCapacity) return 0;

  BoundedOutputBuffer out(buffer, capacity);
  ResponseWriter writer(out);
  writer.StartObject();

  // A request's records live in an arena that starts on the stack.
  alignas(std::max_align_t) char arenaBuffer[kArenaBuffer];
  Arena arena(arenaBuffer, sizeof arenaBuffer);
  SpellRecord spell(&arena);
  ParsedRequest parsed;
  if (request != nullptr && ParseRequest(request, parsed, spell) && parsed.hasGroup) {
    // A "Group" that is not a text names no mode.
    const IModeProcessor* mode = nullptr;
    if (parsed.groupIsText) {
      auto it = modes.find(std::string_view(parsed.group));
      if (it != modes.end()) mode = it->second;
    }

    bool succeeded = false;
    const std::vector<TypedFieldName>* spellFields = &kNoFields;
    const std::vector<TypedFieldName>* episodeFields = &kNoFields;
    if (mode == nullptr) {
      spell.AddError(
          ErrorEntry::WithMessage("PLUGIN", "Unknown grouping method, please use APC/NAC"));
    } else {
      spellFields = &mode->TypedOutputSpellFields();
      episodeFields = &mode->TypedOutputEpisodeFields();
      succeeded = mode->Process(spell, observer);
      if (!succeeded) {
        spell.AddError(ErrorEntry::WithMessage("PLUGIN", "Internal grouping processor error"));
      }
    }

    // The spell's items, then each episode's, in the order they are written:
    // the mode's output fields, then the request's extra items.
    const OutputItem id{"Id", FieldType::Text, static_cast<int>(FieldName::Id)};
    OutputItems spellItems;
    OutputItems episodeItems;
    if (succeeded) {
      AppendOutputItems(*spellFields, spellItems);
      if (parsed.hasExtraSpellItems) AppendOutputItems(parsed.extraSpellItems, spellItems);
      AppendOutputItems(*episodeFields, episodeItems);
      if (parsed.hasExtraEpisodeItems) AppendOutputItems(parsed.extraEpisodeItems, episodeItems);
    }

    WriteKey(writer, "Success");
    writer.Bool(spell.result->success);
    if (!spell.errors.empty()) WriteErrors(writer, spell.errors, "spell");
    if (succeeded) {
      WriteOutputItem(writer, id, spell);
      for (const OutputItem& item : spellItems) WriteOutputItem(writer, item, *spell.result);
    }

    WriteKey(writer, "Episodes");
    writer.StartArray();
    for (const EpisodeRecord& episode : spell.episodes) {
      writer.StartObject();
      WriteOutputItem(writer, id, episode);
      WriteKey(writer, "Success");
      writer.Bool(episode.success);
      if (!episode.errors.empty()) WriteErrors(writer, episode.errors, "episode");
      for (const OutputItem& item : episodeItems) WriteOutputItem(writer, item, episode);
      writer.EndObject();
    }
    writer.EndArray();
  }

  writer.EndObject();
  out.Finish();
  return out.Result();
}

}  // namespace zeb
