\name{group_frame}
\alias{group_frame}
\title{Group a data frame of episode rows as zeb group groups a CSV file}
\description{
  Groups every spell of a data frame on every core, with exactly the rows
  \command{zeb group} writes for the same rows as CSV: one output row per
  input row, in input order.
}
\usage{
group_frame(g, df, mode = "APC", threads = NULL, keep = NULL,
            as_written = FALSE, rename = NULL, columns = NULL, text = FALSE)
}
\arguments{
  \item{g}{a grouper, from \code{\link{grouper}}.}
  \item{df}{a data frame (or data.table) of one row per episode in the
    column shape of \command{zeb group}'s CSV input: \code{SpellId}
    (consecutive rows of one SpellId are one spell; a row with an empty one
    is a spell of its own; without the column every row is a spell named
    after its \code{Id}), \code{Id}, the single-valued fields
    (\code{PROCODET}, \code{Age}, \code{SEX}, ...) and the lists as
    \code{Diagnosis_1}, \code{Diagnosis_2}, ... or as one \code{Diagnosis}
    column of codes joined with \code{;} (\code{Procedure} likewise). The
    rows of a spell must be consecutive.}
  \item{mode}{\code{"APC"} or \code{"NAC"}, in any case.}
  \item{threads}{the number of worker threads, or \code{NULL} for every
    core.}
  \item{keep}{input columns carried to the output after its own columns,
    as their text: a character vector of names, or \code{TRUE} for every
    column (a kept name that is already an output column, in any case, is
    shown as \code{Input.NAME}).}
  \item{as_written}{\code{TRUE} sends every cell exactly as it stands;
    by default the spaces and tabs around every cell are dropped and the
    codes (the fields the schema marks "uppercase") upper-cased, as
    \command{zeb group} does.}
  \item{rename}{a named character vector (or list) mapping the frame's
    columns to the fields they hold, \code{c(diag_01 = "Diagnosis_1")}, as
    \command{zeb group --rename} does.}
  \item{columns}{the path of a column map, a CSV file of the frame's
    column, then the field it holds, per row, as \command{zeb group
    --columns} reads it (\command{zeb columns FILE.csv} prints a starting
    one).}
  \item{text}{\code{TRUE} gives every output cell as the text of
    \command{zeb group}'s CSV cell: empty cells \code{""}, and the Success
    columns \code{"true"} and \code{"false"}.}
}
\details{
  Cells are sent as their text. Character columns are read as they stand
  (in UTF-8), factors as their labels, integers, doubles and logicals as R
  writes them (a whole number without a decimal point), any other kind
  (dates, say) as \code{as.character} gives it; a missing value
  (\code{NA}) is an empty cell, which leaves the field out. Read files with
  \code{read.csv(path, colClasses = "character")}: numbers parsed from a
  file have lost their leading zeros (\code{04000001} becomes
  \code{4000001}), and a column the mode reads that the frame holds as
  numbers gets a warning naming it.

  Column names are matched as \command{zeb group} matches them: a name
  that is a field's once case, spaces, underscores, hyphens and the
  leading zeros of a position are set aside (\code{SPELLID},
  \code{spell_id}, \code{DIAGNOSIS_01}) is read as that field when exactly
  one field matches, with a warning naming each such reading.

  The grouping runs in C++ on the worker threads; an interrupt (Ctrl-C)
  stops it within a fraction of a second, finishing the pieces begun, and
  is then R's interrupt. Rows that cannot be grouped get their
  \code{Errors}; nothing stops for the data.
}
\value{
  A data frame (a data.table for a data.table, when the package
  data.table is installed) of one row per input row, on the input's row
  names, with the columns of \command{zeb group}'s CSV output:
  \code{SpellId}, \code{Id}, \code{Spell.Success}, \code{Spell.}<each spell
  output of the mode>, \code{Success}, <each episode output> (for APC
  \code{DominantNpoc}, \code{DominantServiceLine}, \code{ServiceLine}),
  \code{Errors}, then the kept columns. \code{Spell.Success} and
  \code{Success} are logical; every other column is character, with
  \code{NA} where \command{zeb group}'s cell is empty (no errors, no
  service line).
}
\section{Conditions}{
  A \code{zeb_usage_error} for a mode the plug-in lacks, a frame without
  any column the mode reads, columns that cannot be read unambiguously (a
  name twice, two names of one field, a list given both ways), a column
  map naming a column the frame lacks or a field the mode does not read,
  or a kept column the frame lacks. Warnings of class
  \code{zeb_grouping_warning}, with \command{zeb group}'s texts: columns
  read by a name they match, columns the mode does not read (with the name
  likely meant), columns that fit the other mode, spells whose rows are not
  consecutive, and columns the mode reads held as numbers.
}
\seealso{\code{\link{grouper}}, \code{\link{group}}}
\examples{
g <- grouper()
episodes <- read.csv(system.file("examples", "spells.csv", package = "zeb"),
                     colClasses = "character")
grouped <- group_frame(g, episodes, mode = "APC")
head(grouped[!grouped$Success, c("SpellId", "Id", "Errors")])
spells <- grouped[!duplicated(grouped$SpellId), ]
table(spells$Spell.DominantNpoc, useNA = "ifany")
}
