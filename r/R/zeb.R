# The R package zeb: the ZEB_2425 plug-in, prepared once per process, and
# grouping through the batch host's own code (src/zeb_r.cc).

.plugin_file <- "ProcessorZEB_2425_x64.so"

# What the process has prepared, and the schema's list fields.
.cache <- new.env(parent = emptyenv())

# The plug-in and the bundled sample tables with their sample key, which the
# package carries in its folder lib/.
.package_file <- function(...) {
  system.file("lib", ..., package = "zeb", mustWork = TRUE)
}

# A condition of the package's own classes, with the message the host gives.
.zeb_condition <- function(classes, message, call = NULL) {
  structure(class = c(classes, "condition"), list(message = message, call = call))
}

# What the C++ side returned, or its failure signalled as an R error:
# zeb_prepare_error, zeb_already_prepared_error (a zeb_prepare_error too),
# zeb_usage_error; each a zeb_error.
.checked <- function(result, call = sys.call(-1)) {
  if (!inherits(result, "zeb_failure")) return(result)
  classes <- switch(result$kind,
    prepare = c("zeb_prepare_error", "zeb_error"),
    already_prepared = c("zeb_already_prepared_error", "zeb_prepare_error", "zeb_error"),
    usage = c("zeb_usage_error", "zeb_error"),
    "zeb_error")
  stop(.zeb_condition(c(classes, "error"), result$message, call))
}

.usage_error <- function(message, call = sys.call(-1)) {
  stop(.zeb_condition(c("zeb_usage_error", "zeb_error", "error"), message, call))
}

.path_or_null <- function(path, what) {
  if (is.null(path)) return(NULL)
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    .usage_error(paste0(what, " is the path of ", if (what == "tables") "a folder" else "a file",
                        " (one text), or NULL"), call = sys.call(-2))
  }
  # Absolute, so that a later change of the working directory loses nothing
  # (explain() prepares the tables again, and a key file is read at every
  # preparation).
  normalizePath(path.expand(path), mustWork = FALSE)
}

.check_grouper <- function(g) {
  if (!inherits(g, "zeb_grouper")) {
    .usage_error("the first argument is a grouper, made by zeb::grouper()", call = sys.call(-2))
  }
}

grouper <- function(tables = NULL, key_file = NULL) {
  tables <- .path_or_null(tables, "tables")
  key_file <- .path_or_null(key_file, "key_file")
  info <- .checked(.Call(zeb_r_prepare, .package_file(.plugin_file), tables, key_file,
                         .package_file("sample-tables")))
  g <- structure(class = "zeb_grouper",
                 list(tables = info$directory, bundled = info$bundled, key_source = info$key_source))
  # The first preparation of the process says what it prepared (a message,
  # which suppressMessages() silences); later groupers share it silently.
  if (is.null(.cache$prepared)) {
    .cache$prepared <- TRUE
    message("zeb: prepared ", .described(g))
  }
  g
}

.described <- function(g) {
  which <- if (g$bundled) "the bundled sample tables" else "the tables"
  paste0(which, " in ", g$tables, ", key from ", g$key_source)
}

print.zeb_grouper <- function(x, ...) {
  cat("<zeb grouper: ", .described(x), ">\n", sep = "")
  invisible(x)
}

schema <- function(g) {
  .check_grouper(g)
  .checked(.Call(zeb_r_from_json, .checked(.Call(zeb_r_schema))))
}

# The names of the fields that are lists in some mode of the schema
# (Diagnosis, Procedure, ...), which a request always sends as arrays, and
# Episodes.
.array_names <- function() {
  if (!is.null(.cache$array_names)) return(.cache$array_names)
  document <- schema(structure(class = "zeb_grouper", list()))
  names <- "Episodes"
  for (mode in document$SpellEpisode$Modes) {
    for (part in mode[c("InputSpellFields", "InputEpisodeFields")]) {
      for (field in part) {
        if (identical(field$Type, "stringarray")) names <- c(names, field$Name)
      }
    }
  }
  .cache$array_names <- unique(names)
  .cache$array_names
}

