\name{schema}
\alias{schema}
\title{The plug-in's schema}
\description{
  The plug-in's schema document: each mode's input and output fields, as
  \command{zeb schema} prints it.
}
\usage{
schema(g)
}
\arguments{
  \item{g}{a grouper, from \code{\link{grouper}}.}
}
\value{
  The schema document as a list; \code{schema(g)$SpellEpisode$Modes} holds
  a list per mode (\code{Name}, \code{InputSpellFields},
  \code{InputEpisodeFields}, the outputs, ...).
}
\seealso{\code{\link{grouper}}}
\examples{
g <- grouper()
vapply(schema(g)$SpellEpisode$Modes, function(mode) mode$Name, "")
}
