test_that("explain gives what zeb explain --json prints", {
  skip_without_zeb()
  jsonl <- file.path(sample_dir, "spells.jsonl")
  line <- grep('"S000002"', readLines(jsonl, encoding = "UTF-8"), fixed = TRUE, value = TRUE)[1]
  for (service_line in list(NULL, "CV02")) {
    expected <- run_zeb("explain", "--json", "--spell", "S000002",
                        if (!is.null(service_line)) c("--service-line", service_line), jsonl)
    expect_identical(explain(g, line, service_line = service_line, text = TRUE),
                     paste0(paste(expected, collapse = "\n"), "\n"))
  }
  explained <- explain(g, line, service_line = "CV02")
  expect_identical(explained$Response, group(g, line, text = TRUE))
  expect_identical(explained$ResponseJson, group(g, line))
})
