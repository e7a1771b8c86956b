\name{zeb-package}
\alias{zeb-package}
\alias{zeb}
\docType{package}
\title{Group hospital activity records with the ZEB_2425 plug-in}
\description{
  The package groups data frames of episode rows with the ZEB_2425 grouping
  plug-in on every core, exactly as the batch host \command{zeb group}
  groups the same rows as CSV, and groups, explains and describes single
  requests. It drives the plug-in it carries through the host's own code:
  the same choice of tables and key, the same mapping from rows to
  requests, the same output columns and warning texts.

  \code{\link{grouper}} prepares the plug-in (once per process);
  \code{\link{group_frame}} groups a data frame; \code{\link{group}} groups
  one request; \code{\link{explain}} says why a request got its service
  lines; \code{\link{schema}} gives the plug-in's schema.
}
\section{Conditions}{
  Failures are R errors of the package's classes, each also of class
  \code{zeb_error}: \code{zeb_prepare_error} (the tables could not be
  prepared; the message is the one \command{zeb group} gives),
  \code{zeb_already_prepared_error} (also a \code{zeb_prepare_error}: the
  process has prepared other tables) and \code{zeb_usage_error} (an
  argument, a column or a request that cannot be used). What
  \command{zeb group} warns of is a warning of class
  \code{zeb_grouping_warning}.
}
\examples{
g <- grouper()
episodes <- read.csv(system.file("examples", "spells.csv", package = "zeb"),
                     colClasses = "character")
grouped <- group_frame(g, episodes)
table(grouped$Spell.DominantNpoc[!duplicated(grouped$SpellId)], useNA = "ifany")
}
\keyword{package}
