"""zeb.dask: group a Dask DataFrame on a ``distributed`` cluster.

Each worker process prepares the plug-in once, with tables it opens itself
and the key of its own setting, and groups its partitions in C++. See
``group_frame``.
"""

from __future__ import annotations

import os
import threading
import warnings
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import dask
import dask.dataframe as dd
import pandas as pd

from . import _frame
from . import _zeb
from ._grouper import Grouper, GroupingWarning, PathLike, check_options

_lock = threading.Lock()
# This process's Groupers by (tables, key_file): a worker prepares once.
_worker_groupers: Dict[Tuple[Optional[str], Optional[str]], Grouper] = {}


def _worker_grouper(tables: Optional[str], key_file: Optional[str]) -> Grouper:
    with _lock:
        grouper = _worker_groupers.get((tables, key_file))
        if grouper is None:
            grouper = Grouper(tables=tables, key_file=key_file)
            _worker_groupers[(tables, key_file)] = grouper
        return grouper


def _spell_edges(spell_ids: pd.Series, mode: str, as_written: bool, tables: Optional[str],
                 key_file: Optional[str]) -> Tuple[int, str, bool, int, str, bool]:
    """The spells at a partition's edges, as zeb's splitter finds them: (rows,
    first id, first may continue, rows of the first spell, last id, last may
    continue)."""
    _worker_grouper(tables, key_file)  # the splitter reads the schema
    return _zeb.spell_edges(_frame.column_form(spell_ids), len(spell_ids), mode, as_written)


def _mend_plan(edges: Sequence[Tuple[int, str, bool, int, str, bool]]
               ) -> Tuple[List[int], List[List[Tuple[int, int]]]]:
    """Where the rows of spells that cross partition boundaries go.

    Returns, per partition, how many rows at its start leave it, and which
    (partition, rows at its start) join it at its end: a spell's rows all go
    to the partition where the spell starts, so that each spell is grouped
    whole and the rows keep their order. A row with an empty SpellId never
    continues a spell (such rows are each a spell of their own).
    """
    drop = [0] * len(edges)
    take: List[List[Tuple[int, int]]] = [[] for _ in edges]
    owner: Optional[int] = None  # the partition holding the open spell
    open_id, open_ties = "", False
    for j, (rows, first, first_ties, run, last, last_ties) in enumerate(edges):
        if rows == 0:
            continue
        if owner is not None and open_ties and first_ties and first == open_id:
            take[owner].append((j, run))
            drop[j] = run
            if run == rows:
                continue  # the whole partition belongs to the open spell
        owner, open_id, open_ties = j, last, last_ties
    return drop, take


def _joining_rows(pieces: Sequence[pd.DataFrame], rows: Sequence[int], meta: pd.DataFrame) -> pd.DataFrame:
    """The rows that join a partition at its end: the first rows of later partitions."""
    if not pieces:
        return meta
    return pd.concat([piece.iloc[:count] for piece, count in zip(pieces, rows)])


def _group_partition(part: pd.DataFrame, joining: Optional[pd.DataFrame], drops: Sequence[int],
                     tables: Optional[str], key_file: Optional[str], options: Dict[str, Any],
                     partition_info: Optional[Dict[str, Any]] = None) -> pd.DataFrame:
    frame = part.iloc[drops[partition_info["number"]]:] if partition_info and drops else part
    if joining is not None and len(joining):
        frame = pd.concat([frame, joining])
    with warnings.catch_warnings():
        # The client is told once, from the empty frame (the spells' order is not checked across partitions).
        warnings.simplefilter("ignore", GroupingWarning)
        return _worker_grouper(tables, key_file).group_frame(frame, **options)


def _output_meta(meta: pd.DataFrame, tables: Optional[str], key_file: Optional[str],
                 options: Dict[str, Any]) -> Tuple[pd.DataFrame, List[str], Optional[str]]:
    """The output's empty frame, the warnings of the columns, and the column read as SpellId."""
    grouper = _worker_grouper(tables, key_file)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", GroupingWarning)
        grouped = grouper.group_frame(meta, **options)
    fields = grouper._column_fields(meta, options["mode"], options.get("rename"), options.get("columns"))
    spell_column = next((name for name, field in zip(meta.columns, fields) if field == "SpellId"), None)
    return grouped, [str(w.message) for w in caught if issubclass(w.category, GroupingWarning)], spell_column