.request_text <- function(request) {
  if (is.character(request) && length(request) == 1L && !is.na(request)) return(request)
  if (!is.list(request)) {
    .usage_error("a request is a list in the plug-in's request format, or its JSON text",
                 call = sys.call(-2))
  }
  .checked(.Call(zeb_r_to_json, request, .array_names()), call = sys.call(-2))
}

group <- function(g, request, text = FALSE) {
  .check_grouper(g)
  request <- .request_text(request)
  response <- .checked(.Call(zeb_r_process, request))
  if (isTRUE(text)) return(response)
  value <- .checked(.Call(zeb_r_from_json, response))
  if (length(value) == 0L) {
    # The plug-in answers {} to whatever it could not read; a text that is
    # not JSON says why.
    parsed <- .Call(zeb_r_from_json, request)
    if (inherits(parsed, "zeb_failure")) {
      .usage_error(paste("the request is", parsed$message))
    }
    value <- structure(list(), names = character(0))
  }
  value
}

explain <- function(g, request, service_line = NULL, only_key = NULL, text = FALSE) {
  .check_grouper(g)
  for (option in list(service_line, only_key)) {
    if (!is.null(option) && (!is.character(option) || length(option) != 1L || is.na(option))) {
      .usage_error("service_line and only_key are one text each, or NULL")
    }
  }
  request <- .request_text(request)
  report <- .checked(.Call(zeb_r_explain, request, only_key, service_line))
  if (isTRUE(text)) return(report)
  .checked(.Call(zeb_r_from_json, report))
}

# A column as the C++ side reads it: character, factor, integer, double and
# logical as they are; any other kind (dates, times, ...) as its text.
.cell_column <- function(column) {
  if (is.factor(column)) return(column)
  if (is.object(column) || !(typeof(column) %in% c("character", "integer", "double", "logical"))) {
    texts <- as.character(column)
    texts[is.na(column)] <- NA_character_
    return(texts)
  }
  column
}

group_frame <- function(g, df, mode = "APC", threads = NULL, keep = NULL, as_written = FALSE,
                        rename = NULL, columns = NULL, text = FALSE) {
  .check_grouper(g)
  if (!is.data.frame(df)) {
    .usage_error(paste0("group_frame takes a data.frame, not ", class(df)[1]))
  }
  if (!is.character(mode) || length(mode) != 1L || is.na(mode)) {
    .usage_error('mode is the name of a mode, such as "APC" or "NAC"')
  }
  if (is.null(threads)) {
    threads <- 0L
  } else if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 1 ||
             threads != trunc(threads)) {
    .usage_error(paste0("threads must be a whole number of at least 1 (or NULL for every core), not ",
                        deparse(threads)))
  }
  keep_all <- isTRUE(keep)
  keep_names <- if (is.null(keep) || is.logical(keep)) character(0) else as.character(keep)
  if (is.null(rename)) {
    rename <- character(0)
  } else {
    rename <- unlist(rename)
    if (!is.character(rename) || is.null(names(rename)) || any(names(rename) == "")) {
      .usage_error('rename maps columns to fields by name: c(diag_01 = "Diagnosis_1")')
    }
  }
  columns_path <- ""
  columns_text <- ""
  if (!is.null(columns)) {
    columns_path <- as.character(columns)
    if (!file.exists(columns_path) || dir.exists(columns_path)) {
      .usage_error(paste0("columns: cannot open ", columns_path))
    }
    columns_text <- rawToChar(readBin(columns_path, "raw", file.size(columns_path)))
  }
  cells <- lapply(df, .cell_column)
  result <- .checked(.Call(zeb_r_group_frame, as.character(names(df)), cells, nrow(df), mode,
                           as.integer(threads), isTRUE(as_written), keep_names, keep_all,
                           rename, columns_path, columns_text, isTRUE(text)))
  for (note in result$warnings) {
    warning(.zeb_condition(c("zeb_grouping_warning", "warning"), note, sys.call()))
  }
  out <- result$columns
  attr(out, "row.names") <- .set_row_names(nrow(df))
  class(out) <- "data.frame"
  if (inherits(df, "data.table") && requireNamespace("data.table", quietly = TRUE)) {
    out <- data.table::as.data.table(out)
  } else if (.row_names_info(df) > 0L) {
    attr(out, "row.names") <- attr(df, "row.names")
  }
  out
}
