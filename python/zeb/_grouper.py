"""zeb.Grouper: the plug-in, prepared once per process."""

from __future__ import annotations

import json
import operator
import os
import threading
import warnings
from pathlib import Path
from typing import Any, Dict, List, Mapping, Optional, Sequence, Union

import pandas as pd

from . import _frame
from . import _zeb

PathLike = Union[str, "os.PathLike[str]"]


def _column_map(rename: Optional[Mapping[str, str]], columns: Optional[PathLike]):
    """rename= and columns= as the C++ side takes them: the pairs, the map file's path and text."""
    renames = [(str(column), str(field)) for column, field in (rename or {}).items()]
    columns_path = os.fspath(columns) if columns is not None else ""
    columns_text = ""
    if columns_path:
        with open(columns_path, encoding="utf-8-sig") as map_file:
            columns_text = map_file.read()
    return renames, columns_path, columns_text

PLUGIN_FILE = "ProcessorZEB_2425_x64.so"
_PACKAGE_DIR = Path(__file__).resolve().parent

PrepareError = _zeb.PrepareError
PrepareError.__module__ = __package__
PrepareError.__doc__ = ("The tables could not be prepared. The message names the first problem "
                        "that the table check ('zeb tables check') finds.")
AlreadyPreparedError = _zeb.AlreadyPreparedError
AlreadyPreparedError.__module__ = __package__
AlreadyPreparedError.__doc__ = ("This process has already prepared other tables; the plug-in holds "
                                "one processor per process. The message names the tables prepared.")



class GroupingWarning(UserWarning):
    """What ``zeb group`` warns of: columns the mode does not read (with the
    likely intended name), columns that fit the other mode, and spells whose
    rows are not consecutive."""


_prepare_lock = threading.Lock()


def plugin_path() -> str:
    """The plug-in the package carries (in its folder lib/)."""
    return str(_PACKAGE_DIR / "lib" / PLUGIN_FILE)


def bundled_tables() -> str:
    """The directory of the bundled sample tables and their sample key (beside the plug-in)."""
    return str(_PACKAGE_DIR / "lib" / "sample-tables")


def check_options(mode: Any, threads: Any) -> Optional[int]:
    """Refuses a mode that is not a text and a thread count that is not a whole number of at
    least 1 (or None), in words; returns the count as an int (numpy's integers are whole numbers)."""
    if not isinstance(mode, str):
        raise TypeError(f'mode is the name of a mode, such as "APC" or "NAC", not {type(mode).__name__}')
    if threads is None:
        return None
    try:
        count = None if isinstance(threads, bool) else operator.index(threads)
    except TypeError:
        count = None
    if count is None or count < 1:
        raise ValueError(f"threads must be a whole number of at least 1 (or None for every core), not {threads!r}")
    return count


