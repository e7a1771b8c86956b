// JSON texts and R values, both ways, for group(), explain() and schema()
// of the R package. Needs R's API, so it is called on R's thread only.
#ifndef ZEB_R_SRC_R_JSON_H_
#define ZEB_R_SRC_R_JSON_H_

#ifndef R_NO_REMAP
#define R_NO_REMAP  // R's API by its Rf_ names alone
#endif
#include <Rinternals.h>

#include <string>
#include <string_view>
#include <vector>

namespace zeb::r {

// The value of a JSON text: an object is a named list, an array of texts
// alone a character vector, any other array a list, a text a character
// vector of one, a number a double, true and false logicals, null NULL.
// Throws std::invalid_argument, naming the place, for a text that is not
// JSON.
SEXP FromJson(std::string_view text);

// An R value as JSON: a named list is an object, a list without names an
// array, NULL and NA null; an atomic vector of one element is that value
// (a factor's label for a factor), of any other length an array, and so is
// one of class AsIs (I("K633")) or one that an object names with one of
// arrayNames (the fields that are lists, "Diagnosis" say). Throws
// std::invalid_argument for a value of another kind.
std::string ToJson(SEXP value, const std::vector<std::string>& arrayNames);

}  // namespace zeb::r

#endif  // ZEB_R_SRC_R_JSON_H_
