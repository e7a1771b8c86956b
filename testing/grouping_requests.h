// Requests on the "grouping" fixture table set (tests/fixtures/grouping/)
// and the exact responses the plug-in gives for them.
#ifndef ZEB_TESTING_GROUPING_REQUESTS_H_
#define ZEB_TESTING_GROUPING_REQUESTS_H_

namespace zeb::testing {

// Everything an APC response can show: a valid episode identified by three
// keys (10, 2, 9 in that order), a failing one, spell dominance from
// "HV_dom_sp" (SL01) against the episode's own "HV_dom" choice (SL02, which
// ties with SL03 and wins as the first), output codes 9 and 10 sorted as text,
// and SL03 with a programme of care but no output code.
inline constexpr char kApcRequest[] =
    R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
    R"({"Id":"E1","SpellId":"S1","PROCODET":"RXX","Age":"54","SEX":"1","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["I210","J189"],"Procedure":["K402","K401","Y751"]},)"
    R"({"Id":"E2","SpellId":"S1","PROCODET":"RXX","Age":"54","SEX":"3","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["J189"]}]}})";
inline constexpr char kApcResponse[] =
    R"({"Success":true,"Id":"S1","DominantNpoc":"A01","DominantServiceLine":"10","Episodes":[)"
    R"({"Id":"E1","Success":true,"DominantNpoc":"A02","DominantServiceLine":"9","ServiceLine":["10","9","SL03"]},)"
    R"({"Id":"E2","Success":false,"Errors":[{"Field":"SEX","Message":"is invalid","Value":"3","Index":""}],"ServiceLine":[]}]})";

// NAC: the first identified service line (SL03 from key 1) is dominant
// whatever its rank, prefixed "NCB" before its output code; the second
// episode is not looked at.
inline constexpr char kNacRequest[] =
    R"({"Group":"NAC","Spell":{"Id":"C1","Episodes":[)"
    R"({"Id":"E1","PROCODET":"RXX","Age":"25","SEX":"2","ATTENDED":"5","REFSOURC":"05","MAINSPEF":"300","TRETSPEF":"300","Diagnosis":["I210","J189"]},{"Id":"E2"}]}})";
inline constexpr char kNacResponse[] =
    R"({"Success":true,"Id":"C1","Episodes":[{"Id":"E1","Success":true,"DominantNpoc":"B01","DominantServiceLine":"NCB30"},{"Id":"E2","Success":false}]})";

// What a processor answers before any load succeeded.
inline constexpr char kEmptySchema[] =
    R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})";

}  // namespace zeb::testing

#endif  // ZEB_TESTING_GROUPING_REQUESTS_H_