class Grouper:
    """The ZEB_2425 plug-in, prepared with one set of reference tables.

    ``Grouper()`` prepares the bundled sample tables with their sample key;
    ``Grouper(tables="/data/tables", key_file="~/.zeb/table.key")`` prepares
    your own. The key is read as ``zeb`` reads it: ``key_file`` when given,
    else the setting ``ZEB_TABLE_KEY`` (the 16 key bytes) or
    ``ZEB_TABLE_KEY_FILE`` (a file holding them), else, for the bundled
    tables only, their sample key. A ``key_file`` becomes this process's
    ``ZEB_TABLE_KEY_FILE`` setting, as it does for ``zeb``.

    The plug-in holds one processor per process, so the tables are prepared
    once: further Groupers on the same tables share it, and a Grouper on
    other tables raises ``AlreadyPreparedError`` naming the tables already
    prepared. A failed preparation raises ``PrepareError`` with the first
    problem the table check finds (a missing file, a wrong key, a row of the
    wrong width, ...); a later Grouper may try again.

    Every method may be called from several threads at once.
    """

    def __init__(self, tables: Optional[PathLike] = None, key_file: Optional[PathLike] = None) -> None:
        # Absolute, so that a later change of the working directory cannot lose them (explain()
        # prepares the tables again, and the key file is read at every preparation).
        tables_arg = None if tables is None else os.path.abspath(os.path.expanduser(os.fspath(tables)))
        key_arg = None if key_file is None else os.path.abspath(os.path.expanduser(os.fspath(key_file)))
        with _prepare_lock:
            info = _zeb.prepare(plugin_path(), tables_arg, key_arg, bundled_tables())
        self._tables: str = info["directory"]
        self._bundled: bool = info["bundled"]
        self._key_source: str = info["key_source"]

    @property
    def tables(self) -> str:
        """The directory of the prepared tables (ending in '/')."""
        return self._tables

    @property
    def key_source(self) -> str:
        """Where the key came from (never the key itself)."""
        return self._key_source

    def __repr__(self) -> str:
        which = "the bundled sample tables" if self._bundled else "tables"
        return f"<zeb.Grouper: {which} in {self._tables}, key from {self._key_source}>"

    def group(self, request: Union[Mapping[str, Any], str]) -> Dict[str, Any]:
        """Groups one request and returns the plug-in's response as a dict.

        ``request`` is a dict in the plug-in's request format, such as
        ``{"Group": "APC", "Spell": {"Id": "S1", "Episodes": [{"Id": "E1",
        "Age": "47", "Diagnosis": ["K633"], ...}]}}``, or the same as JSON
        text. The response is the plug-in's own, parsed: ``Success``,
        ``Errors`` and the outputs of the spell and of each episode in
        ``Episodes`` (see ``schema()``). Records that fail validation come
        back with their errors; nothing raises for the data. Field values
        are texts: a number (``"Age": 47``) is not read, and the field is
        blank. A request the plug-in cannot take as one (not an object, no
        ``"Group"``) gets its empty response ``{}``; a text that is not JSON
        raises ``ValueError``.
        """
        if isinstance(request, str):
            text = request
        else:
            text = json.dumps(request, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
        response = json.loads(_zeb.process(text))
        if not response:
            # The plug-in answers {} whatever it could not read; a text that is not JSON says why.
            try:
                json.loads(text)
            except ValueError as e:
                raise ValueError(f"the request is not valid JSON: {e}") from None
        return response

    def schema(self) -> Dict[str, Any]:
        """The plug-in's schema document: each mode's input and output fields."""
        return json.loads(_zeb.schema())

    def explain(self, request: Union[Mapping[str, Any], str], *, only_key: Optional[str] = None,
                service_line: Optional[str] = None) -> Dict[str, Any]:
        """Why each episode of one request got, or did not get, its service lines.

        Returns the explanation that ``zeb explain --json`` prints: the
        validation errors, the DGVP choice, the identification walk with
        every gate, entry and rule clause, the dominance choices and, under
        ``"Response"``, the exact response ``group`` gives. ``only_key``
        keeps the walk of one order key; ``service_line`` asks "why (not)
        this service line?". The first call loads a second copy of the
        tables for the explanation.
        """
        if isinstance(request, str):
            text = request
        else:
            text = json.dumps(request, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
        return json.loads(_zeb.explain(text, only_key, service_line))

    def _column_fields(self, df: pd.DataFrame, mode: str = "APC",
                       rename: Optional[Mapping[str, str]] = None,
                       columns: Optional[PathLike] = None) -> List[str]:
        """The field each column of df is read as ("" for one the mode does not read)."""
        renames, columns_path, columns_text = _column_map(rename, columns)
        return _zeb.column_fields([str(name) for name in df.columns], mode, renames, columns_path,
                                  columns_text)

    def group_frame(self, df: pd.DataFrame, mode: str = "APC", threads: Optional[int] = None,
                    as_written: bool = False, keep: Union[None, bool, Sequence[str]] = None,
                    rename: Optional[Mapping[str, str]] = None,
                    columns: Optional[PathLike] = None, text: bool = False) -> pd.DataFrame:
        """Groups a DataFrame of episode rows, exactly as ``zeb group`` groups a CSV file.

        ``df`` holds one row per episode in the column shape of ``zeb
        group``'s CSV input: ``SpellId`` (consecutive rows with the same
        SpellId are one spell; a row with an empty SpellId is a spell of
        its own; without the column every row is a spell named after its
        ``Id``), ``Id``, the single-valued fields (``PROCODET``, ``Age``,
        ``SEX``, ...) and the lists either as ``Diagnosis_1``,
        ``Diagnosis_2``, ... or as one ``Diagnosis`` column of codes joined
        with ``;`` (likewise ``Procedure``). Rows must be ordered by spell.

        Cells are sent as their text: missing values (None, NaN, NA, NaT)
        are empty cells, which leave the field out; categorical columns give
        their categories' text; a whole-number float (an integer column with
        a missing value) is sent without ".0". Read files with
        ``pd.read_csv(path, dtype=str, keep_default_na=False)``: parsing
        numbers drops leading zeros ("05" becomes 5) and would change codes.
        As ``zeb group`` does, spaces and tabs around every cell are dropped
        and the fields the schema marks "uppercase" (the codes) are
        upper-cased; ``as_written=True`` sends every cell exactly as it
        stands.

        Returns a DataFrame on ``df``'s index, one row per input row in input
        order, with exactly the columns and cell texts of ``zeb group``'s CSV
        output for the same rows: ``SpellId``, ``Id``, ``Spell.Success``,
        ``Spell.<each spell output of the mode>``, ``Success``, ``<each
        episode output>``, ``Errors`` (every cell a str, except that
        ``Spell.Success`` and ``Success`` are pandas booleans, the
        ``"boolean"`` dtype, so ``g[g.Success]`` picks the grouped rows;
        ``text=True`` gives them as the CSV's texts ``"true"`` and
        ``"false"``). A row that cannot be grouped gets its
        ``Errors``; nothing raises for the data. ``keep`` carries input
        columns to the output after those, as their text: a list of column
        names, or ``True`` for every column (a kept name that is already an
        output column, in any case, is shown as ``Input.NAME``).

        Column names are matched as ``zeb group`` matches them: a name
        that is a field's once case, spaces, underscores, hyphens and the
        leading zeros of a position are set aside (``SPELLID``, ``spell
        id``, ``DIAGNOSIS_01``) is read as that field when exactly one field
        matches, with a ``zeb.GroupingWarning`` naming the reading.
        ``rename`` maps other names outright, ``{"diag_01": "Diagnosis_1"}``
        (as ``--rename``); ``columns`` is the path of a column map, a CSV
        file of the frame's column, then the field it holds (as
        ``--columns``; ``zeb columns FILE.csv`` prints a starting one).

        ``mode`` is "APC" or "NAC" (any case); ``threads`` the number of
        worker threads (default: every core). The work is done in C++,
        without the GIL, a chunk of rows at a time, so that it holds little
        beyond ``df`` and the result; Ctrl-C stops it with
        ``KeyboardInterrupt``. Other
        threads must not change ``df`` while it is being grouped. Raises
        ``ValueError`` for a mode the plug-in lacks, a frame without any
        column the mode reads, columns that cannot be read unambiguously (a
        name twice, a list given both ways) or a kept column the frame
        lacks; warns (``zeb.GroupingWarning``) of what ``zeb group`` warns
        of, and of columns the mode reads as ids or codes that the frame
        holds as numbers (they lost their leading zeros; ``Age``, a number by
        nature, may be one).
        """
        if not isinstance(df, pd.DataFrame):
            raise TypeError(f"group_frame takes a pandas DataFrame, not {type(df).__name__}")
        threads = check_options(mode, threads)
        keep_all = keep is True
        if keep is None or isinstance(keep, bool):
            keep_names = []
        elif isinstance(keep, str):
            keep_names = [keep]
        else:
            keep_names = [str(name) for name in keep]
        renames, columns_path, columns_text = _column_map(rename, columns)
        header, forms = _frame.frame_forms(df)
        out_header, block, flags, notes = _zeb.group_frame(
            header, len(df), forms, mode, threads or 0, bool(as_written), keep_names, keep_all,
            renames, columns_path, columns_text, _frame.flag_columns(bool(text)), _frame.CHUNK_ROWS)
        for note in notes:
            warnings.warn(note, GroupingWarning, stacklevel=2)
        return _frame.output_frame(out_header, block, flags, df.index)
