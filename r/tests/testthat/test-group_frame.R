test_that("group_frame gives zeb group's rows for the sample spells, at every thread count", {
  skip_without_zeb()
  for (case in list(list(file = "spells.csv", mode = "APC"), list(file = "nac.csv", mode = "NAC"))) {
    input <- file.path(sample_dir, case$file)
    expected <- zeb_group_csv(input, case$mode)
    episodes <- read_text_csv(input)
    as_text <- group_frame(g, episodes, mode = case$mode, threads = 3, text = TRUE)
    expect_identical(as_text, expected)
    for (threads in list(1, NULL)) {
      expect_identical(group_frame(g, episodes, mode = case$mode, threads = threads),
                       as_r_values(expected))
    }
  }
})

test_that("group_frame gives zeb group's rows for a generated workload, with its faults", {
  skip_without_zeb()
  workload <- tempfile(fileext = ".csv")
  on.exit(unlink(workload))
  run_zeb("spells", "--tables", sample_dir, "--count", "3000", "--seed", "29", "--format", "csv",
          "-o", workload, program = file.path(build_dir, "zeb-workload"))
  expected <- zeb_group_csv(workload, "APC")
  episodes <- read_text_csv(workload)
  expect_gt(sum(expected$Success == "false"), 0)
  expect_identical(group_frame(g, episodes, threads = 4, text = TRUE), expected)
  expect_identical(group_frame(g, episodes, threads = 4), as_r_values(expected))
})

# A small frame of the sample spells, the same rows in the kinds R reads
# files into.
sample_frame <- function() {
  skip_without_zeb()
  read_text_csv(file.path(sample_dir, "spells.csv"))[1:400, ]
}

test_that("factors are read as their labels, NA as an empty cell, numbers as R writes them", {
  episodes <- sample_frame()
  reference <- group_frame(g, episodes)
  factors <- as.data.frame(lapply(episodes, factor), check.names = FALSE)
  expect_identical(group_frame(g, factors), reference)

  blanked <- episodes
  blanked$Age[1:5] <- ""
  with_na <- episodes
  with_na$Age[1:5] <- NA
  expect_identical(group_frame(g, with_na), group_frame(g, blanked))

  # Age is a number by nature: held as one, it is not warned about; a code
  # held as a number is.
  numbers <- episodes
  numbers$Age <- as.numeric(numbers$Age)
  numbers$Age[2] <- NA
  blanked$Age <- episodes$Age
  blanked$Age[2] <- ""
  expect_no_warning(out <- group_frame(g, numbers), class = "zeb_grouping_warning")
  expect_identical(out, group_frame(g, blanked))
  numbers$MAINSPEF <- as.numeric(numbers$MAINSPEF)
  expect_warning(out <- group_frame(g, numbers), class = "zeb_grouping_warning",
                 regexp = 'columns held as numbers, which APC reads as text: MAINSPEF .*colClasses = "character"')
  expect_identical(out, group_frame(g, blanked))
})

test_that("column names are matched as zeb group matches them, and mapped by rename and columns", {
  episodes <- sample_frame()
  reference <- group_frame(g, episodes)
  upper <- episodes
  names(upper) <- toupper(names(upper))
  expect_warning(out <- group_frame(g, upper), class = "zeb_grouping_warning",
                 regexp = "reading SPELLID as SpellId")
  names(reference)[1:2] <- names(out)[1:2]
  expect_identical(out, reference)

  mapped <- episodes
  names(mapped)[names(mapped) == "Diagnosis_1"] <- "diag_01"
  names(mapped)[names(mapped) == "Age"] <- "age_years"
  expected <- group_frame(g, episodes)
  expect_identical(group_frame(g, mapped, rename = c(diag_01 = "Diagnosis_1", age_years = "Age")),
                   expected)
  map_file <- tempfile(fileext = ".csv")
  on.exit(unlink(map_file))
  writeLines(c("\ufeffcolumn,field", "diag_01,Diagnosis_1", "age_years,Age"), map_file)
  expect_identical(group_frame(g, mapped, columns = map_file), expected)
  expect_error(group_frame(g, mapped, rename = c(nowhere = "Age")), class = "zeb_usage_error",
               regexp = "nowhere")
})

test_that("keep carries input columns after the output's, and names a column the frame lacks", {
  episodes <- sample_frame()
  episodes$Ward <- paste0("W", seq_len(nrow(episodes)))
  out <- group_frame(g, episodes, keep = "Ward")
  expect_identical(names(out)[ncol(out)], "Ward")
  expect_identical(out$Ward, episodes$Ward)
  all <- group_frame(g, episodes, keep = TRUE)
  expect_identical(all$Input.Id, episodes$Id)
  expect_error(group_frame(g, episodes, keep = "PatientNo"), class = "zeb_usage_error",
               regexp = "keep: PatientNo")
})

test_that("the frame's shape and options are checked in words", {
  episodes <- sample_frame()
  expect_error(group_frame(g, episodes, mode = "XYZ"), class = "zeb_usage_error", regexp = "XYZ")
  expect_error(group_frame(g, episodes, threads = 0), class = "zeb_usage_error",
               regexp = "threads must be a whole number")
  expect_error(group_frame(g, list(a = 1)), class = "zeb_usage_error", regexp = "data.frame")
  expect_error(group_frame(g, read.csv(file.path(sample_dir, "spells.csv"), header = FALSE,
                                       colClasses = "character", nrows = 5)),
               class = "zeb_usage_error",
               regexp = "the frame has no column that APC reads .*header = FALSE has the names V1")
})

test_that("spells whose rows are not consecutive get zeb group's warning", {
  episodes <- sample_frame()
  shuffled <- episodes[c(seq(2, nrow(episodes), 2), seq(1, nrow(episodes), 2)), ]
  expect_warning(group_frame(g, shuffled), class = "zeb_grouping_warning",
                 regexp = "not consecutive|came back|after other spells")
})

test_that("a data.table is grouped into a data.table; a data.frame keeps its row names", {
  episodes <- sample_frame()
  rownames(episodes) <- paste0("row", seq_len(nrow(episodes)))
  expect_identical(rownames(group_frame(g, episodes)), rownames(episodes))
  skip_if_not_installed("data.table")
  table <- data.table::as.data.table(episodes)
  out <- group_frame(g, table)
  expect_s3_class(out, "data.table")
  expect_identical(as.data.frame(out), group_frame(g, as.data.frame(table)))
})
