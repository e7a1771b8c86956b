test_that("group gives the plug-in's response for each request, as zeb group writes it", {
  skip_without_zeb()
  lines <- readLines(file.path(sample_dir, "spells.jsonl"), n = 40, encoding = "UTF-8")
  responses <- run_zeb("group", "-q", "-j", "1", "--format", "jsonl", "--output-format", "jsonl",
                       "-", "-o", "-", stdin_lines = lines)
  expect_identical(vapply(lines, function(line) group(g, line, text = TRUE), "", USE.NAMES = FALSE),
                   responses)
  first <- group(g, lines[1])
  expect_true(first$Success)
  expect_identical(first$Id, "S000001")
  expect_type(first$Episodes, "list")
})

test_that("a request as a list is the same request as its JSON text", {
  # Diagnosis and Procedure are lists of codes even when one code is given;
  # a factor is its label.
  as_list <- list(Group = "APC", Spell = list(Id = "S1", Episodes = list(list(
    Id = "E1", PROCODET = "RXX", Age = "50", SEX = factor("1"), CLASSPAT = "1", ADMIMETH = "11",
    MAINSPEF = "320", TRETSPEF = "320", Diagnosis = "I251", Procedure = c("K633", "Z944")))))
  as_text <- paste0('{"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"E1","PROCODET":"RXX",',
                    '"Age":"50","SEX":"1","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"320",',
                    '"TRETSPEF":"320","Diagnosis":["I251"],"Procedure":["K633","Z944"]}]}}')
  expect_identical(group(g, as_list, text = TRUE), group(g, as_text, text = TRUE))
  response <- group(g, as_list)
  expect_true(response$Episodes[[1]]$Success)
  expect_type(response$Episodes[[1]]$ServiceLine, "character")
})

test_that("a request the plug-in cannot read gets its empty response, and a text not JSON an error", {
  expect_identical(group(g, '{"Spell":{}}'), structure(list(), names = character(0)))
  expect_error(group(g, "{not json"), class = "zeb_usage_error", regexp = "not valid JSON")
  expect_error(group(g, 42), class = "zeb_usage_error")
})

test_that("schema gives the plug-in's schema document", {
  document <- schema(g)
  modes <- vapply(document$SpellEpisode$Modes, function(mode) mode$Name, "")
  expect_identical(modes, c("APC", "NAC"))
})
