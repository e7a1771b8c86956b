"""DataFrame columns as the cell texts the C++ side reads (see frame_cells.h)."""

from __future__ import annotations

from typing import Any, Tuple

import numpy as np
import pandas as pd

from . import _zeb

# Cells of object columns that are missing, besides None and NaN.
_zeb.set_missing_values((pd.NA, pd.NaT))


def column_form(values: pd.Series) -> Tuple[Any, ...]:
    """The form of one column: its kind and the numpy arrays that hold it.

    Numbers, texts and categories are read in C++ without a Python call per
    cell; other kinds (dates, nullable integers, the string dtype, ...) are
    made Python objects, whose str() is the cell, a chunk of rows at a time
    (so that a copy of the whole column is never held).
    """
    dtype = values.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        categories = values.cat.categories
        return ("category", values.cat.codes.to_numpy(dtype=np.int64), len(categories),
                column_form(pd.Series(categories)))
    if isinstance(dtype, np.dtype):
        kind = dtype.kind
        if kind == "f":
            if dtype.itemsize == 4:
                return ("float32", values.to_numpy())
            return ("float", values.to_numpy(dtype=np.float64))
        if kind == "i":
            return ("int", values.to_numpy(dtype=np.int64))
        if kind == "u":
            return ("uint", values.to_numpy(dtype=np.uint64))
        if kind == "b":
            return ("bool", values.to_numpy())
        if kind == "O":
            return ("text", values.to_numpy())
    if isinstance(dtype, pd.StringDtype) and dtype.storage == "python":
        return ("text", values.to_numpy(dtype=object))  # its own array of str objects, not a copy
    return ("objects", lambda begin, end: values.iloc[begin:end].to_numpy(dtype=object))


def frame_forms(frame: pd.DataFrame) -> Tuple[list, list]:
    """The header texts and one column form per column, in column order."""
    header = [str(name) for name in frame.columns]
    forms = [column_form(frame.iloc[:, i]) for i in range(frame.shape[1])]
    return header, forms


# The output columns of "true" and "false", given as pandas booleans (the
# first column of each name: kept columns of those names stay texts).
_BOOLEAN_COLUMNS = ("Spell.Success", "Success")

# Rows per chunk of the C++ grouping, 0 for its own; tests set a small one.
CHUNK_ROWS = 0


def flag_columns(text: bool) -> list:
    """The output columns the C++ side gives as bool arrays."""
    return [] if text else list(_BOOLEAN_COLUMNS)


def output_frame(header: list, block: np.ndarray, flags: list, index: pd.Index) -> pd.DataFrame:
    """The grouped columns as a DataFrame on the input's index, without a copy of
    the arrays: block holds one row of str objects per output column but the
    flag columns, which come apart as (position, bool array) and become the
    nullable "boolean" dtype."""
    names = list(header)
    for position, _ in reversed(flags):
        del names[position]
    result = pd.DataFrame(block.T, index=index, columns=names, copy=False)
    for position, values in flags:
        result.insert(position, header[position],
                      pd.arrays.BooleanArray(values, np.zeros(len(values), dtype=bool)),
                      allow_duplicates=True)
    return result