def group_frame(ddf: dd.DataFrame, mode: str = "APC", tables: Optional[PathLike] = None,
                key_file: Optional[PathLike] = None, threads: int = 1, as_written: bool = False,
                keep: Union[None, bool, Sequence[str]] = None, mend_spells: bool = True,
                rename: Optional[Dict[str, str]] = None, columns: Optional[PathLike] = None,
                text: bool = False) -> dd.DataFrame:
    """Groups a Dask DataFrame of episode rows on the cluster, as ``Grouper.group_frame`` does.

    Each partition is grouped by a task of ``map_partitions``.

    ``ddf`` has the columns of ``Grouper.group_frame`` (read CSV files with
    ``dd.read_csv(paths, dtype=str, keep_default_na=False)``); rows must be
    ordered by spell. The result is a Dask DataFrame with the columns of
    ``zeb group``'s CSV output, one row per input row in input order, on
    the input's index, identical to ``Grouper(...).group_frame`` of the
    whole frame.

    A spell is never split: a spell's rows must be consecutive, and when
    ``mend_spells`` is true (the default) rows that a partition boundary
    separates from the rest of their spell are moved to the partition where
    the spell starts. Finding them reads the SpellId column of every
    partition once before the grouping is set up (persist the frame first
    to avoid computing it twice). With ``mend_spells=False`` you promise
    that no spell crosses a partition boundary, for example because each
    partition is one file holding whole spells.

    ``tables`` and ``key_file`` are paths that each worker opens itself
    (default: the bundled sample tables of the worker's own zeb package and
    their sample key). The key is never sent to the workers: without
    ``key_file`` each worker reads its own setting, ``ZEB_TABLE_KEY`` or
    ``ZEB_TABLE_KEY_FILE``, from its environment. The tables' directory
    must be reachable at the same path on every worker: a shared directory,
    or the enciphered files copied to each machine.

    Each worker process prepares the plug-in once and reuses it for every
    partition. ``threads`` is the number of threads each partition is
    grouped with (default 1: the cluster's workers and their threads are the
    parallelism). ``as_written``, ``keep``, ``rename``, ``columns`` and
    ``text`` are those of ``Grouper.group_frame`` (the SpellId column is the
    one read as SpellId, however it is spelled); its warnings of the
    columns are given once, here.
    """
    if not isinstance(ddf, dd.DataFrame):
        raise TypeError(f"zeb.dask.group_frame takes a Dask DataFrame, not {type(ddf).__name__}")
    threads = check_options(mode, threads)
    tables_arg = None if tables is None else os.path.expanduser(os.fspath(tables))
    key_arg = None if key_file is None else os.path.expanduser(os.fspath(key_file))
    options = {"mode": mode, "threads": threads, "as_written": as_written, "keep": keep,
               "rename": rename, "columns": None if columns is None else os.fspath(columns), "text": text}
    parts = ddf.to_delayed(optimize_graph=False)  # the very partitions map_partitions reads, computed once
    meta_task = dask.delayed(_output_meta, pure=True)(ddf._meta, tables_arg, key_arg, options)
    ((meta, notes, spell_column),) = dask.compute(meta_task)
    if mend_spells and spell_column is not None:
        edge_tasks = [dask.delayed(_spell_edges, pure=True)(ids, mode, as_written, tables_arg, key_arg)
                      for ids in ddf[spell_column].to_delayed()]
        edges = dask.compute(*edge_tasks)
        drop, take = _mend_plan(edges)
    else:
        drop, take = [0] * len(parts), [[] for _ in parts]
    for note in notes:
        warnings.warn(note, GroupingWarning, stacklevel=2)
    joining = None
    if any(take):
        joining = dd.from_delayed(
            [dask.delayed(_joining_rows, pure=True)([parts[j] for j, _ in joins], [rows for _, rows in joins],
                                                    ddf._meta)
             for joins in take],
            meta=ddf._meta, verify_meta=False)
    grouped = ddf.map_partitions(_group_partition, joining, dask.delayed(drop, pure=True) if any(drop) else [],
                                 tables_arg, key_arg, options, meta=meta, align_dataframes=False,
                                 enforce_metadata=False, transform_divisions=False)
    # Rows moved between partitions move their index values too.
    return grouped.clear_divisions() if any(drop) else grouped
