// One reported error of a spell or an episode, with the fixed message and
// section tables. Entries are plain values owned by the record they sit on.
#ifndef ZEB_RECORDS_ERROR_ENTRY_H_
#define ZEB_RECORDS_ERROR_ENTRY_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeb {

enum class ErrorCode : int32_t {
  NoError = 0,
  BackwardsCompatibility = 1,
  IsBlank = 2,
  IsInvalid = 3,
  UZ01 = 4,
  UZ02 = 5,
  NotUniqueInSpell = 6,
  TooManyEpisodes = 7,
  RisesInSpell = 8,
  FallsInSpell = 9,
  InconsistentInSpell = 10,
  UZ05 = 11,
  UZ06 = 12,
  UZ14 = 13,
  UZ11 = 14,
  UZ21 = 15,
  UZ13 = 16,
  UZ03 = 17,
  UZ04 = 18,
};

enum class ErrorSection : int32_t { Episode = 0, Spell = 1 };

// Indexed by ErrorCode.
inline constexpr std::array<std::string_view, 19> ErrorMessages = {
    "",
    "Backwards compatibility",
    "is blank",
    "is invalid",
    "UZ01 - Invalid Primary Diagnosis",
    "UZ02 - Poorly Coded Primary Diagnosis",
    "is not unique in the Spell",
    "Spell exceeds 87 episodes",
    "rises by more than expected in the spell",
    "falls in episodes in the spell",
    "is inconsistent in spell",
    "UZ05 - Invalid procedure for Casemix grouping purposes",
    "UZ06 - Poorly coded procedure for Casemix grouping purposes",
    "UZ14 - Renal (NRD) Error",
    "UZ11 - Neonatal Critical Care Error",
    "UZ21 - CCAC Inappropriate for NCC",
    "UZ13 - ACC grouping error",
    "UZ03 - Diagnosis Conflicts with Age",
    "UZ04 - Diagnosis Conflicts with Anatomical Site",
};

// Indexed by ErrorSection.
inline constexpr std::array<std::string_view, 2> SectionNames = {"episode", "spell"};

struct ErrorEntry {
  std::string field;
  std::string value;  // the whole message text when code is BackwardsCompatibility
  std::string index;
  ErrorCode code = ErrorCode::NoError;
  ErrorSection section = ErrorSection::Episode;

  // All five members given by the reporter.
  static ErrorEntry Coded(std::string field, std::string value, std::string index, ErrorCode code,
                          ErrorSection section);
  // An entry that carries its own message text (shown with empty value and index).
  static ErrorEntry WithMessage(std::string field, std::string message);

  std::string_view Message() const;
  std::string_view ShownValue() const;
  std::string_view ShownIndex() const;
  std::string_view SectionName() const;
};

}  // namespace zeb

#endif  // ZEB_RECORDS_ERROR_ENTRY_H_
