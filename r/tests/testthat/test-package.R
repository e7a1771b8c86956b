test_that("the package's version is the project's, and it carries the plug-in and sample tables", {
  skip_without_zeb()
  top <- readLines(file.path(source_dir, "CMakeLists.txt"))
  project <- sub(".*VERSION ([0-9.]+).*", "\\1", grep("^project\\(", top, value = TRUE)[1])
  expect_identical(as.character(packageVersion("zeb")), project)
  carried <- system.file("lib", package = "zeb")
  expect_true(file.exists(file.path(carried, "ProcessorZEB_2425_x64.so")))
  expect_setequal(list.files(file.path(carried, "sample-tables")),
                  c(list.files(file.path(build_dir, "sample-tables"), pattern = "[.]csv[.]enc$"),
                    "sample.key"))
  expect_identical(g$tables, paste0(normalizePath(file.path(carried, "sample-tables")), "/"))
})
