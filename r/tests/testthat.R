library(testthat)
library(zeb)

test_check("zeb")
