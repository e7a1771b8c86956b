# The build tree's zeb program and the tree's sample data, named by
# ZEB_BUILD_DIR and ZEB_SOURCE_DIR (scripts/r-tests sets them in make test).
# The tests that compare the package with zeb are skipped without them, as
# in R CMD check of the package's tarball. Key settings of the calling
# environment are dropped, so that the bundled sample tables are prepared
# with their sample key.
Sys.unsetenv(c("ZEB_TABLE_KEY", "ZEB_TABLE_KEY_FILE"))

build_dir <- Sys.getenv("ZEB_BUILD_DIR")
source_dir <- Sys.getenv("ZEB_SOURCE_DIR")
zeb_program <- file.path(build_dir, "zeb")
sample_dir <- file.path(source_dir, "data", "sample")

skip_without_zeb <- function() {
  if (!nzchar(build_dir) || !file.exists(zeb_program) || !dir.exists(sample_dir)) {
    skip("the build tree's zeb is not named (ZEB_BUILD_DIR, ZEB_SOURCE_DIR: make test sets them)")
  }
}

# zeb PROGRAM ARGS: standard output as lines; stops on a failure.
run_zeb <- function(..., program = zeb_program, stdin_lines = NULL) {
  out <- suppressWarnings(system2(program, c(...), stdout = TRUE, stderr = FALSE,
                                  input = stdin_lines))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop(program, " ", paste(...), ": exit status ", status)
  out
}

# A CSV file as zeb reads it: every cell a text, empty cells empty.
read_text_csv <- function(path) {
  read.csv(path, colClasses = "character", na.strings = character(0), check.names = FALSE)
}

# zeb group's CSV output for a file, read as texts.
zeb_group_csv <- function(input, mode) {
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(out))
  run_zeb("group", "-q", "--mode", mode, "-j", "2", input, "-o", out)
  read_text_csv(out)
}

# The same with R's conventions: empty cells NA, Success columns logical.
as_r_values <- function(texts) {
  for (name in names(texts)) {
    column <- texts[[name]]
    if (name %in% c("Success", "Spell.Success")) {
      texts[[name]] <- ifelse(column == "", NA, column == "true")
    } else {
      column[column == ""] <- NA_character_
      texts[[name]] <- column
    }
  }
  texts
}

g <- suppressMessages(grouper())
