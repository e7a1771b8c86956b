\name{explain}
\alias{explain}
\title{Why a request got, or did not get, its service lines}
\description{
  Groups one request and returns every decision the grouping made for it,
  as \command{zeb explain --json} prints it.
}
\usage{
explain(g, request, service_line = NULL, only_key = NULL, text = FALSE)
}
\arguments{
  \item{g}{a grouper, from \code{\link{grouper}}.}
  \item{request}{one request, as a list or JSON text (see
    \code{\link{group}}).}
  \item{service_line}{a service line, to ask why (or why not) the request's
    episodes got it, as \command{zeb explain --service-line}.}
  \item{only_key}{an order key of the identification tables, to keep the
    walk of that key alone (\command{--only-key}).}
  \item{text}{\code{TRUE} returns the JSON text itself.}
}
\value{
  A list: \code{Request}, \code{Episodes} (each with \code{Validation},
  \code{Dgvp}, \code{Identification}, \code{Dominance}, \code{Npoc},
  \code{OutputCode}, ...), \code{Spell}, \code{Result}, \code{Response}
  (the exact response text \code{\link{group}} gives) and
  \code{ResponseJson} (the same, as a list). The first call loads a second
  copy of the tables, for the explanation.
}
\seealso{\code{\link{group}}}
\examples{
g <- grouper()
request <- readLines(system.file("examples", "spells.jsonl", package = "zeb"), n = 2)[2]
why <- explain(g, request, service_line = "CV02")
names(why)
}
