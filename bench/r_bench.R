# The R package's figures (scripts/bench runs this after the Python
# package's, with the package installed into BUILD_DIR/r/library).
#
# On one file of episode rows (1,000,000 in make bench): zeb::group_frame
# on the rows as a data.frame of character columns against `zeb group` on
# the same rows as CSV, both at one thread and at the default thread count.
#
#   Rscript r_bench.R --build BUILD_DIR --rows FILE [--quick]
#
# Times are the best of the repetitions (one in quick mode). `zeb group`'s
# is its own "Seconds" (reading, grouping, writing; not loading);
# group_frame's is the call (the frame read beforehand, the grouper
# prepared), which includes making the output's R columns.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name) {
  at <- match(name, args)
  if (is.na(at)) stop("r_bench.R: give ", name)
  args[at + 1]
}
build <- normalizePath(option("--build"))
rows_file <- option("--rows")
runs <- if ("--quick" %in% args) 1 else 2
.libPaths(c(file.path(build, "r", "library"), .libPaths()))
library(zeb)
Sys.unsetenv("ZEB_TABLE_KEY")

best <- function(work) min(vapply(seq_len(runs), function(i) work(), 0))
timed <- function(work) {
  started <- proc.time()[["elapsed"]]
  force(work)
  proc.time()[["elapsed"]] - started
}
read_texts <- function(path) {
  if (requireNamespace("data.table", quietly = TRUE)) {
    return(as.data.frame(data.table::fread(path, colClasses = "character", na.strings = NULL,
                                           encoding = "UTF-8")))
  }
  read.csv(path, colClasses = "character", na.strings = character(0), check.names = FALSE)
}

out_dir <- tempfile("r-bench")
dir.create(out_dir)
zeb_group_seconds <- function(threads) {
  summary <- file.path(out_dir, "summary.json")
  status <- system2(file.path(build, "zeb"),
                    c("group", "-q", if (!is.null(threads)) c("-j", threads), rows_file, "-o",
                      file.path(out_dir, "zeb-out.csv"), "--summary", summary))
  if (status != 0) stop("zeb group failed")
  text <- paste(readLines(summary), collapse = "\n")
  as.numeric(sub('.*"Seconds": *([0-9.eE+-]+).*', "\\1", text))
}
zeb_one <- best(function() zeb_group_seconds(1))
zeb_all <- best(function() zeb_group_seconds(NULL))
expected <- read_texts(file.path(out_dir, "zeb-out.csv"))
for (name in names(expected)) {
  column <- expected[[name]]
  if (name %in% c("Success", "Spell.Success")) {
    expected[[name]] <- ifelse(column == "", NA, column == "true")
  } else {
    column[column == ""] <- NA_character_
    expected[[name]] <- column
  }
}

read_seconds <- timed(frame <- read_texts(rows_file))
g <- grouper()
frame_one <- best(function() timed(group_frame(g, frame, threads = 1)))
frame_all <- best(function() timed(grouped <<- group_frame(g, frame)))
if (!identical(grouped, expected)) stop("r_bench.R: group_frame's rows differ from zeb group's")
unlink(out_dir, recursive = TRUE)

cores <- parallel::detectCores()
figures <- list(
  c("rows", format(nrow(frame), big.mark = ","), ""),
  c("zeb group -j 1 (s)", sprintf("%.2f", zeb_one), ""),
  c("group_frame threads = 1 (s)", sprintf("%.2f", frame_one), ""),
  c("group_frame threads = 1 / zeb group -j 1", sprintf("%.2f", frame_one / zeb_one), "at most 2.0"),
  c(sprintf("zeb group, default threads (%d) (s)", cores), sprintf("%.2f", zeb_all), ""),
  c(sprintf("group_frame, default threads (%d) (s)", cores), sprintf("%.2f", frame_all), ""),
  c("group_frame / zeb group, default threads", sprintf("%.2f", frame_all / zeb_all), "reported"),
  c("reading the rows as character columns (s)", sprintf("%.2f", read_seconds),
    "not counted above"))
width <- max(nchar(vapply(figures, `[`, "", 1)))
cat("\nR package\n")
for (figure in figures) {
  cat(sprintf("  %s  %10s  %s\n", formatC(figure[1], width = -width), figure[2], figure[3]))
}
