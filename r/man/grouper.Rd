\name{grouper}
\alias{grouper}
\alias{print.zeb_grouper}
\title{Prepare the plug-in with a set of reference tables}
\description{
  Loads the plug-in the package carries and prepares it with the six
  enciphered reference tables of a folder, or the bundled sample tables.
  The plug-in holds one processor per process, so the tables are prepared
  once: further calls on the same tables return a grouper that shares it.
}
\usage{
grouper(tables = NULL, key_file = NULL)

\method{print}{zeb_grouper}(x, ...)
}
\arguments{
  \item{tables}{the folder of the six enciphered tables
    (\file{ValidationLists.csv.enc}, ...), or \code{NULL} for the bundled
    sample tables.}
  \item{key_file}{a file holding the tables' 16-byte key, or \code{NULL}:
    the key is then read as \command{zeb} reads it, from the setting
    \env{ZEB_TABLE_KEY} (the key bytes) or \env{ZEB_TABLE_KEY_FILE} (a file
    holding them), else, for the bundled tables only, their sample key.
    The key is never printed.}
  \item{x}{a grouper.}
  \item{...}{ignored.}
}
\value{
  A grouper, an object of class \code{zeb_grouper}: a list of
  \code{tables} (the folder prepared, ending in \file{/}), \code{bundled}
  (whether they are the sample tables) and \code{key_source} (where the key
  came from). Printed, it says what it prepared; the first preparation of
  the process says so in a message (\code{suppressMessages} silences it).
}
\section{Errors}{
  A condition of class \code{zeb_prepare_error} when the tables cannot be
  prepared: its message names the first problem the table check
  (\command{zeb tables check}) finds, as \command{zeb group} names it (a
  missing folder or file, a wrong key, a row of the wrong width, ...); a
  later call may try again. A condition of class
  \code{zeb_already_prepared_error} (also a \code{zeb_prepare_error}) when
  the process has already prepared other tables, or the same tables with
  another key file: its message names the tables prepared. Group with
  those, or with the others in another R process.
}
\seealso{\code{\link{group_frame}}, \code{\link{group}}, \code{\link{explain}},
  \code{\link{schema}}}
\examples{
g <- grouper()
g
\dontrun{
grouper(tables = "/data/tables", key_file = "~/.zeb/table.key")
}
}
