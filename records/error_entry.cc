/*
 * Builds error entries and gives the texts shown for them. A BackwardsCompatibility entry carries
 * its own message in value, so the accessors test for that code first. The views they return point
 * into the entry or the fixed tables, so keep none beyond the entry.
 */
#include "records/error_entry.h"

#include <utility>

namespace zeb {

ErrorEntry ErrorEntry::Coded(std::string field, std::string value, std::string index,
                             ErrorCode code, ErrorSection section) {
  ErrorEntry e;
  e.field = std::move(field);
  e.value = std::move(value);
  e.index = std::move(index);
  e.code = code;
  e.section = section;
  return e;
}

ErrorEntry ErrorEntry::WithMessage(std::string field, std::string message) {
  // The text travels in the value slot; the section is always Episode.
  return Coded(std::move(field), std::move(message), std::string(),
               ErrorCode::BackwardsCompatibility, ErrorSection::Episode);
}

std::string_view ErrorEntry::Message() const {
  if (code == ErrorCode::BackwardsCompatibility) return value;
  // A negative code casts to a huge size_t, so one bound covers both ends: 18 gives the last
  // message, 19 or -1 an empty one.
  const auto i = static_cast<size_t>(code);
  return i < ErrorMessages.size() ? ErrorMessages[i] : std::string_view();
}

std::string_view ErrorEntry::ShownValue() const {
  return code == ErrorCode::BackwardsCompatibility ? std::string_view() : std::string_view(value);
}

std::string_view ErrorEntry::ShownIndex() const {
  return code == ErrorCode::BackwardsCompatibility ? std::string_view() : std::string_view(index);
}

std::string_view ErrorEntry::SectionName() const {
  const auto i = static_cast<size_t>(section);
  return i < SectionNames.size() ? SectionNames[i] : std::string_view();
}

}  // namespace zeb
