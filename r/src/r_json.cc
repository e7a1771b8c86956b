/*
 * Converts between JSON texts and R values with rapidjson. Reading parses the whole text into a
 * document, which ValueOf then walks recursively, copying it into R objects. Writing needs no
 * document: Write recurses through lists, WriteElement handles single elements of atomic vectors,
 * and both append to one shared Writer over a string buffer. Bad input leaves as a C++ exception,
 * which the caller has to catch.
 */
#include "r_json.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zeb::r {
namespace {

SEXP Text(const rapidjson::Value& value) {
  return Rf_mkCharLenCE(value.GetString(), static_cast<int>(value.GetStringLength()), CE_UTF8);
}

// A container stays protected while its children are built, because each child allocates and may
// start R's garbage collector. The finished value goes back unprotected, so the caller must store
// or protect it before the next allocation.
SEXP ValueOf(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
      return R_NilValue;
    case rapidjson::kFalseType:
      return Rf_ScalarLogical(FALSE);
    case rapidjson::kTrueType:
      return Rf_ScalarLogical(TRUE);
    case rapidjson::kNumberType:
      return Rf_ScalarReal(value.GetDouble());
    case rapidjson::kStringType:
      return Rf_ScalarString(Text(value));
    case rapidjson::kArrayType: {
      const R_xlen_t size = value.Size();
      // all_of is true for an empty range, so the size test makes [] an empty list. ["A","B"]
      // becomes a character vector of two, ["A",1] a list.
      const bool texts = size > 0 && std::all_of(value.Begin(), value.End(),
                                                 [](const auto& item) { return item.IsString(); });
      SEXP result = PROTECT(Rf_allocVector(texts ? STRSXP : VECSXP, size));
      for (R_xlen_t i = 0; i < size; ++i) {
        if (texts) {
          SET_STRING_ELT(result, i, Text(value[i]));
        } else {
          SET_VECTOR_ELT(result, i, ValueOf(value[i]));
        }
      }
      UNPROTECT(1);
      return result;
    }
    case rapidjson::kObjectType: {
      const R_xlen_t size = value.MemberCount();
      SEXP result = PROTECT(Rf_allocVector(VECSXP, size));
      SEXP names = PROTECT(Rf_allocVector(STRSXP, size));
      R_xlen_t i = 0;
      for (const auto& member : value.GetObject()) {
        SET_STRING_ELT(names, i, Text(member.name));
        // i advances only here, after the name has used it, so name and value share an index.
        SET_VECTOR_ELT(result, i++, ValueOf(member.value));
      }
      Rf_setAttrib(result, R_NamesSymbol, names);
      UNPROTECT(2);
      return result;
    }
  }
  return R_NilValue;
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Strings marked as bytes pass unchanged, as R refuses to translate them. The view owns nothing:
// it points into the R string or into memory that R frees when the call ends.
std::string_view Utf8(SEXP text) {
  if (Rf_getCharCE(text) == CE_BYTES) return std::string_view(CHAR(text), LENGTH(text));
  return Rf_translateCharUTF8(text);
}

void WriteText(SEXP text, Writer* writer) {
  const std::string_view view = Utf8(text);
  writer->String(view.data(), static_cast<rapidjson::SizeType>(view.size()));
}

// Element i of an atomic vector.
void WriteElement(SEXP vector, R_xlen_t i, Writer* writer) {
  switch (TYPEOF(vector)) {
    case STRSXP:
      if (STRING_ELT(vector, i) == NA_STRING) {
        writer->Null();
      } else {
        WriteText(STRING_ELT(vector, i), writer);
      }
      return;
    case LGLSXP:
      if (LOGICAL(vector)[i] == NA_LOGICAL) {
        writer->Null();
      } else {
        writer->Bool(LOGICAL(vector)[i] != 0);
      }
      return;
    case INTSXP: {
      const int value = INTEGER(vector)[i];
      if (value == NA_INTEGER) {
        writer->Null();
      } else if (Rf_isFactor(vector)) {
        SEXP levels = Rf_getAttrib(vector, R_LevelsSymbol);
        // Factor codes count from 1, elements from 0: code 2 with levels "a", "b" reads element 1,
        // "b". A code outside the levels becomes null.
        if (value >= 1 && value <= Rf_length(levels)) {
          WriteText(STRING_ELT(levels, value - 1), writer);
        } else {
          writer->Null();
        }
      } else {
        writer->Int(value);
      }
      return;
    }
    case REALSXP: {
      const double value = REAL(vector)[i];
      // JSON has no NaN or infinity, so both become null, as NA does.
      if (!std::isfinite(value)) {
        writer->Null();
      } else if (std::abs(value) < 9e15 && value == std::trunc(value)) {
        // Whole numbers lose the fraction: 25, not 25.0. The 9e15 bound lies below 2^53, where
        // doubles hold whole numbers exactly, and keeps the cast within int64_t.
        writer->Int64(static_cast<int64_t>(value));
      } else {
        writer->Double(value);
      }
      return;
    }
    default:
      throw std::invalid_argument(
          "a request holds a value that is neither a list, text, number "
          "nor logical");
  }
}

bool IsAsIs(SEXP value) { return Rf_inherits(value, "AsIs"); }

// asArray affects atomic vectors only: NULL stays null and a list follows its names attribute.
void Write(SEXP value, bool asArray, const std::vector<std::string>& arrayNames, Writer* writer) {
  if (Rf_isNull(value)) {
    writer->Null();
    return;
  }
  if (TYPEOF(value) == VECSXP) {
    SEXP names = Rf_getAttrib(value, R_NamesSymbol);
    const R_xlen_t size = Rf_xlength(value);
    if (Rf_isNull(names)) {
      writer->StartArray();
      for (R_xlen_t i = 0; i < size; ++i) Write(VECTOR_ELT(value, i), false, arrayNames, writer);
      writer->EndArray();
      return;
    }
    writer->StartObject();
    for (R_xlen_t i = 0; i < size; ++i) {
      const std::string_view name = Utf8(STRING_ELT(names, i));
      writer->Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
      // Only the key is compared, at any depth. With "Diagnosis" in arrayNames, Diagnosis = "A01"
      // gives ["A01"], while Age = "25" gives "25".
      const bool listed = std::find(arrayNames.begin(), arrayNames.end(), name) != arrayNames.end();
      Write(VECTOR_ELT(value, i), listed, arrayNames, writer);
    }
    writer->EndObject();
    return;
  }
  const R_xlen_t size = Rf_xlength(value);
  if (size == 1 && !asArray && !IsAsIs(value)) {
    WriteElement(value, 0, writer);
    return;
  }
  // An empty vector also comes here and gives [].
  writer->StartArray();
  for (R_xlen_t i = 0; i < size; ++i) WriteElement(value, i, writer);
  writer->EndArray();
}

}  // namespace

SEXP FromJson(std::string_view text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) {
    throw std::invalid_argument(std::string("not valid JSON (") +
                                rapidjson::GetParseError_En(document.GetParseError()) +
                                " at byte " + std::to_string(document.GetErrorOffset()) + ")");
  }
  return ValueOf(document);
}

std::string ToJson(SEXP value, const std::vector<std::string>& arrayNames) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  Write(value, false, arrayNames, &writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace zeb::r
