test_that("an interrupt (Ctrl-C) stops a long group_frame, which R then signals", {
  skip_without_zeb()
  skip_on_os("windows")
  files <- file.path(tempdir(), c("interrupt.pid", "interrupt.out"))
  unlink(files)
  on.exit(unlink(files))
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(.libPaths()[1])),
    "library(zeb)",
    "g <- grouper()",
    sprintf("one <- read.csv(%s, colClasses = 'character')",
            deparse(file.path(sample_dir, "spells.csv"))),
    "many <- one[rep(seq_len(nrow(one)), 200), ]",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files[1])),
    "outcome <- tryCatch({ group_frame(g, many, threads = 1); 'finished' },",
    "                    interrupt = function(e) 'interrupted')",
    sprintf("writeLines(c(outcome, 'done'), %s)", deparse(files[2]))), script)
  system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE, stdout = FALSE, stderr = FALSE)
  waited <- 0
  while (!file.exists(files[1]) && waited < 60) {
    Sys.sleep(0.1)
    waited <- waited + 0.1
  }
  expect_true(file.exists(files[1]))
  Sys.sleep(0.5)
  tools::pskill(as.integer(readLines(files[1])), tools::SIGINT)
  waited <- 0
  while (length(outcome <- if (file.exists(files[2])) readLines(files[2]) else NULL) < 2 &&
         waited < 120) {
    Sys.sleep(0.1)
    waited <- waited + 0.1
  }
  # Finished, the grouping would have run its whole frame.
  expect_identical(outcome[1], "interrupted")
})
