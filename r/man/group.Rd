\name{group}
\alias{group}
\title{Group one request}
\description{
  Groups one request in the plug-in's request format and returns the
  plug-in's response.
}
\usage{
group(g, request, text = FALSE)
}
\arguments{
  \item{g}{a grouper, from \code{\link{grouper}}.}
  \item{request}{the request as a list, such as
    \code{list(Group = "APC", Spell = list(Id = "S1", Episodes =
    list(list(Id = "E1", Age = "47", Diagnosis = "K633"))))}, or the same
    as JSON text. In a list, a named list is a JSON object and a list
    without names an array; a vector of one element is that value, except
    for the list fields of the schema (\code{Diagnosis}, \code{Procedure},
    ...) and \code{Episodes}, which are always arrays, and a value wrapped
    in \code{I()}; a longer vector is an array; \code{NA} is null. Field
    values are texts: a number is sent as a JSON number, which the plug-in
    does not read as the field.}
  \item{text}{\code{TRUE} returns the response's JSON text, byte for byte
    as \command{zeb group} writes it for the request.}
}
\value{
  The response as a list: \code{Success}, \code{Errors} and the outputs of
  the spell, and each episode's in \code{Episodes} (see
  \code{\link{schema}}). A JSON object is a named list, an array of texts a
  character vector, any other array a list. A request the plug-in cannot
  take as one (not an object, no \code{Group}) gets its empty response, an
  empty named list; a text that is not JSON is a \code{zeb_usage_error}.
  Records that fail validation come back with their errors.
}
\seealso{\code{\link{group_frame}}, \code{\link{explain}}}
\examples{
g <- grouper()
response <- group(g, list(Group = "NAC", Spell = list(Id = "S1",
  Episodes = list(list(Id = "E1", Age = "47")))))
response$Success
vapply(response$Episodes[[1]]$Errors, function(e) e$Field, "")
}
