# A fresh R process, which prepares the plug-in for itself: what it prints.
run_r <- function(code) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(.libPaths()[1])),
               'Sys.unsetenv(c("ZEB_TABLE_KEY", "ZEB_TABLE_KEY_FILE"))', code), script)
  suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                           stderr = TRUE))
}

test_that("a grouper on other tables, in a prepared process, is an already-prepared error", {
  other <- tempfile("tables")
  dir.create(other)
  on.exit(unlink(other, recursive = TRUE))
  condition <- tryCatch(grouper(tables = other), error = identity)
  expect_s3_class(condition, c("zeb_already_prepared_error", "zeb_prepare_error", "zeb_error"))
  expect_match(conditionMessage(condition), "already prepared the tables in .*sample-tables")
  expect_identical(grouper()$tables, g$tables)
})

test_that("tables that do not load are a prepare error with zeb group's message", {
  skip_without_zeb()
  missing <- file.path(tempdir(), "no-such-tables")
  expected <- suppressWarnings(system2(zeb_program, c("group", "-q", "--tables", missing,
                                                      file.path(sample_dir, "spells.csv"), "-o",
                                                      tempfile()), stdout = TRUE, stderr = TRUE))
  expect_match(expected, "^zeb group: ")
  printed <- run_r(c(
    "library(zeb)",
    sprintf("condition <- tryCatch(grouper(tables = %s), error = identity)", deparse(missing)),
    "cat(class(condition), sep = '\\n')",
    "cat(conditionMessage(condition), '\\n', sep = '')",
    "print(grouper())",
    "invisible(grouper())",
    "cat('end\\n')"))
  expect_identical(printed[1:4], c("zeb_prepare_error", "zeb_error", "error", "condition"))
  expect_identical(printed[5], sub("^zeb group: ", "", as.vector(expected)))
  # The first preparation says what it prepared, once.
  expect_match(printed[6], "^zeb: prepared the bundled sample tables in .*, key from the sample key$")
  expect_match(printed[7], "^<zeb grouper: the bundled sample tables in .*, key from the sample key>$")
  expect_identical(printed[8:length(printed)], "end")
})
