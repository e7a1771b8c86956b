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
    cell; other kinds (dates, nullable integers, ...) are first made Python
    objects, whose str() is the cell.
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
    return ("text", values.to_numpy(dtype=object))


def frame_forms(frame: pd.DataFrame) -> Tuple[list, list]:
    """The header texts and one column form per column, in column order."""
    header = [str(name) for name in frame.columns]
    forms = [column_form(frame.iloc[:, i]) for i in range(frame.shape[1])]
    return header, forms


# The output columns of "true" and "false", given as pandas booleans.
_BOOLEAN_COLUMNS = ("Spell.Success", "Success")


def output_frame(header: list, columns: list, index: pd.Index, text: bool = False) -> pd.DataFrame:
    """The grouped columns as a DataFrame on the input's index; unless text, the Success
    columns as the nullable "boolean" dtype (kept columns of those names stay texts)."""
    if not text:
        columns = list(columns)
        for i, name in enumerate(header):
            if name in _BOOLEAN_COLUMNS and name not in header[:i]:
                columns[i] = pd.array(np.asarray(columns[i], dtype=object) == "true", dtype="boolean")
    result = pd.DataFrame(dict(enumerate(columns)), index=index)
    result.columns = header
    return result
